// The module as the suite's host sees it: loaded by path, driven through its exports only.
#include "host/TarvelBase/Ugnlibre.h"
#include "host/TarvelBase/Ugnnorma.h"
#include "platform/app/Application.h"
#include "platform/automation/Automation.h"
#include "tests/support/TarvelTest.h"
#include "tests/support/TestDatabase.h"

#include <QFile>
#include <QWidget>

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using LoadWide = std::uint32_t (*)(std::int32_t, const char16_t *, const char16_t *,
                                   const char16_t *, const char16_t *, const char16_t *,
                                   const char16_t *, const char16_t *, const char16_t *);
using Unload = void (*)();
using Resize = void (*)(std::int32_t, std::int32_t);
using ResizeHeight = void (*)(std::int32_t);
using ResizeText = void (*)(const char16_t *, const char16_t *);
using StoreWide = void (*)(char16_t **);
using StoreConstant = const char16_t *(*)(const char16_t **);

// The module's twelve entry points. module() fills the struct by position, so the order of the
// fields has to match its symbol() calls; swapping two fields of one type, such as
// getServerGuidNet and getServerNameNet, would still compile and call the wrong function.
struct Exports
{
    LoadWide ZOpLoadDll;
    LoadWide ZOpLoadDllW;
    Unload ZOpUnLoadDll;
    ResizeHeight CambiarAltura;
    Resize CambiarTamano;
    ResizeText CambiarTamanoW;
    StoreWide getServerGuidNet;
    StoreWide getServerNameNet;
    StoreWide getServerPublicT;
    StoreConstant getServerGuidNetW;
    StoreConstant getServerNameNetW;
    StoreConstant getServerPublicTW;
};

