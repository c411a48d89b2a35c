#include "platform/report/ReportPreparer.h"

#include "platform/app/DateFormat.h"
#include "platform/app/Exception.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/report/ReportDataSet.h"
#include "platform/report/TextLayout.h"

#include <algorithm>

namespace {

// The maps of wrappers, counts, visibility and element texts are keyed by this lower-cased name,
// so reads and writes must both go through it. The compiled templates in m_texts are the
// exception.
QString key(const QString &name)
{
    return name.toLower();
}

// Bands of one kind in the order the design page shows them.
QVector<const TReportBand *> bandsOf(const TReportPage &page, TBandKind kind)
{
    QVector<const TReportBand *> bands;
    for (const TReportBand &band : page.bands)
        if (band.kind == kind)
            bands.append(&band);
    // The sort is stable, so bands with the same top keep their stored order.
    std::stable_sort(bands.begin(), bands.end(),
                     [](const TReportBand *a, const TReportBand *b) { return a->top < b->top; });
    return bands;
}

const TReportBand *bandOf(const TReportPage &page, TBandKind kind)
{
    const QVector<const TReportBand *> bands = bandsOf(page, kind);
    // Only the topmost band of a kind is taken; for kinds fetched this way, further ones on the
    // page do not print.
    return bands.isEmpty() ? nullptr : bands.front();
}

bool isText(const TReportElement &element)
{
    return element.kind == TElementKind::Memo || element.kind == TElementKind::SystemMemo;
}

} // namespace

TReportPreparer::TReportPreparer(TReport &report, const QHash<QString, TTextTemplate> &texts,
                                 const TReportScript *script)
    : m_report(report)
    , m_design(report.Design())
    , m_texts(texts)
    , m_script(script)
{}

TReportPreparer::~TReportPreparer() = default;

bool TReportPreparer::run(TPreparedReport &out)
{
    // Set before the script runs, because a callback may already ask for the page count through
    // m_out.
    m_out = &out;
    // One moment serves the whole run, so dates and times agree on all its pages.
    m_time = m_report.m_runTime.isValid() ? m_report.m_runTime : QDateTime::currentDateTime();
    // Wrappers come before the script's main part, which may read a band's dataset. The main part
    // in turn comes before the first page, so the visibility and texts it sets apply from the
    // first band on.
    resolveWrappers();
    if (m_script)
        m_script->runMain(*this);
    try {
        for (const TReportPage &page : m_design.pages)
            if (!page.dataPage)
                preparePage(page);
    } catch (const Cancelled &) {
        // Pages finished before the cancellation stay in the output. Other exceptions pass through
        // to the caller.
        return false;
    }
    return true;
}

void TReportPreparer::resolveWrappers()
{
    // Two wrappers whose user names differ only in letter case share a key, and the later one
    // wins.
    for (TReportDataSet *dataSet : m_report.DataSets())
        m_wrappers.insert(key(dataSet->UserName), dataSet);
    // Checked up front, so a missing dataset stops the run before a page is started.
    for (const QString &name : m_design.dataSets)
        if (!m_wrappers.contains(key(name)))
            throw Exception(
                QStringLiteral("The report %1 needs the dataset %2, which it was not given")
                    .arg(m_design.name, name));
}

TReportDataSet *TReportPreparer::wrapper(const QString &userName) const
{
    return m_wrappers.value(key(userName));
}

TReportDataSet *TReportPreparer::bandWrapper(const QString &band) const
{
    const TReportBand *found = m_design.findBand(band);
    // Null both for an unknown band and for a band whose dataset has no wrapper.
    return found ? wrapper(found->dataSet) : nullptr;
}

