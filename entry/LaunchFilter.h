#pragma once

#include <QString>

// Removes every character up to U+0020 (the blank and all control characters) at both ends.
// Unlike QString::trimmed it keeps Unicode spaces above U+0020.
QString TrimControl(const QString &text);

// Splits the launch filter held in gStParHpv: a new gSlParams with one entry per word or quoted
// phrase, and gStParHpv rewritten to the condition entry (the first that begins with AND), or
// emptied when there is none.
void ParseLaunchFilter();
