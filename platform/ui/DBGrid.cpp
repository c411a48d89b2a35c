#include "platform/ui/DBGrid.h"

#include "platform/app/EventGuard.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/ui/DBEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <utility>

namespace {

// The row indicator has the width applyIndicatorWidth gives it: its size hint need not measure
// the numbers of the first and last hundred rows again after every reset of the records.
class TRowIndicator : public QHeaderView
{
public:
    explicit TRowIndicator(QWidget *parent)
        : QHeaderView(Qt::Vertical, parent)
    {}
    QSize sizeHint() const override { return {minimumWidth(), defaultSectionSize()}; }
};

// Column titles whose order's arrow points the way the values go: up for ascending. Qt asks for
// SortDown when ascending, which Fusion draws pointing down (the Windows style points it up).
class TTitleHeader : public QHeaderView
{
public:
    explicit TTitleHeader(QWidget *parent)
        : QHeaderView(Qt::Horizontal, parent)
    {}

protected:
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override
    {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        if (style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
            return;
        if (option->sortIndicator == QStyleOptionHeader::SortDown)
            option->sortIndicator = QStyleOptionHeader::SortUp;
        else if (option->sortIndicator == QStyleOptionHeader::SortUp)
            option->sortIndicator = QStyleOptionHeader::SortDown;
    }
};

} // namespace

TDBGrid::TDBGrid(QWidget *parent)
    : QTableView(parent)
    , m_model(new TDBGridModel(this))
    , m_position(new QLabel(this))
{
    setVerticalHeader(new TRowIndicator(this));
    setHorizontalHeader(new TTitleHeader(this));
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    SetReadOnly(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    m_position->setObjectName(QStringLiteral("LblRegistro"));
    m_position->setIndent(4);
    connect(m_model, &TDBGridModel::CurrentRowChanged, this, &TDBGrid::followCursor);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        applyColumnWidths();
        applyIndicatorWidth();
        showSortIndicator();
        // The model names the current row next: the grid scrolls to it and publishes the rows
        // it shows then, never those of the old scroll position first.
        if (m_model->CurrentRow() < 0)
            publishViewWindow();
    });
    // Records of an open arriving behind the visible ones: the count and its width grow.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] {
        applyIndicatorWidth();
        showRecordPosition();
    });
    Connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { orderByColumn(column); });
    applyIndicatorWidth();
}

void TDBGrid::SetDataSource(TDataSource *source)
{
    if (DataSource())
        DataSource()->disconnect(this);
    m_model->SetDataSource(source);
    // Runs inside Post: a refusal here stops the post, so it must propagate.
    if (source)
        connect(source, &TDataSource::UpdateData, this, &TDBGrid::writePendingCell);
}

void TDBGrid::SetColumns(const QList<TColumn> &columns)
{
    m_model->SetColumns(columns);
}

void TDBGrid::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    setEditTriggers(readOnly
                        ? QAbstractItemView::NoEditTriggers
                        : QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::DoubleClicked);
}

void TDBGrid::LayoutColumns()
{
    emit m_model->headerDataChanged(Qt::Horizontal, 0, qMax(0, m_model->columnCount() - 1));
    applyColumnWidths();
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
            // The title keeps room for the order's arrow beside it.
            const QStyle *style = horizontalHeader()->style();
            const int arrow = style->pixelMetric(QStyle::PM_HeaderMarkSize) +
                              2 * style->pixelMetric(QStyle::PM_HeaderMargin);
            width =
                qMax(metrics.horizontalAdvance(QString(field->DisplayWidth(), QLatin1Char('0'))),
                     metrics.horizontalAdvance(title) + arrow) +
                8;
        }
        setColumnWidth(column, width);
    }
}

void TDBGrid::applyIndicatorWidth()
{
    // The row indicator shows record numbers: wide enough for the largest one.
    const int digits = int(QString::number(qMax(9, m_model->rowCount())).size());
    verticalHeader()->setFixedWidth(
        fontMetrics().horizontalAdvance(QString(digits, QLatin1Char('9'))) + 8);
}

QString TDBGrid::RecordPosition() const
{
    TDataSet *dataSet = m_model->DataSet();
    if (!dataSet || !dataSet->Active())
        return {};
    if (m_model->rowCount() == 0)
        return QStringLiteral("Sin registros");
    if (dataSet->State() == dsInsert)
        return QStringLiteral("Registro nuevo de %1").arg(m_model->rowCount());
    return QStringLiteral("Registro %1 de %2")
        .arg(m_model->CurrentRow() + 1)
        .arg(m_model->rowCount());
}

