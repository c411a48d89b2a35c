#include "platform/data/Param.h"

#include "platform/app/Exception.h"
#include "platform/data/DataMessages.h"
#include "platform/data/Field.h"

#include <cmath>
#include <limits>

namespace {

// Parameters check their values the way a field of the same type does.
QVariant convertForType(TFieldType type, const QVariant &value)
{
    if (IsNullValue(value))
        return {};
    auto integer = [&](qint64 low, qint64 high) -> QVariant {
        bool ok = false;
        double d = 0;
        if (value.typeId() == QMetaType::QString)
            d = value.toString().trimmed().toDouble(&ok);
        else
            d = value.toDouble(&ok);
        if (!ok || std::trunc(d) != d)
            throw Exception(DataMessages::notInteger(value.toString()));
        if (d < double(low) || d > double(high))
            throw Exception(DataMessages::outOfRange(value.toString(), QString(), low, high));
        return int(d);
    };
    switch (type) {
    case ftSmallint:
        return integer(std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max());
    case ftInteger:
        return integer(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    case ftFloat: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            throw Exception(DataMessages::notFloat(value.toString()));
        return d;
    }
    case ftDateTime:
        return value.toDateTime();
    case ftBlob:
        return value.toByteArray();
    case ftString:
    case ftMemo:
        return value.typeId() == QMetaType::Double ? FloatToStr(value.toDouble())
                                                   : value.toString();
    case ftUnknown:
        break;
    }
    return value;
}

// A parameter declared without a type takes the type of the first value it is given.
TFieldType typeOfValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
        return ftInteger;
    case QMetaType::Double:
    case QMetaType::Float:
    // These can exceed 32 bits, where ftInteger would refuse them; a double holds whole numbers
    // exactly up to 2 to the 53rd.
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return ftFloat;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return ftDateTime;
    case QMetaType::QByteArray:
        return ftBlob;
    case QMetaType::QString:
        return ftString;
    default:
        return ftUnknown;
    }
}

} // namespace

TParam::TParam(const QString &name, TFieldType dataType, TParamType paramType)
    : m_name(name)
    , m_dataType(dataType)
    , m_paramType(paramType)
{}

void TParam::SetValue(const QVariant &value)
{
    // A null teaches no type. After a first value of 5 the type is ftInteger, so a later 2.5
    // raises and the 5 stays.
    if (m_dataType == ftUnknown && value.isValid() && !value.isNull())
        m_dataType = typeOfValue(value);
    m_value = convertForType(m_dataType, value);
}

QString TParam::AsString() const
{
    if (m_value.typeId() == QMetaType::Double)
        return FloatToStr(m_value.toDouble());
    return m_value.toString();
}

TParam &TParams::CreateParam(TFieldType dataType, const QString &name, TParamType paramType)
{
    // Each parameter has its own allocation, so references handed out stay valid while the list
    // grows, until Clear. Names are not checked for duplicates: a search returns the first.
    m_items.push_back(std::make_unique<TParam>(name, dataType, paramType));
    return *m_items.back();
}

TParam *TParams::FindParam(const QString &name) const
{
    for (const auto &param : m_items) {
        if (param->Name().compare(name, Qt::CaseInsensitive) == 0)
            return param.get();
    }
    return nullptr;
}

TParam &TParams::ParamByName(const QString &name) const
{
    if (TParam *param = FindParam(name))
        return *param;
    throw Exception(DataMessages::paramNotFound(name));
}

QString FieldTypeName(TFieldType type)
{
    switch (type) {
    case ftString:
        return QStringLiteral("string");
    case ftSmallint:
        return QStringLiteral("smallint");
    case ftInteger:
        return QStringLiteral("integer");
    case ftFloat:
        return QStringLiteral("float");
    case ftDateTime:
        return QStringLiteral("datetime");
    case ftBlob:
        return QStringLiteral("blob");
    case ftMemo:
        return QStringLiteral("memo");
    case ftUnknown:
        break;
    }
    return QStringLiteral("unknown");
}

TFieldType FieldTypeFromName(const QString &name)
{
    static const TFieldType types[] = {ftString,   ftSmallint, ftInteger, ftFloat,
                                       ftDateTime, ftBlob,     ftMemo};
    // Searching through FieldTypeName keeps both directions in step. The match is exact, case
    // included, and a type left out of the list above reads back as ftUnknown.
    for (TFieldType type : types) {
        if (FieldTypeName(type) == name)
            return type;
    }
    return ftUnknown;
}
