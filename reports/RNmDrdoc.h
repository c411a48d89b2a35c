#pragma once

#include "reports/UREPORQ2.h"

#include <QPointer>

// The teacher–category banded report: the relation grouped by category, one category per
// page, on the master page. Its design RNmDrdoc.json states only what differs from the
// master's. The module creates it at load and never prints it.
class TRptNmDrdoc : public TRptReporteMaestro
{
    Q_OBJECT
public:
    explicit TRptNmDrdoc(QWidget *parent = nullptr);
    ~TRptNmDrdoc() override;

    void FormCreate(QObject *Sender) override;
    // The company header: the current company's logo, name and NIT.
    void QCKReporteBeforePrint(QObject *Sender, bool &PrintReport) override;
    void DetailBand1BeforePrint(TBandContext &Sender, bool &PrintBand);
    void QRBFCodCadoAfterPrint(TBandContext &Sender, bool BandPrinted);
};

QPointer<TRptNmDrdoc> &RptNmDrdoc();
