#include "host/TarvelCtrl/QbeCriteria.h"

#include "platform/app/Exception.h"
#include "platform/data/AnsiText.h"
#include "platform/data/DataPacket.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <limits>

namespace {

// The escape character of LIKE patterns: one that needs no escaping in either engine's string
// literals (a backslash would, on a PostgreSQL without standard_conforming_strings).
constexpr QChar kEscape = QLatin1Char('!');

bool isText(TFieldType type)
{
    return type == ftString || type == ftMemo;
}

bool isInteger(TFieldType type)
{
    return type == ftSmallint || type == ftInteger;
}

QString quoted(const QString &text)
{
    QString doubled = text;
    // A quote inside the text is doubled so that it does not end the literal: O'Higgins becomes
    // 'O''Higgins'.
    doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

// Letter by letter, as both engines' UPPER do it ("ß" stays one letter).
QString upperLetters(const QString &text)
{
    QString upper;
    upper.reserve(text.size());
    for (const QChar c : text)
        upper.append(c.toUpper());
    return upper;
}

QString likeEscaped(const QString &text)
{
    QString escaped;
    for (const QChar c : text) {
        // The escape character is escaped too, or one typed by the clerk would act on the letter
        // after it: "50%!" becomes "50!%!!".
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == kEscape)
            escaped.append(kEscape);
        escaped.append(c);
    }
    return escaped;
}

[[noreturn]] void refuse(const TQbeCriterio &criterio, const QString &what)
{
    throw Exception(QStringLiteral("El valor [%1] del campo [%2] %3.")
                        .arg(criterio.valor.trimmed(), criterio.campo.label, what));
}

QString comparison(TQbeOperador operador)
{
    switch (operador) {
    case TQbeOperador::Igual:
        return QStringLiteral("=");
    case TQbeOperador::Distinto:
        return QStringLiteral("<>");
    case TQbeOperador::Menor:
        return QStringLiteral("<");
    case TQbeOperador::MenorOIgual:
        return QStringLiteral("<=");
    case TQbeOperador::Mayor:
        return QStringLiteral(">");
    case TQbeOperador::MayorOIgual:
        return QStringLiteral(">=");
    default:
        // The pattern operators and "vacío" have no sign of their own; callers deal with them
        // before coming here.
        return {};
    }
}

// "distinto" also takes the rows without a value.
QString compared(const QString &expression, TQbeOperador operador, const QString &literal,
                 const QString &column)
{
    const QString condition =
        expression + QLatin1Char(' ') + comparison(operador) + QLatin1Char(' ') + literal;
    // In SQL, NULL <> 'x' is not true, so rows without a value need the second test. Both
    // arguments go into a single arg call: a "%2" within the clerk's literal is then left alone,
    // where chained calls would replace it.
    if (operador == TQbeOperador::Distinto)
        return QStringLiteral("(%1 OR %2 IS NULL)").arg(condition, column);
    return condition;
}

// The value compared is the one typed without its surrounding blanks, counted as the column
// holds it (one byte of its code page per character); the pattern's own "%" and an escaped "%"
// or "_" of the value are not extra characters. A longer value could never be stored there.
void checkSize(const TQbeCriterio &criterio, const QString &value)
{
    const int size = criterio.campo.size;
    if (size > 0 && AnsiText::fromUnicode(value).size() > size)
        refuse(criterio, QStringLiteral("tiene más de %1 caracteres").arg(size));
}

QString textCondition(const TQbeCriterio &criterio, const TQbeOpciones &opciones)
{
    const QString &column = criterio.campo.column;
    QString value = criterio.valor.trimmed();
    checkSize(criterio, value);
    QString expression = column;
    if (opciones.upperCase) {
        value = upperLetters(value);
        expression = QStringLiteral("UPPER(%1)").arg(column);
    }
    expression = QStringLiteral("RTRIM(%1)").arg(expression);
    const QString escape = QStringLiteral(" ESCAPE '%1'").arg(kEscape);
    switch (criterio.operador) {
    case TQbeOperador::EmpiezaPor:
        return expression + QStringLiteral(" LIKE ") +
               quoted(likeEscaped(value) + QLatin1Char('%')) + escape;
    case TQbeOperador::Contiene:
        return expression + QStringLiteral(" LIKE ") +
               quoted(QLatin1Char('%') + likeEscaped(value) + QLatin1Char('%')) + escape;
    default:
        return compared(expression, criterio.operador, quoted(value), column);
    }
}

QString integerLiteral(const TQbeCriterio &criterio)
{
    bool ok = false;
    const qlonglong value = criterio.valor.trimmed().toLongLong(&ok);
    if (!ok)
        refuse(criterio, QStringLiteral("no es un número entero"));
    // Parsed in 64 bits and then held to the field's own range: 40000 is refused for a smallint,
    // whose limits are -32768 and 32767, and accepted for an integer.
    const qlonglong limit = criterio.campo.type == ftSmallint ? std::numeric_limits<qint16>::max()
                                                              : std::numeric_limits<qint32>::max();
    if (value > limit || value < -limit - 1)
        refuse(criterio, QStringLiteral("está fuera del rango del campo"));
    // Written from the number, not from the typed text: "007" gives 7.
    return QString::number(value);
}

// A comma or a point as the decimal sign, no thousands separator.
QString floatLiteral(const TQbeCriterio &criterio)
{
    QString text = criterio.valor.trimmed();
    // With two signs there is no telling the decimal one from a separator, so "1.234,5" is
    // refused. A single sign is taken as decimal: "1.234" is a little over one, not a thousand.
    if (text.count(QLatin1Char(',')) + text.count(QLatin1Char('.')) > 1)
        refuse(criterio, QStringLiteral("no es un número (use una sola coma o un solo punto "
                                        "decimal, sin separador de miles)"));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    // Words such as "inf" or "nan" can parse as doubles but have no plain numeric literal.
    if (!ok || !std::isfinite(value))
        refuse(criterio, QStringLiteral("no es un número"));
    // The shortest digits that read back as the same double: "3,50" gives 3.5.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString dateTimeLiteral(const QDateTime &value)
{
    return quoted(DataPacket::DateTimeToWire(value));
}

// Qt reads a two-digit year as 19yy; the clerk means the years 1930 to 2029, as Windows does.
QDate centuryOfTwoDigitYear(const QDate &date, const QString &format)
{
    const bool twoDigits =
        format.contains(QLatin1String("yy")) && !format.contains(QLatin1String("yyyy"));
    // With format "dd/MM/yy", year 29 is read as 1929 and becomes 2029, while 30 stays 1930. A
    // four-digit year is left as typed, even before 1930.
    return twoDigits && date.isValid() && date.year() < 1930 ? date.addYears(100) : date;
}

// A date alone means the whole day; a date with its time, that instant.
QString dateCondition(const TQbeCriterio &criterio, const TQbeOpciones &opciones)
{
    const QString text = criterio.valor.trimmed();
    const QString &column = criterio.campo.column;
    const QString &format = opciones.dateFormat;
    // The whole text must match the format, so a date followed by a time fails here and is tried
    // below, with seconds and then without.
    const QDate day = centuryOfTwoDigitYear(QDate::fromString(text, format), format);
    if (!day.isValid()) {
        for (const char *time : {" HH:mm:ss", " HH:mm"}) {
            QDateTime instant = QDateTime::fromString(text, format + QLatin1String(time));
            if (instant.isValid()) {
                instant.setDate(centuryOfTwoDigitYear(instant.date(), format));
                return compared(column, criterio.operador, dateTimeLiteral(instant), column);
            }
        }
        refuse(
            criterio,
            QStringLiteral("no es una fecha válida; escríbala como %1").arg(opciones.dateFormat));
    }
    // The day is the span from its start up to, but not including, the start of the next. For 5
    // March 2024, "igual" asks for at least '2024-03-05T00:00:00.000' and less than
    // '2024-03-06T00:00:00.000', so a record of 23:59 is found.
    const QString start = dateTimeLiteral(day.startOfDay());
    const QString next = dateTimeLiteral(day.addDays(1).startOfDay());
    switch (criterio.operador) {
    case TQbeOperador::Igual:
        return QStringLiteral("(%1 >= %2 AND %1 < %3)").arg(column, start, next);
    case TQbeOperador::Distinto:
        return QStringLiteral("(%1 < %2 OR %1 >= %3 OR %1 IS NULL)").arg(column, start, next);
    case TQbeOperador::Menor:
        return QStringLiteral("%1 < %2").arg(column, start);
    case TQbeOperador::MenorOIgual:
        // Up to and including the day means before the next one; likewise "mayor" below begins at
        // the next day, not later on the same one.
        return QStringLiteral("%1 < %2").arg(column, next);
    case TQbeOperador::Mayor:
        return QStringLiteral("%1 >= %2").arg(column, next);
    // Only MayorOIgual gets here, since QbeOperadores offers no pattern operators for dates and
    // "vacío" is handled earlier.
    default:
        return QStringLiteral("%1 >= %2").arg(column, start);
    }
}

} // namespace

QString QbeOperadorTexto(TQbeOperador operador)
{
    switch (operador) {
    case TQbeOperador::Igual:
        return QStringLiteral("igual");
    case TQbeOperador::Distinto:
        return QStringLiteral("distinto");
    case TQbeOperador::Menor:
        return QStringLiteral("menor");
    case TQbeOperador::MenorOIgual:
        return QStringLiteral("menor o igual");
    case TQbeOperador::Mayor:
        return QStringLiteral("mayor");
    case TQbeOperador::MayorOIgual:
        return QStringLiteral("mayor o igual");
    case TQbeOperador::EmpiezaPor:
        return QStringLiteral("empieza por");
    case TQbeOperador::Contiene:
        return QStringLiteral("contiene");
    case TQbeOperador::Vacio:
        return QStringLiteral("vacío");
    }
    return {};
}

// Both the list to offer and the rule QbeCondicion enforces: an operator added here for a type
// must also be handled by that type's builder.
QList<TQbeOperador> QbeOperadores(TFieldType type)
{
    if (type == ftBlob || type == ftUnknown)
        return {};
    QList<TQbeOperador> operadores{TQbeOperador::Igual, TQbeOperador::Distinto,
                                   TQbeOperador::Menor, TQbeOperador::MenorOIgual,
                                   TQbeOperador::Mayor, TQbeOperador::MayorOIgual};
    if (isText(type))
        operadores << TQbeOperador::EmpiezaPor << TQbeOperador::Contiene;
    operadores << TQbeOperador::Vacio;
    return operadores;
}

bool QbeCriterioDado(const TQbeCriterio &criterio)
{
    // "vacío" needs no value; for the others, one of blanks alone counts as not given.
    return criterio.operador == TQbeOperador::Vacio || !criterio.valor.trimmed().isEmpty();
}

QString QbeCondicion(const TQbeCriterio &criterio, const TQbeOpciones &opciones)
{
    const TFieldType type = criterio.campo.type;
    const QString &column = criterio.campo.column;
    // Checked first because the builders rely on it: a pattern operator on a number would
    // otherwise yield a condition with no comparison sign.
    if (!QbeOperadores(type).contains(criterio.operador))
        throw Exception(QStringLiteral("El campo [%1] no admite el operador [%2].")
                            .arg(criterio.campo.label, QbeOperadorTexto(criterio.operador)));
    // Comes before any parsing, so whatever was typed as the value is ignored. A text of blanks
    // counts as empty too; other types have only NULL for it.
    if (criterio.operador == TQbeOperador::Vacio)
        return isText(type) ? QStringLiteral("(%1 IS NULL OR RTRIM(%1) = '')").arg(column)
                            : QStringLiteral("%1 IS NULL").arg(column);
    if (isText(type))
        return textCondition(criterio, opciones);
    if (type == ftDateTime)
        return dateCondition(criterio, opciones);
    // Types that are neither text, date nor integer are read as decimal numbers.
    const QString literal = isInteger(type) ? integerLiteral(criterio) : floatLiteral(criterio);
    return compared(column, criterio.operador, literal, column);
}

QString QbeCondiciones(const QList<TQbeCriterio> &criterios, const TQbeOpciones &opciones)
{
    QStringList conditions;
    for (const TQbeCriterio &criterio : criterios)
        if (QbeCriterioDado(criterio))
            conditions.append(QbeCondicion(criterio, opciones));
    return conditions.join(QStringLiteral(" AND "));
}
