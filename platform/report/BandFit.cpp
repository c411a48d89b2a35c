#include "platform/report/BandFit.h"

#include "platform/app/TextTrim.h"
#include "platform/report/TextLayout.h"

#include <QHash>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace BandFit {
namespace {

constexpr double kEdge = 0.01;

bool isText(const TReportElement &element)
{
    return element.kind == TElementKind::Memo || element.kind == TElementKind::SystemMemo;
}

bool overlapsVertically(const QRectF &a, const QRectF &b)
{
    return a.top() < b.bottom() && a.bottom() > b.top();
}

bool overlapsHorizontally(const QRectF &a, const QRectF &b)
{
    return a.left() < b.right() && a.right() > b.left();
}

struct Room
{
    double left;
    double right;
};

// Measured once per font: every text of every band asks.
double blankWidth(const TReportElement &element)
{
    static QHash<QString, double> widths;
    const TReportFont &font = element.font;
    const QString key = QStringLiteral("%1|%2|%3%4")
                            .arg(font.family)
                            .arg(font.pointSize)
                            .arg(int(font.bold))
                            .arg(int(font.italic));
    auto found = widths.constFind(key);
    if (found == widths.constEnd())
        found = widths.insert(key, ReportText::singleLineWidth(QStringLiteral("x x"), element) -
                                       ReportText::singleLineWidth(QStringLiteral("xx"), element));
    return *found;
}

// From the nearest element on the left to the nearest on the right that lie beside the element
// (elements it lies on or under, such as a band's background box, are no limit), a blank away
// from each, so that a text grown up to its neighbour does not read as one with it.
Room roomBeside(const QList<TPlacedElement> &placed, qsizetype index, double bandWidth)
{
    const QRectF &own = placed.at(index).rect;
    const double blank = blankWidth(*placed.at(index).element);
    Room room{0, bandWidth};
    for (qsizetype other = 0; other < placed.size(); ++other) {
        const QRectF &rect = placed.at(other).rect;
        if (other == index || !overlapsVertically(own, rect))
            continue;
        if (rect.left() >= own.right() - kEdge)
            room.right = std::min(room.right, rect.left() - blank);
        else if (rect.right() <= own.left() + kEdge)
            room.left = std::max(room.left, rect.right() + blank);
    }
    room.left = std::min(room.left, own.left());
    room.right = std::max(room.right, std::min(own.right(), bandWidth));
    return room;
}

// The width an element may take in its room as it is aligned.
double available(const TPlacedElement &item, const Room &room)
{
    if (!item.element->autoWidth)
        return item.rect.width();
    switch (item.element->hAlign) {
    case THAlign::Left:
        return room.right - item.rect.left();
    case THAlign::Right:
        return item.rect.right() - room.left;
    case THAlign::Center:
        break;
    }
    return room.right - room.left;
}

// An auto-sized element takes width; a fixed-size one keeps its box.
void takeWidth(TPlacedElement &item, double width, const Room &room)
{
    if (!item.element->autoWidth)
        return;
    QRectF &rect = item.rect;
    switch (item.element->hAlign) {
    case THAlign::Left:
        rect.setWidth(width);
        return;
    case THAlign::Right:
        rect = QRectF(rect.right() - width, rect.top(), width, rect.height());
        return;
    case THAlign::Center:
        break;
    }
    const double left =
        std::max(room.left, std::min(rect.center().x() - width / 2, room.right - width));
    rect = QRectF(left, rect.top(), width, rect.height());
}

// The longest beginning of a line, in whole characters, that fits width.
QString cutLine(const QString &line, const TReportElement &element, double width)
{
    if (ReportText::singleLineWidth(line, element) <= width + kEdge)
        return line;
    QList<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary())
        ends << end;
    qsizetype low = 0; // characters known to fit
    qsizetype high = ends.size();
    while (low + 1 < high) {
        const qsizetype middle = (low + high) / 2;
        const QString part = WithoutTrailingBlanks(line.left(ends.at(middle - 1)));
        if (ReportText::singleLineWidth(part, element) <= width + kEdge)
            low = middle;
        else
            high = middle;
    }
    return low == 0 ? QString() : WithoutTrailingBlanks(line.left(ends.at(low - 1)));
}

QString cutText(const QString &text, const TReportElement &element, double width)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = cutLine(line, element, width);
    return lines.join(QLatin1Char('\n'));
}

// Texts below the grown element move down with it; the band grows to hold it, and the elements
// that reached the band's bottom (the sides of a box) reach it still.
void growDownward(QList<TPlacedElement> &placed, qsizetype index, double oldBottom, double &height)
{
    const QRectF grown = placed.at(index).rect;
    const double growth = grown.bottom() - oldBottom;
    if (growth <= 0)
        return;
    for (qsizetype other = 0; other < placed.size(); ++other) {
        QRectF &rect = placed[other].rect;
        if (other != index && rect.top() >= oldBottom - kEdge && overlapsHorizontally(rect, grown))
            rect.translate(0, growth);
    }
    double bottom = height;
    for (const TPlacedElement &item : std::as_const(placed))
        bottom = std::max(bottom, item.rect.bottom());
    // A rectangle's outline lies inside its bounds: a side that reaches the band's bottom ends
    // its pen's width above it.
    for (TPlacedElement &item : placed)
        if (item.element->kind == TElementKind::Shape &&
            item.rect.bottom() >= height - item.element->frame.width - kEdge)
            item.rect.setBottom(item.rect.bottom() + bottom - height);
    height = bottom;
}

