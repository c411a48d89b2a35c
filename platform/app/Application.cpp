#include "platform/app/Application.h"

#include "platform/app/Exception.h"
#include "platform/app/MessageDlg.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {

void writeToStandardError(const QString &message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

TCreatedObject::~TCreatedObject() = default;

TApplication &TApplication::instance()
{
    // Built on first use, after the host has made its QApplication; defined here, inside the
    // platform's shared library, so the host and the module see the same object.
    static TApplication *application = new TApplication();
    return *application;
}

TApplication::~TApplication() = default;

QList<QObject *> TApplication::Components() const
{
    QList<QObject *> live;
    for (const auto &object : m_owned) {
        if (object)
            live.append(object.data());
    }
    return live;
}

void TApplication::create(QObject *object, TCreatedObject *creation)
{
    m_owned.erase(std::remove_if(m_owned.begin(), m_owned.end(),
                                 [](const QPointer<QObject> &o) { return o.isNull(); }),
                  m_owned.end());
    m_owned.emplace_back(object);
    resolveLinks();
    try {
        creation->DoCreate();
    } catch (...) {
        // The reference is a QPointer: freeing the object empties it, and every link that
        // pointed into the object is cleared the same way.
        delete object;
        throw;
    }
}

void TApplication::RequestLink(QObject *requester, const QString &path,
                               std::function<void(QObject *)> assign)
{
    const int dot = path.indexOf(QLatin1Char('.'));
    Link link{requester, dot < 0 ? path : path.left(dot), dot < 0 ? QString() : path.mid(dot + 1),
              std::move(assign)};
    m_links.push_back(std::move(link));
    resolveLinks();
}

void TApplication::resolveLinks()
{
    const QList<QObject *> live = Components();
    for (auto it = m_links.begin(); it != m_links.end();) {
        if (!it->requester) {
            it = m_links.erase(it);
            continue;
        }
        QObject *target = nullptr;
        for (QObject *owner : live) {
            if (owner->objectName() != it->owner)
                continue;
            target = it->component.isEmpty()
                         ? owner
                         : owner->findChild<QObject *>(it->component, Qt::FindChildrenRecursively);
            break;
        }
        if (target) {
            it->assign(target);
            it = m_links.erase(it);
        } else {
            ++it;
        }
    }
}

void TApplication::ShowException(const QString &message)
{
    ++m_shownCount;
    switch (m_display) {
    case Display::Test:
        m_shown.append(message);
        break;
    case Display::Batch:
        writeToStandardError(message);
        break;
    case Display::Screen:
        // A message box without a QApplication would abort the process.
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            ShowErrorBox(message);
        else
            writeToStandardError(message);
        break;
    }
}

void TApplication::QueueException(const QString &message, std::function<void()> afterShown)
{
    if (m_display != Display::Screen) {
        // Batch and test displays never block, so there is nothing to wait for.
        ShowException(message);
        if (afterShown)
            afterShown();
        return;
    }
    QTimer::singleShot(0, this, [this, message, afterShown = std::move(afterShown)] {
        ShowException(message);
        if (afterShown)
            afterShown();
    });
}

QStringList TApplication::TakeShownMessages()
{
    QStringList shown;
    shown.swap(m_shown);
    return shown;
}

void TApplication::FreeAll()
{
    for (auto it = m_owned.rbegin(); it != m_owned.rend(); ++it)
        delete it->data();
    m_owned.clear();
    m_links.clear();
}
