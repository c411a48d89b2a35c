/*
 * Paints the grid's cells in two alternating row colours, with a highlight for the current row and
 * a stronger one for the current cell. The grid installs the delegate, which reads the grid's
 * colours at each paint, so a changed colour shows at the next repaint.
 */
#include "host/TarvelCtrl/TarvelDBgrid.h"

#include <QPainter>
#include <QStyledItemDelegate>

namespace {

class RowColourDelegate : public QStyledItemDelegate
{
public:
    explicit RowColourDelegate(TTarvelDBgrid *grid)
        : QStyledItemDelegate(grid)
        , m_grid(grid)
    {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        // Without a current cell the row is -1 and nothing is highlighted.
        const bool current = index.row() == m_grid->currentIndex().row();
        const bool focused = current && index.column() == m_grid->currentIndex().column();
        QColor background = index.row() % 2 == 0 ? m_grid->ColorFilaA : m_grid->ColorFilaB;
        QColor foreground = item.palette.color(QPalette::Text);
        if (focused) {
            background = m_grid->ColorFoco;
            foreground = Qt::white;
        } else if (current) {
            background = m_grid->ColorFoco.lighter(180);
        }
        painter->fillRect(option.rect, background);
        // Selection and focus are cleared so that the style does not draw its own marks over the
        // fill.
        item.state &= ~QStyle::State_Selected;
        item.state &= ~QStyle::State_HasFocus;
        item.backgroundBrush = Qt::NoBrush;
        item.palette.setColor(QPalette::Text, foreground);
        // The invalid index gives the base class no model data, so a background from the model
        // cannot cover the row colour.
        QStyledItemDelegate::paint(painter, item, QModelIndex());
        painter->save();
        painter->setPen(foreground);
        const QRect text = option.rect.adjusted(3, 0, -3, 0);
        painter->drawText(text, item.displayAlignment, item.text);
        painter->restore();
    }

private:
    TTarvelDBgrid *m_grid;
};

} // namespace

TTarvelDBgrid::TTarvelDBgrid(QWidget *parent)
    : TDBGrid(parent)
{
    // The view does not own its delegate; the grid as parent deletes it.
    setItemDelegate(new RowColourDelegate(this));
    setAlternatingRowColors(false);
}
