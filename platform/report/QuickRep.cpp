#include "platform/report/QuickRep.h"

#include "platform/app/Exception.h"
#include "platform/app/WholeFile.h"
#include "platform/report/BandedDesign.h"
#include "platform/report/ListingFile.h"
#include "platform/report/PdfExport.h"
#include "platform/report/QRExportFilters.h"
#include "platform/report/ReportDataSet.h"

#include <QFileInfo>
#include <QPrinter>

namespace {

const QString kReportTitle = QStringLiteral("REPORTTITLE");

QFont exportFont(const TReportFont &font)
{
    QFont result(font.family);
    result.setPointSizeF(font.pointSize);
    result.setBold(font.bold);
    result.setItalic(font.italic);
    result.setUnderline(font.underline);
    result.setStrikeOut(font.strikeOut);
    return result;
}

Qt::Alignment exportAlignment(THAlign alignment)
{
    switch (alignment) {
    case THAlign::Left:
        return Qt::AlignLeft;
    case THAlign::Center:
        return Qt::AlignHCenter;
    case THAlign::Right:
        return Qt::AlignRight;
    }
    return Qt::AlignLeft;
}

} // namespace

TQuickRep::TQuickRep(QObject *parent)
    : TReport(parent)
{}

TQuickRep::~TQuickRep() = default;

void TQuickRep::LoadDesign(const QJsonObject &report, const QString &fileName)
{
    const TReportDesign design = BandedDesign::read(report, fileName);
    SetDesign(design);
    // The first dataset of the design feeds the detail band. Without one the name is empty, and
    // SetDataSet raises.
    m_detailDataSet = design.dataSets.value(0);
    if (!BandedDesign::dataSetUserName(report.value(QLatin1String("DataSet")).toString()).isEmpty())
        wrapperFor(m_detailDataSet);
}

// Wraps the handler so that m_printing is set just while it runs. The previous context is saved
// and put back, also when the handler throws; otherwise a later SetCaption would reach a band that
// is no longer printing.
void TQuickRep::HandleBandEvent(const QString &handlerName, BandEvent handler)
{
    Handle(handlerName, [this, handler = std::move(handler)](TBandContext &band) {
        TBandContext *outer = m_printing;
        m_printing = &band;
        try {
            handler(band);
        } catch (...) {
            m_printing = outer;
            throw;
        }
        m_printing = outer;
    });
}

TReportDataSet *TQuickRep::wrapperFor(const QString &userName)
{
    // A reference into the hash: an unknown name gets a null entry, filled in below, so each user
    // name has one wrapper however often it is asked for. The wrapper is a child of the report and
    // is freed with it.
    TReportDataSet *&wrapper = m_wrappers[userName];
    if (!wrapper) {
        wrapper = new TReportDataSet(this);
        wrapper->UserName = userName;
        AddDataSet(wrapper);
    }
    return wrapper;
}

void TQuickRep::SetDataSet(TDataSet *dataSet)
{
    if (m_detailDataSet.isEmpty())
        throw Exception(QStringLiteral("The report %1 has no detail dataset").arg(objectName()));
    wrapperFor(m_detailDataSet)->SetDataSet(dataSet);
}

TDataSet *TQuickRep::DataSet() const
{
    // value() adds no entry for an unknown name, so asking for the dataset does not create a
    // wrapper; the answer is then null.
    TReportDataSet *wrapper = m_wrappers.value(m_detailDataSet);
    return wrapper ? wrapper->DataSet() : nullptr;
}

void TQuickRep::SetElementDataSet(const QString &userName, TDataSet *dataSet)
{
    wrapperFor(userName)->SetDataSet(dataSet);
}

void TQuickRep::SetCaption(const QString &element, const QString &caption)
{
    // During a band event the text goes to the printing band's context. Changing the design here
    // would compile it again and clear the prepared pages.
    if (m_printing) {
        m_printing->SetElementText(element, caption);
        return;
    }
    // Design() is read-only, so a copy is changed and set again. SetDesign compiles the texts anew
    // and drops the prepared pages, so a caption set after Prepare needs another Prepare. The
    // first element with the name, letter case ignored, gets the caption.
    TReportDesign design = Design();
    for (TReportPage &page : design.pages) {
        for (TReportBand &band : page.bands) {
            for (TReportElement &item : band.elements) {
                if (item.name.compare(element, Qt::CaseInsensitive) == 0) {
                    item.text = caption;
                    SetDesign(design);
                    return;
                }
            }
        }
    }
    throw Exception(QStringLiteral("The report %1 has no element %2").arg(objectName(), element));
}

