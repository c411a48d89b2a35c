#pragma once

#include "TarvelPlatformExport.h"

#include "platform/report/ReportModel.h"

#include <QJsonObject>
#include <QString>

// The second kind of report design: a banded report component (TQuickRep) as a report form
// stores it, positions and sizes in tenths of a millimetre, bands by kind, labels, data texts,
// system data, shapes and data images. Read into the engine's model, so that one preparation
// and one renderer serve both kinds. Strict, as the template loader is: an unknown class,
// property, band kind, value or event is an Exception naming the file.
namespace BandedDesign {

TARVEL_PLATFORM_EXPORT TReportDesign read(const QJsonObject &report, const QString &fileName);

// The wrapper user name of a dataset link "Owner.Component" or "Component": the component.
TARVEL_PLATFORM_EXPORT QString dataSetUserName(const QString &link);

} // namespace BandedDesign
