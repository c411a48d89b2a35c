#pragma once

#include "platform/app/Forms.h"

#include <QPointer>

// The teacher–category data module.
class TDtmNmDrdoc : public TDataModule
{
    Q_OBJECT
public:
    explicit TDtmNmDrdoc(QObject *parent = nullptr);
    ~TDtmNmDrdoc() override;
};

// The module's one instance; empty until the load creates it.
QPointer<TDtmNmDrdoc> &DtmNmDrdoc();
