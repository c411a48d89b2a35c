#pragma once

#include "platform/app/Forms.h"
#include "platform/report/Report.h"

#include <QHash>

class SClientDataSet;
class TPrinterSetupDialog;
class TQRCSVFilter;
class TQRHTMLFilter;
class TQRTextFilter;
class TQuickRep;

// The suite's master banded report page: the report component QCKReporte laid out as a Letter
// page with the company header, the audit columns, the record count and the footer, built from
// the stored design UREPORQ2.json. Concrete reports derive from it, their own design stating
// only what differs.
class TRptReporteMaestro : public TForm
{
    Q_OBJECT
public:
    explicit TRptReporteMaestro(QWidget *parent = nullptr);
    ~TRptReporteMaestro() override;

    void FormCreate(QObject *Sender) override;
    virtual void QCKReporteBeforePrint(QObject *Sender, bool &PrintReport);

    TQuickRep *QCKReporte = nullptr;
    SClientDataSet *QryEmpresa = nullptr;
    SClientDataSet *QryTemp = nullptr;
    TPrinterSetupDialog *PrinterSetupDialog1 = nullptr;
    TQRTextFilter *QRTextFilter1 = nullptr;
    TQRHTMLFilter *QRHTMLFilter1 = nullptr;
    TQRCSVFilter *QRCSVFilter1 = nullptr;

protected:
    using BandHandlers = QHash<QString, TReport::BandEvent>;
    // A derived report's form: its design (applied over the master's) and the band handlers
    // that design names, which run only once the form is made.
    TRptReporteMaestro(QWidget *parent, const QString &design, const BandHandlers &handlers);

private:
    void load(const QString &design, const BandHandlers &handlers);
    template <class T> T *component(const char *name) const;
};
