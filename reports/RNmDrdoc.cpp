#include "reports/RNmDrdoc.h"

TRptNmDrdoc::TRptNmDrdoc(QWidget *parent)
    : TRptReporteMaestro(parent)
{
    setObjectName(QStringLiteral("RptNmDrdoc"));
}

TRptNmDrdoc::~TRptNmDrdoc() = default;

QPointer<TRptNmDrdoc> &RptNmDrdoc()
{
    static auto *reference = new QPointer<TRptNmDrdoc>();
    return *reference;
}
