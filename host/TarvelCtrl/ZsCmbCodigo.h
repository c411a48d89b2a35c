#pragma once

#include "TarvelCtrlExport.h"

#include <QComboBox>
#include <QStringList>

// A combo box whose items carry a parallel list of codes; the item index selects both.
class TARVEL_CTRL_EXPORT TZsCmbCodigo : public QComboBox
{
    Q_OBJECT
public:
    explicit TZsCmbCodigo(QWidget *parent = nullptr);

    QStringList Codigos;

    void AddItem(const QString &text, const QString &code);
    void ClearItems();
    // The code of the selected item; empty when none is selected.
    QString Codigo() const;
    // Selects the item with this code; false when there is none.
    bool SelectCodigo(const QString &code);
};
