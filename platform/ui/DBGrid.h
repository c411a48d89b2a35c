#pragma once

#include "TarvelPlatformExport.h"

#include "platform/ui/DBGridModel.h"

#include <QTableView>

class QLabel;
class QLineEdit;

// A data grid: shows a data source's records, moves the dataset's cursor when the user picks a
// row, and tells the dataset which records it shows so that only those are computed. Typing
// edits the current cell of the current record; a click on a column's title orders the records
// by it (again: descending); below the rows it says which record is current.
class TARVEL_PLATFORM_EXPORT TDBGrid : public QTableView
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
    // "Registro N de M" for the current record.
    QString RecordPosition() const;
    // A state shown in the strip beside the record's position ("sin conexión con el servidor");
    // empty for none.
    void SetStateText(const QString &state);
    const QString &StateText() const { return m_state; }

    // A read-only grid shows and picks records; no key or click edits or inserts one.
    void SetReadOnly(bool readOnly);
    bool ReadOnly() const { return m_readOnly; }
    // Sizes the columns again, for titles that changed after the records were shown.
    void LayoutColumns();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void updateGeometries() override;
    // A cell's editor: the first key that changes it puts the record into edit.
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    // The typed text goes into the field; a refusal opens the cell again with it selected.
    void commitData(QWidget *editor) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    // The open cell's editor: a key or a focus move that leaves the cell first writes its text;
    // a refused text keeps the cell open, selected, and the record where it is.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A click that the cell being left (or another control) refused goes nowhere.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // Typed letters edit the cell; they never look for a row.
    void keyboardSearch(const QString &) override {}
    // Painting, the wheel and the mouse on the rows, inside the view guard.
    bool viewportEvent(QEvent *event) override;

private:
    void publishViewWindow();
    void followCursor(int row);
    void applyColumnWidths();
    void applyIndicatorWidth();
    void orderByColumn(int column);
    void showSortIndicator();
    void showRecordPosition();
    // Before a post: the text of an open cell editor goes into its field.
    void writePendingCell();
    bool beginRecordEdit();
    void cellTextEdited();
    QLineEdit *openEditor() const;
    // Writes the open editor's text into its field; false when the field refuses it.
    bool writeEditor(QLineEdit *editor);
    void holdRefusedText(QLineEdit *editor);
    bool clickRefused() const;

    TDBGridModel *m_model;
    QLabel *m_position;
    QString m_state;
    int m_column = 0;               // the current column, kept while the rows are reset
    QPersistentModelIndex m_edited; // the cell whose editor is open
    bool m_following = false;
    bool m_readOnly = false;
    bool m_refused = false;      // the open editor holds a text its field refused
    bool m_pressRefused = false; // the release of a refused click goes nowhere either
};