// A missing name is recorded as a non-fatal failure and gives a null pointer. The cast does not
// check T, so the aliases above must match the module's real signatures.
template <class T> T symbol(void *library, const char *name)
{
    void *address = dlsym(library, name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<T>(address);
}

// The library is opened on the first call and its handle is not kept, so it stays mapped from test
// to test; the load and unload cycles go through the exports, not through dlopen. RTLD_NOW makes
// an unresolved function fail here and not at its first use.
const Exports &module()
{
    static const Exports exports = [] {
        void *library = dlopen(MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            ADD_FAILURE() << dlerror();
        return Exports{
            symbol<LoadWide>(library, "ZOpLoadDll"),
            symbol<LoadWide>(library, "ZOpLoadDllW"),
            symbol<Unload>(library, "ZOpUnLoadDll"),
            symbol<ResizeHeight>(library, "CambiarAltura"),
            symbol<Resize>(library, "CambiarTamano"),
            symbol<ResizeText>(library, "CambiarTamanoW"),
            symbol<StoreWide>(library, "getServerGuidNet"),
            symbol<StoreWide>(library, "getServerNameNet"),
            symbol<StoreWide>(library, "getServerPublicT"),
            symbol<StoreConstant>(library, "getServerGuidNetW"),
            symbol<StoreConstant>(library, "getServerNameNetW"),
            symbol<StoreConstant>(library, "getServerPublicTW"),
        };
    }();
    return exports;
}

QString text(const char16_t *value)
{
    return QString::fromUtf16(value);
}

const TestDatabase &database()
{
    // Created on first use and not deleted, so no destructor runs at process exit. The test that
    // locks a login makes a database of its own.
    static const TestDatabase *db = new TestDatabase();
    return *db;
}

// The nine load arguments as the host passes them, kept alive for the call.
struct LoadArguments
{
    // The first of the nine, a number, is not held here: load() passes 77 for it.
    std::u16string protocol = u"DCOM";
    std::u16string alias = u"TarvelAlias";
    std::u16string server = database().serverParameter().toStdU16String();
    std::u16string user = u"DEMO";
    std::u16string password = TestDatabase::password().toStdU16String();
    std::u16string company = u"1";
    std::u16string filter = u"15 123 \"AND COD_CADO = 3\"";
    std::u16string versionAndDate = u"8.1.4;22/12/2026";
};

enum class StringForm { Wide, ZeroTerminated };

// Calls the export that goes with the form and returns the window handle, or 0 for a refused load.
// The zero-terminated branch passes pointers into a, which therefore has to live until the call
// returns.
std::uint32_t load(const LoadArguments &a, StringForm form)
{
    if (form == StringForm::ZeroTerminated)
        return module().ZOpLoadDllW(77, a.protocol.c_str(), a.alias.c_str(), a.server.c_str(),
                                    a.user.c_str(), a.password.c_str(), a.company.c_str(),
                                    a.filter.c_str(), a.versionAndDate.c_str());
    const std::u16string *texts[] = {&a.protocol, &a.alias,   &a.server, &a.user,
                                     &a.password, &a.company, &a.filter, &a.versionAndDate};
    char16_t *wide[8];
    for (int i = 0; i < 8; ++i)
        wide[i] = automation::allocWideString(*texts[i]);
    const std::uint32_t handle = module().ZOpLoadDll(77, wide[0], wide[1], wide[2], wide[3],
                                                     wide[4], wide[5], wide[6], wide[7]);
    // The strings still belong to the caller after the call: each one must be intact, and it is
    // freed here. A module that freed them itself would cause a double free.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(automation::fromWideString(wide[i]), *texts[i]) << "the caller's string changed";
        automation::freeWideString(wide[i]);
    }
    return handle;
}

QStringList componentNames()
{
    QStringList names;
    for (QObject *object : Application().Components())
        names << object->objectName();
    return names;
}

// A counted string that the host runtime keeps as a constant.
struct ConstantCounted
{
    // The module gets only a pointer to the text, so the header has to lie directly in front of
    // it.
    automation::CountedHeader header;
    char16_t text[8];
};

class Exported : public TarvelTest
{
protected:
    // Also runs after tests that already unloaded or whose load was refused, so ZOpUnLoadDll has
    // to accept being called with nothing loaded. Components left over are listed by name in the
    // failure.
    void TearDown() override
    {
        module().ZOpUnLoadDll();
        EXPECT_TRUE(Application().Components().isEmpty())
            << componentNames().join(',').toStdString();
        TarvelTest::TearDown();
    }

    // Turns the returned handle back into a widget of this process. A handle of 0 is a non-fatal
    // failure, so tests that go on to use the window assert on the pointer.
    QWidget *loadWindow(StringForm form = StringForm::ZeroTerminated)
    {
        const std::uint32_t handle = load(LoadArguments(), form);
        EXPECT_NE(handle, 0u);
        return QWidget::find(WId(handle));
    }
};

// Addresses are compared as well as texts: the constant strings must stay at the same place
// through a load and an unload, so that a caller may keep the pointers.
TEST_F(Exported, IdentityIsTheSameBeforeDuringAndAfterALoad)
{
    const char16_t *stored = nullptr;
    const char16_t *first = module().getServerNameNetW(&stored);
    EXPECT_EQ(stored, first);
    EXPECT_EQ(text(first), QStringLiteral("ZNmDrdocBD.ZNmDrdoc"));
    const char16_t *again = nullptr;
    EXPECT_EQ(module().getServerNameNetW(&again), first);
    EXPECT_EQ(again, first);

    const char16_t *guid = module().getServerGuidNetW(&stored);
    const char16_t *token = module().getServerPublicTW(&stored);
    EXPECT_EQ(text(guid), QStringLiteral("{A9F78050-31A3-4F40-B548-ACD3FC4BBA32}"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(text(token)).hasMatch());

    loadWindow();
    EXPECT_EQ(module().getServerNameNetW(&stored), first);
    EXPECT_EQ(module().getServerGuidNetW(&stored), guid);
    EXPECT_EQ(gStServerGUIDNet, text(guid));
    EXPECT_EQ(gStPublicKeyToken, text(token));
    module().ZOpUnLoadDll();
    EXPECT_EQ(module().getServerPublicTW(&stored), token);
    EXPECT_EQ(stored, token);
}

TEST_F(Exported, WideIdentityReplacesTheVariablesString)
{
    struct Case
    {
        StoreWide store;
        QString expected;
    };
    // The expected token comes from the constant form of its export, called with a null variable
    // so that only the return value is used.
    const Case cases[] = {
        {module().getServerGuidNet, QStringLiteral("{A9F78050-31A3-4F40-B548-ACD3FC4BBA32}")},
        {module().getServerNameNet, QStringLiteral("ZNmDrdocBD.ZNmDrdoc")},
        {module().getServerPublicT, text(module().getServerPublicTW(nullptr))},
    };
    for (const Case &c : cases) {
        char16_t *variable = automation::allocWideString(u"held before");
        c.store(&variable);
        EXPECT_EQ(QString::fromStdU16String(automation::fromWideString(variable)), c.expected);
        // The length is in bytes, two for each UTF-16 unit and none for the terminator: the 19
        // characters of ZNmDrdocBD.ZNmDrdoc give 38.
        EXPECT_EQ(SysStringByteLen(variable), std::uint32_t(c.expected.size() * 2));
        char16_t *empty = nullptr;
        c.store(&empty);
        EXPECT_EQ(QString::fromStdU16String(automation::fromWideString(empty)), c.expected);
        automation::freeWideString(variable);
        automation::freeWideString(empty);
    }
}

class ExportedLoad : public Exported, public ::testing::WithParamInterface<StringForm>
{};

// Runs once for each load export, so both have to leave the same globals and the same objects.
TEST_P(ExportedLoad, StoresEveryArgumentAndCreatesTheFiveObjectsInOrder)
{
    QWidget *window = loadWindow(GetParam());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), QStringLiteral("FrmNmDrdoc"));
    EXPECT_EQ(componentNames(),
              QStringList({"DtmGnLibre", "DtmNmDrdoc", "FrmNmDrdoc", "RptNmDrdoc", "Captura"}));
    EXPECT_EQ(gStProtocolo, QStringLiteral("DCOM"));
    EXPECT_EQ(gStAliasCnx, QStringLiteral("TarvelAlias"));
    EXPECT_EQ(gStParSrv, database().serverParameter());
    EXPECT_EQ(gStParUsu, QStringLiteral("DEMO"));
    EXPECT_EQ(gStParPas, TestDatabase::password());
    EXPECT_EQ(gStParEmp, QStringLiteral("1"));
    // The filter 15 123 "AND COD_CADO = 3" is split at its blanks into the entries 15 and 123, and
    // the quoted part goes to gStParHpv without its quotes.
    EXPECT_EQ(gSlParams, QStringList({"15", "123"}));
    EXPECT_EQ(gStParHpv, QStringLiteral("AND COD_CADO = 3"));
    EXPECT_EQ(gStVersionCliente, QStringLiteral("8.1.4"));
    EXPECT_EQ(gStFechaCliente, QStringLiteral("22/12/2026"));
    EXPECT_EQ(gStServerGUID, QStringLiteral("{9717131D-EA79-4503-A526-C82C192ED308}"));
    EXPECT_EQ(gStServerName, QStringLiteral("ZNmDrdoc.ZNmDrdocDmr"));
    EXPECT_EQ(gStServerNameNet, QStringLiteral("ZNmDrdocBD.ZNmDrdoc"));
    // Set by the window before the master form's creation.
    EXPECT_EQ(gStNombProg, QStringLiteral("ZNmDrdoc"));
    EXPECT_EQ(gStCampoLlave, QStringLiteral("COD_EMPL"));
    EXPECT_EQ(gByParametro, 3);
}

