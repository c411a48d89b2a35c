#include "host/TarvelBase/Ugnlibre.h"

QPointer<TDtmGnLibre> DtmGnLibre;

TDtmGnLibre::TDtmGnLibre(QObject *parent)
    : TDataModule(parent)
{
    setObjectName(QStringLiteral("DtmGnLibre"));
}

TDtmGnLibre::~TDtmGnLibre() = default;

void TDtmGnLibre::ReConsultar(SClientDataSet *, const QVariantList &)
{
    // Bound to the client dataset once the data-aware package provides it.
}
