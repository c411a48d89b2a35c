/*
 * Shows a prepared report in a window and carries out the clerk's commands on it. The form keeps
 * its own copy of the report, and the page widget in the scroll area draws from that copy. Both a
 * new form and a loaded listing pass through setReport, which drops the old search and starts at
 * the first page. Scrolling, zooming and page jumps end in updatePageControls, which derives the
 * page number and the buttons from the scroll position. Printing, PDF export and saving work on
 * the same copy.
 */
#include "platform/report/PreviewForm.h"

#include "ui_PreviewForm.h"

#include "platform/app/EventGuard.h"
#include "platform/report/ListingFile.h"
#include "platform/report/PdfExport.h"
#include "platform/report/Preview.h"
#include "platform/report/PreviewPages.h"
#include "platform/report/ReportRenderer.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QScreen>
#include <QScrollBar>

namespace {

// Zooming in multiplies and zooming out divides by this, so one of each returns to the start: 100
// % to 125 % and back.
constexpr double kZoomStep = 1.25;
const char *const kPdfFilter = "Archivo PDF (*.pdf)";
const char *const kListingFilter = "Listado preparado (*.trl)";

} // namespace

// The export filter is kept by reference and must outlive the form; the report is copied in
// setReport.
TfrxPreviewForm::TfrxPreviewForm(const TPreparedReport &report, const TPdfExport &pdf,
                                 QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TfrxPreviewForm>())
    , m_pages(new TPreviewPages)
    , m_pdf(pdf)
    , m_printer(QPrinter::HighResolution)
{
    ui->setupUi(this);
    setWindowModality(Qt::ApplicationModal);
    // Most of the screen, as the pages need it; never less than the design's size.
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // Nine tenths of the screen, unless the form is larger already, and then no more than the
        // screen: on 1000 by 800 a form of 700 by 760 becomes 900 by 760.
        resize(size().expandedTo(available.size() * 0.9).boundedTo(available.size()));
        // Centring uses the form's size, so it has to follow the resize.
        move(available.center() - rect().center());
    }
    // The scroll area takes ownership of the page widget, so the destructor does not delete it.
    ui->PagesArea->setWidget(m_pages);
    // The template has no outline: the pane is there, empty, until the clerk opens it.
    ui->OutlineTree->hide();
    ui->Splitter->setSizes({180, 720});
    auto *exports = new QMenu(ui->ExportB);
    exports->setObjectName(QStringLiteral("ExportMenu"));
    QAction *pdfItem = exports->addAction(QStringLiteral("Archivo PDF..."));
    pdfItem->setObjectName(QStringLiteral("ExportPdfItem"));
    Connect(pdfItem, &QAction::triggered, this, [this] { export_(false); });
    ui->ExportB->setMenu(exports);
    ui->ExportB->setPopupMode(QToolButton::InstantPopup);
    bindCommands();
    // Last, because it needs the page widget in its scroll area and fills the controls.
    setReport(report);
}

// Defined here, where the generated Ui class is complete; the unique_ptr needs that to delete it.
TfrxPreviewForm::~TfrxPreviewForm() = default;

