#include "platform/data/Field.h"

#include "platform/app/DateFormat.h"
#include "platform/app/Exception.h"
#include "platform/app/TextTrim.h"
#include "platform/data/AnsiText.h"
#include "platform/data/DataMessages.h"
#include "platform/data/DataSet.h"
#include "platform/data/VariantValue.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>

namespace {

// Reads a decimal number the way a user types it: a point or a comma before the decimals.
bool parseDouble(QString text, double &result)
{
    // The text is tried as it stands first, and the comma becomes a point only after that fails:
    // "1,5" is refused, then read as 1.5. The final isfinite test also refuses words that Qt reads
    // as infinity or NaN.
    text = text.trimmed();
    bool ok = false;
    result = QLocale::c().toDouble(text, &ok);
    if (!ok && text.contains(QLatin1Char(','))) {
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        result = QLocale::c().toDouble(text, &ok);
    }
    return ok && std::isfinite(result);
}

QDateTime parseDateTime(const QString &text)
{
    static const QStringView formats[] = {
        WireDateTimeFormat,         u"yyyy-MM-ddTHH:mm:ss", u"yyyy-MM-dd HH:mm:ss", u"yyyy-MM-dd",
        DefaultShortDateTimeFormat, u"dd/MM/yyyy HH:mm",    DefaultShortDateFormat};
    const QString trimmed = text.trimmed();
    for (const QStringView format : formats) {
        QDateTime value = QDateTime::fromString(trimmed, format);
        if (value.isValid())
            return value;
    }
    return {};
}

} // namespace

QString FloatToStr(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0)
        return QStringLiteral("0"); // also -0
    // The classic general format: 15 significant digits, trailing zeros dropped, an exponent
    // only from 10^15 up or below 10^-4. to_chars, unlike printf, ignores the C locale.
    char buffer[32];
    // Precision 15 hides binary noise: 0.1 + 0.2 comes out as "0.3". The longest result, with
    // sign, point and exponent, stays well inside the 32 bytes, so the error code is not examined.
    const auto written =
        std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::general, 15);
    const QLatin1String text(buffer, written.ptr);
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    if (e < 0)
        return text;
    // "1e+15" is written "1E15", "1e-05" "1E-5".
    const int exponent = QString(text.sliced(e + 1)).toInt();
    return text.first(e) + QLatin1Char('E') + QString::number(exponent);
}

TField::TField(TDataSet *dataSet, const QString &fieldName, TFieldType type, TFieldKind kind,
               int size)
    : QObject(dataSet)
    , m_dataSet(dataSet)
    , m_fieldName(fieldName)
    , m_dataType(type)
    , m_fieldKind(kind)
    , m_size(size)
{
    // The dataset must have its name before its fields are created, because the name is read once
    // here and not followed later.
    setObjectName(dataSet->objectName() + fieldName);
    // Calculated and lookup fields lose the default pfInUpdate and pfInWhere flags, since they
    // have no column of their own on the server.
    if (kind != fkData)
        m_providerFlags = {};
    // Only the TField part exists at this moment, so a virtual call made from addField would not
    // reach the subclass.
    dataSet->addField(this);
}

// A field deleted alone leaves its dataset's list here. Children that are left to the QObject
// destructor die after the TDataSet part is gone, so m_dataSet has to be null by then.
TField::~TField()
{
    if (m_dataSet)
        m_dataSet->removeField(this);
}

int TField::Index() const
{
    return m_dataSet->Fields().indexOf(const_cast<TField *>(this));
}

// An explicit width wins, then the size, then 10: a string of size 40 shows 40 wide, an integer
// field, whose size is 0, shows 10.
int TField::DisplayWidth() const
{
    if (m_displayWidth > 0)
        return m_displayWidth;
    return m_size > 0 ? m_size : 10;
}

QVariant TField::Value() const
{
    return m_dataSet->fieldValue(this);
}

// Hands the value over as given; Convert is not called here.
void TField::SetValue(const QVariant &value)
{
    m_dataSet->setFieldValue(this, value);
}

void TField::SetAsString(const QString &text)
{
    SetValue(text);
}

int TField::AsInteger() const
{
    const QVariant value = Value();
    if (IsNullValue(value))
        return 0;
    if (value.typeId() == QMetaType::Double)
        return int(std::llround(value.toDouble()));
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const int result = value.toString().trimmed().toInt(&ok);
        if (!ok)
            throw Exception(DataMessages::notInteger(value.toString()));
        return result;
    }
    return value.toInt();
}