void TReportPreparer::collectBands(const TReportPage &page)
{
    m_page = &page;
    m_title = bandOf(page, TBandKind::ReportTitle);
    m_pageHeader = bandOf(page, TBandKind::PageHeader);
    m_columnHeader = bandOf(page, TBandKind::ColumnHeader);
    m_master = bandOf(page, TBandKind::MasterData);
    m_summary = bandOf(page, TBandKind::ReportSummary);
    m_pageFooter = bandOf(page, TBandKind::PageFooter);
    const QVector<const TReportBand *> headers = bandsOf(page, TBandKind::GroupHeader);
    const QVector<const TReportBand *> footers = bandsOf(page, TBandKind::GroupFooter);
    m_groups.clear();
    for (int level = 0; level < headers.size(); ++level) {
        Group group;
        group.header = headers[level];
        // The first footer on the page closes the innermost group.
        const int footer = int(headers.size()) - 1 - level;
        // With three headers and two footers, level 2 takes footer 0 and level 1 takes footer 1.
        // Level 0 would need footer 2 and stays without one.
        group.footer = footer < footers.size() ? footers[footer] : nullptr;
        // The condition is stored as a bare expression; the brackets make it an expression part of
        // a text template.
        group.condition =
            TTextTemplate::compile(QLatin1Char('[') + group.header->condition + QLatin1Char(']'),
                                   m_design, group.header->name);
        m_groups.append(group);
    }
}

void TReportPreparer::preparePage(const TReportPage &page)
{
    collectBands(page);
    // Without a master band the design page gives its page bands and the summary, with no record
    // walk.
    if (!m_master) {
        startPage();
        if (m_summary)
            printBand(*m_summary);
        endPage();
        return;
    }
    TReportDataSet *master = wrapper(m_master->dataSet);
    TDataSet *dataSet = master ? master->DataSet() : nullptr;
    if (!dataSet || !dataSet->Active())
        throw Exception(QStringLiteral("The report %1 prints %2 from a dataset that is not open")
                            .arg(m_design.name, m_master->dataSet));
    for (Group &group : m_groups)
        group.field = nullptr;
    // The walk moves the caller's own dataset, so its position is kept for restoring. Controls are
    // disabled so that attached ones do not follow every step; each way out below must enable them
    // again.
    const TBookmark bookmark = dataSet->Bookmark();
    dataSet->DisableControls();
    try {
        dataSet->First();
        // An empty dataset with printIfEmpty still gets its page bands and summary, because the
        // walk then does nothing. Without printIfEmpty no page is added.
        if (!dataSet->Eof() || m_design.printIfEmpty) {
            startPage();
            walkMasterData();
            if (m_summary)
                printBand(*m_summary);
            endPage();
        }
    } catch (...) {
        // A cancelled run passes here too. The dataset gets its position and controls back before
        // the exception goes on, and it is left open even when CloseDataSource is set.
        if (dataSet->BookmarkValid(bookmark))
            dataSet->GotoBookmark(bookmark);
        dataSet->EnableControls();
        throw;
    }
    if (dataSet->BookmarkValid(bookmark))
        dataSet->GotoBookmark(bookmark);
    dataSet->EnableControls();
    if (master->CloseDataSource)
        dataSet->Close();
}

