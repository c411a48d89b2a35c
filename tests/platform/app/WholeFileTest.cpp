// The one writer of the user's files: whole or not at all, with the cause in Spanish.
#include "platform/app/WholeFile.h"
#include "platform/app/Exception.h"
#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kWhat = QStringLiteral("el archivo PDF");
const QByteArray kOlder = QByteArrayLiteral("el contenido de antes\n");

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no se abre)");
}

void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

int modeOf(const QString &path)
{
    struct stat status
    {};
    return stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777)
                                                                   : -1;
}

// The folder's entries, hidden ones too, sorted and spaced.
std::string entries(const QString &folder)
{
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDir::Name)
        .join(QLatin1Char(' '))
        .toStdString();
}

// The message that a write raises; empty when it raised none.
std::string failureOf(const QString &path, const QByteArray &bytes)
{
    try {
        WholeFile::Write(path, bytes, kWhat);
    } catch (const Exception &failure) {
        return failure.Message().toStdString();
    }
    return std::string();
}

std::string cause(int error, const QString &path)
{
    return WholeFile::Cause(error, kWhat, path).toStdString();
}

class WholeFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }
    void TearDown() override { WholeFile::SetFaultInjector({}); }
    QString path(const QString &name) const { return m_folder.filePath(name); }

    QTemporaryDir m_folder;
};

TEST_F(WholeFileTest, ReplacesAnOlderTargetAndKeepsItsMode)
{
    const QString target = path(QStringLiteral("listado.pdf"));
    for (const int mode : {0640, 0604, 0600}) {
        put(target, kOlder);
        ASSERT_EQ(chmod(QFile::encodeName(target).constData(), mode_t(mode)), 0);
        const QByteArray bytes = QByteArray::number(mode) + QByteArray(100000, 'x');
        EXPECT_EQ(failureOf(target, bytes), std::string());
        EXPECT_EQ(contents(target), bytes);
        EXPECT_EQ(modeOf(target), mode);
        EXPECT_EQ(entries(m_folder.path()), "listado.pdf");
    }
}

TEST_F(WholeFileTest, ANewFileGetsTheUsualModeLessTheUmask)
{
    const mode_t previous = umask(022);
    for (const auto &[mask, mode] : {std::pair{022, 0644}, {077, 0600}, {002, 0664}}) {
        umask(mode_t(mask));
        const QString target = path(QStringLiteral("nuevo-%1.csv").arg(mask));
        EXPECT_EQ(failureOf(target, "a;b\n"), std::string());
        EXPECT_EQ(modeOf(target), mode) << mask;
    }
    umask(previous);
}

TEST_F(WholeFileTest, ASymbolicLinkIsFollowedToItsTarget)
{
    const QString real = path(QStringLiteral("real.txt"));
    put(real, kOlder);
    ASSERT_TRUE(QFile::link(real, path(QStringLiteral("uno.txt"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("uno.txt"), path(QStringLiteral("dos.txt"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("falta.txt")), path(QStringLiteral("roto.txt"))));

    EXPECT_EQ(failureOf(path(QStringLiteral("dos.txt")), "nuevo"), std::string());
    EXPECT_EQ(contents(real), "nuevo");
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("dos.txt"))).isSymLink());
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("uno.txt"))).isSymLink());
    // A link to a file not yet there makes that file.
    EXPECT_EQ(failureOf(path(QStringLiteral("roto.txt")), "creado"), std::string());
    EXPECT_EQ(contents(path(QStringLiteral("falta.txt"))), "creado");
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("roto.txt"))).isSymLink());
    // Links in a cycle lead nowhere: refused, and left as they were.
    ASSERT_TRUE(QFile::link(QStringLiteral("ciclo-b"), path(QStringLiteral("ciclo-a"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("ciclo-a"), path(QStringLiteral("ciclo-b"))));
    EXPECT_EQ(failureOf(path(QStringLiteral("ciclo-a")), "x"),
              cause(ELOOP, path(QStringLiteral("ciclo-a"))));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("ciclo-a"))).isSymLink());
}

TEST_F(WholeFileTest, WhatIsNotARegularFileIsRefusedAndLeftAsItWas)
{
    const QString folder = path(QStringLiteral("carpeta.pdf"));
    const QString fifo = path(QStringLiteral("tubo.pdf"));
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(folder, path(QStringLiteral("enlace.pdf"))));
    const std::string before = entries(m_folder.path());
    for (const QString &name : {folder, fifo, path(QStringLiteral("enlace.pdf"))}) {
        const QString message = QString::fromStdString(failureOf(name, "x"));
        EXPECT_TRUE(message.contains(QStringLiteral("no es un archivo normal")))
            << message.toStdString();
        EXPECT_TRUE(message.startsWith(kWhat)) << message.toStdString();
    }
    EXPECT_EQ(entries(m_folder.path()), before);
    EXPECT_EQ(entries(folder), "");
    EXPECT_TRUE(!QFileInfo(fifo).isFile() && QFileInfo::exists(fifo));
}

