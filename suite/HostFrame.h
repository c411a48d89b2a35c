#pragma once

#include <QPointer>
#include <QWidget>

class ModuleLibrary;

// The host's frame: holds the module's window, passes every resize through the module's export
// and unloads the module when it closes.
class HostFrame : public QWidget
{
    Q_OBJECT
public:
    HostFrame(const ModuleLibrary &module, QWidget *window);

    QWidget *moduleWindow() const { return m_window; }
    // Unloads the module once; the frame's close does it too.
    void unloadModule();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    const ModuleLibrary &m_module;
    QPointer<QWidget> m_window;
    bool m_loaded = true;
};