// Each turn prints the headers of starting groups, the record, then the footers of ending groups.
// With two levels where only the inner value changes after record 3, ending becomes 1: the level 1
// footer prints, and record 4 begins with the level 1 header alone.
void TReportPreparer::walkMasterData()
{
    TDataSet *dataSet = wrapper(m_master->dataSet)->DataSet();
    const int levels = int(m_groups.size());
    int starting = 0; // groups from this level on begin with the current record
    while (!dataSet->Eof()) {
        for (int level = starting; level < levels; ++level) {
            Group &group = m_groups[level];
            group.value = groupValue(group, false);
            // The count before the group's first record. If it is 5 and the total is 8 when the
            // footer prints, the footer shows 3.
            group.firstCount = m_counts.value(key(m_master->name));
            printBand(*group.header);
        }
        printBand(*m_master);
        // Raised after the band has printed, so footers that follow include this record.
        m_counts[key(m_master->name)] += 1;
        ++m_records;
        // The end must be known before the cursor moves, since the footers of earlier groups print
        // while their last record is still current.
        const bool last = dataSet->RecNo() >= dataSet->RecordCount();
        // The value is the outermost level that ends, and levels means that none does. The search
        // stops at the first difference because a change in an outer group also ends all groups
        // inside it.
        int ending = last ? 0 : levels;
        for (int level = 0; !last && level < levels; ++level)
            if (valuesDiffer(groupValue(m_groups[level], true), m_groups[level].value)) {
                ending = level;
                break;
            }
        // A footer that another group follows prints on the ending group's last record.
        for (int level = levels - 1; !last && level >= ending; --level)
            if (m_groups[level].footer) {
                // partText reads this level to turn a running total into the group's count, so it
                // is set only while the footer prints and is -1 otherwise.
                m_printingFooterLevel = level;
                printBand(*m_groups[level].footer);
                m_printingFooterLevel = -1;
            }
        dataSet->Next();
        // The last groups' footers print once the walk has run past the end.
        for (int level = levels - 1; last && level >= 0; --level)
            if (m_groups[level].footer) {
                m_printingFooterLevel = level;
                printBand(*m_groups[level].footer);
                m_printingFooterLevel = -1;
            }
        // The groups that ended are exactly those that begin again with the next record.
        starting = ending;
    }
}

bool TReportPreparer::valuesDiffer(const QVariant &a, const QVariant &b) const
{
    // Nulls are settled first: two are equal, and one beside a value is a change. The comparison
    // below sees only real values.
    if (a.isNull() || b.isNull())
        return a.isNull() != b.isNull();
    return a != b;
}

