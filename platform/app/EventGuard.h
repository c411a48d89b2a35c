#pragma once

#include "TarvelPlatformExport.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <type_traits>
#include <utility>

// Runs work that Qt started (a signal, an event handler, a model's setData) so that no exception
// crosses the event loop: it catches Exception, then std::exception, then anything else, runs
// restore to put the control back as it was, gives the focus back to the control and queues the
// message for the exception display; a lost connection that the previous call had already met
// is not shown again (one message per outage). Returns whether the work finished.
TARVEL_PLATFORM_EXPORT bool GuardEvent(QObject *control, const std::function<void()> &work,
                                       const std::function<void()> &restore = {});

// The same guard for what Qt runs for a view (painting, scrolling, resizing, a timer, a model's
// data): the clerk did not act there, so the focus stays where it is.
TARVEL_PLATFORM_EXPORT bool GuardView(QObject *control, const std::function<void()> &work);

// The one connect helper: the slot runs inside GuardEvent, with the context as the control.
template <class Sender, class Signal, class Slot>
QMetaObject::Connection Connect(const Sender *sender, Signal signal, QObject *context, Slot slot)
{
    QPointer<QObject> guarded(context);
    return QObject::connect(
        sender, signal, context, [guarded, slot = std::move(slot)](auto &&...args) {
            GuardEvent(guarded.data(), [&] {
                // A slot may take the signal's arguments or none of them.
                if constexpr (std::is_invocable_v<const Slot &, decltype(args)...>)
                    slot(args...);
                else
                    slot();
            });
        });
}
