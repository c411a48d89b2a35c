#pragma once

#include "TarvelPlatformExport.h"

#include "platform/report/ExportPages.h"
#include "platform/report/Report.h"

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QPrinter;
class TDataSet;
class TQRExportFilter;
class TReportDataSet;

// The report component of a banded report form: its stored design is the second kind the
// engine reads (BandedDesign), prepared and drawn by the same engine as the listing templates.
class TARVEL_PLATFORM_EXPORT TQuickRep : public TReport
{
    Q_OBJECT
public:
    using PrintEvent = std::function<void(TQuickRep *Sender, bool &PrintReport)>;

    explicit TQuickRep(QObject *parent = nullptr);
    ~TQuickRep() override;

    // Reads the component's settings and bands from its part of a report form's design. The
    // handlers that its band events name must be bound first.
    void LoadDesign(const QJsonObject &report, const QString &fileName);
    // A band event handler that the design may name; while it runs, SetCaption and NewPage
    // act on the printing band.
    void HandleBandEvent(const QString &handlerName, BandEvent handler);

    // The report's before-print event: PrintReport false prints nothing.
    PrintEvent BeforePrint;
    // What the report-title system data prints.
    QString ReportTitle;

    // The dataset whose records the detail band prints, one band each.
    void SetDataSet(TDataSet *dataSet);
    TDataSet *DataSet() const;
    // A dataset that elements print fields of, under its component name.
    void SetElementDataSet(const QString &userName, TDataSet *dataSet);

    // Sets a label's caption. While a band event runs it is what the element prints from then
    // on; otherwise it changes the design.
    void SetCaption(const QString &element, const QString &caption);
    // Ends the current page once the printing band is out (only while a band event runs).
    void NewPage();

    // Prepares the pages. False, and no pages, when the before-print event says no; over a
    // dataset without records the report prints no band at all unless it prints if empty.
    bool Prepare();

    // What the preview's save offers: the report's own page file and every export filter
    // that exists now.
    QStringList SaveFormats() const;
    // The prepared pages as the export filters read them.
    QList<TExportPage> ExportPages() const;
    // Writes the prepared pages to the file whole or not at all, chosen by its extension:
    // "pdf", "tpl" (the engine's own file) or that of an export filter. Raises Exception naming
    // the file on failure.
    void ExportToFile(const QString &fileName) const;

    // The printer the report prints on, with the design's printer settings.
    QPrinter *Printer();

private:
    TReportDataSet *wrapperFor(const QString &userName);
    void applyReportTitle();

    QString m_detailDataSet;
    QHash<QString, TReportDataSet *> m_wrappers;
    TBandContext *m_printing = nullptr;
    std::unique_ptr<QPrinter> m_printer;
};
