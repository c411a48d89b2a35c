/*
 * Constructs the log with its parent; DataSet starts out null.
 */
#include "host/TarvelCtrl/ZDatasetLog.h"

#include "platform/data/DataSet.h"

TZDatasetLog::TZDatasetLog(QObject *parent)
    : QObject(parent)
{}
