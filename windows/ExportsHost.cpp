// A 32-bit host for CNmDrdoc.dll: loads it as the suite's host does, calls every export in its
// own convention and checks, through the call log of the DLL's recording lifetime, what arrived.
#include "data/ServerIdentity.h"
#include "windows/AllocationSpy.h"
#include "windows/CallConventions.h"
#include "windows/CallLog.h"
#include "windows/Checks.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <oleauto.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Global because reportCrash is handed only the exception, yet has to print the step and both
// counters.
Checks checks;
// Static storage, because COM keeps calling this object for the rest of the process once install
// has registered it.
AllocationSpy spy;

// --- What the DLL must export ------------------------------------------------------------------

struct ExportName
{
    const char *name;
    unsigned ordinal;
};

constexpr ExportName kExportNames[] = {
    {"CambiarTamanoW", 1},    {"CambiarTamano", 2},      {"CambiarAltura", 3},
    {"getServerPublicTW", 4}, {"getServerNameNetW", 5},  {"getServerGuidNetW", 6},
    {"ZOpLoadDllW", 7},       {"getServerPublicT", 8},   {"getServerNameNet", 9},
    {"getServerGuidNet", 10}, {"ZOpUnLoadDll", 11},      {"ZOpLoadDll", 12},
};

constexpr char16_t kGuidNet[] = u"{A9F78050-31A3-4F40-B548-ACD3FC4BBA32}";
constexpr char16_t kNameNet[] = u"ZNmDrdocBD.ZNmDrdoc";
// The token's digits are the module's own choice.
constexpr const char16_t *kPublicToken = ServerIdentity::kPublicKeyToken;

// Untyped addresses: the convention is not part of the type, so each call site has to pick
// callStdcall or callRegister correctly. A name that the DLL lacks leaves its field null.
struct Exports
{
    HMODULE module = nullptr;
    const void *ZOpLoadDll = nullptr;
    const void *ZOpLoadDllW = nullptr;
    const void *ZOpUnLoadDll = nullptr;
    const void *CambiarAltura = nullptr;
    const void *CambiarTamano = nullptr;
    const void *CambiarTamanoW = nullptr;
    const void *getServerGuidNet = nullptr;
    const void *getServerNameNet = nullptr;
    const void *getServerPublicT = nullptr;
    const void *getServerGuidNetW = nullptr;
    const void *getServerNameNetW = nullptr;
    const void *getServerPublicTW = nullptr;
};

const void *byName(HMODULE module, const char *name)
{
    return reinterpret_cast<const void *>(GetProcAddress(module, name));
}

// MAKEINTRESOURCEA puts the ordinal in the low word of the name pointer and leaves the high word
// zero, which is how GetProcAddress tells an ordinal from a name.
const void *byOrdinal(HMODULE module, unsigned ordinal)
{
    return reinterpret_cast<const void *>(
        GetProcAddress(module, MAKEINTRESOURCEA(static_cast<WORD>(ordinal))));
}

Exports resolve(HMODULE module)
{
    Exports e;
    e.module = module;
    e.ZOpLoadDll = byName(module, "ZOpLoadDll");
    e.ZOpLoadDllW = byName(module, "ZOpLoadDllW");
    e.ZOpUnLoadDll = byName(module, "ZOpUnLoadDll");
    e.CambiarAltura = byName(module, "CambiarAltura");
    e.CambiarTamano = byName(module, "CambiarTamano");
    e.CambiarTamanoW = byName(module, "CambiarTamanoW");
    e.getServerGuidNet = byName(module, "getServerGuidNet");
    e.getServerNameNet = byName(module, "getServerNameNet");
    e.getServerPublicT = byName(module, "getServerPublicT");
    e.getServerGuidNetW = byName(module, "getServerGuidNetW");
    e.getServerNameNetW = byName(module, "getServerNameNetW");
    e.getServerPublicTW = byName(module, "getServerPublicTW");
    return e;
}

// --- Strings as the host makes them ------------------------------------------------------------