void TDBGrid::SetStateText(const QString &state)
{
    m_state = state;
    showRecordPosition();
}

void TDBGrid::showRecordPosition()
{
    const QString position = RecordPosition();
    if (m_state.isEmpty() || position.isEmpty())
        m_position->setText(position.isEmpty() ? m_state : position);
    else
        m_position->setText(QStringLiteral("%1 (%2)").arg(position, m_state));
}

void TDBGrid::updateGeometries()
{
    QTableView::updateGeometries();
    // The record's position shows in a strip under the rows, above the horizontal scroll bar.
    const int strip = m_position->sizeHint().height();
    const QMargins margins = viewportMargins();
    if (margins.bottom() != strip)
        setViewportMargins(margins.left(), margins.top(), margins.right(), strip);
    const QRect rows = viewport()->geometry();
    m_position->setGeometry(frameWidth(), rows.bottom() + 1, rows.right() + 1 - frameWidth(),
                            strip);
}

void TDBGrid::orderByColumn(int column)
{
    TDataSet *dataSet = m_model->DataSet();
    const TField *field = m_model->ColumnField(column);
    // A calculated column has values only for the rows on screen: it orders the rest only when
    // its field says by what (its title's tooltip says it cannot otherwise).
    if (!dataSet || !dataSet->Active() || !field || !field->CanOrder())
        return;
    const bool again =
        dataSet->SortFieldName().compare(field->FieldName(), Qt::CaseInsensitive) == 0;
    dataSet->SortBy(field->FieldName(), again && !dataSet->SortDescending());
    showSortIndicator();
}

void TDBGrid::showSortIndicator()
{
    TDataSet *dataSet = m_model->DataSet();
    const QString sorted = dataSet && dataSet->Active() ? dataSet->SortFieldName() : QString();
    for (int column = 0; !sorted.isEmpty() && column < m_model->columnCount(); ++column) {
        const TField *field = m_model->ColumnField(column);
        if (field && field->FieldName().compare(sorted, Qt::CaseInsensitive) == 0) {
            horizontalHeader()->setSortIndicatorShown(true);
            horizontalHeader()->setSortIndicator(
                column, dataSet->SortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
            return;
        }
    }
    horizontalHeader()->setSortIndicatorShown(false);
}

bool TDBGrid::beginRecordEdit()
{
    TDataSet *dataSet = m_model->DataSet();
    if (!dataSet || dataSet->State() != dsBrowse)
        return true;
    return GuardEvent(this, [dataSet] { dataSet->Edit(); });
}

bool TDBGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    if (m_readOnly)
        return false;
    if (!index.isValid() || !m_model->ColumnEditable(index.column()))
        return QTableView::edit(index, trigger, event);
    // A typed character replaces the cell's text: the record goes into edit before it lands.
    if (trigger == AnyKeyPressed && event && !static_cast<QKeyEvent *>(event)->text().isEmpty() &&
        !beginRecordEdit())
        return false;
    if (!QTableView::edit(index, trigger, event))
        return false;
    m_edited = index;
    m_refused = false;
    if (auto *editor = qobject_cast<QLineEdit *>(indexWidget(index))) {
        // A string field holds no more than its size; numbers have no such limit.
        editor->setMaxLength(FieldMaxLength(m_model->ColumnField(index.column())));
        connect(editor, &QLineEdit::textEdited, this, &TDBGrid::cellTextEdited,
                Qt::UniqueConnection);
        // Ahead of the delegate's own filter, which would commit and close the cell.
        editor->installEventFilter(this);
    }
    return true;
}

void TDBGrid::cellTextEdited()
{
    m_refused = false; // a text the field has not refused yet
    beginRecordEdit();
}

QLineEdit *TDBGrid::openEditor() const
{
    return m_edited.isValid() ? qobject_cast<QLineEdit *>(indexWidget(m_edited)) : nullptr;
}

bool TDBGrid::writeEditor(QLineEdit *editor)
{
    const QModelIndex cell = m_edited;
    const QString typed = editor->text();
    m_refused = !GuardEvent(editor, [&] { m_model->WriteCell(cell, typed); });
    if (m_refused)
        holdRefusedText(editor);
    return !m_refused;
}

void TDBGrid::holdRefusedText(QLineEdit *editor)
{
    m_refused = true;
    editor->setFocus();
    editor->selectAll();
}

