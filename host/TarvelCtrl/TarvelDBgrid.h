#pragma once

#include "TarvelCtrlExport.h"

#include "platform/ui/DBGrid.h"

#include <QColor>

// The suite's data grid: alternating row colours and a colour for the focused cell.
class TARVEL_CTRL_EXPORT TTarvelDBgrid : public TDBGrid
{
    Q_OBJECT
public:
    explicit TTarvelDBgrid(QWidget *parent = nullptr);

    QColor ColorFilaA = QColor(0xFF, 0xFF, 0xFF);
    QColor ColorFilaB = QColor(0xEE, 0xF3, 0xFA);
    QColor ColorFoco = QColor(0x31, 0x6A, 0xC5);
};
