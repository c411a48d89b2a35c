#include "appserver/Errors.h"

namespace tarvel::appserver {

std::string visibleNul(std::string message)
{
    constexpr std::string_view kShownNul = "\xE2\x90\x80"; // U+2400 in UTF-8
    for (auto at = message.find('\0'); at != std::string::npos; at = message.find('\0', at))
        message.replace(at, 1, kShownNul);
    return message;
}

std::optional<StorageAnswer> storageAnswer(DbErrorKind kind)
{
    switch (kind) {
    case DbErrorKind::Connection:
        return StorageAnswer{503, "unreachable", "Se perdió la conexión con la base de datos."};
    case DbErrorKind::NotWritable:
        return StorageAnswer{503, "read-only",
                             "La base de datos no admite escritura: está en modo de solo "
                             "lectura. No se guardó ningún cambio; avise al administrador."};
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
    case DbErrorKind::Resources:
        return StorageAnswer{503, "exhausted",
                             "La base de datos se quedó sin recursos (memoria, bloqueos o "
                             "conexiones). No se guardó ningún cambio; intente de nuevo en unos "
                             "minutos o avise al administrador."};
    default:
        return std::nullopt;
    }
}

DbErrorKind kindOfSqlState(std::string_view state)
{
    if (state == "23505")
        return DbErrorKind::Duplicate;
    if (state == "23502")
        return DbErrorKind::NotNull;
    if (state == "23503")
        return DbErrorKind::ForeignKey;
    if (state == "23514" || state == "22003" || state == "22001")
        return DbErrorKind::Check;
    if (state == "42501")
        return DbErrorKind::Permission;
    if (state == "25006") // the server's own statements: the database is read-only
        return DbErrorKind::NotWritable;
    if (state == "53100")
        return DbErrorKind::DiskFull;
    // Shut down, crashed or still starting: the server is not there for now.
    if (state == "57P01" || state == "57P02" || state == "57P03")
        return DbErrorKind::Connection;
    if (state == "42703" || state == "42P01")
        return DbErrorKind::UnknownName;
    if (state == "57014")
        return DbErrorKind::Timeout;
    if (state == "40001" || state == "40P01" || state == "55P03")
        return DbErrorKind::Busy;
    const std::string_view type = state.substr(0, 2);
    if (type == "08")
        return DbErrorKind::Connection;
    if (type == "42" || type == "22")
        return DbErrorKind::Syntax;
    if (type == "53") // out of memory, of lock slots ("out of shared memory"), of connections
        return DbErrorKind::Resources;
    if (type == "54") // stack depth, a value's length, too many columns
        return DbErrorKind::ProgramLimit;
    return DbErrorKind::Other;
}

} // namespace tarvel::appserver
