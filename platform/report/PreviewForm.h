#pragma once

#include "TarvelPlatformExport.h"

#include "platform/report/PreparedReport.h"

#include <QDialog>
#include <QList>
#include <QPrinter>

#include <memory>

class TPdfExport;
class TPreviewPages;

namespace Ui {
class TfrxPreviewForm;
}

// The report engine's preview window: prepared pages at 100 %, zoom, page navigation, search
// with the hits marked, printing through the system's dialog, page setup, PDF export, save and
// load of a prepared listing, and the outline pane.
class TARVEL_PLATFORM_EXPORT TfrxPreviewForm : public QDialog
{
    Q_OBJECT
public:
    TfrxPreviewForm(const TPreparedReport &report, const TPdfExport &pdf,
                    QWidget *parent = nullptr);
    ~TfrxPreviewForm() override;

    const TPreparedReport &Report() const { return m_report; }
    // 0-based: the page at the top of the view.
    int CurrentPage() const;
    void GoToPage(int page);
    double Zoom() const;
    void SetZoom(double zoom);
    // Marks every text that holds the text and shows the next hit; false when there is none.
    bool Find(const QString &text);
    // The PDF export to a file, with the progress window.
    void ExportTo(const QString &fileName);
    // The engine's own listing file.
    void SaveTo(const QString &fileName);
    void LoadFrom(const QString &fileName);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void bindCommands();
    void setReport(const TPreparedReport &report);
    void updatePageControls();
    void print();
    void pageSetup();
    void export_(bool quick);
    void save();
    void load();
    QString askFileName(const QString &objectName, const QString &title, const QString &filter,
                        bool saving);

    std::unique_ptr<Ui::TfrxPreviewForm> ui;
    TPreviewPages *m_pages;
    const TPdfExport &m_pdf;
    TPreparedReport m_report;
    QPrinter m_printer;
    QString m_searched;
    QList<TTextHit> m_hits;
    int m_hit = -1;
};