INSTANTIATE_TEST_SUITE_P(BothLoadExports, ExportedLoad,
                         ::testing::Values(StringForm::Wide, StringForm::ZeroTerminated),
                         [](const auto &info) {
                             return info.param == StringForm::Wide ? "ZOpLoadDll" : "ZOpLoadDllW";
                         });

TEST_F(Exported, VersionAndFilterEdgeCases)
{
    LoadArguments arguments;
    // Nothing stands before the semicolon: the version is stored empty and the date is still
    // found.
    arguments.versionAndDate = u";01/02/2026";
    arguments.filter = u"   ";
    gSlParams = QStringList{QStringLiteral("untouched")};
    ASSERT_NE(load(arguments, StringForm::Wide), 0u);
    EXPECT_EQ(gStVersionCliente, QString());
    EXPECT_EQ(gStFechaCliente, QStringLiteral("01/02/2026"));
    // A blank filter runs no parser: both globals keep what they held.
    EXPECT_EQ(gSlParams, QStringList{QStringLiteral("untouched")});
    EXPECT_EQ(gStParHpv, QStringLiteral("   "));
    // While a window is loaded, a further load just hands it back, so the new filter needs an
    // unload first.
    module().ZOpUnLoadDll();

    // Leading blanks reach the parser: they give an empty first entry.
    arguments.filter = u" 15 \"AND COD_CADO = 3\"";
    ASSERT_NE(load(arguments, StringForm::ZeroTerminated), 0u);
    // The leading blank closes an entry before any character was read, hence the empty one; then
    // 15 follows, and the quoted part is kept apart.
    EXPECT_EQ(gSlParams, QStringList({"", "15"}));
    EXPECT_EQ(gStParHpv, QStringLiteral("AND COD_CADO = 3"));
}

