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
