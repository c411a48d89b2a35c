#include "window/ListingStatement.h"

#include <QRegularExpression>

namespace ListingStatement {

namespace {

constexpr QLatin1String lineEnd("\r\n");

QString withoutTrailingLineEnds(QString text)
{
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Where the statement's own condition begins, just after its WHERE; -1 when it has none. A
// WHERE inside parentheses (a subquery) or inside quotes is not the statement's.
qsizetype conditionStart(const QString &text)
{
    int depth = 0;
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
            quote = c;
        else if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        else if (depth == 0 &&
                 text.mid(i, 5).compare(QLatin1String("WHERE"), Qt::CaseInsensitive) == 0 &&
                 (i == 0 || !isWordCharacter(text[i - 1])) &&
                 (i + 5 == text.size() || !isWordCharacter(text[i + 5])))
            return i + 5;
    }
    return -1;
}

} // namespace

bool Orders(const QString &commandText)
{
    return commandText.toUpper().contains(QLatin1String("ORDER BY "));
}

QString OrderingLine(const QString &commandText)
{
    return commandText.toUpper().contains(QLatin1String("NM_DRDOC."))
               ? QStringLiteral("ORDER BY NM_DRDOC.COD_CADO, NM_DRDOC.COD_EMPL, NM_DRDOC.NRO_CONT")
               : QStringLiteral("ORDER BY COD_CADO, COD_EMPL, NRO_CONT");
}

QStringList For(const QString &commandText, int company)
{
    QString text = withoutTrailingLineEnds(commandText);
    const qsizetype start = conditionStart(text);
    const QString companyCondition = QStringLiteral("NM_DRDOC.COD_EMPR = %1").arg(company);
    QString joined;
    // The selection's condition keeps its own meaning inside parentheses: an OR in it must not
    // let other companies' rows through.
    if (start < 0)
        joined = text + lineEnd + QStringLiteral("WHERE ") + companyCondition;
    else
        joined = text.left(start) + QStringLiteral(" (") + text.mid(start).trimmed() +
                 QLatin1Char(')') + lineEnd + QStringLiteral("AND ") + companyCondition;
    QStringList lines = joined.split(lineEnd);
    lines.append(OrderingLine(commandText));
    return lines;
}

} // namespace ListingStatement
