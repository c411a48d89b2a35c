#pragma once

#include <QString>
#include <QStringList>

// Reads a string list's comma text: items separated by commas or by blanks (any character up to
// and including the blank); an item in double quotes may hold commas and blanks, a doubled quote
// inside it standing for one; consecutive commas give empty items, as does a comma at the end.
QStringList ReadCommaText(const QString &text);
