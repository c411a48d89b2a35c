#include "platform/ui/DBGridModel.h"

#include "platform/app/EventGuard.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"

TDBGridModel::TDBGridModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

void TDBGridModel::SetDataSource(TDataSource *source)
{
    // The old source is let go first, or its signals would keep changing this model. A source
    // already destroyed reads as null through the QPointer.
    if (m_source)
        m_source->disconnect(this);
    m_source = source;
    if (source) {
        connect(source, &TDataSource::DataSetChanged, this, &TDBGridModel::reset);
        connect(source, &TDataSource::RecordsAppended, this, &TDBGridModel::appendRows);
        connect(source, &TDataSource::StateChanged, this, &TDBGridModel::stateChanged);
        connect(source, &TDataSource::RecordChanged, this, &TDBGridModel::recordChanged);
        connect(source, &TDataSource::DataSetScrolled, this,
                [this] { emit CurrentRowChanged(CurrentRow()); });
    }
    // Runs for a null source too: no dataset is found, so the table is left with no columns and no
    // rows.
    reset();
}

void TDBGridModel::SetColumns(const QList<TColumn> &columns)
{
    m_columns = columns;
    reset();
}

TDataSet *TDBGridModel::DataSet() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

TField *TDBGridModel::ColumnField(int column) const
{
    return column >= 0 && column < m_fields.size() ? m_fields[column].data() : nullptr;
}

void TDBGridModel::bindFields()
{
    m_fields.clear();
    TDataSet *dataSet = DataSet();
    if (!dataSet || !dataSet->Active())
        return;
    if (m_columns.isEmpty()) {
        for (TField *field : dataSet->Fields()) {
            if (field->Visible())
                m_fields.append(field);
        }
        return;
    }
    // A hidden column takes no place in m_fields, and titleData counts the same way. What
    // FindField returns is appended as it is, so each visible column keeps its number; users of
    // ColumnField test for null.
    for (const TColumn &column : m_columns) {
        if (column.Visible)
            m_fields.append(dataSet->FindField(column.FieldName));
    }
}

int TDBGridModel::recordRows() const
{
    TDataSet *dataSet = DataSet();
    if (!dataSet || !dataSet->Active())
        return 0;
    // The records there are so far: those still arriving come in as rows appended.
    return dataSet->LoadedRecordCount() + (dataSet->State() == dsInsert ? 1 : 0);
}

void TDBGridModel::reset()
{
    // Fields and row count change only between the begin and end calls, as Qt requires. The signal
    // comes last, so a listener already finds the new rows.
    beginResetModel();
    bindFields();
    m_rows = recordRows();
    endResetModel();
    emit CurrentRowChanged(CurrentRow());
}

void TDBGridModel::appendRows()
{
    const int rows = recordRows();
    // Qt's row insertion needs at least one new row, so a count that did not grow becomes a reset.
    // Growing from 100 to 150 inserts rows 100 to 149.
    if (rows <= m_rows)
        return reset();
    beginInsertRows({}, m_rows, rows - 1);
    m_rows = rows;
    endInsertRows();
}

void TDBGridModel::stateChanged()
{
    // Going into edit or back keeps the rows: the view keeps its current cell and any editor.
    TDataSet *dataSet = DataSet();
    // Repainting in place needs a first and a last cell, hence the tests for fields and rows.
    // Starting an insert over 5 loaded records makes recordRows 6 against an m_rows of 5, so the
    // table is reset instead.
    const bool sameRows =
        dataSet && dataSet->Active() && !m_fields.isEmpty() && m_rows > 0 && recordRows() == m_rows;
    if (!sameRows) {
        reset();
        return;
    }
    emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
    emit CurrentRowChanged(CurrentRow());
}

