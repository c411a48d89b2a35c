// TDataSet's searching: the filter that decides which records the view shows, Locate and
// Lookup.
#include "platform/data/DataSet.h"

#include "platform/app/Exception.h"
#include "platform/app/TextTrim.h"
#include "platform/data/DataSetInternal.h"
#include "platform/data/Field.h"

namespace {

// Fits the caller's key values to the number of key fields. With several fields a list is taken as
// it is, whatever its length; with one field only a list of exactly one value is unwrapped, and a
// longer list stays whole as the single key. A plain value becomes a list of one, so 5 given for
// two fields yields [5] and leaves the second key for searchKeys to fill.
QVariantList asList(const QVariant &values, int count)
{
    if (count > 1 && values.typeId() == QMetaType::QVariantList)
        return values.toList();
    if (values.typeId() == QMetaType::QVariantList && values.toList().size() == count)
        return values.toList();
    return QVariantList{values};
}

} // namespace

using DataSetInternal::splitNames;
using DataSetInternal::TempState;

// Both tests must accept the record: the expression is tried first, and OnFilterRecord is called
// only for records that pass it.
bool TDataSet::passesFilter(TRowRef values)
{
    if (!m_filterActive)
        return true;
    if (!m_filterExpression.Matches([&](int index) { return values.Value(index); }))
        return false;
    if (!OnFilterRecord)
        return true;
    // The handler receives only the dataset, so the record under test is handed over through
    // m_calcTarget. The former target is put back on both ways out, by return and by exception,
    // while TempState does the same for the state.
    const CalcTarget saved = m_calcTarget;
    m_calcTarget = {values, nullptr};
    TempState state(m_state, dsFilter);
    bool accepted = false;
    try {
        accepted = OnFilterRecord(this);
    } catch (...) {
        m_calcTarget = saved;
        throw;
    }
    m_calcTarget = saved;
    return accepted;
}

// Works out m_filterActive once, so that passesFilter need not repeat the test for each record.
// Blank filter text counts as no filter unless OnFilterRecord is set. Names in the expression are
// resolved here to data indexes, with -1 for an unknown name, so matching a record needs no search
// by name.
void TDataSet::applyFilter()
{
    m_filterActive = m_filtered && (!m_filter.trimmed().isEmpty() || OnFilterRecord);
    if (m_filterActive) {
        m_filterExpression = TFilterExpression::Parse(m_filter, [this](const QString &name) {
            const TField *field = FindField(name);
            return field ? field->m_dataIndex : -1;
        });
    }
    rebuildView();
}

// On a closed or unfiltered dataset the new text is only stored, after the outstanding records are
// fetched; otherwise the cursor ends on the first record.
void TDataSet::SetFilter(const QString &filter)
{
    if (filter == m_filter)
        return;
    fetchRest();
    m_filter = filter;
    if (Active() && m_filtered) {
        CheckBrowseMode();
        ResyncAll();
        First();
    }
}

void TDataSet::SetFiltered(bool filtered)
{
    if (filtered == m_filtered)
        return;
    fetchRest();
    m_filtered = filtered;
    if (Active()) {
        CheckBrowseMode();
        try {
            applyFilter();
        } catch (...) {
            // With m_filtered off, this second applyFilter skips the parsing and rebuilds the view
            // unfiltered, so the caller gets the exception with filtering switched off.
            m_filtered = false;
            applyFilter();
            throw;
        }
        ResyncAll();
        First();
    }
}

std::vector<TDataSet::SearchKey> TDataSet::searchKeys(const QList<TField *> &fields,
                                                      const QVariantList &keys,
                                                      TLocateOptions options)
{
    std::vector<SearchKey> prepared;
    for (int i = 0; i < fields.size(); ++i) {
        SearchKey key{fields[i], keys.value(i), false, QString()};
        const TFieldType type = fields[i]->DataType();
        key.isText = (type == ftString || type == ftMemo) && !IsNullValue(key.key);
        if (key.isText) {
            key.wanted = key.key.toString();
            if (!options.testFlag(loPartialKey))
                key.wanted = WithoutTrailingBlanks(key.wanted);
        }
        prepared.push_back(std::move(key));
    }
    return prepared;
}

