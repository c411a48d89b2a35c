/*
 * Passes clicks and statement requests to the owner's callbacks, doing nothing where none is set,
 * and finds the connection for the lookup.
 */
#include "host/TarvelCtrl/ZPField.h"

#include "host/TarvelCtrl/SDCOMConnection.h"
#include "platform/app/EventGuard.h"
#include "platform/data/DataSet.h"

TZPField::TZPField(QWidget *parent)
    : QToolButton(parent)
{
    setText(QStringLiteral("…"));
    setFocusPolicy(Qt::NoFocus);
    Connect(this, &QToolButton::clicked, this, [this] {
        if (OnClick)
            OnClick(this);
    });
}

TZPField::~TZPField() = default;

SDCOMConnection *TZPField::Connection() const
{
    if (RemoteServer)
        return RemoteServer;
    // Climbs from the parent and looks at direct children only, so the nearest ancestor that owns
    // a connection wins.
    for (QWidget *form = parentWidget(); form; form = form->parentWidget()) {
        if (auto *connection =
                form->findChild<SDCOMConnection *>(QString(), Qt::FindDirectChildrenOnly))
            return connection;
    }
    return nullptr;
}

void TZPField::AssignSQL(QObject *Sender)
{
    if (OnAssignSQL)
        OnAssignSQL(Sender);
}
