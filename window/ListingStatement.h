#pragma once

#include <QStringList>

// The statement lines of the listing: the window's current selection, limited to the current
// company's records and ordered by category, employee and contract.
namespace ListingStatement {

// The window's statement when nothing is selected, restored after every listing.
inline constexpr char16_t kPlain[] = u"SELECT * FROM NM_DRDOC";

// Whether the selection already orders its rows ("ORDER BY ", in any letter case).
bool Orders(const QString &commandText);

// The ordering line: qualified by the table when the selection names "NM_DRDOC." columns.
QString OrderingLine(const QString &commandText);

// The selection's lines with the company condition joined to its own condition, then the
// ordering line.
QStringList For(const QString &commandText, int company);

} // namespace ListingStatement
