#include "window/ListingStatement.h"

#include "platform/automation/SqlScan.h"

#include <string_view>

namespace ListingStatement {

namespace {

constexpr QLatin1String lineEnd("\r\n");

QString withoutTrailingLineEnds(QString text)
{
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

// Where the statement's own condition begins, just after its WHERE; -1 when it has none. A
// WHERE inside parentheses (a subquery), quotes or a comment is not the statement's.
qsizetype conditionStart(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    int depth = 0;
    for (const automation::SqlToken &token :
         automation::tokenizeSql(std::string_view(utf8.constData(), utf8.size()))) {
        if (automation::isSymbol(token, "("))
            ++depth;
        else if (automation::isSymbol(token, ")"))
            --depth;
        else if (depth == 0 && automation::isWord(token, "WHERE"))
            return QString::fromUtf8(utf8.first(static_cast<qsizetype>(token.end))).size();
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
