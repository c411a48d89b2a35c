#pragma once

#include "TarvelCtrlExport.h"

#include <QObject>
#include <QPointer>

class TDataSet;

// The master form's dataset log: the dataset whose changes the framework follows. The module
// itself does not use it.
class TARVEL_CTRL_EXPORT TZDatasetLog : public QObject
{
    Q_OBJECT
public:
    explicit TZDatasetLog(QObject *parent = nullptr);

    QPointer<TDataSet> DataSet;
};
