#include "platform/app/EventGuard.h"

#include "platform/app/Application.h"
#include "platform/app/Exception.h"

bool GuardEvent(QObject *control, const std::function<void()> &work,
                const std::function<void()> &restore)
{
    QPointer<QObject> guarded(control);
    QString message;
    try {
        work();
        return true;
    } catch (const Exception &e) {
        message = e.Message();
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Error desconocido.");
    }
    try {
        if (restore)
            restore();
    } catch (...) {
        // The message of the first failure is the one the user needs to see.
    }
    if (auto *widget = qobject_cast<QWidget *>(guarded.data()); widget && widget->isVisible())
        widget->setFocus();
    Application().QueueException(message);
    return false;
}
