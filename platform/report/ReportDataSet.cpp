/*
 * Lets a report read position and fields from a dataset it does not own. The dataset is held by a
 * guarded pointer, and a missing one reads as position 0, at its end and without fields, so
 * callers need no check of their own.
 */
#include "platform/report/ReportDataSet.h"

#include "platform/data/DataSet.h"
#include "platform/data/Field.h"

TReportDataSet::TReportDataSet(QObject *parent)
    : QObject(parent)
{}

TReportDataSet::~TReportDataSet() = default;

int TReportDataSet::RecNo() const
{
    return m_dataSet && m_dataSet->Active() ? m_dataSet->RecNo() : 0;
}

int TReportDataSet::RecordCount() const
{
    return m_dataSet && m_dataSet->Active() ? m_dataSet->RecordCount() : 0;
}

bool TReportDataSet::Eof() const
{
    return !m_dataSet || !m_dataSet->Active() || m_dataSet->Eof();
}

TField *TReportDataSet::field(const QString &fieldName) const
{
    return m_dataSet ? m_dataSet->FindField(fieldName) : nullptr;
}

bool TReportDataSet::HasField(const QString &fieldName) const
{
    return field(fieldName) != nullptr;
}

QVariant TReportDataSet::FieldValue(const QString &fieldName) const
{
    TField *found = field(fieldName);
    // A field can exist while the dataset has no record to read it from; the value is then
    // invalid.
    return found && !m_dataSet->IsEmpty() ? found->Value() : QVariant();
}

QString TReportDataSet::FieldText(const QString &fieldName) const
{
    TField *found = field(fieldName);
    if (!found || m_dataSet->IsEmpty() || found->IsNull())
        return {};
    // Blanks at the front stay: "  AB  " prints as "  AB", and a text of blanks alone prints as
    // nothing.
    QString text = found->AsString();
    // Fixed-width text comes padded from the server.
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}
