#pragma once

#include "TarvelPlatformExport.h"

#include "platform/report/BandFit.h"
#include "platform/report/Report.h"
#include "platform/report/ReportScript.h"
#include "platform/report/TextTemplate.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QVector>

class TDataSet;
class TField;

// One run of a report: walks the master data's dataset and lays the bands out on pages.
//
// Group footers: a footer that another group follows prints while the dataset stands on the
// ending group's last record; the footers of the last groups print after the walk has run past
// the end. A script that asks DataSet.RecNo < DataSet.RecordCount therefore knows whether
// another group follows. In a group condition, NULL equals NULL.
class TARVEL_PLATFORM_EXPORT TReportPreparer : private TScriptHost,
                                               private TTextSource,
                                               private TBandContext
{
public:
    TReportPreparer(TReport &report, const QHash<QString, TTextTemplate> &texts,
                    const TReportScript *script);
    ~TReportPreparer() override;

    // False when cancelled through the progress event.
    bool run(TPreparedReport &out);
    // What [TOTALPAGES#] prints: the page count of a first pass.
    void setTotalPages(int pages) { m_totalPages = pages; }

private:
    struct Cancelled
    {};
    struct Group
    {
        const TReportBand *header = nullptr;
        const TReportBand *footer = nullptr;
        TTextTemplate condition;
        const TField *field = nullptr; // when the condition is one data field
        QVariant value;
        int firstCount = 0; // master rows printed before the group began
    };
    using Placed = TPlacedElement;

    void resolveWrappers();
    void collectBands(const TReportPage &page);
    void preparePage(const TReportPage &page);
    void walkMasterData();
    bool valuesDiffer(const QVariant &a, const QVariant &b) const;
    QVariant groupValue(Group &group, bool nextRecord);
    void startPage();
    void endPage();
    void newPage();
    void printBand(const TReportBand &band);
    QList<Placed> layoutBand(const TReportBand &band, double &height);
    QRectF printableArea(const TPreparedPage &page) const;
    void emitElement(const Placed &placed, const QPointF &origin, TPreparedPage &page);
    QImage pictureOf(const TReportElement &element);
    void fire(const TReportBand &band, const QString &event);
    QString elementText(const TReportElement &element);
    bool isVisible(const QString &component, bool designed) const;
    TReportDataSet *wrapper(const QString &userName) const;
    TReportDataSet *bandWrapper(const QString &band) const;

    // TScriptHost
    QVariant read(const QString &component, TScriptMember member) override;
    void write(const QString &component, TScriptMember member, const QVariant &value) override;
    void call(const QString &component, TScriptMember member) override;
    // TTextSource
    QString fieldText(const QString &wrapper, const QString &field) override;
    QString partText(const TTextPart &part) override;
    // TBandContext
    const TReportBand &Band() const override { return *m_band; }
    QString ElementText(const QString &element) const override;
    void SetElementText(const QString &element, const QString &text) override;
    void NewPage() override { newPage(); }
    int PageNo() const override { return m_pageNo; }
    TReportDataSet *DataSet(const QString &userName) const override { return wrapper(userName); }

    TReport &m_report;
    const TReportDesign &m_design;
    const QHash<QString, TTextTemplate> &m_texts;
    const TReportScript *m_script;
    QHash<QString, TReportDataSet *> m_wrappers; // lower-case user names

    const TReportPage *m_page = nullptr;
    const TReportBand *m_title = nullptr;
    const TReportBand *m_pageHeader = nullptr;
    const TReportBand *m_columnHeader = nullptr;
    const TReportBand *m_master = nullptr;
    const TReportBand *m_summary = nullptr;
    const TReportBand *m_pageFooter = nullptr;
    QVector<Group> m_groups; // outermost first
    int m_printingFooterLevel = -1;

    TPreparedReport *m_out = nullptr;
    int m_pageNo = 0;
    int m_totalPages = 0;
    double m_y = 0;
    double m_bodyTop = 0;
    double m_bottom = 0;
    bool m_pageBands = false; // printing a page's header, title or footer
    int m_records = 0;
    QHash<QString, int> m_counts; // master rows printed, by band name
    QDateTime m_time;

    const TReportBand *m_band = nullptr;
    QHash<QString, QString> m_textOverrides; // lower-case element names
    QHash<QString, bool> m_visible;          // lower-case component names
    QHash<QString, QString> m_currentTexts;  // the printing band's texts
    QHash<QByteArray, QImage> m_pictures;
};
