#pragma once

#include "platform/ui/DBGridModel.h"

#include <QTableView>

// A data grid: shows a data source's records, moves the dataset's cursor when the user picks a
// row, and tells the dataset which records it shows so that only those are computed.
class TDBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TDBGrid(QWidget *parent = nullptr);

    TDataSource *DataSource() const { return m_model->DataSource(); }
    void SetDataSource(TDataSource *source);
    void SetColumns(const QList<TColumn> &columns);
    const QList<TColumn> &Columns() const { return m_model->Columns(); }
    TDBGridModel *GridModel() const { return m_model; }

    // The rows that fit in the view from the top one; what the dataset keeps computed.
    int VisibleRowCount() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void publishViewWindow();
    void followCursor(int row);
    void applyColumnWidths();

    TDBGridModel *m_model;
    bool m_following = false;
};
