#pragma once

#include "TarvelPlatformExport.h"

#include "platform/data/DataSet.h"
#include "platform/data/DataTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

// One column of a dataset. A field declared before Open is persistent: a child of its dataset
// named dataset + field (QryNmDrdocCOD_EMPL). Values live in the dataset's records; the field
// reads and writes the dataset's active record.
class TARVEL_PLATFORM_EXPORT TField : public QObject
{
    Q_OBJECT
public:
    ~TField() override;

    TDataSet *DataSet() const { return m_dataSet; }
    const QString &FieldName() const { return m_fieldName; }
    TFieldType DataType() const { return m_dataType; }
    TFieldKind FieldKind() const { return m_fieldKind; }
    bool Calculated() const { return m_fieldKind == fkCalculated; }
    bool Lookup() const { return m_fieldKind == fkLookup; }
    int Index() const;

    // The label falls back to the field name.
    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    void SetDisplayLabel(const QString &label) { m_displayLabel = label; }
    QString DisplayName() const { return DisplayLabel(); }

    bool Required() const { return m_required; }
    void SetRequired(bool required) { m_required = required; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    int Size() const { return m_size; }
    void SetSize(int size) { m_size = size; }
    int DisplayWidth() const;
    void SetDisplayWidth(int width) { m_displayWidth = width; }
    TProviderFlags ProviderFlags() const { return m_providerFlags; }
    void SetProviderFlags(TProviderFlags flags) { m_providerFlags = flags; }
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    // Lookup settings: the record's KeyFields find the LookupDataSet row whose LookupKeyFields
    // match; the field shows that row's LookupResultField.
    TDataSet *LookupDataSet() const { return m_lookupDataSet.data(); }
    void SetLookupDataSet(TDataSet *dataSet) { m_lookupDataSet = dataSet; }
    const QString &LookupKeyFields() const { return m_lookupKeyFields; }
    void SetLookupKeyFields(const QString &fields) { m_lookupKeyFields = fields; }
    const QString &LookupResultField() const { return m_lookupResultField; }
    void SetLookupResultField(const QString &field) { m_lookupResultField = field; }
    const QString &KeyFields() const { return m_keyFields; }
    void SetKeyFields(const QString &fields) { m_keyFields = fields; }

    // What a field the records do not hold (a calculated one) orders by: each record's text is
    // the one under the value of the record's numeric data field KeyField; a record whose value
    // is not there orders as empty text.
    struct TOrderTexts
    {
        QString KeyField;
        QHash<double, QString> Texts;
    };
    // Asked at each ordering by the field (a click, a refresh), never kept: a calculated field
    // with it orders the records.
    std::function<TOrderTexts()> OnOrderTexts;
    // Whether the records can be ordered by this field.
    bool CanOrder() const { return m_fieldKind == fkData || bool(OnOrderTexts); }

    // Runs with the new value readable through the field; raising cancels the assignment.
    std::function<void(TField *)> OnValidate;
    // Runs once a new value has been stored.
    std::function<void(TField *)> OnChange;

    QVariant Value() const;
    void SetValue(const QVariant &value);
    QVariant AsVariant() const { return Value(); }
    void SetAsVariant(const QVariant &value) { SetValue(value); }
    QString AsString() const { return Text(Value()); }
    void SetAsString(const QString &text);
    int AsInteger() const;
    void SetAsInteger(int value) { SetValue(value); }
    double AsFloat() const;
    void SetAsFloat(double value) { SetValue(value); }
    QDateTime AsDateTime() const;
    void SetAsDateTime(const QDateTime &value) { SetValue(value); }
    bool IsNull() const { return Value().isNull(); }
    void Clear() { SetValue(QVariant()); }
    // The value the record had when it was read from the server.
    QVariant OldValue() const;

    // The text of a value of this field, as AsString reads it.
    virtual QString Text(const QVariant &value) const;
    // The text a view shows for a value of this field.
    virtual QString DisplayText(const QVariant &value) const { return Text(value); }
    // The value as this field stores it; raises when it does not fit. Null stays null.
    QVariant Convert(const QVariant &value) const;

protected:
    TField(TDataSet *dataSet, const QString &fieldName, TFieldType type, TFieldKind kind, int size);
    virtual QVariant convertValue(const QVariant &value) const = 0;

private:
    friend class TDataSet;

    TDataSet *m_dataSet;
    QString m_fieldName;
    TFieldType m_dataType;
    TFieldKind m_fieldKind;
    int m_size;
    QString m_displayLabel;
    bool m_required = false;
    bool m_readOnly = false;
    bool m_visible = true;
    int m_displayWidth = 0;
    int m_tag = 0;
    TProviderFlags m_providerFlags = TProviderFlags(pfInUpdate) | pfInWhere;
    QPointer<TDataSet> m_lookupDataSet;
    QString m_lookupKeyFields;
    QString m_lookupResultField;
    QString m_keyFields;

    // Set by the dataset: where the value lives.
    bool m_persistent = true;
    int m_dataIndex = -1; // column of a data field in the records
    int m_calcIndex = -1; // slot of a calculated or lookup field in the calculated values
};

// Fixed-length single-byte text: converted to the code page on assignment, cut to Size bytes
// and, for a fixed-length data field, padded with blanks.
class TARVEL_PLATFORM_EXPORT TStringField : public TField
{
    Q_OBJECT
public:
    TStringField(TDataSet *dataSet, const QString &fieldName, int size, TFieldKind kind = fkData);
    bool FixedChar() const { return m_fixedChar; }
    void SetFixedChar(bool fixed) { m_fixedChar = fixed; }
    // Without the padding: it is the width of the column, not part of the value.
    QString DisplayText(const QVariant &value) const override;

protected:
    QVariant convertValue(const QVariant &value) const override;

private:
    bool m_fixedChar;
};

// Variable-length single-byte text.
class TARVEL_PLATFORM_EXPORT TMemoField : public TField
{
    Q_OBJECT
public:
    TMemoField(TDataSet *dataSet, const QString &fieldName, TFieldKind kind = fkData);

protected:
    QVariant convertValue(const QVariant &value) const override;
};

// Integers with a range: a value outside it is refused, never cut.
class TARVEL_PLATFORM_EXPORT TIntegerField : public TField
{
    Q_OBJECT
public:
    TIntegerField(TDataSet *dataSet, const QString &fieldName, TFieldKind kind = fkData);
    qint64 MinValue() const { return m_min; }
    qint64 MaxValue() const { return m_max; }

protected:
    TIntegerField(TDataSet *dataSet, const QString &fieldName, TFieldType type, TFieldKind kind,
                  qint64 min, qint64 max);
    QVariant convertValue(const QVariant &value) const override;

private:
    qint64 m_min;
    qint64 m_max;
};

class TARVEL_PLATFORM_EXPORT TSmallintField : public TIntegerField
{
    Q_OBJECT
public:
    TSmallintField(TDataSet *dataSet, const QString &fieldName, TFieldKind kind = fkData);
};

class TARVEL_PLATFORM_EXPORT TFloatField : public TField
{
    Q_OBJECT
public:
    TFloatField(TDataSet *dataSet, const QString &fieldName, TFieldKind kind = fkData);
    QString Text(const QVariant &value) const override;

protected:
    QVariant convertValue(const QVariant &value) const override;
};

class TARVEL_PLATFORM_EXPORT TDateTimeField : public TField
{
    Q_OBJECT
public:
    TDateTimeField(TDataSet *dataSet, const QString &fieldName, TFieldKind kind = fkData);
    QString Text(const QVariant &value) const override;

protected:
    QVariant convertValue(const QVariant &value) const override;
};

class TARVEL_PLATFORM_EXPORT TBlobField : public TField
{
    Q_OBJECT
public:
    TBlobField(TDataSet *dataSet, const QString &fieldName, TFieldKind kind = fkData);
    QByteArray AsBytes() const { return Value().toByteArray(); }
    void SetAsBytes(const QByteArray &bytes) { SetValue(bytes); }
    QString Text(const QVariant &value) const override;

protected:
    QVariant convertValue(const QVariant &value) const override;
};

// The field class for a type, as a dataset creates it from the provider's definitions.
TARVEL_PLATFORM_EXPORT TField *CreateField(TDataSet *dataSet, const QString &fieldName,
                                           TFieldType type, int size, TFieldKind kind = fkData);

// A double as a person writes it: up to 15 significant digits, no exponent below 10^15, no
// trailing zeros, no thousands separators, a point before the decimals.
TARVEL_PLATFORM_EXPORT QString FloatToStr(double value);
