#include "lookup/DLLUFORM.h"

TCaptura::TCaptura(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Captura"));
}

TCaptura::~TCaptura() = default;

QPointer<TCaptura> &Captura()
{
    static auto *reference = new QPointer<TCaptura>();
    return *reference;
}
