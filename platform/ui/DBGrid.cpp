#include "platform/ui/DBGrid.h"

#include "platform/app/EventGuard.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>

TDBGrid::TDBGrid(QWidget *parent)
    : QTableView(parent)
    , m_model(new TDBGridModel(this))
{
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setFixedWidth(12);
    horizontalHeader()->setHighlightSections(false);
    connect(m_model, &TDBGridModel::CurrentRowChanged, this, &TDBGrid::followCursor);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        applyColumnWidths();
        publishViewWindow();
    });
}

void TDBGrid::SetDataSource(TDataSource *source)
{
    m_model->SetDataSource(source);
}

void TDBGrid::SetColumns(const QList<TColumn> &columns)
{
    m_model->SetColumns(columns);
}

int TDBGrid::VisibleRowCount() const
{
    const int rowHeight = qMax(1, verticalHeader()->defaultSectionSize());
    return qMax(1, (viewport()->height() + rowHeight - 1) / rowHeight);
}

void TDBGrid::applyColumnWidths()
{
    const QFontMetrics metrics = fontMetrics();
    for (int column = 0; column < m_model->columnCount(); ++column) {
        const TField *field = m_model->ColumnField(column);
        if (!field)
            continue;
        int width = 0;
        int visible = -1;
        for (const TColumn &c : m_model->Columns()) {
            if (c.Visible && ++visible == column)
                width = c.Width;
        }
        if (width == 0) {
            const QString title =
                m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
            width =
                qMax(metrics.horizontalAdvance(QString(field->DisplayWidth(), QLatin1Char('0'))),
                     metrics.horizontalAdvance(title)) +
                8;
        }
        setColumnWidth(column, width);
    }
}

void TDBGrid::publishViewWindow()
{
    if (!DataSource())
        return;
    const int top = qMax(0, rowAt(0));
    DataSource()->SetViewWindow(top + 1, VisibleRowCount());
}

void TDBGrid::followCursor(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    m_following = true;
    const int column = qMax(0, currentIndex().column());
    setCurrentIndex(m_model->index(row, column));
    m_following = false;
}

void TDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (m_following || !current.isValid() || current.row() == previous.row())
        return;
    TDataSet *dataSet = m_model->DataSet();
    if (!dataSet || !dataSet->Active())
        return;
    const int row = current.row();
    GuardEvent(
        this, [&] { dataSet->SetRecNo(row + 1); }, [this] { followCursor(m_model->CurrentRow()); });
}

void TDBGrid::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    publishViewWindow();
}

void TDBGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    if (dy != 0)
        publishViewWindow();
}

void TDBGrid::keyPressEvent(QKeyEvent *event)
{
    TDataSet *dataSet = m_model->DataSet();
    if (dataSet && dataSet->Active() && event->modifiers() == Qt::NoModifier) {
        if (event->key() == Qt::Key_Escape &&
            (dataSet->State() == dsEdit || dataSet->State() == dsInsert)) {
            GuardEvent(this, [&] { dataSet->Cancel(); });
            return;
        }
        if (event->key() == Qt::Key_Insert) {
            GuardEvent(this, [&] { dataSet->Insert(); });
            return;
        }
    }
    QTableView::keyPressEvent(event);
}