// The largest size, half a point at a time, at which the number fits; or the number broken
// over lines at its own size.
void fitNumber(QList<TPlacedElement> &placed, qsizetype index, const Room &room, double &height)
{
    TPlacedElement &item = placed[index];
    const TReportElement &element = *item.element;
    const double width = available(item, room);
    const double designAscent = ReportText::breakLines(QString(), element, 0).ascent;
    for (double points = std::ceil(element.font.pointSize * 2 - 1) / 2;
         points >= kSmallestNumberPoints - kEdge; points -= 0.5) {
        auto smaller = std::make_shared<TReportElement>(element);
        smaller->font.pointSize = points;
        const double needed = ReportText::singleLineWidth(item.text, *smaller);
        if (needed > width + kEdge)
            continue;
        takeWidth(item, needed, room);
        // On the baseline the design size would print on.
        const double ascent = ReportText::breakLines(QString(), *smaller, 0).ascent;
        item.rect.setTop(std::min(item.rect.bottom(), item.rect.top() + designAscent - ascent));
        item.drawnAs = smaller;
        return;
    }
    auto wrapped = std::make_shared<TReportElement>(element);
    wrapped->wordWrap = true;
    takeWidth(item, width, room);
    const double oldBottom = item.rect.bottom();
    const double needed =
        ReportText::breakLines(item.text, *wrapped, item.rect.width()).neededHeight(*wrapped);
    item.rect.setHeight(std::max(item.rect.height(), needed));
    item.drawnAs = wrapped;
    growDownward(placed, index, oldBottom, height);
}

void fitText(QList<TPlacedElement> &placed, qsizetype index, double bandWidth, double &height)
{
    TPlacedElement &item = placed[index];
    const TReportElement &element = *item.element;
    // A fixed box that wraps a text breaks it at its width; only a number can be cut there.
    const bool number = isNumber(item.text);
    if (!element.autoWidth && element.wordWrap && !number)
        return;
    const Room room = roomBeside(placed, index, bandWidth);
    const double width = available(item, room);
    const double needed = ReportText::singleLineWidth(item.text, element);
    if (needed <= width + kEdge) {
        takeWidth(item, needed, room);
        return;
    }
    if (number) {
        fitNumber(placed, index, room, height);
        return;
    }
    item.drawnText = cutText(item.text, element, width);
    takeWidth(item, width, room);
}

// The texts that are numbers, or those that are not, left to right.
QList<qsizetype> textsLeftToRight(const QList<TPlacedElement> &placed, bool numbers)
{
    QList<qsizetype> order;
    for (qsizetype i = 0; i < placed.size(); ++i)
        if (isText(*placed.at(i).element) && isNumber(placed.at(i).text) == numbers)
            order << i;
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return placed.at(a).rect.left() < placed.at(b).rect.left();
    });
    return order;
}

} // namespace

bool isNumber(const QString &text)
{
    const QString word = text.trimmed();
    bool digit = false;
    bool blank = false;
    bool sign = true; // only digits, signs and blanks
    for (const QChar c : word) {
        digit = digit || c.isDigit();
        blank = blank || c.isSpace();
        sign = sign && (c.isDigit() || c.isSpace() || QStringLiteral(".,-+/:").contains(c));
    }
    return digit && (sign || !blank);
}

void fit(QList<TPlacedElement> &placed, double bandWidth, double &height)
{
    // Widths are set, not recomputed from the edges, so that a text keeps the exact width it
    // measured at and does not wrap.
    for (TPlacedElement &item : placed) {
        if (item.rect.left() < 0)
            item.rect.setLeft(0);
        if (item.rect.right() > bandWidth)
            item.rect.setWidth(std::max(0.0, bandWidth - item.rect.left()));
        item.drawnText = item.text;
    }
    for (const bool numbers : {true, false})
        for (const qsizetype index : textsLeftToRight(placed, numbers))
            fitText(placed, index, bandWidth, height);
}

void keepInside(QList<TPlacedElement> &placed, const QRectF &area)
{
    for (TPlacedElement &item : placed) {
        QRectF &rect = item.rect;
        if (rect.left() < area.left() || rect.right() > area.right()) {
            const double left = std::clamp(rect.left(), area.left(), area.right());
            rect = QRectF(left, rect.top(), std::clamp(rect.right(), left, area.right()) - left,
                          rect.height());
        }
        if (rect.top() < area.top() || rect.bottom() > area.bottom()) {
            const double top = std::clamp(rect.top(), area.top(), area.bottom());
            rect = QRectF(rect.left(), top, rect.width(),
                          std::clamp(rect.bottom(), top, area.bottom()) - top);
        }
    }
}

} // namespace BandFit
