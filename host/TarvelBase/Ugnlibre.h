#pragma once

#include "TarvelBaseExport.h"

#include "platform/app/Forms.h"

#include <QPointer>
#include <QVariantList>

class SClientDataSet;

// The framework's shared data module.
class TARVEL_BASE_EXPORT TDtmGnLibre : public TDataModule
{
    Q_OBJECT
public:
    explicit TDtmGnLibre(QObject *parent = nullptr);
    ~TDtmGnLibre() override;

    // Gives the values to the dataset's parameters by position and opens it again, so that it
    // holds exactly the rows of its statement for them; an empty result is no error.
    void ReConsultar(SClientDataSet *DataSet, const QVariantList &Values);
};

extern TARVEL_BASE_EXPORT QPointer<TDtmGnLibre> DtmGnLibre;
