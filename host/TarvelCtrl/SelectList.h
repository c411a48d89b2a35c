#pragma once

#include "TarvelCtrlExport.h"

#include <QString>

// How a criterion names the column of a field: as the statement's select list writes it
// ("a.cod_empl", the expression behind an alias, in parentheses), qualified by the main table for
// a field that only a "SELECT *" delivers ("NM_DRDOC.COD_CADO"), else the bare field name.
TARVEL_CTRL_EXPORT QString SelectListColumn(const QString &statement, const QString &fieldName,
                                            const QString &mainTable);
