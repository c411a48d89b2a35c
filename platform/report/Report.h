#pragma once

#include "TarvelPlatformExport.h"

#include "platform/report/PreparedReport.h"
#include "platform/report/ReportModel.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class TReportDataSet;
class TReportScript;
class TTextTemplate;

// What a band event sees while its band prints: the band, the texts its elements are about
// to print (a before-print handler may change them) and the engine's page operations.
class TARVEL_PLATFORM_EXPORT TBandContext
{
public:
    virtual ~TBandContext();
    virtual const TReportBand &Band() const = 0;
    // The text an element of the printing band will show; a before-print event may set it.
    virtual QString ElementText(const QString &element) const = 0;
    virtual void SetElementText(const QString &element, const QString &text) = 0;
    // Ends the page once the band is out: footer, new page, header.
    virtual void NewPage() = 0;
    virtual int PageNo() const = 0;
    virtual TReportDataSet *DataSet(const QString &userName) const = 0;
};

// A report component: a stored design, the wrappers it prints from, the value event and the
// prepared pages of its last run.
class TARVEL_PLATFORM_EXPORT TReport : public QObject
{
    Q_OBJECT
public:
    using GetValueEvent = std::function<void(const QString &varName, QVariant &value)>;
    using BandEvent = std::function<void(TBandContext &)>;
    // Called after every page; false cancels the run (the pages are dropped, the datasets put
    // back).
    using ProgressEvent = std::function<bool(int pages, int records)>;

    explicit TReport(QObject *parent = nullptr);
    ~TReport() override;

    // Reads a stored design and compiles its script. Raises Exception naming the file (and,
    // for the script, the line and column) on anything unknown or malformed; the report then
    // keeps the design it had.
    void LoadFromFile(const QString &fileName);
    // The same for a design already in memory (banded report forms build theirs in code).
    void SetDesign(const TReportDesign &design);
    const TReportDesign &Design() const { return m_design; }

    // Wrappers offered to the design; the design's dataset list picks them by user name.
    void AddDataSet(TReportDataSet *dataSet);
    QList<TReportDataSet *> DataSets() const;

    // Handlers that design events may name, besides the script's procedures.
    void Handle(const QString &handlerName, BandEvent handler);

    GetValueEvent OnGetValue;
    ProgressEvent OnProgress;

    // Prepares every page from the datasets. Returns false when cancelled. Raises Exception on
    // a failure; the pages of a failed or cancelled run are discarded.
    bool PrepareReport(bool clearLastReport = true);
    const TPreparedReport &PreparedPages() const { return m_prepared; }
    TPreparedReport &PreparedPages() { return m_prepared; }
    void ClearPreparedPages() { m_prepared.clear(); }

    // The time a run prints in [DATE] and [TIME]; unset: the moment the run starts.
    void SetRunTime(const QDateTime &time) { m_runTime = time; }

private:
    friend class TReportPreparer;

    BandEvent bandHandler(const QString &name) const;

    TReportDesign m_design;
    std::shared_ptr<TReportScript> m_script;
    std::shared_ptr<const QHash<QString, TTextTemplate>> m_texts; // by element name
    QList<QPointer<TReportDataSet>> m_dataSets;
    QHash<QString, BandEvent> m_handlers;
    TPreparedReport m_prepared;
    QDateTime m_runTime;
};