void TQuickRep::NewPage()
{
    if (!m_printing)
        throw Exception(QStringLiteral("The report %1 starts a new page only while it prints")
                            .arg(objectName()));
    m_printing->NewPage();
}

void TQuickRep::applyReportTitle()
{
    const TReportVariable *title = Design().findVariable(kReportTitle);
    // A design without the title variable, or with the right title already, is left alone, which
    // spares a new compilation.
    if (!title || title->value.toString() == ReportTitle)
        return;
    TReportDesign design = Design();
    for (TReportVariable &variable : design.variables) {
        // Entries with an empty category are passed over, even when their name matches.
        if (!variable.category.isEmpty() &&
            variable.name.compare(kReportTitle, Qt::CaseInsensitive) == 0)
            variable.value = ReportTitle;
    }
    SetDesign(design);
}

bool TQuickRep::Prepare()
{
    // Cleared before the event, so a refused run does not leave the pages of an earlier one to be
    // shown or exported.
    ClearPreparedPages();
    bool printReport = true;
    if (BeforePrint)
        BeforePrint(this, printReport);
    if (!printReport)
        return false;
    // After BeforePrint, so that a ReportTitle set by the handler still gets into this run.
    applyReportTitle();
    return PrepareReport();
}

QStringList TQuickRep::SaveFormats() const
{
    QStringList formats{QStringLiteral("Informe preparado (*.tpl)")};
    for (const TQRExportFilter *filter : QRExportFilterLibrary())
        formats << filter->Description();
    return formats;
}

QList<TExportPage> TQuickRep::ExportPages() const
{
    QList<TExportPage> pages;
    const TReportDesign &design = Design();
    const double left = design.pages.isEmpty() ? 0 : design.pages.front().leftMargin * kUnitsPerMm;
    for (const TPreparedPage &prepared : PreparedPages().pages) {
        TExportPage page{prepared.size, {}};
        for (const TPreparedBand &band : prepared.bands) {
            TExportBand exported{band.band,
                                 QRectF(left, band.top, 0, band.height),
                                 {},
                                 band.kind == TBandKind::PageFooter};
            for (const TPreparedText &text : band.texts) {
                const TReportElement *element = design.findElement(text.element);
                if (!element)
                    continue;
                exported.texts.append({QRectF(left + element->left, band.top + element->top,
                                              element->width, element->height),
                                       text.text, exportFont(element->font), element->font.color,
                                       exportAlignment(element->hAlign)});
            }
            page.bands.append(exported);
        }
        pages.append(page);
    }
    return pages;
}

void TQuickRep::ExportToFile(const QString &fileName) const
{
    const QString extension = QFileInfo(fileName).suffix();
    if (extension.compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        TPdfExport pdf;
        pdf.Author = QStringLiteral("Tarvel");
        pdf.Title = ReportTitle;
        pdf.Subject = ReportTitle;
        pdf.Creator = QStringLiteral("Tarvel");
        pdf.Export(PreparedPages(), fileName);
        return;
    }
    if (extension.compare(QLatin1String("tpl"), Qt::CaseInsensitive) == 0) {
        ListingFile::save(PreparedPages(), fileName);
        return;
    }
    const TQRExportFilter *filter = QRExportFilterFor(extension);
    if (!filter)
        throw Exception(
            QStringLiteral("No hay un filtro de exportación para los archivos .%1 (%2).")
                .arg(extension, fileName));
    WholeFile::Write(fileName, filter->Export(ExportPages(), ReportTitle),
                     QStringLiteral("el archivo"));
}

QPrinter *TQuickRep::Printer()
{
    // Created on the first call and owned by the report; later calls return the same printer. The
    // settings are applied just this once, so what the user picks in the setup dialog is kept.
    if (!m_printer) {
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        m_printer->setCopyCount(1);
        m_printer->setDuplex(QPrinter::DuplexNone);
        m_printer->setPageSize(QPageSize(QPageSize::Letter));
        m_printer->setPageOrientation(QPageLayout::Portrait);
    }
    return m_printer.get();
}
