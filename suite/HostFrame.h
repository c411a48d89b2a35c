#pragma once

#include <QPointer>
#include <QWidget>

class ModuleLibrary;
class QMenuBar;

// The host's frame: its own menu above the module's window (Sistema > Salir, Ctrl+Q, so that
// the host can be closed without a window manager), passes every resize through the module's
// export and unloads the module when it closes.
class HostFrame : public QWidget
{
    Q_OBJECT
public:
    HostFrame(const ModuleLibrary &module, QWidget *window);

    QWidget *moduleWindow() const { return m_window; }
    QMenuBar *menuBar() const { return m_menuBar; }
    // Unloads the module once; the frame's close does it too.
    void unloadModule();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenu();
    int menuHeight() const;
    void takeBackKeys();

    const ModuleLibrary &m_module;
    QPointer<QWidget> m_window;
    QMenuBar *m_menuBar = nullptr;
    bool m_loaded = true;
};