namespace {

// The keys with which the clerk leaves a cell of the grid.
bool leavesTheCell(const QKeyEvent *key)
{
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

} // namespace

bool TDBGrid::eventFilter(QObject *watched, QEvent *event)
{
    QLineEdit *editor = openEditor();
    if (!editor || watched != editor)
        return QTableView::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress && leavesTheCell(static_cast<QKeyEvent *>(event)))
        return !writeEditor(editor);
    if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // A message box, a menu or another window takes the focus for a while: the cell stays
        // open as it is, and the refusal's own message does not refuse the text again.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return true;
        QWidget *next = QApplication::focusWidget();
        if (next && (next == editor || editor->isAncestorOf(next)))
            return false;
        return !writeEditor(editor);
    }
    return QTableView::eventFilter(watched, event);
}

void TDBGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (editor == openEditor())
        m_refused = false;
    QTableView::closeEditor(editor, hint);
}

bool TDBGrid::clickRefused() const
{
    if (m_refused && openEditor())
        return true;
    // The control being left refused its value and kept the focus, which this click would
    // have taken.
    const QWidget *focused = QApplication::focusWidget();
    return (focusPolicy() & Qt::ClickFocus) && focused && focused != this &&
           focused->window() == window() && !isAncestorOf(focused);
}

void TDBGrid::mousePressEvent(QMouseEvent *event)
{
    m_pressRefused = clickRefused();
    if (m_pressRefused) {
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void TDBGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (std::exchange(m_pressRefused, false)) {
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (clickRefused()) {
        m_pressRefused = true;
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void TDBGrid::commitData(QWidget *editor)
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    const QModelIndex cell = m_edited;
    if (!line || !cell.isValid() || indexWidget(cell) != editor) {
        QTableView::commitData(editor);
        return;
    }
    const QString typed = line->text();
    // The focus stays in the editor, which closes after this as it would have: a move of the
    // focus to the grid would commit the refused text a second time.
    GuardEvent(
        line, [&] { m_model->WriteCell(cell, typed); },
        [this, cell = QPersistentModelIndex(cell), typed] {
            // The editor closes once this returns: open the cell again as the clerk left it.
            QTimer::singleShot(0, this, [this, cell, typed] {
                if (!cell.isValid() || cell.row() != m_model->CurrentRow())
                    return;
                setCurrentIndex(cell);
                QAbstractItemView::edit(cell);
                if (auto *again = qobject_cast<QLineEdit *>(indexWidget(cell))) {
                    again->setText(typed);
                    again->selectAll();
                }
            });
        });
}

void TDBGrid::writePendingCell()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    const QModelIndex cell = currentIndex();
    auto *editor = qobject_cast<QLineEdit *>(indexWidget(cell));
    if (!editor)
        return;
    try {
        m_model->WriteCell(cell, editor->text());
    } catch (...) {
        // The post stops; the clerk corrects the text where it was typed.
        holdRefusedText(editor);
        throw;
    }
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TDBGrid::publishViewWindow()
{
    if (!DataSource())
        return;
    const int top = qMax(0, rowAt(0));
    // Computing the rows that come into view asks the server: a scroll or a resize while it is
    // away shows the lost connection once and keeps every edit.
    GuardView(this, [&] { DataSource()->SetViewWindow(top + 1, VisibleRowCount()); });
}

bool TDBGrid::viewportEvent(QEvent *event)
{
    bool handled = true;
    GuardView(viewport(), [&] { handled = QTableView::viewportEvent(event); });
    return handled;
}

void TDBGrid::followCursor(int row)
{
    showRecordPosition();
    if (row < 0 || row >= m_model->rowCount())
        return;
    m_following = true;
    const int column = qBound(0, m_column, qMax(0, m_model->columnCount() - 1));
    const QModelIndex cell = m_model->index(row, column);
    if (cell != currentIndex())
        setCurrentIndex(cell);
    // The scroll bar's thumb follows the current row.
    scrollTo(cell);
    m_following = false;
    publishViewWindow();
}

void TDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (current.isValid())
        m_column = current.column();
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
        if (event->key() == Qt::Key_Insert && !m_readOnly) {
            GuardEvent(this, [&] { dataSet->Insert(); });
            return;
        }
        // Below the last row there is: the next record may still be arriving.
        if (event->key() == Qt::Key_Down && currentIndex().row() == m_model->rowCount() - 1 &&
            dataSet->State() == dsBrowse) {
            GuardEvent(this, [&] { dataSet->Next(); });
            return;
        }
    }
    // The last record, not the last row there is so far.
    if (dataSet && dataSet->Active() && event->modifiers() == Qt::ControlModifier &&
        event->key() == Qt::Key_End) {
        GuardEvent(this, [&] { dataSet->Last(); });
        return;
    }
    QTableView::keyPressEvent(event);
}