TEST_F(Exported, ResizesThroughAllThreeExports)
{
    QWidget *window = loadWindow();
    ASSERT_NE(window, nullptr);
    // Sizes above the window's design size (866 x 305), below which it does not shrink.
    module().CambiarTamano(940, 480);
    EXPECT_EQ(window->size(), QSize(940, 480));
    module().CambiarAltura(400);
    EXPECT_EQ(window->size(), QSize(940, 400));

    // A new counted string starts with one reference and addRefCounted() makes it two. The module
    // must give back whatever references it takes, so the count is 2 again after the resize, and
    // the two releases at the end drop both.
    char16_t *width = automation::newCounted(u"1000");
    // The header holds a special count that marks a constant, then the length, 3. The module must
    // leave that count untouched, since the string is static and must not be freed.
    static ConstantCounted height{{automation::kConstantRefCount, 3}, u"600"};
    automation::addRefCounted(width); // the host holds two references
    module().CambiarTamanoW(width, height.text);
    EXPECT_EQ(window->size(), QSize(1000, 600));
    EXPECT_EQ(automation::countedHeader(width)->refCount, 2);
    EXPECT_EQ(height.header.refCount, automation::kConstantRefCount);
    automation::releaseCounted(width);
    automation::releaseCounted(width);
}

// Both texts must convert before anything is resized. Three cases pair a valid width with a bad
// height, so a width applied too early would show as a change from 900.
TEST_F(Exported, ResizeTextThatIsNotAnIntegerShowsTheConversionErrorAndResizesNothing)
{
    QWidget *window = loadWindow();
    ASSERT_NE(window, nullptr);
    module().CambiarTamano(900, 400);
    struct Case
    {
        std::u16string first;
        std::u16string second;
        QString message;
    };
    // The bad texts are an empty one, one with the letter O in place of zeros, one that is 1 above
    // the largest signed 32-bit integer, and one with no digits.
    const Case cases[] = {
        {u"800", u"", QStringLiteral("'' no es un valor entero válido")},
        {u"800", u"6OO", QStringLiteral("'6OO' no es un valor entero válido")},
        {u"800", u"2147483648", QStringLiteral("'2147483648' no es un valor entero válido")},
        {u"abc", u"600", QStringLiteral("'abc' no es un valor entero válido")},
    };
    for (const Case &c : cases) {
        char16_t *first = automation::newCounted(c.first);
        char16_t *second = automation::newCounted(c.second);
        module().CambiarTamanoW(first, second);
        // Comparing the whole list also catches a second message or one left over from the
        // previous case.
        EXPECT_EQ(shownMessages(), QStringList{c.message});
        EXPECT_EQ(window->size(), QSize(900, 400));
        EXPECT_EQ(automation::countedHeader(first)->refCount, 1);
        automation::releaseCounted(first);
        automation::releaseCounted(second);
    }
}

TEST_F(Exported, UnloadEndsTheSessionOfTheLoad)
{
    // Sessions are counted as a difference, since the database is shared by the tests of the
    // process.
    const int before = sessionCount(database().serverParameter());
    loadWindow();
    ASSERT_EQ(sessionCount(database().serverParameter()), before + 1);
    module().ZOpUnLoadDll();
    EXPECT_EQ(sessionCount(database().serverParameter()), before);
}

TEST_F(Exported, ALockedUserIsToldWhyTheLoadIsRefused)
{
    // A database of its own keeps the lock on DEMO away from the other tests, which log in as that
    // user.
    const TestDatabase locked;
    lockLoginOf(locked.serverParameter(), QStringLiteral("DEMO"));
    LoadArguments arguments;
    arguments.server = locked.serverParameter().toStdU16String();
    EXPECT_EQ(load(arguments, StringForm::ZeroTerminated), 0u);
    const QStringList shown = shownMessages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.front().startsWith(
        QStringLiteral("El usuario quedó bloqueado por intentos de ingreso fallidos.")))
        << shown.front().toStdString();
}

TEST_F(Exported, ASecondLoadWithoutUnloadHandsBackTheLoadedWindow)
{
    QWidget *window = loadWindow();
    ASSERT_NE(window, nullptr);
    const QList<QObject *> loaded = Application().Components();
    const int sessions = sessionCount(database().serverParameter());
    EXPECT_EQ(load(LoadArguments(), StringForm::Wide), std::uint32_t(window->winId()));
    EXPECT_EQ(Application().Components(), loaded);
    EXPECT_EQ(sessionCount(database().serverParameter()), sessions);
}