// With nextRecord the caller must have made sure that another record exists. The cursor is on the
// same record before and after the call.
QVariant TReportPreparer::groupValue(Group &group, bool nextRecord)
{
    TReportDataSet *master = wrapper(m_master->dataSet);
    TDataSet *dataSet = master->DataSet();
    // A condition that is one field compares values (so NULL equals NULL and differs from an
    // empty text); any other compares its printed text.
    const QString &condition = group.header->condition;
    if (!group.field) {
        const int dot = int(condition.indexOf(QLatin1Char('.')));
        // Only a field of the master dataset qualifies. With the master dataset Orders, the
        // condition Orders."City" finds the field City; a prefix naming another dataset leaves the
        // field null and the condition is evaluated as text.
        if (dot > 0 && key(condition.left(dot).trimmed()) == key(m_master->dataSet)) {
            QString name = condition.mid(dot + 1).trimmed();
            if (name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
                name = name.mid(1, name.size() - 2);
            group.field = dataSet->FindField(name);
        }
    }
    // Stored fields can be read from the next record without moving the cursor. Other kinds, such
    // as calculated fields, go through the evaluated condition below.
    if (group.field && group.field->FieldKind() == fkData) {
        if (nextRecord)
            return dataSet->RecordValue(dataSet->RecNo() + 1, group.field);
        return group.field->Value();
    }
    if (!nextRecord)
        return group.condition.evaluate(*this);
    // The condition reads the current record, so the cursor has to step forward and back again.
    // Prior returns to the starting record only because Next had a record to go to.
    dataSet->Next();
    const QVariant value = group.condition.evaluate(*this);
    dataSet->Prior();
    return value;
}

void TReportPreparer::startPage()
{
    TPreparedPage page;
    page.size = m_page->sizeUnits();
    page.paperSize = m_page->paperSize;
    page.landscape = m_page->landscape;
    m_out->pages.append(page);
    // Raised before the page's bands print, so a page header shows its own page's number.
    ++m_pageNo;
    m_bodyTop = m_page->topMargin * kUnitsPerMm;
    m_y = m_bodyTop;
    // The footer's height is reserved in advance. On upright 297 mm paper with a 10 mm bottom
    // margin and a 40-unit footer, the body ends at about 1044.7 units.
    m_bottom = page.size.height() - m_page->bottomMargin * kUnitsPerMm -
               (m_pageFooter ? m_pageFooter->height : 0);
    // The new page is already in the list, so a size of 1 means the first page of the whole
    // output.
    const bool firstPage = m_out->pages.size() == 1;
    // While this is set, printBand does not break the page and newPage does nothing.
    m_pageBands = true;
    if (firstPage && m_title && m_design.titleBeforeHeader)
        printBand(*m_title);
    if (m_pageHeader)
        printBand(*m_pageHeader);
    if (firstPage && m_title && !m_design.titleBeforeHeader)
        printBand(*m_title);
    if (m_columnHeader)
        printBand(*m_columnHeader);
    m_pageBands = false;
    // Moved below the headers just printed; printBand compares m_y with it to tell whether the
    // page body is still empty.
    m_bodyTop = m_y;
}

void TReportPreparer::endPage()
{
    if (m_pageFooter) {
        m_pageBands = true;
        // The footer sits at the foot of the page however short the body is, in the space
        // startPage kept for it.
        m_y = m_bottom;
        printBand(*m_pageFooter);
        m_pageBands = false;
    }
    // Asked once the page is complete. A false answer unwinds through preparePage, which restores
    // the dataset, to run.
    if (m_report.OnProgress && !m_report.OnProgress(m_out->pageCount(), m_records))
        throw Cancelled{};
}

void TReportPreparer::newPage()
{
    // A page band that asked for a new page would start pages without end.
    if (m_pageBands)
        return;
    endPage();
    startPage();
    // Runs from the outermost group inward, after the page's own headers.
    for (const Group &group : m_groups)
        if (group.header->reprintOnNewPage)
            printBand(*group.header);
}

void TReportPreparer::printBand(const TReportBand &band)
{
    if (!isVisible(band.name, true))
        return;
    const TReportBand *outer = m_band;
    m_band = &band;
    m_currentTexts.clear();
    fire(band, QStringLiteral("OnBeforePrint"));
    if (!isVisible(band.name, true)) {
        m_band = outer;
        return;
    }
    double height = band.height;
    QList<Placed> placed = layoutBand(band, height);
    // A band that does not fit ends the page; one taller than a whole page prints anyway.
    const bool pageBand =
        band.kind == TBandKind::PageHeader || band.kind == TBandKind::PageFooter ||
        band.kind == TBandKind::ReportTitle || band.kind == TBandKind::ColumnHeader;
    if (!pageBand && !m_pageBands && m_y + height > m_bottom + 0.01 && m_y > m_bodyTop) {
        newPage();
        m_band = &band;
        height = band.height;
        placed = layoutBand(band, height); // page numbers may have changed
    }
    TPreparedPage &page = m_out->pages.back();
    const QPointF origin(m_page->leftMargin * kUnitsPerMm, m_y);
    if (m_design.fitTexts)
        BandFit::keepInside(placed, printableArea(page).translated(-origin));
    TPreparedBand record{band.name, band.kind, m_y, height, {}};
    for (const Placed &element : placed) {
        emitElement(element, origin, page);
        if (isText(*element.element))
            record.texts.append({element.element->name, element.text});
    }
    page.bands.append(record);
    m_y += height;
    fire(band, QStringLiteral("OnAfterPrint"));
    m_band = outer;
}

QList<TReportPreparer::Placed> TReportPreparer::layoutBand(const TReportBand &band, double &height)
{
    QList<Placed> placed;
    const double bandWidth = m_page->bandWidthUnits();
    for (const TReportElement &element : band.elements) {
        if (!isVisible(element.name, element.visible))
            continue;
        Placed item;
        item.element = &element;
        item.rect = QRectF(element.left, element.top, element.width, element.height);
        item.text = isText(element) ? elementText(element) : QString();
        item.drawnText = item.text;
        m_currentTexts.insert(key(element.name), item.text);
        placed.append(item);
    }
    if (m_design.fitTexts) {
        BandFit::fit(placed, bandWidth, height);
        return placed;
    }
    // Auto-sized texts take their text's width, up to the next element on their right.
    for (Placed &item : placed) {
        if (!item.element->autoWidth || !isText(*item.element))
            continue;
        const double needed = ReportText::singleLineWidth(item.text, *item.element);
        double room = bandWidth - item.rect.left();
        for (const Placed &other : placed)
            if (&other != &item && other.rect.left() >= item.rect.right() - 0.01 &&
                other.rect.top() < item.rect.bottom() && other.rect.bottom() > item.rect.top())
                room = std::min(room, other.rect.left() - item.rect.left());
        item.rect.setWidth(std::min(needed, room));
    }
    // Texts that grow to their text push down what lies under them.
    for (Placed &item : placed) {
        if (item.element->stretchMode != TStretchMode::ActualHeight || !band.stretched)
            continue;
        const double needed = ReportText::breakLines(item.text, *item.element, item.rect.width())
                                  .neededHeight(*item.element);
        const double growth = needed - item.rect.height();
        if (growth <= 0)
            continue;
        const double oldBottom = item.rect.bottom();
        item.rect.setHeight(needed);
        for (Placed &other : placed) {
            if (&other == &item || other.rect.top() < oldBottom - 0.01)
                continue;
            const bool overlaps = other.rect.left() < item.rect.right() &&
                                  other.rect.right() > item.rect.left() &&
                                  other.rect.top() < item.rect.bottom();
            if (other.element->shiftMode == TShiftMode::Always ||
                (other.element->shiftMode == TShiftMode::WhenOverlapped && overlaps))
                other.rect.translate(0, growth);
        }
    }
    if (band.stretched)
        for (const Placed &item : placed)
            if (item.element->stretchMode != TStretchMode::MaxHeight)
                height = std::max(height, item.rect.bottom());
    // Stretching to the band's bottom comes once the band's height is fixed, and moves nothing.
    for (Placed &item : placed)
        if (item.element->stretchMode == TStretchMode::MaxHeight)
            item.rect.setBottom(std::max(item.rect.bottom(), height));
    return placed;
}

QRectF TReportPreparer::printableArea(const TPreparedPage &page) const
{
    const QRectF paper(QPointF(0, 0), page.size);
    return paper.adjusted(m_page->leftMargin * kUnitsPerMm, m_page->topMargin * kUnitsPerMm,
                          -m_page->rightMargin * kUnitsPerMm, -m_page->bottomMargin * kUnitsPerMm);
}

void TReportPreparer::emitElement(const Placed &placed, const QPointF &origin, TPreparedPage &page)
{
    const TReportElement &element = *placed.element;
    const QRectF rect = placed.rect.translated(origin);
    if (element.fill.isValid() && element.fill.alpha() > 0) {
        TPrimitive fill;
        fill.kind = TPrimitive::Kind::Fill;
        fill.rect = rect;
        fill.color = element.fill;
        page.primitives.append(fill);
    }
    if (element.kind == TElementKind::Picture) {
        const QImage image = pictureOf(element);
        if (!image.isNull()) {
            QSizeF size = image.size();
            if (element.stretched)
                size.scale(rect.size(),
                           element.keepAspect ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio);
            QRectF target(rect.topLeft(), size);
            if (element.center)
                target.moveCenter(rect.center());
            TPrimitive picture;
            picture.kind = TPrimitive::Kind::Image;
            picture.rect = target.intersected(rect);
            picture.image = image;
            picture.highQuality = element.highQuality;
            page.primitives.append(picture);
        }
    } else if (isText(element)) {
        const TReportElement &drawn = placed.drawn();
        const ReportText::Block block =
            ReportText::breakLines(placed.drawnText, drawn, rect.width());
        page.primitives += ReportText::placeLines(block, drawn, rect);
    }
    const unsigned sides = element.kind == TElementKind::Shape
                               ? unsigned(FrameLeft | FrameTop | FrameRight | FrameBottom)
                               : element.frame.sides;
    const QLineF lines[] = {
        QLineF(rect.topLeft(), rect.bottomLeft()), QLineF(rect.topLeft(), rect.topRight()),
        QLineF(rect.topRight(), rect.bottomRight()), QLineF(rect.bottomLeft(), rect.bottomRight())};
    const unsigned bits[] = {FrameLeft, FrameTop, FrameRight, FrameBottom};
    for (int i = 0; i < 4; ++i) {
        if (!(sides & bits[i]))
            continue;
        TPrimitive line;
        line.kind = TPrimitive::Kind::Line;
        line.line = lines[i];
        line.color = element.frame.color;
        line.penWidth = element.frame.width;
        page.primitives.append(line);
    }
}

QImage TReportPreparer::pictureOf(const TReportElement &element)
{
    QByteArray bytes;
    // A dataset takes precedence: when its field is empty, the resource is not tried. An unknown
    // wrapper gives no picture instead of an exception.
    if (!element.dataSet.isEmpty()) {
        TReportDataSet *source = wrapper(element.dataSet);
        if (source)
            bytes = source->FieldValue(element.dataField).toByteArray();
    } else if (!element.resource.isEmpty()) {
        // For a resource these bytes are its path and serve only as the cache key; the image
        // itself is loaded from the path further down.
        bytes = element.resource.toUtf8();
    }
    if (bytes.isEmpty())
        return {};
    // The same logo on every page is decoded once.
    auto found = m_pictures.constFind(bytes);
    if (found != m_pictures.constEnd())
        return *found;
    const QImage image =
        element.dataSet.isEmpty() ? QImage(element.resource) : QImage::fromData(bytes);
    // Images that failed to load are cached as well, so they are not tried again on each page.
    m_pictures.insert(bytes, image);
    return image;
}

void TReportPreparer::fire(const TReportBand &band, const QString &event)
{
    const QString handler = band.events.value(event);
    if (handler.isEmpty())
        return;
    // A script procedure wins over a bound handler of the same name, and the handler then does not
    // run.
    if (m_script && m_script->hasProcedure(handler)) {
        m_script->run(handler, band.name, *this);
        return;
    }
    if (TReport::BandEvent bound = m_report.bandHandler(handler))
        bound(*this);
}

// An override set at run time comes first, then the plain design text if expressions are off, then
// the compiled template. An override is kept for later bands too, until another one replaces it.
QString TReportPreparer::elementText(const TReportElement &element)
{
    const auto overridden = m_textOverrides.constFind(key(element.name));
    if (overridden != m_textOverrides.constEnd())
        return *overridden;
    if (!element.allowExpressions)
        return element.text;
    // Looked up by the name exactly as designed, without lower-casing; an element with no template
    // prints its design text.
    const auto compiled = m_texts.constFind(element.name);
    return compiled == m_texts.constEnd() ? element.text : compiled->evaluate(*this);
}

bool TReportPreparer::isVisible(const QString &component, bool designed) const
{
    // The designed value counts only until the name is written once; after that the written value
    // holds for later bands as well.
    return m_visible.value(key(component), designed);
}

// Evaluates nothing, unlike elementText: it returns the override or the text last stored by a
// layout, and an empty string if there is neither.
QString TReportPreparer::ElementText(const QString &element) const
{
    const auto overridden = m_textOverrides.constFind(key(element));
    if (overridden != m_textOverrides.constEnd())
        return *overridden;
    return m_currentTexts.value(key(element));
}

void TReportPreparer::SetElementText(const QString &element, const QString &text)
{
    m_textOverrides.insert(key(element), text);
}

QVariant TReportPreparer::read(const QString &component, TScriptMember member)
{
    switch (member) {
    case TScriptMember::PageNo:
        return m_pageNo;
    case TScriptMember::Name:
        return component;
    case TScriptMember::Visible: {
        // Bands are not found by this lookup, so a band that was never written to reads as
        // visible.
        const TReportElement *element = m_design.findElement(component);
        return isVisible(component, element ? element->visible : true);
    }
    case TScriptMember::Height: {
        // This is the design height, not the height a stretched band has reached.
        const TReportBand *band = m_design.findBand(component);
        return band ? band->height : 0.0;
    }
    case TScriptMember::Text:
        return ElementText(component);
    case TScriptMember::DataSetRecNo:
    case TScriptMember::DataSetRecordCount:
    case TScriptMember::DataSetEof: {
        TReportDataSet *dataSet = bandWrapper(component);
        if (!dataSet)
            throw Exception(QStringLiteral("The band %1 of the report %2 has no dataset")
                                .arg(component, m_design.name));
        if (member == TScriptMember::DataSetEof)
            return dataSet->Eof();
        return member == TScriptMember::DataSetRecNo ? dataSet->RecNo() : dataSet->RecordCount();
    }
    case TScriptMember::NewPage:
        break;
    }
    // NewPage is an action with no value to read, so it gives an invalid variant.
    return {};
}

void TReportPreparer::write(const QString &component, TScriptMember member, const QVariant &value)
{
    // Writes to the other members are ignored.
    if (member == TScriptMember::Visible)
        m_visible.insert(key(component), value.toBool());
    else if (member == TScriptMember::Text)
        SetElementText(component, value.toString());
}

void TReportPreparer::call(const QString &, TScriptMember member)
{
    // The component's name plays no part, and while page bands print the request is dropped by
    // newPage.
    if (member == TScriptMember::NewPage)
        newPage();
}

QString TReportPreparer::fieldText(const QString &wrapperName, const QString &field)
{
    TReportDataSet *source = wrapper(wrapperName);
    // A missing dataset or field raises an exception naming the report, so a wrong name does not
    // print as an empty text.
    if (!source || !source->DataSet())
        throw Exception(
            QStringLiteral("The report %1 has no dataset %2").arg(m_design.name, wrapperName));
    if (!source->HasField(field))
        throw Exception(
            QStringLiteral("The report %1 prints the field %2 of %3, which has no such field")
                .arg(m_design.name, field, wrapperName));
    return source->FieldText(field);
}

QString TReportPreparer::partText(const TTextPart &part)
{
    switch (part.kind) {
    case TTextPart::Kind::PageNumber:
        return QString::number(m_pageNo);
    case TTextPart::Kind::TotalPages:
        // While m_totalPages is zero the pages made so far are counted, so page 3 prints 3.
        return QString::number(m_totalPages > 0 ? m_totalPages : m_out->pageCount());
    case TTextPart::Kind::Date:
        return m_time.date().toString(EnsureShortDateFormat());
    case TTextPart::Kind::Time:
        return m_time.time().toString(QStringLiteral("HH:mm:ss"));
    case TTextPart::Kind::Count: {
        // An unknown owner counts as 0. The group's count below also requires that the footer is
        // the current band: a page break inside a footer prints page bands while the level is
        // still set, and those must show the overall total.
        const int total = m_counts.value(key(part.owner));
        // Inside a group footer the count is the group's.
        if (m_printingFooterLevel >= 0 && m_band == m_groups[m_printingFooterLevel].footer)
            return QString::number(total - m_groups[m_printingFooterLevel].firstCount);
        return QString::number(total);
    }
    case TTextPart::Kind::Variable: {
        const TReportVariable *variable = m_design.findVariable(part.text);
        // A stored value wins; the event is asked only when it is null or the design has no such
        // variable.
        QVariant value = variable ? variable->value : QVariant();
        if (value.isNull() && m_report.OnGetValue)
            m_report.OnGetValue(part.text, value);
        return valueText(value);
    }
    case TTextPart::Kind::Literal:
    case TTextPart::Kind::Field:
        break;
    }
    return {};
}