void TDBGridModel::recordChanged()
{
    const int row = CurrentRow();
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int TDBGridModel::CurrentRow() const
{
    TDataSet *dataSet = DataSet();
    if (!dataSet || !dataSet->Active() || m_rows == 0)
        return -1;
    // The insert position is already a zero-based view row, while RecNo counts from 1: record 1 is
    // row 0.
    if (dataSet->State() == dsInsert)
        return dataSet->InsertPosition();
    return dataSet->RecNo() - 1;
}

int TDBGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TDBGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant TDBGridModel::value(int row, const TField *field) const
{
    TDataSet *dataSet = DataSet();
    if (dataSet->State() == dsInsert || dataSet->State() == dsEdit) {
        // The record being edited shows its edit buffer.
        if (row == CurrentRow())
            return field->Value();
        // The row being inserted has no stored record, so rows below it shift up by one. With
        // insertAt 2, view row 1 reads record 2, row 2 shows the edit buffer, and row 3 becomes 2
        // and reads record 3.
        const int insertAt = dataSet->InsertPosition();
        if (insertAt >= 0 && row > insertAt)
            --row;
    }
    return dataSet->RecordValue(row + 1, field);
}

QVariant TDBGridModel::data(const QModelIndex &index, int role) const
{
    // Qt asks while it paints: a failure shows once and the cell stays empty.
    QVariant result;
    // The guard takes a non-const object, hence the cast. The result lives outside the lambda, so
    // it is still an invalid QVariant if cellData raises.
    GuardView(const_cast<TDBGridModel *>(this), [&] { result = cellData(index, role); });
    return result;
}

QVariant TDBGridModel::cellData(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    const TField *field = ColumnField(index.column());
    if (!field)
        return {};
    switch (role) {
    // Both roles give the same text, so an editor opens with what the cell showed, and WriteCell
    // can compare against that same form.
    case Qt::DisplayRole:
    case Qt::EditRole:
        return field->DisplayText(value(index.row(), field));
    case Qt::TextAlignmentRole:
        switch (field->DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftFloat:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
    default:
        return {};
    }
}

bool TDBGridModel::ColumnEditable(int column) const
{
    const TField *field = ColumnField(column);
    return field && field->FieldKind() == fkData && !field->ReadOnly();
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && ColumnEditable(index.column()))
        flags |= Qt::ItemIsEditable;
    return flags;
}

void TDBGridModel::WriteCell(const QModelIndex &index, const QString &text)
{
    TDataSet *dataSet = DataSet();
    TField *field = ColumnField(index.column());
    // Only the current record has an edit buffer to write to, so a cell of another row is ignored.
    if (!dataSet || !field || !ColumnEditable(index.column()) || index.row() != CurrentRow())
        return;
    // A text that reads as the field's value changes nothing and starts no edit.
    if (text == field->DisplayText(field->Value()))
        return;
    // Edit must come before the field is set. In edit or insert state the buffer is already open
    // and the text goes straight in.
    if (dataSet->State() == dsBrowse)
        dataSet->Edit();
    field->SetAsString(text);
}

bool TDBGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    return GuardEvent(parent(), [&] { WriteCell(index, value.toString()); });
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    QVariant result;
    GuardView(const_cast<TDBGridModel *>(this),
              [&] { result = titleData(section, orientation, role); });
    return result;
}

QVariant TDBGridModel::titleData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole)
        return titleTip(section);
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    const TField *field = ColumnField(section);
    if (!m_columns.isEmpty()) {
        int visible = -1;
        for (const TColumn &column : m_columns) {
            if (column.Visible && ++visible == section && !column.Title.isEmpty())
                return column.Title;
        }
    }
    return field ? field->DisplayLabel() : QVariant();
}

QString TDBGridModel::titleTip(int section) const
{
    const TField *field = ColumnField(section);
    if (!field)
        return {};
    const QString title = titleData(section, Qt::Horizontal, Qt::DisplayRole).toString();
    if (!field->CanOrder())
        return QStringLiteral("La columna %1 no se puede ordenar.").arg(title);
    return QStringLiteral("Haga clic para ordenar por %1; otro clic invierte el orden.").arg(title);
}
