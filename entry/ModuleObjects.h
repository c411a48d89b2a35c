#pragma once

#include "entry/ModuleLifetime.h"

#include <QPointer>

class TFrmNmDrdoc;

// The Qt side of the module's lifetime: the load and unload algorithms over the five module
// objects, which the host application object owns.
class ModuleObjects final : public ModuleLifetime
{
public:
    std::uint32_t Load(const LoadParameters &parameters) override;
    void Unload() override;
    void CambiarAltura(std::int32_t height) override;
    void CambiarTamano(std::int32_t first, std::int32_t second) override;
    void ShowException(std::exception_ptr error) noexcept override;

private:
    void createObjects();
    std::uint32_t windowHandle() const;
    static bool anyObjectExists();
    // The entry unit's own reference to the window, taken once all five objects exist.
    QPointer<TFrmNmDrdoc> m_window;
};
