#pragma once

#include "TarvelPlatformExport.h"

#include "platform/data/DataTypes.h"
#include "platform/data/VariantValue.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

// One parameter of a dataset's command text (":pcodempr").
class TARVEL_PLATFORM_EXPORT TParam
{
public:
    TParam(const QString &name, TFieldType dataType, TParamType paramType = ptInput);

    const QString &Name() const { return m_name; }
    void SetName(const QString &name) { m_name = name; }
    TFieldType DataType() const { return m_dataType; }
    void SetDataType(TFieldType type) { m_dataType = type; }
    TParamType ParamType() const { return m_paramType; }
    void SetParamType(TParamType type) { m_paramType = type; }

    // The value is kept as the declared type stores it; a value that does not fit raises. A
    // parameter declared without a type takes the type of the first value it is given.
    const QVariant &Value() const { return m_value; }
    void SetValue(const QVariant &value);
    QString AsString() const;
    void SetAsString(const QString &text) { SetValue(text); }
    int AsInteger() const { return m_value.toInt(); }
    void SetAsInteger(int value) { SetValue(value); }
    void SetAsSmallInt(int value) { SetValue(value); }
    double AsFloat() const { return m_value.toDouble(); }
    void SetAsFloat(double value) { SetValue(value); }
    QDateTime AsDateTime() const { return m_value.toDateTime(); }
    void SetAsDateTime(const QDateTime &value) { SetValue(value); }
    bool IsNull() const { return IsNullValue(m_value); }
    void Clear() { m_value = QVariant(); }

private:
    QString m_name;
    TFieldType m_dataType;
    TParamType m_paramType;
    QVariant m_value;
};

// The parameters of a dataset, in declared order; names are matched without regard to case.
class TARVEL_PLATFORM_EXPORT TParams
{
public:
    int Count() const { return int(m_items.size()); }
    TParam &operator[](int index) { return *m_items.at(size_t(index)); }
    const TParam &operator[](int index) const { return *m_items.at(size_t(index)); }
    TParam &Items(int index) { return (*this)[index]; }

    TParam &CreateParam(TFieldType dataType, const QString &name, TParamType paramType = ptInput);
    TParam *FindParam(const QString &name) const;
    // Raises when there is no such parameter.
    TParam &ParamByName(const QString &name) const;
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TParam>> m_items;
};

// The wire name of a field or parameter type ("smallint", "string" ...) and back.
TARVEL_PLATFORM_EXPORT QString FieldTypeName(TFieldType type);
TARVEL_PLATFORM_EXPORT TFieldType FieldTypeFromName(const QString &name);