// No unload stands between the two loads. The refused one leaves DtmGnLibre and DtmNmDrdoc behind,
// and the next has to free them, or their names would appear twice in the list.
TEST_F(Exported, ALoadAfterARefusedOneFreesWhatTheRefusedOneLeft)
{
    LoadArguments refused;
    refused.password = u"not the password";
    EXPECT_EQ(load(refused, StringForm::ZeroTerminated), 0u);
    EXPECT_EQ(shownMessages().size(), 1);
    ASSERT_NE(loadWindow(), nullptr);
    EXPECT_EQ(componentNames(),
              QStringList({"DtmGnLibre", "DtmNmDrdoc", "FrmNmDrdoc", "RptNmDrdoc", "Captura"}));
}

// A path starting with :/ is found only while its resource is registered, so QFile::exists() shows
// whether the load added it and the unload took it away. The second load checks that registering
// again works.
TEST_F(Exported, UnloadReleasesTheResourcesTheLoadRegistered)
{
    // One file of each resource of the module: the data module's, the lookup dialog's and the
    // report forms'.
    const QStringList files{QStringLiteral(":/data/DNmDrdoc.json"),
                            QStringLiteral(":/DLLUFORM/ImgTarvel.jpg"),
                            QStringLiteral(":/reports/RNmDrdoc.json")};
    ASSERT_NE(loadWindow(), nullptr);
    for (const QString &file : files)
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    module().ZOpUnLoadDll();
    for (const QString &file : files)
        EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
    ASSERT_NE(loadWindow(), nullptr);
    for (const QString &file : files)
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
}

// Bytes the heap holds: unlike the resident size, it does not move with what malloc keeps cached.
std::size_t heapInUse()
{
    // uordblks counts the bytes in use in malloc's arenas and hblkhd those in blocks mapped
    // directly, where large allocations go; without the second, those would be missed.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

std::size_t residentBytes()
{
    // The first two numbers in statm are the total and the resident size, in pages. If they cannot
    // be read the result is 0, which affects the printed figures but no check.
    long pages = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return std::size_t(resident) * std::size_t(sysconf(_SC_PAGESIZE));
}

// Run on its own (entry.LoadUnloadCycles): a hundred logins take a while.
TEST_F(Exported, LoadUnloadCyclesLeaveTheHeapFlat)
{
    // Growth is measured from cycle 50 to cycle 150, so what is allocated once and kept during the
    // first cycles does not count as a leak.
    constexpr int kWarmUp = 50;
    constexpr int kCycles = 150;
    std::size_t warm = 0, warmResident = 0;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        ASSERT_NE(loadWindow(), nullptr) << "cycle " << cycle;
        module().ZOpUnLoadDll();
        ASSERT_TRUE(Application().Components().isEmpty()) << "cycle " << cycle;
        if (cycle == kWarmUp) {
            warm = heapInUse();
            warmResident = residentBytes();
        }
    }
    const std::size_t last = heapInUse();
    // Converted to double before subtracting, because the sizes are unsigned and a heap that
    // shrank would wrap to a huge number. Growth of 51200 bytes over the 100 cycles gives 512 per
    // cycle and passes; 102400 gives 1024 and fails.
    const double perCycle = (double(last) - double(warm)) / (kCycles - kWarmUp);
    // The figures for bench/README.md.
    std::printf("after %d and %d cycles: heap in use %zu and %zu bytes (%.0f per cycle), "
                "resident %zu and %zu KiB\n",
                kWarmUp, kCycles, warm, last, perCycle, warmResident / 1024,
                residentBytes() / 1024);
    // A leaked window or data module costs far more than a kilobyte a cycle.
    EXPECT_LT(perCycle, 1024.0);
    // The fixture's TearDown unloads once more.
    ASSERT_NE(loadWindow(), nullptr);
}

// A refused login ends the load with the two data modules created and no window. Unload has to
// clean up such a half-finished load too, and DtmGnLibre must read null afterwards.
TEST_F(Exported, RefusedLoginLeavesTheDataModulesForUnload)
{
    LoadArguments arguments;
    arguments.password = u"not the password";
    EXPECT_EQ(load(arguments, StringForm::ZeroTerminated), 0u);
    EXPECT_EQ(shownMessages(), QStringList{QStringLiteral("Usuario o contraseña no válidos.")});
    EXPECT_EQ(componentNames(), QStringList({"DtmGnLibre", "DtmNmDrdoc"}));
    module().ZOpUnLoadDll();
    EXPECT_TRUE(Application().Components().isEmpty());
    EXPECT_TRUE(DtmGnLibre.isNull());
}

} // namespace