double TField::AsFloat() const
{
    const QVariant value = Value();
    if (IsNullValue(value))
        return 0.0;
    if (value.typeId() == QMetaType::QString) {
        double result = 0;
        if (!parseDouble(value.toString(), result))
            throw Exception(DataMessages::notFloat(value.toString()));
        return result;
    }
    return value.toDouble();
}

QDateTime TField::AsDateTime() const
{
    const QVariant value = Value();
    if (IsNullValue(value))
        return {};
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    const QDateTime parsed = parseDateTime(value.toString());
    if (!parsed.isValid())
        throw Exception(DataMessages::notDateTime(value.toString()));
    return parsed;
}

QVariant TField::OldValue() const
{
    return m_dataSet->oldFieldValue(this);
}

QString TField::Text(const QVariant &value) const
{
    if (IsNullValue(value))
        return {};
    if (value.typeId() == QMetaType::Double)
        return FloatToStr(value.toDouble());
    return value.toString();
}

QVariant TField::Convert(const QVariant &value) const
{
    if (IsNullValue(value))
        return {};
    return convertValue(value);
}

// --- text ---------------------------------------------------------------------------------

TStringField::TStringField(TDataSet *dataSet, const QString &fieldName, int size, TFieldKind kind)
    : TField(dataSet, fieldName, ftString, kind, size)
    , m_fixedChar(kind == fkData)
{}

// A double is written by FloatToStr, so 5.0 is stored as "5". Empty text becomes null, but blanks
// alone are not empty at this test. A Size of 0 is passed on as -1, the same value a memo uses.
QVariant TStringField::convertValue(const QVariant &value) const
{
    const QString text =
        value.typeId() == QMetaType::Double ? FloatToStr(value.toDouble()) : value.toString();
    if (text.isEmpty())
        return {};
    return AnsiText::normalize(text, Size() > 0 ? Size() : -1, m_fixedChar);
}

QString TStringField::DisplayText(const QVariant &value) const
{
    const QString text = Text(value);
    return m_fixedChar ? WithoutTrailingBlanks(text) : text;
}

TMemoField::TMemoField(TDataSet *dataSet, const QString &fieldName, TFieldKind kind)
    : TField(dataSet, fieldName, ftMemo, kind, 0)
{}

QVariant TMemoField::convertValue(const QVariant &value) const
{
    const QString text = value.toString();
    if (text.isEmpty())
        return {};
    return AnsiText::normalize(text, -1, false);
}

// --- integers -----------------------------------------------------------------------------

TIntegerField::TIntegerField(TDataSet *dataSet, const QString &fieldName, TFieldKind kind)
    : TIntegerField(dataSet, fieldName, ftInteger, kind, std::numeric_limits<qint32>::min(),
                    std::numeric_limits<qint32>::max())
{}

TIntegerField::TIntegerField(TDataSet *dataSet, const QString &fieldName, TFieldType type,
                             TFieldKind kind, qint64 min, qint64 max)
    : TField(dataSet, fieldName, type, kind, 0)
    , m_min(min)
    , m_max(max)
{}

QVariant TIntegerField::convertValue(const QVariant &value) const
{
    // The text of a refused value is made only when it is refused: this runs for every
    // integer of every row that is opened.
    qint64 number = 0;
    std::function<QString()> shown;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        shown = [d] {
            return FloatToStr(d);
        };
        if (!std::isfinite(d) || std::trunc(d) != d)
            throw Exception(DataMessages::notInteger(shown(), DisplayName()));
        if (d < double(m_min) || d > double(m_max))
            throw Exception(DataMessages::outOfRange(shown(), DisplayName(), m_min, m_max));
        number = qint64(d);
    } else if (IsNumberValue(value)) {
        number = value.toLongLong();
        shown = [&value] {
            return value.toString();
        };
        if (value.typeId() == QMetaType::ULongLong && value.toULongLong() > quint64(m_max))
            throw Exception(DataMessages::outOfRange(shown(), DisplayName(), m_min, m_max));
    } else {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return {};
        bool ok = false;
        number = text.toLongLong(&ok);
        if (!ok)
            throw Exception(DataMessages::notInteger(value.toString(), DisplayName()));
        shown = [text] {
            return text;
        };
    }
    if (number < m_min || number > m_max)
        throw Exception(DataMessages::outOfRange(shown(), DisplayName(), m_min, m_max));
    return int(number);
}

