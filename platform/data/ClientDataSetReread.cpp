// TClientDataSet: one record read again by its key, after another user changed it.
#include "platform/data/ClientDataSet.h"

#include "platform/data/DataPacket.h"
#include "platform/data/Field.h"

namespace {

// The answer's column of each data field, -1 where it has none.
std::vector<int> answerColumns(const QList<TField *> &fields, const nlohmann::json &answerFields)
{
    std::vector<int> columns(size_t(fields.size()), -1);
    for (int i = 0; i < fields.size(); ++i) {
        for (size_t c = 0; c < answerFields.size(); ++c) {
            const QString name = QString::fromStdString(answerFields[c].value("name", ""));
            if (name.compare(fields[i]->FieldName(), Qt::CaseInsensitive) == 0)
                columns[size_t(i)] = int(c);
        }
    }
    return columns;
}

} // namespace

bool TClientDataSet::readRecordAgain(int recordIndex)
{
    const QString table = RecordTable();
    if (table.isEmpty())
        return false;
    const QList<TField *> &fields = DataFields();
    const QVector<QVariant> values = CurrentValues(recordIndex);
    QStringList columns;
    QStringList conditions;
    nlohmann::json params = nlohmann::json::array();
    for (int i = 0; i < fields.size(); ++i) {
        const TProviderFlags flags = fields[i]->ProviderFlags();
        if (flags.testFlag(pfInUpdate) || flags.testFlag(pfInWhere))
            columns << fields[i]->FieldName();
        if (!flags.testFlag(pfInKey))
            continue;
        const QString param = QStringLiteral("pkey%1").arg(i);
        conditions << fields[i]->FieldName() + QStringLiteral(" = :") + param;
        params.push_back({{"name", param.toStdString()},
                          {"type", FieldTypeName(fields[i]->DataType()).toStdString()},
                          {"value", DataPacket::ToJson(values.value(i), fields[i]->DataType())}});
    }
    if (conditions.isEmpty() || columns.isEmpty())
        return false;
    const QString text = QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                             .arg(columns.join(QStringLiteral(", ")), table,
                                  conditions.join(QStringLiteral(" AND ")));
    nlohmann::json answer;
    try {
        answer = server()->GetRecords(ProviderName(),
                                      {{"commandText", text.toStdString()}, {"params", params}});
    } catch (const Exception &) {
        return false; // the refusal is what the clerk is told; the record shows as it was
    }
    const nlohmann::json &rows = answer["rows"];
    if (!rows.is_array() || rows.empty()) {
        DropRecord(recordIndex); // deleted after the refusal
        return true;
    }
    const std::vector<int> at = answerColumns(fields, answer["fields"]);
    QVector<QVariant> fresh = values;
    for (int i = 0; i < fields.size(); ++i) {
        if (at[size_t(i)] >= 0)
            fresh[i] = fields[i]->Convert(
                DataPacket::ToVariant(rows[0][size_t(at[size_t(i)])], fields[i]->DataType()));
    }
    ReplaceRecordValues(recordIndex, fresh);
    return true;
}
