#include "suite/RuntimeFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string userName()
{
    const passwd *entry = getpwuid(geteuid());
    return entry ? entry->pw_name : std::to_string(geteuid());
}

bool isPrivateFolder(const std::string &path)
{
    struct stat info
    {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 0777) == 0700;
}

// Every parent as mkdir -p makes it, the last one private.
void makeFolder(const std::string &folder)
{
    for (auto slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1))
        mkdir(folder.substr(0, slash).c_str(), 0777);
    mkdir(folder.c_str(), 0700);
}

// Takes from group and others every right they have; says so when there was one to take.
void narrow(const std::string &path, const char *what)
{
    struct stat info
    {};
    if (lstat(path.c_str(), &info) != 0 || (info.st_mode & 0077) == 0)
        return;
    const mode_t mode = info.st_mode & 07700;
    if (chmod(path.c_str(), mode) == 0)
        std::fprintf(stderr,
                     "tarvel: otros usuarios tenían acceso a %s %s; ahora solo tiene acceso su "
                     "dueño (modo %04o).\n",
                     what, path.c_str(), static_cast<unsigned>(mode));
    else
        std::fprintf(stderr,
                     "tarvel: otros usuarios tienen acceso a %s %s y no se pudo quitar: %s.\n",
                     what, path.c_str(), std::strerror(errno));
}

} // namespace

void KeepDatabasePrivate(const std::string &file)
{
    const auto slash = file.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return;
    const std::string folder = file.substr(0, slash);
    if (access(folder.c_str(), F_OK) != 0)
        makeFolder(folder);
    narrow(folder, "la carpeta de la base de datos local");
    narrow(file, "la base de datos local");
    // What SQLite left beside it at an unclean end holds rows too.
    for (const char *end : {"-wal", "-shm"})
        narrow(file + end, "el registro de la base de datos local");
}

void ProvideRuntimeFolder()
{
    const char *set = std::getenv("XDG_RUNTIME_DIR");
    if (set && *set)
        return;
    const char *tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/runtime-" + userName();
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    if (isPrivateFolder(folder))
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}
