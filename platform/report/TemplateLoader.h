#pragma once

#include "TarvelPlatformExport.h"

#include "platform/report/ReportModel.h"

#include <QByteArray>
#include <QString>

// Reads a stored report design (a JSON resource). Strict: an unknown object kind, property,
// event or value is an Exception that names the file, so a typing mistake in a design shows
// at load and not as a silently missing line on paper.
namespace TemplateLoader {

TARVEL_PLATFORM_EXPORT TReportDesign load(const QString &fileName);
TARVEL_PLATFORM_EXPORT TReportDesign read(const QByteArray &json, const QString &fileName);

} // namespace TemplateLoader