TEST_F(WholeFileTest, AnEmptyPathIsRefused)
{
    EXPECT_EQ(failureOf(QString(), "x"), "No se indicó dónde escribir el archivo PDF.");
}

struct Fault
{
    WholeFile::Step step;
    int error;
};

// Each step's failure, with and without an older target: the cause is said, the older target
// is as it was (or there is still none), and no temporary file is left.
TEST_F(WholeFileTest, AFailureAtAnyStepKeepsTheOlderTargetAndLeavesNothing)
{
    using WholeFile::Step;
    const std::vector<Fault> faults = {
        {Step::Open, ENOSPC},  {Step::Write, ENOSPC},  {Step::Flush, ENOSPC}, {Step::Sync, ENOSPC},
        {Step::Close, ENOSPC}, {Step::Rename, ENOSPC}, {Step::Open, EIO},     {Step::Write, EIO},
        {Step::Flush, EIO},    {Step::Sync, EIO},      {Step::Close, EIO},    {Step::Rename, EIO},
        {Step::Open, EACCES},  {Step::Rename, EROFS},  {Step::Sync, EDQUOT},
    };
    const QString target = path(QStringLiteral("relacion.pdf"));
    for (const bool older : {true, false}) {
        for (const Fault &fault : faults) {
            QFile::remove(target);
            if (older)
                put(target, kOlder);
            int calls = 0;
            WholeFile::SetFaultInjector([&](Step step) {
                ++calls;
                return step == fault.step ? fault.error : 0;
            });
            const std::string message = failureOf(target, QByteArray(50000, 'n'));
            const std::string row = "step " + std::to_string(int(fault.step)) + ", errno " +
                                    std::to_string(fault.error) + (older ? ", older" : ", none");
            EXPECT_EQ(message, cause(fault.error, target)) << row;
            EXPECT_GT(calls, 0) << row;
            if (older) {
                EXPECT_EQ(contents(target), kOlder) << row;
                EXPECT_EQ(entries(m_folder.path()), "relacion.pdf") << row;
            } else {
                EXPECT_EQ(entries(m_folder.path()), "") << row;
            }
        }
    }
}

TEST_F(WholeFileTest, AFailedFolderSyncIsSaidAfterTheNewFileIsInPlace)
{
    const QString target = path(QStringLiteral("relacion.csv"));
    put(target, kOlder);
    WholeFile::SetFaultInjector(
        [](WholeFile::Step step) { return step == WholeFile::Step::FolderSync ? EIO : 0; });
    EXPECT_EQ(failureOf(target, "nuevo"), cause(EIO, target));
    EXPECT_EQ(contents(target), "nuevo");
    EXPECT_EQ(entries(m_folder.path()), "relacion.csv");
}

TEST(WholeFileCause, SaysTheCauseInSpanish)
{
    const QString path = QStringLiteral("/datos/relacion.pdf");
    const std::vector<std::pair<int, QString>> causes = {
        {ENOSPC, "No queda espacio en el disco para el archivo PDF /datos/relacion.pdf."},
        {EDQUOT, "No queda espacio en su cuota de disco para el archivo PDF /datos/relacion.pdf."},
        {EACCES, "No tiene permiso para escribir el archivo PDF /datos/relacion.pdf."},
        {EPERM, "No tiene permiso para escribir el archivo PDF /datos/relacion.pdf."},
        {EROFS, "No se puede escribir el archivo PDF /datos/relacion.pdf: el disco es de solo "
                "lectura."},
        {ENOENT, "No se puede escribir el archivo PDF /datos/relacion.pdf: la carpeta no existe."},
        {EIO, "El disco falló al escribir el archivo PDF /datos/relacion.pdf (error de "
              "entrada/salida)."},
        {EXDEV, "No se pudo escribir el archivo PDF /datos/relacion.pdf (error 18 del sistema: "},
    };
    for (const auto &[error, sentence] : causes)
        EXPECT_EQ(cause(error, path).substr(0, sentence.toStdString().size()),
                  sentence.toStdString());
}

// The real thing: a full tmpfs refuses a small write at the last flush and a large one at a
// write; both keep the older target and leave no temporary file.
TEST(WholeFileOnAFullDisk, SaysThereIsNoSpaceAndKeepsTheOlderTarget)
{
    for (const bool small : {true, false}) {
        SmallDisk disk(16);
        if (!disk.mounted()) {
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.error().toStdString()
                         << "); mounting needs root";
        }
        const QString target = disk.filePath(QStringLiteral("relacion.csv"));
        put(target, kOlder);
        if (small) {
            ASSERT_TRUE(disk.fill());
        }
        const QByteArray bytes(small ? 2000 : 200000, 'c');
        EXPECT_EQ(failureOf(target, bytes), cause(ENOSPC, target)) << small;
        EXPECT_EQ(contents(target), kOlder) << small;
        QStringList left = {QStringLiteral("relacion.csv")};
        if (small)
            left.append(QStringLiteral("filler"));
        left.sort();
        EXPECT_EQ(disk.entries().join(QLatin1Char(' ')).toStdString(),
                  left.join(QLatin1Char(' ')).toStdString())
            << small;
    }
}

} // namespace
