#pragma once

#include <QString>

// The messages that the host's login and the master form both show, in one place.
namespace SuiteMessages {

inline QString noCompanies(const QString &user)
{
    return QStringLiteral("El usuario %1 no tiene empresas asignadas.").arg(user);
}

} // namespace SuiteMessages
