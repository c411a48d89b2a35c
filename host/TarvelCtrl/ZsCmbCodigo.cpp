/*
 * Keeps a list of codes in step with the items of a combo box, so that the position selected in
 * one reads or finds the entry in the other.
 */
#include "host/TarvelCtrl/ZsCmbCodigo.h"

TZsCmbCodigo::TZsCmbCodigo(QWidget *parent)
    : QComboBox(parent)
{}

void TZsCmbCodigo::AddItem(const QString &text, const QString &code)
{
    addItem(text);
    Codigos.append(code);
}

void TZsCmbCodigo::ClearItems()
{
    clear();
    Codigos.clear();
}

QString TZsCmbCodigo::Codigo() const
{
    const int index = currentIndex();
    // Items added through addItem directly have no code, so the index is checked against the codes
    // as well.
    return index >= 0 && index < Codigos.size() ? Codigos[index] : QString();
}

bool TZsCmbCodigo::SelectCodigo(const QString &code)
{
    const int index = int(Codigos.indexOf(code));
    if (index < 0)
        return false;
    setCurrentIndex(index);
    return true;
}