void TfrxPreviewForm::bindCommands()
{
    Connect(ui->PrintB, &QToolButton::clicked, this, [this] { print(); });
    Connect(ui->OpenB, &QToolButton::clicked, this, [this] { load(); });
    Connect(ui->SaveB, &QToolButton::clicked, this, [this] { save(); });
    Connect(ui->QuickExportB, &QToolButton::clicked, this, [this] { export_(true); });
    Connect(ui->ZoomInB, &QToolButton::clicked, this, [this] { SetZoom(Zoom() * kZoomStep); });
    Connect(ui->ZoomOutB, &QToolButton::clicked, this, [this] { SetZoom(Zoom() / kZoomStep); });
    Connect(ui->ZoomWidthB, &QToolButton::clicked, this, [this] {
        // A new zoom moves the page tops while the scroll bar keeps its value, so the page is
        // noted first and sought again afterwards.
        const int page = CurrentPage();
        SetZoom(m_pages->ZoomForWidth(ui->PagesArea->viewport()->width()));
        GoToPage(page);
    });
    Connect(ui->ZoomPageB, &QToolButton::clicked, this, [this] {
        const int page = CurrentPage();
        SetZoom(m_pages->ZoomForPage(ui->PagesArea->viewport()->size()));
        GoToPage(page);
    });
    Connect(ui->FindB, &QToolButton::clicked, this, [this] { Find(ui->FindE->text()); });
    Connect(ui->FindE, &QLineEdit::returnPressed, this, [this] { Find(ui->FindE->text()); });
    Connect(ui->OutlineB, &QToolButton::toggled, this,
            [this](bool shown) { ui->OutlineTree->setVisible(shown); });
    Connect(ui->PageSetupB, &QToolButton::clicked, this, [this] { pageSetup(); });
    Connect(ui->FirstB, &QToolButton::clicked, this, [this] { GoToPage(0); });
    Connect(ui->PriorB, &QToolButton::clicked, this, [this] { GoToPage(CurrentPage() - 1); });
    Connect(ui->NextB, &QToolButton::clicked, this, [this] { GoToPage(CurrentPage() + 1); });
    Connect(ui->LastB, &QToolButton::clicked, this, [this] { GoToPage(m_report.pageCount() - 1); });
    // The box counts pages from 1, the form from 0.
    Connect(ui->PageE, &QSpinBox::editingFinished, this,
            [this] { GoToPage(ui->PageE->value() - 1); });
    Connect(ui->CloseB, &QToolButton::clicked, this, [this] { accept(); });
    // Scrolling by hand changes the current page too, so the controls follow the scroll bar.
    Connect(ui->PagesArea->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { updatePageControls(); });
}

void TfrxPreviewForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The current page depends on the viewport's height, which may have changed with the layout on
    // showing.
    updatePageControls();
}

void TfrxPreviewForm::setReport(const TPreparedReport &report)
{
    // The page widget holds a pointer to m_report, so the copy is replaced first and SetReport
    // then measures the new pages.
    m_report = report;
    // Hits are indexes into the old pages; with the searched text cleared as well, the same word
    // is looked up afresh.
    m_hits.clear();
    m_hit = -1;
    m_searched.clear();
    m_pages->SetReport(&m_report);
    SetZoom(1.0);
    GoToPage(0);
}

int TfrxPreviewForm::CurrentPage() const
{
    // The page in the middle of the view.
    return m_pages->PageAt(ui->PagesArea->verticalScrollBar()->value() +
                           ui->PagesArea->viewport()->height() / 2);
}

void TfrxPreviewForm::GoToPage(int page)
{
    // Out-of-range pages go to the nearest one, so the buttons can pass page - 1 or page + 1
    // unchecked. Without pages the result is 0.
    page = qBound(0, page, qMax(0, m_report.pageCount() - 1));
    const QRect area = m_pages->PageRect(page);
    // The 10 pixels leave the gap above the page in view; they match kGap in PreviewPages.cpp.
    ui->PagesArea->verticalScrollBar()->setValue(area.isNull() ? 0 : area.top() - 10);
    updatePageControls();
}

double TfrxPreviewForm::Zoom() const
{
    return m_pages->Zoom();
}

void TfrxPreviewForm::SetZoom(double zoom)
{
    m_pages->SetZoom(zoom);
    // The label reads the zoom back because the page widget limits it: a request for 20 shows as
    // 800 %.
    ui->ZoomL->setText(QStringLiteral("%1 %").arg(qRound(m_pages->Zoom() * 100)));
    updatePageControls();
}

void TfrxPreviewForm::updatePageControls()
{
    const int count = m_report.pageCount();
    const int page = CurrentPage();
    // Keeps the box from signalling while its range and value are set from the scroll position.
    const QSignalBlocker quiet(ui->PageE);
    // The range comes before the value, which the box would otherwise cut to the old range. It
    // stays 1 to 1 when there are no pages.
    ui->PageE->setRange(1, qMax(1, count));
    ui->PageE->setValue(page + 1);
    ui->PageCountL->setText(QStringLiteral("de %1").arg(count));
    ui->FirstB->setEnabled(page > 0);
    ui->PriorB->setEnabled(page > 0);
    ui->NextB->setEnabled(page + 1 < count);
    ui->LastB->setEnabled(page + 1 < count);
}

