#pragma once

#include <QString>

// Every message the dataset layer shows to a user, in one place.
namespace DataMessages {

inline QString fieldRequired(const QString &displayName)
{
    return QStringLiteral("El campo '%1' debe tener un valor.").arg(displayName);
}

inline QString outOfRange(const QString &value, const QString &displayName, qint64 low, qint64 high)
{
    // The first call fills %1 and %2 together; each later call fills the lowest marker still left,
    // so low must come before high. With "300", "Edad", 0 and 255 the text ends in "de 0 a 255."
    return QStringLiteral("%1 no es un valor válido para el campo '%2'. "
                          "El rango permitido es de %3 a %4.")
        .arg(value, displayName)
        .arg(low)
        .arg(high);
}

inline QString notSortable(const QString &displayName)
{
    return QStringLiteral("%1 no es un campo de datos: no se puede ordenar por él.")
        .arg(displayName);
}

inline QString notInteger(const QString &text, const QString &displayName = QString())
{
    // An empty name, which is also the default, selects the sentence without a field; the longer
    // one would show empty quotes.
    if (displayName.isEmpty())
        return QStringLiteral("'%1' no es un valor entero válido.").arg(text);
    // Both texts go in with one call, which does not look for markers inside what it inserts. A
    // typed "%2" stays as typed, where two chained calls would replace it with the field name.
    return QStringLiteral("'%1' no es un valor entero válido para el campo '%2'.")
        .arg(text, displayName);
}

inline QString notFloat(const QString &text, const QString &displayName = QString())
{
    if (displayName.isEmpty())
        return QStringLiteral("'%1' no es un valor numérico válido.").arg(text);
    return QStringLiteral("'%1' no es un valor numérico válido para el campo '%2'.")
        .arg(text, displayName);
}

inline QString notDateTime(const QString &text, const QString &displayName = QString())
{
    if (displayName.isEmpty())
        return QStringLiteral("'%1' no es una fecha y hora válida.").arg(text);
    return QStringLiteral("'%1' no es una fecha y hora válida para el campo '%2'.")
        .arg(text, displayName);
}

inline QString fieldNotFound(const QString &dataSet, const QString &fieldName)
{
    return QStringLiteral("%1: No se encontró el campo '%2'.").arg(dataSet, fieldName);
}

inline QString paramNotFound(const QString &paramName)
{
    return QStringLiteral("No se encontró el parámetro '%1'.").arg(paramName);
}

inline QString fieldReadOnly(const QString &displayName)
{
    return QStringLiteral("El campo '%1' no se puede modificar.").arg(displayName);
}

// TDataSet::checkActive passes Name() here, which is "DataSet" for an object without a name, so
// its message never starts with a bare colon.
inline QString dataSetClosed(const QString &dataSet)
{
    return QStringLiteral("%1: No se puede realizar esta operación en un conjunto de datos "
                          "cerrado.")
        .arg(dataSet);
}

inline QString dataSetOpen(const QString &dataSet)
{
    return QStringLiteral("%1: No se puede realizar esta operación en un conjunto de datos "
                          "abierto.")
        .arg(dataSet);
}

inline QString notEditing(const QString &dataSet)
{
    return QStringLiteral("%1: El conjunto de datos no está en modo de edición o inserción.")
        .arg(dataSet);
}

inline QString dataSetEmpty(const QString &dataSet)
{
    return QStringLiteral("%1: No se puede realizar esta operación en un conjunto de datos "
                          "vacío.")
        .arg(dataSet);
}

inline QString missingProvider(const QString &dataSet)
{
    return QStringLiteral("%1: Falta el proveedor de datos o el paquete de datos.").arg(dataSet);
}

inline QString missingConnection(const QString &dataSet)
{
    return QStringLiteral("%1: No tiene una conexión con el servidor de aplicaciones.")
        .arg(dataSet);
}

inline QString refreshWithChanges(const QString &dataSet)
{
    return QStringLiteral("%1: Debe aplicar o cancelar los cambios antes de refrescar los "
                          "datos.")
        .arg(dataSet);
}

inline QString badFilter(const QString &filter, const QString &reason)
{
    // A filter can hold a percent sign and digit of its own; one call for both arguments keeps the
    // reason from landing inside it.
    return QStringLiteral("Expresión de filtro no válida \"%1\": %2").arg(filter, reason);
}

inline QString badPacket(const QString &dataSet, const QString &reason)
{
    return QStringLiteral("%1: El paquete de datos recibido no es válido (%2).")
        .arg(dataSet, reason);
}

} // namespace DataMessages

namespace DataMessages {

inline QString recordNotFound(const QString &dataSet)
{
    return QStringLiteral("%1: Registro no encontrado.").arg(dataSet);
}

} // namespace DataMessages
