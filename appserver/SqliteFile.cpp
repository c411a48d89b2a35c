#include "appserver/SqliteFile.h"

#include "appserver/Errors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace tarvel::appserver {

namespace {

DbError cannotCreate(const std::string &target, int error)
{
    if (error == ENOENT)
        return DbError(DbErrorKind::Other, "cannot create the SQLite database " + target +
                                               ": the folder " + folderOf(target) +
                                               " does not exist (init creates only the file)");
    return DbError(DbErrorKind::Other,
                   "cannot create the SQLite database " + target + ": " + std::strerror(error));
}

// The name is taken only if nothing has it: never over a database made meanwhile.
int renameNoReplace(const std::string &from, const std::string &to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without that flag: a hard link refuses an existing name too.
    if (link(from.c_str(), to.c_str()) != 0)
        return errno;
    unlink(from.c_str());
    return 0;
}

// The new name lasts only once the folder is written.
void syncFolder(const std::string &folder)
{
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    fsync(descriptor);
    close(descriptor);
}

} // namespace

std::string folderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

NewSqliteFile::NewSqliteFile(std::string target)
    : m_target(std::move(target))
{
    std::vector<char> name(m_target.begin(), m_target.end());
    const std::string suffix = ".init-XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    // mkstemp makes the file 0600 whatever the umask; SQLite gives its log the same mode.
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0)
        throw cannotCreate(m_target, errno);
    close(descriptor);
    m_path = name.data();
}

NewSqliteFile::~NewSqliteFile()
{
    if (m_placed)
        return;
    for (const char *end : {"", "-wal", "-shm", "-journal"})
        unlink((m_path + end).c_str());
}

void NewSqliteFile::place()
{
    if (const int error = renameNoReplace(m_path, m_target); error != 0) {
        if (error == EEXIST)
            throw DbError(DbErrorKind::Other, "the SQLite database " + m_target +
                                                  " appeared while init made it: run init again");
        throw DbError(DbErrorKind::Other, "cannot create the SQLite database " + m_target + ": " +
                                              std::strerror(error));
    }
    m_placed = true;
    syncFolder(folderOf(m_target));
}

} // namespace tarvel::appserver