bool TfrxPreviewForm::Find(const QString &text)
{
    // Only a changed text is searched again; the same text keeps its hits and moves on from the
    // last one shown.
    if (text != m_searched) {
        m_searched = text;
        m_hits = findText(m_report, text);
        // One before the first hit, so that the step below lands on 0.
        m_hit = -1;
        m_pages->SetMarks(m_hits);
    }
    if (m_hits.isEmpty()) {
        ui->StatusL->setText(text.isEmpty() ? QString()
                                            : QStringLiteral("No se encontró «%1».").arg(text));
        return false;
    }
    // Each search goes on to the next hit, round to the first after the last.
    m_hit = (m_hit + 1) % int(m_hits.size());
    // The hit in the middle of the view, so its page is the current one.
    const QRect mark = m_pages->HitRect(m_hits[m_hit]);
    // The scroll bar limits the value itself, so a hit near the start or end of the listing simply
    // sits off centre.
    ui->PagesArea->verticalScrollBar()->setValue(mark.center().y() -
                                                 ui->PagesArea->viewport()->height() / 2);
    // Brings the hit into view sideways, with 50 pixels to spare; the zero margin leaves the
    // vertical position alone if the hit is already visible.
    ui->PagesArea->ensureVisible(mark.center().x(), mark.center().y(), 50, 0);
    ui->StatusL->setText(QStringLiteral("«%1»: %2 de %3 en %4 páginas")
                             .arg(text)
                             .arg(m_hit + 1)
                             .arg(m_hits.size())
                             .arg(m_report.pageCount()));
    updatePageControls();
    return true;
}

void TfrxPreviewForm::print()
{
    // The dialog works on the form's own printer, so choices made in page setup are there, and
    // those made here last until the form closes.
    QPrintDialog dialog(&m_printer, this);
    dialog.setObjectName(QStringLiteral("frxPrintDialog"));
    dialog.setMinMax(1, qMax(1, m_report.pageCount()));
    if (dialog.exec() != QDialog::Accepted)
        return;
    ReportRenderer::print(m_printer, m_report);
}

void TfrxPreviewForm::pageSetup()
{
    QPageSetupDialog dialog(&m_printer, this);
    dialog.setObjectName(QStringLiteral("frxPageSetupDialog"));
    dialog.exec();
}

// Returns an empty string when the clerk cancels, which the callers take as nothing to do.
QString TfrxPreviewForm::askFileName(const QString &objectName, const QString &title,
                                     const QString &filter, bool saving)
{
    QFileDialog dialog(this, title, QString(), filter);
    dialog.setObjectName(objectName);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The filter's own extension when the clerk types a name without one.
    dialog.setDefaultSuffix(filter.section(QLatin1String("*."), 1).section(QLatin1Char(')'), 0, 0));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

// Both ways ask for a file and export alike; quick only changes the dialog's object name.
void TfrxPreviewForm::export_(bool quick)
{
    const QString fileName = askFileName(
        quick ? QStringLiteral("frxQuickExportDialog") : QStringLiteral("frxExportDialog"),
        QStringLiteral("Exportar a PDF"), QString::fromLatin1(kPdfFilter), true);
    if (fileName.isEmpty())
        return;
    ExportTo(fileName);
}

void TfrxPreviewForm::ExportTo(const QString &fileName)
{
    RunWithProgress(
        this, QStringLiteral("Exportando a PDF"),
        [&](const std::function<bool(const QString &)> &tell) {
            // A cancel at this point returns before any file is touched.
            if (!tell(QStringLiteral("%1 páginas a %2").arg(m_report.pageCount()).arg(fileName)))
                return false;
            m_pdf.Export(m_report, fileName);
            return true;
        });
}

void TfrxPreviewForm::save()
{
    const QString fileName =
        askFileName(QStringLiteral("frxSaveDialog"), QStringLiteral("Guardar el listado"),
                    QString::fromLatin1(kListingFilter), true);
    if (!fileName.isEmpty())
        SaveTo(fileName);
}

void TfrxPreviewForm::load()
{
    const QString fileName =
        askFileName(QStringLiteral("frxOpenDialog"), QStringLiteral("Abrir un listado"),
                    QString::fromLatin1(kListingFilter), false);
    if (!fileName.isEmpty())
        LoadFrom(fileName);
}

void TfrxPreviewForm::SaveTo(const QString &fileName)
{
    ListingFile::save(m_report, fileName);
}

void TfrxPreviewForm::LoadFrom(const QString &fileName)
{
    // A refused file leaves the pages on show as they were.
    setReport(ListingFile::load(fileName));
}
