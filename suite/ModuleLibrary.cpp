/*
 * Loads the module's shared library and calls it through three exported C functions. The
 * constructor opens the library and resolves the exports, throwing if any step fails, so a
 * constructed object can be used at once. load, resize and unload then only pass their arguments
 * on.
 */
#include "suite/ModuleLibrary.h"

#include "suite/HostOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

#include <stdexcept>

namespace {

void *resolve(void *library, const char *name)
{
    void *symbol = dlsym(library, name);
    if (!symbol)
        throw std::runtime_error(std::string("the module does not export ") + name);
    return symbol;
}

const char16_t *utf16(const QString &text)
{
    // Points into the string's own buffer, so the text must outlive the call that receives it and
    // must not change meanwhile.
    return reinterpret_cast<const char16_t *>(text.utf16());
}

} // namespace

QString ModuleLibrary::defaultPath()
{
    const QString name = QStringLiteral("libCNmDrdoc.so");
    const QDir programFolder(QCoreApplication::applicationDirPath());
    // A library beside the program wins over the one at the path built in relative to the
    // program's folder.
    const QString beside = programFolder.filePath(name);
    if (QFileInfo::exists(beside))
        return beside;
    return QDir::cleanPath(
        programFolder.filePath(QStringLiteral(TARVEL_MODULE_FROM_BINDIR "/") + name));
}

ModuleLibrary::ModuleLibrary(const QString &path)
{
    // RTLD_NOW makes a missing symbol fail here and not at some later call; RTLD_LOCAL keeps the
    // module's symbols from serving libraries loaded afterwards. The handle is not kept, and
    // unload does not close the library.
    void *library = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw std::runtime_error(std::string("cannot load the module: ") + dlerror());
    m_load = reinterpret_cast<LoadW>(resolve(library, "ZOpLoadDllW"));
    m_resize = reinterpret_cast<Resize>(resolve(library, "CambiarTamano"));
    m_unload = reinterpret_cast<Unload>(resolve(library, "ZOpUnLoadDll"));
}

std::uint32_t ModuleLibrary::load(const HostOptions &options, const QString &password) const
{
    // A named variable and not a temporary expression, because its buffer is passed below. Version
    // 1.0.0 comes first, then a semicolon and the date.
    const QString versionAndDate = options.clientVersion + QLatin1Char(';') + options.clientDate;
    return m_load(0, utf16(options.protocol), utf16(options.alias), utf16(options.server),
                  utf16(options.user), utf16(password), utf16(options.company),
                  utf16(options.filter), utf16(versionAndDate));
}

void ModuleLibrary::resize(int width, int height) const
{
    m_resize(width, height);
}

void ModuleLibrary::unload() const
{
    m_unload();
}
