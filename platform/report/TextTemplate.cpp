/*
 * Splits a design text into literal and bracketed parts once, then builds the printed text from
 * them as often as needed. Names are resolved against the design in compile, so evaluate only
 * walks the parts in order and asks the source for each value. Errors in brackets, dataset, band
 * or variable names therefore surface at compilation, before anything prints.
 */
#include "platform/report/TextTemplate.h"

#include "platform/app/Exception.h"

#include <QLocale>
#include <QRegularExpression>

TTextSource::~TTextSource() = default;

namespace {

// Never returning lets bracketPart end on this call without a value. The four texts are filled in
// together, so a "%1" inside one of them stays as it is.
[[noreturn]] void fail(const TReportDesign &design, const QString &element, const QString &what)
{
    throw Exception(QStringLiteral("The report design %1 (%2), element %3: %4")
                        .arg(design.name, design.file, element, what));
}

// The order of the tests decides what a name means: the fixed words come first, in any case, so a
// variable called Date cannot be reached through [Date]. Blanks around the name do not matter.
TTextPart bracketPart(const QString &inner, const TReportDesign &design, const QString &element)
{
    // A field name with blanks or other special characters must be quoted, as in Orders."Ship
    // Date"; it lands in the second capture, a bare name in the third.
    static const QRegularExpression fieldRef(QStringLiteral(
        "^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*\\.\\s*(?:\"([^\"]+)\"|([A-Za-z_][A-Za-z0-9_]*))\\s*$"));
    // A number after the band, as in COUNT(Band1, 2), is accepted but not kept.
    static const QRegularExpression countRef(
        QStringLiteral(
            "^\\s*COUNT\\s*\\(\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*(?:,\\s*\\d+\\s*)?\\)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QString name = inner.trimmed();
    const QString upper = name.toUpper();
    if (upper == QLatin1String("PAGE#"))
        return {TTextPart::Kind::PageNumber, {}, {}, {}};
    if (upper == QLatin1String("TOTALPAGES#"))
        return {TTextPart::Kind::TotalPages, {}, {}, {}};
    if (upper == QLatin1String("DATE"))
        return {TTextPart::Kind::Date, {}, {}, {}};
    if (upper == QLatin1String("TIME"))
        return {TTextPart::Kind::Time, {}, {}, {}};
    if (const auto count = countRef.match(name); count.hasMatch()) {
        const TReportBand *band = design.findBand(count.captured(1));
        if (!band || band->kind != TBandKind::MasterData)
            fail(design, element,
                 QStringLiteral("COUNT names %1, which is no data band").arg(count.captured(1)));
        return {TTextPart::Kind::Count, {}, band->name, {}};
    }
    if (const auto ref = fieldRef.match(name); ref.hasMatch()) {
        const QString wrapper = ref.captured(1);
        // The part keeps the design's spelling of the dataset, so the source gets "Orders" even
        // for [orders.Total]. The field name is not checked here.
        for (const QString &known : design.dataSets)
            if (known.compare(wrapper, Qt::CaseInsensitive) == 0)
                return {TTextPart::Kind::Field,
                        {},
                        known,
                        ref.captured(2).isEmpty() ? ref.captured(3) : ref.captured(2)};
        // A dotted name with an unknown dataset stops here and is not tried as a variable.
        fail(design, element, QStringLiteral("unknown dataset %1").arg(wrapper));
    }
    if (design.findVariable(name))
        return {TTextPart::Kind::Variable, name, {}, {}};
    fail(design, element, QStringLiteral("unknown name [%1]").arg(inner));
}

} // namespace

// "Page [PAGE#] of [TOTALPAGES#]" gives four parts: "Page ", the page number, " of " and the
// total. A ']' outside brackets is literal text, and an empty text gives no parts.
TTextTemplate TTextTemplate::compile(const QString &text, const TReportDesign &design,
                                     const QString &element)
{
    TTextTemplate compiled;
    int from = 0;
    while (from < text.size()) {
        const int open = int(text.indexOf(QLatin1Char('['), from));
        if (open < 0) {
            compiled.m_parts.append({TTextPart::Kind::Literal, text.mid(from), {}, {}});
            break;
        }
        // Skipped when a bracket starts right at from, as between the two in "[DATE][TIME]", so no
        // empty literal is stored.
        if (open > from)
            compiled.m_parts.append(
                {TTextPart::Kind::Literal, text.mid(from, open - from), {}, {}});
        // The first ']' closes the bracket, even one inside a quoted field name.
        const int close = int(text.indexOf(QLatin1Char(']'), open + 1));
        if (close < 0)
            fail(design, element, QStringLiteral("'[' without ']' in \"%1\"").arg(text));
        compiled.m_parts.append(bracketPart(text.mid(open + 1, close - open - 1), design, element));
        from = close + 1;
    }
    return compiled;
}

// A template without parts counts as constant too.
bool TTextTemplate::isConstant() const
{
    for (const TTextPart &part : m_parts)
        if (part.kind != TTextPart::Kind::Literal)
            return false;
    return true;
}

bool TTextTemplate::usesTotalPages() const
{
    for (const TTextPart &part : m_parts)
        if (part.kind == TTextPart::Kind::TotalPages)
            return true;
    return false;
}

// Fields go to the source by dataset and field name, while the other kinds hand over the whole
// part, since what they need differs by kind.
QString TTextTemplate::evaluate(TTextSource &source) const
{
    QString text;
    for (const TTextPart &part : m_parts) {
        if (part.kind == TTextPart::Kind::Literal)
            text += part.text;
        else if (part.kind == TTextPart::Kind::Field)
            text += source.fieldText(part.owner, part.field);
        else
            text += source.partText(part);
    }
    return text;
}

QString valueText(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return {};
    // Writes the fewest digits that still read back as the same double, so 2.50 prints as 2.5.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return value.toString();
}
