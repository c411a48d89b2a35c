/*
 * Maps a database error kind to the HTTP status, short fault code and Spanish client message of a
 * storage fault, and gives nullopt for kinds that are not storage faults, which the caller must
 * answer itself.
 */
#include "appserver/Errors.h"

namespace tarvel::appserver {

std::optional<StorageAnswer> storageAnswer(DbErrorKind kind)
{
    switch (kind) {
    case DbErrorKind::Connection:
        return StorageAnswer{503, "unreachable", "Se perdió la conexión con la base de datos."};
    case DbErrorKind::NotWritable:
        return StorageAnswer{503, "read-only",
                             "La base de datos no admite escritura: está en modo de solo "
                             "lectura. No se guardó ningún cambio; avise al administrador."};
    // A full disk has its own status, 507; the other storage faults share 503 and differ by their
    // fault code.
    case DbErrorKind::DiskFull:
        return StorageAnswer{507, "full",
                             "No queda espacio en el disco de la base de datos. No se "
                             "guardó ningún cambio; avise al administrador."};
    case DbErrorKind::Gone:
        return StorageAnswer{503, "gone",
                             "El archivo de la base de datos fue movido, borrado o "
                             "reemplazado mientras el servidor lo usaba. No se guardó "
                             "ningún cambio; avise al administrador para que reinicie el "
                             "servidor."};
    // Because of this default, a storage kind added to the enum would silently give nullopt until
    // it gets its own case.
    default:
        return std::nullopt;
    }
}

} // namespace tarvel::appserver
