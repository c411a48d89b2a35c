#pragma once

#include <QVariant>

// How the dataset layer reads a value it holds. Inline: sorting and searching call these once
// a record.

// No value: a default QVariant or a null of any type.
inline bool IsNullValue(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

// A value held as a number (a boolean counts as 0 or 1), not as text that reads as one.
inline bool IsNumberValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}