TSmallintField::TSmallintField(TDataSet *dataSet, const QString &fieldName, TFieldKind kind)
    : TIntegerField(dataSet, fieldName, ftSmallint, kind, std::numeric_limits<qint16>::min(),
                    std::numeric_limits<qint16>::max())
{}

// --- floating point -------------------------------------------------------------------------

TFloatField::TFloatField(TDataSet *dataSet, const QString &fieldName, TFieldKind kind)
    : TField(dataSet, fieldName, ftFloat, kind, 0)
{}

QString TFloatField::Text(const QVariant &value) const
{
    return IsNullValue(value) ? QString() : FloatToStr(value.toDouble());
}

QVariant TFloatField::convertValue(const QVariant &value) const
{
    if (IsNumberValue(value)) {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            throw Exception(DataMessages::notFloat(value.toString(), DisplayName()));
        return d;
    }
    const QString text = value.toString();
    if (text.trimmed().isEmpty())
        return {};
    double d = 0;
    if (!parseDouble(text, d))
        throw Exception(DataMessages::notFloat(text, DisplayName()));
    return d;
}

// --- date and time --------------------------------------------------------------------------

TDateTimeField::TDateTimeField(TDataSet *dataSet, const QString &fieldName, TFieldKind kind)
    : TField(dataSet, fieldName, ftDateTime, kind, 0)
{}

QString TDateTimeField::Text(const QVariant &value) const
{
    if (IsNullValue(value))
        return {};
    return value.toDateTime().toString(QString::fromUtf16(DefaultShortDateTimeFormat));
}

QVariant TDateTimeField::convertValue(const QVariant &value) const
{
    QDateTime result;
    if (value.typeId() == QMetaType::QDateTime) {
        result = value.toDateTime();
        // A value with a fixed offset names its instant already (the wire's values carry the
        // local offset): converting it again would ask the C library for the zone every time.
        if (result.timeSpec() == Qt::TimeZone)
            result = result.toLocalTime();
    } else if (value.typeId() == QMetaType::QDate) {
        // The first moment of the day, which is not 00:00 where a clock change skips midnight.
        result = value.toDate().startOfDay();
    } else {
        const QString text = value.toString();
        if (text.trimmed().isEmpty())
            return {};
        result = parseDateTime(text);
        if (!result.isValid())
            throw Exception(DataMessages::notDateTime(text, DisplayName()));
    }
    // Catches an invalid QDateTime or QDate that was passed in as such; text has been checked
    // already.
    if (!result.isValid())
        throw Exception(DataMessages::notDateTime(value.toString(), DisplayName()));
    return result;
}

// --- bytes ----------------------------------------------------------------------------------

TBlobField::TBlobField(TDataSet *dataSet, const QString &fieldName, TFieldKind kind)
    : TField(dataSet, fieldName, ftBlob, kind, 0)
{}

QString TBlobField::Text(const QVariant &value) const
{
    return IsNullValue(value) ? QString() : QString::fromLatin1(value.toByteArray());
}

// Latin-1 pairs each byte with one character, so the result of Text converts back to the same
// bytes. Characters outside Latin-1 do not survive. Empty content is stored as null.
QVariant TBlobField::convertValue(const QVariant &value) const
{
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray().isEmpty() ? QVariant() : value;
    const QByteArray bytes = value.toString().toLatin1();
    return bytes.isEmpty() ? QVariant() : QVariant(bytes);
}

// The dataset is the parent of the new field and already lists it on return, so the caller must
// not add it again. Only strings use size. Memo and unknown types leave the switch and become memo
// fields.
TField *CreateField(TDataSet *dataSet, const QString &fieldName, TFieldType type, int size,
                    TFieldKind kind)
{
    switch (type) {
    case ftString:
        return new TStringField(dataSet, fieldName, size, kind);
    case ftSmallint:
        return new TSmallintField(dataSet, fieldName, kind);
    case ftInteger:
        return new TIntegerField(dataSet, fieldName, kind);
    case ftFloat:
        return new TFloatField(dataSet, fieldName, kind);
    case ftDateTime:
        return new TDateTimeField(dataSet, fieldName, kind);
    case ftBlob:
        return new TBlobField(dataSet, fieldName, kind);
    case ftMemo:
    case ftUnknown:
        break;
    }
    return new TMemoField(dataSet, fieldName, kind);
}