namespace {

// A text seen in place against a key: its start for a partial key, else the whole text with
// trailing blanks aside. View: QLatin1String or QStringView.
template <class View>
bool textMatches(View text, const QString &wanted, bool partial, Qt::CaseSensitivity cs)
{
    if (partial)
        return text.startsWith(wanted, cs);
    // Only the view's end moves, so no text is copied; searchKeys has already trimmed wanted, so a
    // stored "AB   " equals the key "AB".
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.left(end).compare(wanted, cs) == 0;
}

// Compares in the encoding the text is stored in, which spares a conversion to QString for each
// record.
bool textMatches(const TTextView &text, const QString &wanted, bool partial, Qt::CaseSensitivity cs)
{
    return text.isLatin1 ? textMatches(text.latin1, wanted, partial, cs)
                         : textMatches(text.utf16, wanted, partial, cs);
}

} // namespace

bool TDataSet::keyMatches(TRowRef values, const std::vector<SearchKey> &keys,
                          TLocateOptions options) const
{
    const Qt::CaseSensitivity cs =
        options.testFlag(loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const bool partial = options.testFlag(loPartialKey);
    for (const SearchKey &key : keys) {
        TTextView text;
        if (key.isText && values.Text(key.field->m_dataIndex, text)) {
            if (!textMatches(text, key.wanted, partial, cs))
                return false;
            continue;
        }
        const QVariant value = valueOf(values, key.field);
        if (IsNullValue(key.key) || IsNullValue(value)) {
            if (IsNullValue(key.key) != IsNullValue(value))
                return false;
            continue;
        }
        if (key.isText) {
            const QString text = value.toString();
            const bool match = partial ? text.startsWith(key.wanted, cs)
                                       : WithoutTrailingBlanks(text).compare(key.wanted, cs) == 0;
            if (!match)
                return false;
        } else if (CompareValues(value, key.key, cs == Qt::CaseInsensitive) != 0) {
            return false;
        }
    }
    return true;
}

// Searches the records of the view from its start, in the order shown, so filtered-out records are
// not found. When nothing matches, the cursor stays where it was.
bool TDataSet::Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options)
{
    checkActive();
    fetchRest();
    CheckBrowseMode();
    QList<TField *> fields;
    for (const QString &name : splitNames(keyFields))
        fields.append(FieldByName(name));
    QVariantList keys = asList(keyValues, int(fields.size()));
    // Keys become the fields' own types; one that cannot be is matched by no record.
    for (int i = 0; i < fields.size() && i < keys.size(); ++i) {
        // Text keys are left as given, since searchKeys turns them into strings itself.
        if (fields[i]->DataType() == ftString || fields[i]->DataType() == ftMemo)
            continue;
        try {
            keys[i] = fields[i]->Convert(keys[i]);
        } catch (const Exception &) {
            return false;
        }
    }
    const std::vector<SearchKey> prepared = searchKeys(fields, keys, options);
    const std::vector<int> &records = view();
    for (int pos = 0; pos < int(records.size()); ++pos) {
        if (keyMatches(rowOf(records[size_t(pos)]), prepared, options)) {
            // Both end flags are cleared even when the match is the first or the last record.
            doScroll([&] {
                moveTo(pos);
                m_eof = m_bof = false;
            });
            return true;
        }
    }
    return false;
}

// Reads from the first matching record of the view without moving the cursor. A closed dataset or
// a search without a match gives an invalid QVariant.
QVariant TDataSet::Lookup(const QString &keyFields, const QVariant &keyValues,
                          const QString &resultFields) const
{
    fetchRest();
    if (!Active())
        return {};
    QList<TField *> fields;
    for (const QString &name : splitNames(keyFields))
        fields.append(FieldByName(name));
    // Unlike in Locate, the keys are not converted to the fields' types, so those of non-text
    // fields reach CompareValues as the caller passed them.
    const QVariantList keys = asList(keyValues, int(fields.size()));
    QList<TField *> results;
    for (const QString &name : splitNames(resultFields))
        results.append(FieldByName(name));
    const std::vector<SearchKey> prepared = searchKeys(fields, keys, {});
    for (int record : view()) {
        const TRowRef values = rowOf(record);
        if (!keyMatches(values, prepared, {}))
            continue;
        // One result field gives its bare value; "A;B" gives a list of two values in that order.
        if (results.size() == 1)
            return valueOf(values, results.first());
        QVariantList found;
        for (const TField *field : results)
            found.append(valueOf(values, field));
        return found;
    }
    return {};
}
