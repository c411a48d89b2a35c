/*
 * Runs a dataset's statement again with new parameter values, through a module reached by a global
 * pointer that turns null when the module is destroyed.
 */
#include "host/TarvelBase/Ugnlibre.h"

#include "host/TarvelCtrl/SClientDataSet.h"
#include "platform/app/Exception.h"

QPointer<TDtmGnLibre> DtmGnLibre;

TDtmGnLibre::TDtmGnLibre(QObject *parent)
    : TDataModule(parent)
{
    setObjectName(QStringLiteral("DtmGnLibre"));
}

TDtmGnLibre::~TDtmGnLibre() = default;

void TDtmGnLibre::ReConsultar(SClientDataSet *DataSet, const QVariantList &Values)
{
    TParams &params = DataSet->Params();
    // Checked before Close, so too many values leave the dataset open; with fewer, the remaining
    // parameters are not set here.
    if (Values.size() > params.Count())
        throw Exception(QStringLiteral("%1 has %2 parameters, %3 values were given")
                            .arg(DataSet->objectName())
                            .arg(params.Count())
                            .arg(Values.size()));
    DataSet->Close();
    for (int i = 0; i < Values.size(); ++i)
        params[i].SetValue(Values[i]);
    DataSet->Open();
}
