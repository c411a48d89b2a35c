#pragma once

#include "entry/ModuleLifetime.h"

#include <string>

// Stands in for the module's Qt objects in the Windows test build: every call becomes one line
// of the call log (see CallLog.h), and a load returns CallLog::kWindowHandle.
class RecordingLifetime final : public ModuleLifetime
{
public:
    std::uint32_t Load(const LoadParameters &parameters) override;
    void Unload() override;
    void CambiarAltura(std::int32_t height) override;
    void CambiarTamano(std::int32_t first, std::int32_t second) override;
    void ShowException(std::exception_ptr error) noexcept override;

private:
    void record(const std::string &line) noexcept;
};
