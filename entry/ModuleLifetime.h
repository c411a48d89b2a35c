#pragma once

#include <cstdint>
#include <exception>
#include <string>

// What the export layer asks of the side that owns the module's objects. The export layer is
// standard C++ so that it builds for the 32-bit Windows host on its own; the Qt side implements
// this interface in the module, a recording double does in the Windows test build.

struct LoadParameters
{
    std::u16string protocol;       // argument 2
    std::u16string alias;          // argument 3
    std::u16string server;         // argument 4
    std::u16string user;           // argument 5
    std::u16string password;       // argument 6
    std::u16string company;        // argument 7
    std::u16string filter;         // argument 8, as passed: not trimmed
    std::u16string versionAndDate; // argument 9: version ';' date
};

class ModuleLifetime
{
public:
    // Runs the load and returns the handle of the window's native window.
    virtual std::uint32_t Load(const LoadParameters &parameters) = 0;
    virtual void Unload() = 0;
    virtual void CambiarAltura(std::int32_t height) = 0;
    virtual void CambiarTamano(std::int32_t first, std::int32_t second) = 0;
    // The host's exception display: where a failure that must not cross the export goes.
    virtual void ShowException(std::exception_ptr error) noexcept = 0;

protected:
    ~ModuleLifetime() = default;
};

// The module's one lifetime, made on first use (never at library load).
ModuleLifetime &moduleLifetime();
