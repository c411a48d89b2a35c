#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Reads CSV as a spreadsheet does (quoted fields, doubled quotes, separators and line ends
// inside quotes); lines end with CR LF or LF.
QList<QStringList> readCsv(const QString &text, QChar separator = QLatin1Char(','));
