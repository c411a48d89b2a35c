/*
 * Builds a report form from a stored design and ties the design's named parts to the class's
 * pointers. Both constructors end in load, which registers the event handlers, loads the design
 * and then looks up each component by name. Derived reports pass their own design and band
 * handlers, and override the two empty virtual methods at the end to add their behaviour.
 */
#include "reports/UREPORQ2.h"

#include "host/TarvelCtrl/SClientDataSet.h"
#include "platform/app/Exception.h"
#include "platform/report/PrinterSetupDialog.h"
#include "platform/report/QRExportFilters.h"
#include "platform/report/QuickRep.h"
#include "platform/report/ReportFormLoader.h"

TRptReporteMaestro::TRptReporteMaestro(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("RptReporteMaestro"));
    load(QStringLiteral(":/reports/UREPORQ2.json"), {});
}

TRptReporteMaestro::TRptReporteMaestro(QWidget *parent, const QString &design,
                                       const BandHandlers &handlers)
    : TForm(parent)
{
    load(design, handlers);
}

TRptReporteMaestro::~TRptReporteMaestro() = default;

void TRptReporteMaestro::load(const QString &design, const BandHandlers &handlers)
{
    // Only SClientDataSet is made here, with the owner the loader passes; for another class name
    // the callback makes nothing.
    TReportFormLoader loader(this,
                             [](const QString &className, QObject *owner) -> TClientDataSet * {
                                 if (className == QLatin1String("SClientDataSet"))
                                     return new SClientDataSet(owner);
                                 return nullptr;
                             });
    // The handlers are registered before Load, so that their names are known when the design that
    // mentions them is read.
    for (auto it = handlers.begin(); it != handlers.end(); ++it)
        loader.HandleBandEvent(it.key(), it.value());
    // The call is virtual and made at print time, when the derived object is complete, so a
    // derived report's override runs although load itself runs in the base constructor.
    loader.HandleBeforePrint(
        QStringLiteral("QCKReporteBeforePrint"),
        [this](TQuickRep *report, bool &print) { QCKReporteBeforePrint(report, print); });
    loader.Load(design);

    // A missing part throws out of the constructor, so in a constructed form none of these
    // pointers is null.
    QCKReporte = component<TQuickRep>("QCKReporte");
    QryEmpresa = component<SClientDataSet>("QryEmpresa");
    QryTemp = component<SClientDataSet>("QryTemp");
    PrinterSetupDialog1 = component<TPrinterSetupDialog>("PrinterSetupDialog1");
    QRTextFilter1 = component<TQRTextFilter>("QRTextFilter1");
    QRHTMLFilter1 = component<TQRHTMLFilter>("QRHTMLFilter1");
    QRCSVFilter1 = component<TQRCSVFilter>("QRCSVFilter1");
}

template <class T> T *TRptReporteMaestro::component(const char *name) const
{
    // Only direct children count, so a component of the same name deeper in the form is not taken
    // by mistake.
    auto *found = findChild<T *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    if (!found)
        throw Exception(
            QStringLiteral("The report form's design lacks %1").arg(QLatin1String(name)));
    return found;
}

void TRptReporteMaestro::FormCreate(QObject *) {}

void TRptReporteMaestro::QCKReporteBeforePrint(QObject *, bool &) {}
