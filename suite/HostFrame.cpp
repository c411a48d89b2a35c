#include "suite/HostFrame.h"

#include "suite/ModuleLibrary.h"

#include <QCloseEvent>
#include <QResizeEvent>

HostFrame::HostFrame(const ModuleLibrary &module, QWidget *window)
    : m_module(module)
    , m_window(window)
{
    setObjectName(QStringLiteral("HostFrame"));
    setWindowTitle(window->windowTitle());
    // No layout: the window is sized only through the module's export.
    const QSize size = window->size();
    // The handle made the window native; as a plain child of this process's frame it needs no
    // native window of its own, which platforms without foreign windows (offscreen) cannot move.
    window->setAttribute(Qt::WA_NativeWindow, false);
    window->setParent(this);
    window->move(0, 0);
    window->show();
    // The frame opens at the window's design size and shrinks no further than the window does.
    setMinimumSize(window->minimumSize());
    resize(size);
}

void HostFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_loaded)
        m_module.resize(event->size().width(), event->size().height());
}

void HostFrame::closeEvent(QCloseEvent *event)
{
    // The module's window closes first: it may stay open (the clerk goes back to an edit), and
    // then so does the frame.
    if (m_loaded && m_window && !m_window->close()) {
        event->ignore();
        return;
    }
    unloadModule();
    QWidget::closeEvent(event);
}

void HostFrame::unloadModule()
{
    if (!m_loaded)
        return;
    m_loaded = false;
    m_module.unload();
}
