#pragma once

#include "TarvelCtrlExport.h"

#include "platform/app/DateFormat.h"
#include "platform/data/DataTypes.h"

#include <QList>
#include <QString>

// The conditions of the query-by-example criteria, as SQL text that runs unchanged on SQLite and
// on PostgreSQL. The clerk's values become literals of the field's type, never SQL.

enum class TQbeOperador {
    Igual,
    Distinto,
    Menor,
    MenorOIgual,
    Mayor,
    MayorOIgual,
    EmpiezaPor,
    Contiene,
    Vacio
};

// The words the criteria dialog shows for an operator ("igual", "empieza por", "vacío").
TARVEL_CTRL_EXPORT QString QbeOperadorTexto(TQbeOperador operador);
// The operators offered for a field of this type; none for blobs.
TARVEL_CTRL_EXPORT QList<TQbeOperador> QbeOperadores(TFieldType type);

// A column that criteria may name: the column as the statement writes it, the label the clerk
// reads, its type and, for fixed-length text, its size in characters (0: no limit).
struct TARVEL_CTRL_EXPORT TQbeCampo
{
    QString fieldName;
    QString column;
    QString label;
    TFieldType type = ftUnknown;
    int size = 0;
};

struct TARVEL_CTRL_EXPORT TQbeCriterio
{
    TQbeCampo campo;
    TQbeOperador operador = TQbeOperador::Igual;
    QString valor;
};

struct TARVEL_CTRL_EXPORT TQbeOpciones
{
    bool upperCase = false; // text compares upper-cased on both sides
    QString dateFormat = QString::fromUtf16(DefaultShortDateFormat); // how the clerk writes a date
};

// True when the criterion selects anything: a value given, or the operator "vacío".
TARVEL_CTRL_EXPORT bool QbeCriterioDado(const TQbeCriterio &criterio);
// The condition of one criterion. Raises Exception, naming the field, when the value does not
// fit the field's type or the operator does not apply to it.
TARVEL_CTRL_EXPORT QString QbeCondicion(const TQbeCriterio &criterio, const TQbeOpciones &opciones);
// The conditions of the given criteria joined with " AND "; empty when none is given.
TARVEL_CTRL_EXPORT QString QbeCondiciones(const QList<TQbeCriterio> &criterios,
                                          const TQbeOpciones &opciones);