std::string utf8(std::u16string_view text)
{
    // WideCharToMultiByte fails on a length of zero, so empty text is answered here.
    if (text.empty())
        return {};
    const auto *wide = reinterpret_cast<const wchar_t *>(text.data());
    // The first call measures and the second writes. With an explicit length no terminator is
    // counted and a zero character inside the text is converted like any other. "Íñigo" has 5
    // characters and gives 7 bytes.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// An automation string from the system's allocator; empty text gives the empty pointer.
BSTR wideString(std::u16string_view text)
{
    if (text.empty())
        return nullptr;
    // The length is passed explicitly, so a zero character inside the text is copied instead of
    // ending it.
    return SysAllocStringLen(reinterpret_cast<const OLECHAR *>(text.data()),
                             UINT(text.size()));
}

std::u16string wideText(BSTR text)
{
    // SysStringLen reads the stored length, so text after an embedded zero is kept. The empty
    // pointer reads as empty text, the reverse of wideString.
    return text ? std::u16string(reinterpret_cast<const char16_t *>(text), SysStringLen(text))
                : std::u16string();
}

// A zero-terminated string with a decoy length before it and more text after its end, so that
// reading it as any other form gives a different text.
class ZeroTerminated
{
public:
    explicit ZeroTerminated(std::u16string_view text)
    {
        m_buffer = {u'\x0002', u'\0'}; // "1 character" if taken for an automation string
        m_buffer.insert(m_buffer.end(), text.begin(), text.end());
        m_buffer.push_back(u'\0');
        // For "HTTP", a reader that takes the word in front as a byte length gets "H", one that
        // takes it as a character count gets "HT", and one that runs past the terminator meets
        // "XYZ".
        m_buffer.insert(m_buffer.end(), {u'X', u'Y', u'Z', u'\0'});
    }
    // Skips the two decoy characters, which fill the four bytes where a length prefix would be.
    const char16_t *text() const { return m_buffer.data() + 2; }

private:
    std::vector<char16_t> m_buffer;
};

// The host runtime's counted string: reference count, character count, then the characters.
class CountedString
{
public:
    // Two words of header, then the characters two to a word, then one spare word for the
    // terminator. "800" takes 2 + 1 + 1 = 4 words, which leaves room for four characters: the text
    // and one zero.
    CountedString(std::u16string_view text, std::int32_t refCount)
        : m_block(2 + text.size() / 2 + 1, 0)
    {
        m_block[0] = refCount;
        m_block[1] = std::int32_t(text.size());
        std::memcpy(characters(), text.data(), text.size() * sizeof(char16_t));
    }
    const char16_t *text() const { return characters(); }
    std::int32_t refCount() const { return m_block[0]; }

private:
    char16_t *characters() const
    {
        // The text starts 8 bytes into the block, so a callee that is given this address finds the
        // character count 4 bytes before it and the reference count 8 bytes before it. The
        // const_cast lets the constructor write through the same function that the const readers
        // use.
        return reinterpret_cast<char16_t *>(const_cast<std::int32_t *>(m_block.data() + 2));
    }
    std::vector<std::int32_t> m_block; // zero-filled, so the text is also zero-terminated
};

constexpr std::int32_t kConstantRefCount = -1;

// --- The DLL's call log ------------------------------------------------------------------------

class CallLogReader
{
public:
    // Has to succeed before the DLL is loaded, so that even a call made during loading would be
    // recorded.
    bool create()
    {
        wchar_t folder[MAX_PATH];
        wchar_t file[MAX_PATH];
        // With a unique number of 0, GetTempFileNameW picks an unused name and creates the file,
        // so the log starts out empty.
        if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"cnm", 0, file))
            return false;
        m_path = file;
        return SetEnvironmentVariableW(CallLog::kFileVariable, m_path.c_str()) != 0;
    }

    void remove() const { DeleteFileW(m_path.c_str()); }

    // The lines that the DLL appended since the last look.
    std::vector<std::string> newLines()
    {
        std::string content;
        // Binary mode keeps the bytes as written, so m_consumed stays a true offset into the file.
        // A file that cannot be opened counts as having no lines.
        if (std::FILE *file = _wfopen(m_path.c_str(), L"rb")) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
                content.append(buffer, n);
            std::fclose(file);
        }
        std::vector<std::string> lines;
        // The whole file is read each time, but lines are taken only from where the last look
        // ended. After "Unload\n" at the start of the file, the next look begins at byte 7.
        size_t start = m_consumed;
        for (size_t end; (end = content.find('\n', start)) != std::string::npos;
             start = end + 1)
            lines.push_back(content.substr(start, end - start));
        // Moves past complete lines only: text without its line end is left for the next look.
        m_consumed = start;
        return lines;
    }

