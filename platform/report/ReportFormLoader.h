#pragma once

#include "TarvelPlatformExport.h"

#include "platform/app/DesignReader.h"
#include "platform/data/DesignLoader.h"
#include "platform/report/QuickRep.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

class QWidget;

// Builds a banded report form from its stored design (FormDesign, so a derived form's design
// applies over its ancestor's): the report component, the datasets (through the data-module
// loader), the printer-setup dialog and the export filters, each named as stored. By-name
// links to other objects' components ("DtmNmDrdoc.QryNmDrdoc") are resolved by the
// application object. Strict: an unknown class, property or handler raises Exception naming
// the file.
class TARVEL_PLATFORM_EXPORT TReportFormLoader
{
public:
    TReportFormLoader(QWidget *form, TDesignLoader::DataSetFactory factory);

    void HandleBandEvent(const QString &handlerName, TReport::BandEvent handler);
    void HandleBeforePrint(const QString &handlerName, TQuickRep::PrintEvent handler);

    void Load(const QString &path);

private:
    void loadForm(const QJsonObject &design);
    void loadComponent(const QJsonObject &design);
    void loadReport(const QJsonObject &design);
    void loadFilter(QObject *filter, const QJsonObject &design);
    void linkElementDataSets(TQuickRep *report, const QJsonObject &design);

    QWidget *m_form;
    TDesignLoader m_dataSets;
    QHash<QString, TReport::BandEvent> m_bandEvents;
    QHash<QString, TQuickRep::PrintEvent> m_printEvents;
    DesignReader m_reader;
};
