#pragma once

#include <QString>

#include <cstdint>

struct HostOptions;

// The module as the host reaches it: a library loaded by path and its exports.
class ModuleLibrary
{
public:
    // Loads the library; throws std::runtime_error when it or one of its exports is missing.
    explicit ModuleLibrary(const QString &path);
    // The module beside the host (a build tree), else in the installed library folder.
    static QString defaultPath();
    // The library is never unloaded: its code may still be on the stack of Qt's event loop.
    ~ModuleLibrary() = default;

    std::uint32_t load(const HostOptions &options, const QString &password) const;
    void resize(int width, int height) const;
    void unload() const;

private:
    using LoadW = std::uint32_t (*)(std::int32_t, const char16_t *, const char16_t *,
                                    const char16_t *, const char16_t *, const char16_t *,
                                    const char16_t *, const char16_t *, const char16_t *);
    using Resize = void (*)(std::int32_t, std::int32_t);
    using Unload = void (*)();

    LoadW m_load = nullptr;
    Resize m_resize = nullptr;
    Unload m_unload = nullptr;
};