private:
    std::wstring m_path;
    size_t m_consumed = 0;
};

// One reader for the whole run. Lines that a check leaves unread would turn up in the next
// comparison, so a check that calls a recording export must also read the log.
CallLogReader callLog;

// --- The checks --------------------------------------------------------------------------------

void checkBalanced(const CallResult &result, const std::string &what)
{
    // With one word pushed, a callee that leaves it on the stack gives -4, and one that removes 8
    // bytes gives 4.
    checks.expectEqual(result.espChange, 0, what + ": ESP after the call minus ESP before");
}

// The twelve names at their ordinals, and nothing else in the export table.
void checkExportTable(HMODULE module)
{
    checks.step("export table");
    for (const ExportName &entry : kExportNames) {
        const void *named = byName(module, entry.name);
        const void *numbered = byOrdinal(module, entry.ordinal);
        // Needed beside the next check, which also holds when both lookups return null.
        checks.expect(named != nullptr, std::string(entry.name) + " resolves by name");
        checks.expect(named == numbered, std::string(entry.name) + " is ordinal "
                                             + std::to_string(entry.ordinal));
    }
    // A module handle is the address at which the image is mapped, so the headers can be read in
    // place. The 32-bit header type matches the 32-bit process.
    const auto *image = reinterpret_cast<const BYTE *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(image);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(image + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &entry =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // The directory gives its address relative to the start of the image.
    const auto *directory =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(image + entry.VirtualAddress);
    checks.expectEqual(directory->Base, 1, "lowest ordinal");
    // This count covers every slot from the lowest ordinal up, gaps and nameless exports included.
    // Together with base 1 and the rows checked above, 12 means that ordinals 1 to 12 are filled
    // and nothing else is exported.
    checks.expectEqual(directory->NumberOfFunctions, 12, "exported functions");
    checks.expectEqual(directory->NumberOfNames, 12, "exported names");
}

struct ConstantExport
{
    const char *name;
    // A pointer to a member of Exports, so the table can be built without the loaded addresses;
    // e.*c.function picks the address at the call.
    const void *Exports::*function;
    const char16_t *text;
};

// The W identity exports: stdcall, the caller's variable receives the address of a constant in
// the DLL, which is also the result and the same on every call.
using ConstantAddresses = std::array<std::uintptr_t, 3>; // zero until the first call

// The caller keeps addresses across all phases: the first call for each export fills its entry,
// and later calls, also those after a load and an unload, are compared with it.
void checkIdentityConstants(const Exports &e, const char *phase, ConstantAddresses &addresses)
{
    checks.step(std::string("identity constants ") + phase);
    const ConstantExport cases[] = {
        {"getServerGuidNetW", &Exports::getServerGuidNetW, kGuidNet},
        {"getServerNameNetW", &Exports::getServerNameNetW, kNameNet},
        {"getServerPublicTW", &Exports::getServerPublicTW, kPublicToken},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const ConstantExport &c = cases[i];
        for (int call = 0; call < 2; ++call) {
            // Starts with a text of its own, so a callee that stores nothing fails the text and
            // owner checks instead of passing on a leftover value.
            const char16_t *variable = u"caller's old value";
            const CallResult result = callStdcall(e.*c.function, {word(&variable)});
            const std::string what = std::string(c.name) + " call " + std::to_string(call + 1);
            checkBalanced(result, what);
            checks.expect(result.eax == word(variable), what + " returns what it stored");
            // The text and the owner can only be looked up through an address, so the rest is
            // skipped for a null one.
            if (!checks.expect(variable != nullptr, what + " stores an address"))
                continue;
            checks.expectEqual(utf8(variable), utf8(c.text), what + " text");
            HMODULE owner = nullptr;
            // The first flag makes the call take an address inside a module instead of a name. The
            // second leaves the module's reference count alone, so nothing has to be released
            // here.
            GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS
                                   | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCWSTR>(variable), &owner);
            checks.expect(owner == e.module, what + " points into the DLL's own memory");
            const auto address = reinterpret_cast<std::uintptr_t>(variable);
            if (addresses[i] == 0)
                addresses[i] = address;
            else
                checks.expect(address == addresses[i], what + " gives the first call's address");
        }
    }
    // The identity exports must work without touching the lifetime, so the log may not have grown
    // in any phase.
    checks.expectLines(callLog.newLines(), {}, "no lifetime call");
}

