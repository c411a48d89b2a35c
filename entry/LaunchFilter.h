#pragma once

// The entries are trimmed as TrimControl trims.
#include "platform/app/TextTrim.h"

// Splits the launch filter held in gStParHpv: a new gSlParams with one entry per word or quoted
// phrase, and gStParHpv rewritten to the condition entry (the first that begins with AND), or
// emptied when there is none.
void ParseLaunchFilter();
