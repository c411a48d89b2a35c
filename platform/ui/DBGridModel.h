#pragma once

#include "TarvelPlatformExport.h"

#include "platform/data/DataSource.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

class TDataSet;
class TDataSource;
class TField;

// A grid column: the field it shows and its title.
struct TARVEL_PLATFORM_EXPORT TColumn
{
    QString FieldName;
    QString Title{}; // empty: the field's display label
    bool Visible = true;
    int Width = 0; // 0: from the field's display width
};

// The records of a data source as a table. Values come from the dataset's buffers: painting never
// computes a calculated field, so it never calls the server.
class TARVEL_PLATFORM_EXPORT TDBGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TDBGridModel(QObject *parent = nullptr);

    TDataSource *DataSource() const { return m_source; }
    void SetDataSource(TDataSource *source);
    // No columns: one for every visible field of the dataset.
    void SetColumns(const QList<TColumn> &columns);
    const QList<TColumn> &Columns() const { return m_columns; }

    TDataSet *DataSet() const;
    TField *ColumnField(int column) const;
    // The view row of the dataset's current record, -1 when there is none.
    int CurrentRow() const;
    // Whether the clerk may type into the column: a data field that is not read-only.
    bool ColumnEditable(int column) const;
    // Writes a typed text into the current record's field, putting the dataset into edit first;
    // raises what the field raises.
    void WriteCell(const QModelIndex &index, const QString &text);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A typed cell: written through WriteCell inside the event guard.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

signals:
    void CurrentRowChanged(int row);

private:
    void reset();
    void appendRows();
    void stateChanged();
    int recordRows() const;
    void bindFields();
    void recordChanged();
    QVariant value(int row, const TField *field) const;
    QVariant cellData(const QModelIndex &index, int role) const;
    // A title's tooltip: how the column orders, or that it cannot.
    QString titleTip(int section) const;
    QVariant titleData(int section, Qt::Orientation orientation, int role) const;

    QPointer<TDataSource> m_source;
    QList<TColumn> m_columns;
    QList<QPointer<TField>> m_fields;
    int m_rows = 0;
};