struct WideExport
{
    const char *name;
    const void *Exports::*function;
    const char16_t *text;
    const char16_t *held; // what the caller's variable holds before; nullptr is empty
};

// The wide identity exports: register convention, the caller's automation string is replaced by
// a new one from the system's allocator and the old one is freed.
void checkIdentityWideStrings(const Exports &e)
{
    checks.step("identity wide strings");
    // The last row repeats an export with an empty variable, where there is no old string to free.
    const WideExport cases[] = {
        {"getServerGuidNet", &Exports::getServerGuidNet, kGuidNet, u"valor anterior"},
        {"getServerNameNet", &Exports::getServerNameNet, kNameNet, u"{otro}"},
        {"getServerPublicT", &Exports::getServerPublicT, kPublicToken, u"0"},
        {"getServerGuidNet", &Exports::getServerGuidNet, kGuidNet, nullptr},
    };
    for (const WideExport &c : cases) {
        const std::string what =
            std::string(c.name) + (c.held ? " on a held string" : " on an empty variable");
        // A second copy of the pointer is kept, because the callee overwrites variable and the spy
        // is asked about the old address afterwards.
        BSTR old = c.held ? wideString(c.held) : nullptr;
        BSTR variable = old;
        const CallResult result = callRegister(e.*c.function, {word(&variable)});
        checkBalanced(result, what);
        if (old)
            checks.expect(spy.freed(old), what + ": the old string was freed");
        if (!checks.expect(variable != nullptr && variable != old, what + ": a new string"))
            continue;
        checks.expect(spy.allocated(variable) && !spy.freed(variable),
                      what + ": allocated with the system's automation-string functions");
        // The length in front of the text is in bytes: the 38 characters of kGuidNet make 76. A
        // string made without a correct prefix fails here even if its characters are right.
        checks.expectEqual(SysStringByteLen(variable),
                           std::int64_t(std::char_traits<char16_t>::length(c.text) * 2),
                           what + ": byte length before the text");
        checks.expectEqual(utf8(wideText(variable)), utf8(c.text), what + ": text");
        // Ownership of the new string has passed to this caller. The spy then confirms that the
        // system's own function could free it.
        SysFreeString(variable);
        checks.expect(spy.freed(variable), what + ": the caller frees the new string");
    }
    checks.expectLines(callLog.newLines(), {}, "no lifetime call");
}

struct LoadArguments
{
    std::u16string_view texts[8]; // arguments 2 to 9; empty text is passed as the empty pointer
    const char *logged;           // the expected log line
};

// Arguments 2 to 9 differ, so a swap of any two shows; non-ASCII text shows a lossy conversion.
// Argument 6 holds a zero character: an automation string keeps it, its length says so.
const LoadArguments kWideLoad = {
    {u"TCP/IP", u"NÓMINA_2024", u"srv-nómina", u"José Muñoz",
     std::u16string_view(u"clave\0oculta", 12), u"", u"  AND COD_EMPL = 7", u"8.1.0;15/03/2024"},
    "Load\tTCP/IP\tNÓMINA_2024\tsrv-nómina\tJosé Muñoz\tclave\\u0000oculta\t"
    "\t  AND COD_EMPL = 7\t8.1.0;15/03/2024",
};

// Argument 8 is the empty one here and argument 7 in kWideLoad, so between them both optional
// positions are seen empty and filled. An empty field shows as two tabs in a row.
const LoadArguments kZeroTerminatedLoad = {
    {u"HTTP", u"ALIAS-W", u"servidor-2", u"Íñigo", u"otra-clave", u"0003", u"", u";01/02/2025"},
    "Load\tHTTP\tALIAS-W\tservidor-2\tÍñigo\totra-clave\t0003\t\t;01/02/2025",
};

// The expected log lines have no field for argument 1. Passing it still matters: without it every
// later argument would move up by one place.
constexpr std::uint32_t kIgnoredFirstArgument = 0x12345678;

