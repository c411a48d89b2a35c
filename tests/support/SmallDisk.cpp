#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

SmallDisk::SmallDisk(int kilobytes)
{
    char pattern[] = "/tmp/tarvel-small-disk-XXXXXX";
    if (!mkdtemp(pattern)) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_folder = QString::fromLocal8Bit(pattern);
    const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0755";
    if (mount("tarvel-small-disk", pattern, "tmpfs", 0, options.c_str()) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        rmdir(pattern);
    }
}

SmallDisk::~SmallDisk()
{
    if (!mounted())
        return;
    const QByteArray folder = QFile::encodeName(m_folder);
    umount2(folder.constData(), MNT_DETACH);
    rmdir(folder.constData());
}

bool SmallDisk::fill()
{
    const QByteArray path = QFile::encodeName(filePath(QStringLiteral("filler")));
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    const bool full = errno == ENOSPC;
    close(fd);
    return full;
}

QStringList SmallDisk::entries() const
{
    return QDir(m_folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
