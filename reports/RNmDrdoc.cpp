/*
 * Fills in what the stored design of the teacher-category report leaves open: its title, the
 * company in the header, the employee's full name and the page break between categories.
 * FormCreate sets the fixed captions and QCKReporteBeforePrint fetches the company. The band
 * handlers, bound by name in the constructor, then read the current row of the data module's
 * QryNmDrdoc. The form holds no rows itself, so that dataset must be open and on the right row
 * when a band prints.
 */
#include "reports/RNmDrdoc.h"

#include "data/DNmDrdoc.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "platform/app/Application.h"
#include "platform/data/Field.h"
#include "platform/data/Param.h"
#include "platform/report/QuickRep.h"

TRptNmDrdoc::TRptNmDrdoc(QWidget *parent)
    : TRptReporteMaestro(parent, QStringLiteral(":/reports/RNmDrdoc.json"),
                         {{QStringLiteral("DetailBand1BeforePrint"),
                           [this](TBandContext &band) {
                               // The flag lives only for this call, so the handler can set the
                               // caption but cannot hold the band back.
                               bool print = true;
                               DetailBand1BeforePrint(band, print);
                           }},
                          {QStringLiteral("QRBFCodCadoAfterPrint"), [this](TBandContext &band) {
                               QRBFCodCadoAfterPrint(band, true);
                           }}})
{
    setObjectName(QStringLiteral("RptNmDrdoc"));
}

TRptNmDrdoc::~TRptNmDrdoc() = default;

void TRptNmDrdoc::FormCreate(QObject *Sender)
{
    TRptReporteMaestro::FormCreate(Sender);
    QCKReporte->ReportTitle = QStringLiteral("NOMINA - Relación Docente/Categoría");
    QCKReporte->SetCaption(QStringLiteral("QRLblDescripcion"),
                           QStringLiteral("Definición de Relación Docente/Categoría"));
}

void TRptNmDrdoc::QCKReporteBeforePrint(QObject *Sender, bool &PrintReport)
{
    TRptReporteMaestro::QCKReporteBeforePrint(Sender, PrintReport);
    // Closed first so that Open runs the query again with the company code now in
    // Application().Tag, even if an earlier print left it open.
    QryEmpresa->Close();
    QryEmpresa->Params().ParamByName(QStringLiteral("CODEMPR")).SetValue(Application().Tag);
    QryEmpresa->Open();
}

void TRptNmDrdoc::DetailBand1BeforePrint(TBandContext &, bool &)
{
    SClientDataSet *relation = DtmNmDrdoc()->QryNmDrdoc;
    QCKReporte->SetCaption(QStringLiteral("QRLNombres"),
                           relation->FieldByName(QStringLiteral("DtfNmbEmpleado"))->AsString() +
                               QStringLiteral("  ") +
                               relation->FieldByName(QStringLiteral("DtfApeEmpleado"))->AsString());
}

void TRptNmDrdoc::QRBFCodCadoAfterPrint(TBandContext &, bool)
{
    // At the end of the data no category follows, and a break there would add an empty last page.
    if (!DtmNmDrdoc()->QryNmDrdoc->Eof())
        QCKReporte->NewPage();
}

QPointer<TRptNmDrdoc> &RptNmDrdoc()
{
    // Allocated once and never deleted, so it stays usable during program exit; the QPointer
    // itself turns null when the form is destroyed.
    static auto *reference = new QPointer<TRptNmDrdoc>();
    return *reference;
}