void checkLoadWide(const Exports &e)
{
    checks.step("ZOpLoadDll (register, wide strings)");
    std::vector<BSTR> strings;
    for (std::u16string_view text : kWideLoad.texts)
        strings.push_back(wideString(text));
    // The ignored word and the first two strings travel in EAX, EDX and ECX. The other six are
    // pushed in order, so the callee has 24 bytes to remove.
    const CallResult result =
        callRegister(e.ZOpLoadDll, {kIgnoredFirstArgument, word(strings[0]), word(strings[1]),
                                    word(strings[2]), word(strings[3]), word(strings[4]),
                                    word(strings[5]), word(strings[6]), word(strings[7])});
    checkBalanced(result, "ZOpLoadDll");
    checks.expectEqual(result.eax, CallLog::kWindowHandle, "window handle");
    checks.expectLines(callLog.newLines(), {kWideLoad.logged}, "arguments 2 to 9 in order");
    for (size_t i = 0; i < strings.size(); ++i) {
        const std::string what = "argument " + std::to_string(i + 2);
        // Empty text was passed as the empty pointer, which leaves nothing to inspect or free.
        if (!strings[i])
            continue;
        // The callee only borrows its arguments. This has to be asked before the SysFreeString
        // below, after which the spy would report the string as freed in any case.
        checks.expect(!spy.freed(strings[i]), what + " is not freed");
        checks.expect(wideText(strings[i]) == kWideLoad.texts[i], what + " is unchanged");
        SysFreeString(strings[i]);
    }
}

void checkLoadZeroTerminated(const Exports &e)
{
    checks.step("ZOpLoadDllW (stdcall, zero-terminated strings)");
    std::vector<ZeroTerminated> strings;
    std::vector<std::uint32_t> words;
    for (std::u16string_view text : kZeroTerminatedLoad.texts) {
        strings.emplace_back(text);
        // The address stays good while strings grows: moving a ZeroTerminated hands over its
        // buffer without copying the characters.
        words.push_back(text.empty() ? 0 : word(strings.back().text()));
    }
    // All nine words are pushed, 36 bytes in total, which is exactly the kMaxStackWords limit of
    // the call helper.
    const CallResult result =
        callStdcall(e.ZOpLoadDllW, {kIgnoredFirstArgument, words[0], words[1], words[2],
                                    words[3], words[4], words[5], words[6], words[7]});
    checkBalanced(result, "ZOpLoadDllW");
    checks.expectEqual(result.eax, CallLog::kWindowHandle, "window handle");
    checks.expectLines(callLog.newLines(), {kZeroTerminatedLoad.logged},
                       "arguments 2 to 9 in order");
    for (size_t i = 0; i < strings.size(); ++i) {
        // Compares up to the terminator, so a callee that wrote into the text or cut it short is
        // noticed.
        checks.expect(std::u16string_view(strings[i].text()) == kZeroTerminatedLoad.texts[i],
                      "argument " + std::to_string(i + 2) + " is unchanged");
    }
}

void checkUnload(const Exports &e)
{
    checks.step("ZOpUnLoadDll");
    // Without arguments nothing is pushed, so any change of ESP is the callee's own.
    checkBalanced(callStdcall(e.ZOpUnLoadDll, {}), "ZOpUnLoadDll");
    checks.expectLines(callLog.newLines(), {"Unload"}, "unload");
}

void checkRegisterResizes(const Exports &e)
{
    checks.step("CambiarAltura and CambiarTamano (register)");
    // The negative height shows that the sign survives: -25 travels as 0xFFFFFFE7 and has to be
    // logged as -25 again.
    const std::int32_t heights[] = {480, -25};
    for (std::int32_t height : heights) {
        checkBalanced(callRegister(e.CambiarAltura, {std::uint32_t(height)}), "CambiarAltura");
        checks.expectLines(callLog.newLines(), {"CambiarAltura\t" + std::to_string(height)},
                           "CambiarAltura " + std::to_string(height));
    }
    // Different values in each pair reveal swapped arguments, and the second pair goes up to the
    // largest signed 32-bit number.
    const std::int32_t sizes[][2] = {{800, 600}, {-1, 2147483647}};
    for (const auto &size : sizes) {
        const std::string numbers = std::to_string(size[0]) + "\t" + std::to_string(size[1]);
        checkBalanced(callRegister(e.CambiarTamano,
                                   {std::uint32_t(size[0]), std::uint32_t(size[1])}),
                      "CambiarTamano");
        checks.expectLines(callLog.newLines(), {"CambiarTamano\t" + numbers},
                           "CambiarTamano " + numbers);
    }
}

struct CountedResize
{
    const char16_t *first;
    std::int32_t firstRefCount;
    const char16_t *second; // nullptr: the empty pointer
    std::int32_t secondRefCount;
    const char *logged;
};

