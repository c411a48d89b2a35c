#pragma once

#include "TarvelPlatformExport.h"

#include <QJsonObject>
#include <QString>

// The stored design of a form that may derive from another's: a derived design names its
// ancestor's resource in "inherits" and states only what differs. Components marked
// "inherited" change the ancestor's component of that name (nested objects such as a font
// change only the settings they give, lists of named components merge by name); the others
// are added. Raises Exception naming the file for a design that cannot be read, a change to a
// component the ancestor lacks, or a new component under a name the ancestor already uses.
namespace FormDesign {

TARVEL_PLATFORM_EXPORT QJsonObject load(const QString &path);

} // namespace FormDesign
