#pragma once

#include "reports/UREPORQ2.h"

#include <QPointer>

// The teacher–category banded report form.
class TRptNmDrdoc : public TRptReporteMaestro
{
    Q_OBJECT
public:
    explicit TRptNmDrdoc(QWidget *parent = nullptr);
    ~TRptNmDrdoc() override;
};

QPointer<TRptNmDrdoc> &RptNmDrdoc();