void checkCountedResizes(const Exports &e)
{
    checks.step("CambiarTamanoW (stdcall, counted strings)");
    // A held string has two references, so that a missing or extra one shows without a free.
    const CountedResize cases[] = {
        {u"800", kConstantRefCount, u"600", 2, "CambiarTamano\t800\t600"},
        {u"1024", 2, u"-768", kConstantRefCount, "CambiarTamano\t1024\t-768"},
        {u"800", kConstantRefCount, u"abc", 2,
         "ShowException\t'abc' no es un valor entero válido"},
        {u"", kConstantRefCount, u"600", 2, "ShowException\t'' no es un valor entero válido"},
        {u"800", 2, nullptr, 0, "ShowException\t'' no es un valor entero válido"},
    };
    for (const CountedResize &c : cases) {
        const std::string what =
            "CambiarTamanoW(" + utf8(c.first) + ", " + (c.second ? utf8(c.second) : "nil") + ")";
        // Both strings are locals that outlive the call, since the words passed below are bare
        // addresses into their blocks.
        CountedString first(c.first, c.firstRefCount);
        // For the empty pointer a block is still built, but its address is not passed; it only
        // lets the reference count check below run without a special case.
        CountedString second(c.second ? c.second : u"", c.secondRefCount);
        const std::uint32_t secondWord = c.second ? word(second.text()) : 0;
        checkBalanced(callStdcall(e.CambiarTamanoW, {word(first.text()), secondWord}), what);
        checks.expectLines(callLog.newLines(), {c.logged}, what);
        // Checked after failed conversions too: a count of 2 that comes back as 1 or 3 shows a
        // release or a reference too many, and a constant has to stay at -1.
        checks.expectEqual(first.refCount(), c.firstRefCount, what + ": first reference count");
        checks.expectEqual(second.refCount(), c.secondRefCount,
                           what + ": second reference count");
    }
}

// A crash inside an export would otherwise end the run without the closing line.
LONG WINAPI reportCrash(EXCEPTION_POINTERS *info)
{
    std::printf("FAIL [%s] exception 0x%08lX at %p\n", checks.currentStep().c_str(),
                info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress);
    // The crash has not been counted by Checks, so one is added to the failures here.
    std::printf("%d passed, %d failed\n", checks.passed(), checks.failed() + 1);
    std::fflush(stdout);
    // Ends the process at once with the exit code that finish gives for a failed run.
    ExitProcess(1);
}

int run(const wchar_t *dllPath)
{
    checks.step("setup");
    // The spy comes before the DLL and before any test string, because it can only answer for
    // blocks whose allocation it saw. The || skips the log if the spy was refused.
    if (!checks.expect(spy.install(), "the allocation spy is installed")
        || !checks.expect(callLog.create(), "the call log is set up"))
        return checks.finish();

    HMODULE module = LoadLibraryW(dllPath);
    if (!checks.expect(module != nullptr, "CNmDrdoc.dll loads"))
        return checks.finish();
    checks.expectLines(callLog.newLines(), {}, "loading the DLL makes no lifetime call");

    // Runs before resolve and the calls, so a missing export already has its own failure line by
    // the time its null address would be called.
    checkExportTable(module);
    const Exports e = resolve(module);
    // Zeroed, which marks each address as not yet seen; the same array goes to all three phases.
    ConstantAddresses constants{};
    checkIdentityConstants(e, "before a load", constants);
    checkIdentityWideStrings(e);

    // From here the order follows a session: load, resize, unload, then a second load through the
    // other export to show that the module can be loaded again after an unload.
    checkLoadWide(e);
    checkIdentityConstants(e, "while loaded", constants);
    checkRegisterResizes(e);
    checkCountedResizes(e);
    checkUnload(e);

    checkLoadZeroTerminated(e);
    checkUnload(e);
    checkIdentityConstants(e, "after an unload", constants);

    callLog.remove();
    return checks.finish();
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    // Plain "\n" line ends, so that the closing line reads the same on every system.
    _setmode(_fileno(stdout), _O_BINARY);
    // Installed before the DLL is loaded, so a crash while loading is reported too.
    SetUnhandledExceptionFilter(reportCrash);
    // Without an argument the bare file name is used, and Windows looks for the DLL along its
    // usual search path.
    return run(argc > 1 ? argv[1] : L"CNmDrdoc.dll");
}
