#pragma once

#include <QList>
#include <QString>

// The host's reading of a launch filter, to refuse on the command line what the module's parser
// would silently take otherwise. The module's parser itself stays as the suite has it.

// One entry of a launch filter: a word, or a "quoted phrase" without its quotes.
struct LaunchFilterEntry
{
    QString text;
    bool quoted = false;
};

// The words and quoted phrases of a launch filter, split as the module splits them.
QList<LaunchFilterEntry> launchFilterEntries(const QString &filter);

// Whether the entry is a condition for the module: it begins with AND, in any case.
bool isConditionEntry(const QString &entry);

// What --filter and --condition come to: the filter handed to the module, or the problem that
// makes the command line a usage error, and a warning for a filter that runs but selects nothing.
struct LaunchFilterReading
{
    QString filter;
    QString problem;
    QString warning;
};

// hasCondition: --condition was given (its text may be empty).
LaunchFilterReading readLaunchFilter(const QString &filter, bool hasCondition,
                                     const QString &condition);
