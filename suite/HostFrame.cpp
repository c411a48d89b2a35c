#include "suite/HostFrame.h"

#include "platform/app/EventGuard.h"
#include "suite/ModuleLibrary.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMenuBar>
#include <QResizeEvent>
#include <QTimer>
#include <QWindow>

HostFrame::HostFrame(const ModuleLibrary &module, QWidget *window)
    : m_module(module)
    , m_window(window)
{
    setObjectName(QStringLiteral("HostFrame"));
    setWindowTitle(window->windowTitle());
    buildMenu();
    qApp->installEventFilter(this);
    // No layout: the window is sized only through the module's export.
    const QSize size = window->size();
    // The handle made the window native; as a plain child of this process's frame it needs no
    // native window of its own, which platforms without foreign windows (offscreen) cannot move.
    window->setAttribute(Qt::WA_NativeWindow, false);
    window->setParent(this);
    window->move(0, menuHeight());
    window->show();
    // The frame opens at the window's design size and shrinks no further than the window does.
    setMinimumSize(window->minimumSize() + QSize(0, menuHeight()));
    resize(size + QSize(0, menuHeight()));
}

void HostFrame::buildMenu()
{
    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("MnuHost"));
    // In the letters of the window's own menu below it.
    m_menuBar->setFont(m_window->font());
    // Its letters (S) are none of the window's menus' (A for Archivo).
    QMenu *sistema = m_menuBar->addMenu(QStringLiteral("&Sistema"));
    sistema->setObjectName(QStringLiteral("MnuSistema"));
    QAction *salir = sistema->addAction(QStringLiteral("&Salir"));
    salir->setObjectName(QStringLiteral("Salir"));
    salir->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Wherever the focus is in the frame, the module's window included.
    salir->setShortcutContext(Qt::WindowShortcut);
    addAction(salir);
    // The same path as the frame's close button: the window asks about unsaved edits.
    Connect(salir, &QAction::triggered, this, [this] { close(); });
}

// Without a window manager nobody gives the keys back when a dialog closes, and Ctrl+Q would
// reach no window: when a dialog closes, the frame (or the modal dialog still open) takes them
// back itself, unless another window of ours has them (or, with a window manager, the frame).
bool HostFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide && qobject_cast<QDialog *>(watched))
        QTimer::singleShot(0, this, [this] { takeBackKeys(); });
    return QWidget::eventFilter(watched, event);
}

void HostFrame::takeBackKeys()
{
    const QWindow *focus = QGuiApplication::focusWindow();
    if ((focus && focus->isVisible()) || !isVisible())
        return;
    QWidget *modal = QApplication::activeModalWidget();
    (modal ? modal : this)->activateWindow();
}

int HostFrame::menuHeight() const
{
    return m_menuBar->sizeHint().height();
}

void HostFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int menu = menuHeight();
    m_menuBar->setGeometry(0, 0, event->size().width(), menu);
    if (m_loaded)
        m_module.resize(event->size().width(), event->size().height() - menu);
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
