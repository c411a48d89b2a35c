#include "platform/app/WholeFile.h"

#include "platform/app/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace WholeFile {

namespace {

constexpr int kMaxLinks = 40; // as the kernel's own limit on a path's symbolic links

FaultInjector &injector()
{
    // Made on first use: the module's load runs no constructor.
    static auto *shared = new FaultInjector();
    return *shared;
}

int injected(Step step)
{
    const FaultInjector &inject = injector();
    return inject ? inject(step) : 0;
}

// A failed step: the system's errno, or a sentence of our own when there is none.
struct Failure
{
    int error = 0;
    QString sentence;
};

[[noreturn]] void fail(int error)
{
    throw Failure{error ? error : EIO, QString()};
}

// Runs a system call of a step unless the test injects the step's failure.
template <class Call> void step(Step which, Call call)
{
    if (const int error = injected(which))
        fail(error);
    errno = 0;
    if (!call())
        fail(errno);
}

QString resolveLinks(const QString &path)
{
    QString target = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; QFileInfo(target).isSymLink(); ++hops) {
        if (hops == kMaxLinks)
            fail(ELOOP);
        target = QFileInfo(target).symLinkTarget();
    }
    return target;
}

// The mode an older target has, or -1 when there is none. Refuses what is not a regular file.
int existingMode(const QString &target, const QString &what)
{
    struct stat status
    {};
    if (lstat(QFile::encodeName(target).constData(), &status) != 0) {
        if (errno == ENOENT)
            return -1;
        fail(errno);
    }
    if (!S_ISREG(status.st_mode))
        throw Failure{0, QStringLiteral("%1 %2 no es un archivo normal; no se escribe sobre él.")
                             .arg(what, target)};
    return int(status.st_mode & 07777);
}

class TemporaryFile
{
public:
    explicit TemporaryFile(const QString &target)
    {
        const QFileInfo info(target);
        for (int attempt = 0; m_fd < 0; ++attempt) {
            m_path = info.dir().filePath(
                QStringLiteral(".%1.%2.tmp")
                    .arg(info.fileName())
                    .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
            if (const int error = injected(Step::Open))
                fail(error);
            // 0666: the kernel takes the umask away, as for any new file.
            m_fd = ::open(QFile::encodeName(m_path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd < 0 && (errno != EEXIST || attempt == 100))
                fail(errno);
        }
    }
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_kept)
            ::unlink(QFile::encodeName(m_path).constData());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    int fd() const { return m_fd; }
    const QString &path() const { return m_path; }
    void closed() { m_fd = -1; }
    void renamed() { m_kept = true; }

private:
    QString m_path;
    int m_fd = -1;
    bool m_kept = false;
};

void writeAll(TemporaryFile &temporary, const QByteArray &bytes, const QString &what,
              const QString &target)
{
    // Through QFile's buffer, whose last flush is the one that a full disk refuses.
    QFile file;
    if (!file.open(temporary.fd(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        fail(EBADF);
    step(Step::Write, [&] { return file.write(bytes) == bytes.size(); });
    step(Step::Flush, [&] { return file.flush(); });
    step(Step::Sync, [&] { return ::fsync(temporary.fd()) == 0; });
    struct stat status
    {};
    if (::fstat(temporary.fd(), &status) != 0)
        fail(errno);
    if (status.st_size != bytes.size())
        throw Failure{0, QStringLiteral("%1 %2 no quedó entero en el disco: %3 bytes de %4.")
                             .arg(what, target)
                             .arg(qint64(status.st_size))
                             .arg(bytes.size())};
}

void syncFolder(const QString &target)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(errno);
    const int injectedError = injected(Step::FolderSync);
    const int synced = injectedError ? -1 : ::fsync(fd);
    const int error = injectedError ? injectedError : errno;
    ::close(fd);
    // Some file systems cannot sync a folder: their rename is as durable as they make it.
    if (synced != 0 && error != EINVAL)
        fail(error);
}

void writeWhole(const QString &path, const QByteArray &bytes, const QString &what)
{
    const QString target = resolveLinks(path);
    const int mode = existingMode(target, what);
    TemporaryFile temporary(target);
    if (mode >= 0 && ::fchmod(temporary.fd(), mode_t(mode)) != 0)
        fail(errno);
    writeAll(temporary, bytes, what, target);
    // Closed once whatever happens: a failed close has still let go of the descriptor.
    const int closed = ::close(temporary.fd());
    const int closeError = errno;
    temporary.closed();
    step(Step::Close, [&] {
        errno = closeError;
        return closed == 0;
    });
    step(Step::Rename, [&] {
        return ::rename(QFile::encodeName(temporary.path()).constData(),
                        QFile::encodeName(target).constData()) == 0;
    });
    temporary.renamed();
    syncFolder(target);
}

} // namespace

void Write(const QString &path, const QByteArray &bytes, const QString &what)
{
    if (path.isEmpty())
        throw Exception(QStringLiteral("No se indicó dónde escribir %1.").arg(what));
    try {
        writeWhole(path, bytes, what);
    } catch (const Failure &failure) {
        throw Exception(failure.sentence.isEmpty() ? Cause(failure.error, what, path)
                                                   : failure.sentence);
    }
}

void SetFaultInjector(FaultInjector inject)
{
    injector() = std::move(inject);
}

QString Cause(int error, const QString &what, const QString &path)
{
    const QString subject = what + QLatin1Char(' ') + path;
    switch (error) {
    case ENOSPC:
        return QStringLiteral("No queda espacio en el disco para %1.").arg(subject);
    case EDQUOT:
        return QStringLiteral("No queda espacio en su cuota de disco para %1.").arg(subject);
    case EACCES:
    case EPERM:
        return QStringLiteral("No tiene permiso para escribir %1.").arg(subject);
    case EROFS:
        return QStringLiteral("No se puede escribir %1: el disco es de solo lectura.").arg(subject);
    case ENOENT:
        return QStringLiteral("No se puede escribir %1: la carpeta no existe.").arg(subject);
    case ENOTDIR:
        return QStringLiteral("No se puede escribir %1: una parte de la ruta no es una carpeta.")
            .arg(subject);
    case EISDIR:
        return QStringLiteral("No se puede escribir %1: es una carpeta.").arg(subject);
    case ELOOP:
        return QStringLiteral("No se puede escribir %1: sus enlaces simbólicos forman un "
                              "ciclo o son demasiados.")
            .arg(subject);
    case ENAMETOOLONG:
        return QStringLiteral("No se puede escribir %1: el nombre es demasiado largo.")
            .arg(subject);
    case EFBIG:
        return QStringLiteral("No se puede escribir %1: es más grande de lo que el disco admite.")
            .arg(subject);
    case EMFILE:
    case ENFILE:
        return QStringLiteral("No se puede escribir %1: hay demasiados archivos abiertos.")
            .arg(subject);
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("No se puede escribir %1: está en uso.").arg(subject);
    case EIO:
        return QStringLiteral("El disco falló al escribir %1 (error de entrada/salida).")
            .arg(subject);
    default:
        return QStringLiteral("No se pudo escribir %1 (error %2 del sistema: %3).")
            .arg(subject)
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

} // namespace WholeFile
