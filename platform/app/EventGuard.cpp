#include "platform/app/EventGuard.h"

#include "platform/app/Application.h"
#include "platform/app/Exception.h"

namespace {

enum class Started { ByTheClerk, ForAView };

bool guard(QObject *control, const std::function<void()> &work,
           const std::function<void()> &restore, Started started)
{
    QPointer<QObject> guarded(control);
    QString message;
    std::function<void()> afterShown;
    bool told = false; // the clerk has seen this failure already
    try {
        work();
        return true;
    } catch (const EConnectionLost &e) {
        message = e.Message();
        told = e.Repeated(); // once per outage, whoever meets it next
    } catch (const Exception &e) {
        message = e.Message();
        afterShown = e.AfterShown();
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = exceptionMessage(std::current_exception());
    }
    try {
        if (restore)
            restore();
    } catch (...) {
        // The message of the first failure is the one the user needs to see.
    }
    if (auto *widget = qobject_cast<QWidget *>(guarded.data());
        started == Started::ByTheClerk && widget && widget->isVisible())
        widget->setFocus();
    if (!told) {
        std::function<void()> then;
        if (afterShown) // it runs from the event loop: nothing may escape it
            then = [context = QPointer<QObject>(control), afterShown] {
                GuardView(context.data(), afterShown);
            };
        Application().QueueException(message, std::move(then));
    }
    return false;
}

} // namespace

bool GuardEvent(QObject *control, const std::function<void()> &work,
                const std::function<void()> &restore)
{
    return guard(control, work, restore, Started::ByTheClerk);
}

bool GuardView(QObject *control, const std::function<void()> &work)
{
    return guard(control, work, {}, Started::ForAView);
}
