/*
 * Holds a report's design together with its compiled script and texts, and runs the preparation
 * that fills the pages. SetDesign checks and compiles everything first, and PrepareReport hands
 * the results to TReportPreparer. Handlers that a design's bands name must be registered with
 * Handle before SetDesign, which refuses names it cannot resolve.
 */
#include "platform/report/Report.h"

#include "platform/app/Exception.h"
#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportPreparer.h"
#include "platform/report/ReportScript.h"
#include "platform/report/TemplateLoader.h"
#include "platform/report/TextTemplate.h"

#include <algorithm>

TBandContext::~TBandContext() = default;

TReport::TReport(QObject *parent)
    : QObject(parent)
    , m_texts(std::make_shared<QHash<QString, TTextTemplate>>())
{}

TReport::~TReport() = default;

void TReport::LoadFromFile(const QString &fileName)
{
    SetDesign(TemplateLoader::load(fileName));
}

void TReport::SetDesign(const TReportDesign &design)
{
    // Everything is checked before anything is kept: a refused design leaves the old one.
    auto script = TReportScript::compile(design);
    auto texts = std::make_shared<QHash<QString, TTextTemplate>>();
    for (const TReportPage &page : design.pages)
        for (const TReportBand &band : page.bands) {
            for (const QString &handler : band.events)
                if (!script->hasProcedure(handler) && !m_handlers.contains(handler))
                    throw Exception(
                        QStringLiteral("The report design %1 binds %2 to %3, which is neither a "
                                       "procedure of its script nor a handler of its owner")
                            .arg(design.file, band.name, handler));
            for (const TReportElement &element : band.elements)
                if (element.allowExpressions && (element.kind == TElementKind::Memo ||
                                                 element.kind == TElementKind::SystemMemo))
                    texts->insert(element.name,
                                  TTextTemplate::compile(element.text, design, element.name));
        }
    // From here on the new parts are taken over together, so design, script and texts match each
    // other. The pages prepared from the old design go too.
    m_design = design;
    m_script = std::move(script);
    m_texts = std::move(texts);
    m_prepared.clear();
}

void TReport::AddDataSet(TReportDataSet *dataSet)
{
    m_dataSets.append(dataSet);
}

QList<TReportDataSet *> TReport::DataSets() const
{
    QList<TReportDataSet *> dataSets;
    // The list holds guarded pointers, which turn null when a wrapper is destroyed; those entries
    // are skipped.
    for (const QPointer<TReportDataSet> &dataSet : m_dataSets)
        if (dataSet)
            dataSets.append(dataSet.data());
    return dataSets;
}

void TReport::Handle(const QString &handlerName, BandEvent handler)
{
    m_handlers.insert(handlerName, std::move(handler));
}

TReport::BandEvent TReport::bandHandler(const QString &name) const
{
    // An unknown name gives an empty function, which has to be tested before it is called.
    return m_handlers.value(name);
}

bool TReport::PrepareReport(bool clearLastReport)
{
    TPreparedReport pages;
    pages.name = m_design.name;
    // Keeping the last report means starting from a copy of its pages, its name included.
    if (!clearLastReport)
        pages = m_prepared;
    // The run works on a local copy, so when it is cancelled or raises, the report is left without
    // pages, earlier ones included.
    m_prepared.clear();
    // The texts and script stay alive through the run even if a handler loads another design.
    const auto texts = m_texts;
    const auto script = m_script;
    int totalPages = 0;
    // A text that prints the page count needs a first pass that counts the pages.
    if (std::any_of(texts->cbegin(), texts->cend(),
                    [](const TTextTemplate &text) { return text.usesTotalPages(); })) {
        // The counting pass starts from the same pages as the real one, so kept pages count as
        // well: with 3 kept and 5 added, the total is 8. Its pages are thrown away and just their
        // number is used.
        TPreparedReport counting = pages;
        TReportPreparer first(*this, *texts, script.get());
        // The counting pass can be cancelled too, and the second pass then does not start.
        if (!first.run(counting))
            return false;
        totalPages = counting.pageCount();
    }
    TReportPreparer preparer(*this, *texts, script.get());
    preparer.setTotalPages(totalPages);
    if (!preparer.run(pages))
        return false;
    m_prepared = std::move(pages);
    return true;
}
