#include "suite/LaunchCondition.h"

#include <QStringList>

#include <algorithm>

namespace {

constexpr QChar kQuote = QLatin1Char('"');
const QString kExample = QStringLiteral("AND COD_CADO = 3");

bool isBlank(QChar c)
{
    return c.unicode() <= 0x20;
}

// "AND", in any case, alone: a condition with nothing to select by.
bool isBareAnd(const QString &entry)
{
    return entry.trimmed().compare(QLatin1String("AND"), Qt::CaseInsensitive) == 0;
}

// The filter again with the words from the entry at `from` to the next phrase in quotes.
QString quotedFrom(const QList<LaunchFilterEntry> &entries, qsizetype from)
{
    QStringList parts;
    QStringList phrase;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const LaunchFilterEntry &entry = entries[i];
        const bool inPhrase = i >= from && !entry.quoted && (i == from || !phrase.isEmpty());
        if (inPhrase) {
            phrase << entry.text;
            continue;
        }
        if (!phrase.isEmpty())
            parts << kQuote + phrase.join(QLatin1Char(' ')) + kQuote;
        phrase.clear();
        parts << (entry.quoted ? kQuote + entry.text + kQuote : entry.text);
    }
    if (!phrase.isEmpty())
        parts << kQuote + phrase.join(QLatin1Char(' ')) + kQuote;
    return parts.join(QLatin1Char(' '));
}

QString checkFilter(const QString &filter, const QList<LaunchFilterEntry> &entries)
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!isBareAnd(entries[i].text))
            continue;
        const bool wordsFollow =
            !entries[i].quoted && i + 1 < entries.size() && !entries[i + 1].quoted;
        if (!wordsFollow)
            return QStringLiteral("--filter has a condition with nothing after AND, not '%1'; "
                                  "write it in double quotes inside the value: --filter '\"%2\"' "
                                  "(or --condition \"%2\")")
                .arg(filter, kExample);
        QStringList words;
        for (qsizetype j = i; j < entries.size() && !entries[j].quoted; ++j)
            words << entries[j].text;
        return QStringLiteral("--filter takes a condition in double quotes inside the value: "
                              "--filter '%1', not '%2' (or --condition \"%3\")")
            .arg(quotedFrom(entries, i), filter, words.join(QLatin1Char(' ')));
    }
    return QString();
}

QString checkCondition(const QString &condition, const QList<LaunchFilterEntry> &filterEntries)
{
    if (condition.contains(kQuote))
        return QStringLiteral("--condition cannot hold a double quote, not '%1'").arg(condition);
    const QString text = condition.trimmed();
    if (!text.startsWith(QLatin1String("AND"), Qt::CaseInsensitive) || text.size() < 4 ||
        !isBlank(text[3]) || isBareAnd(text))
        return QStringLiteral("--condition needs a condition that begins with AND, as in "
                              "--condition \"%1\", not '%2'")
            .arg(kExample, condition);
    for (const LaunchFilterEntry &entry : filterEntries)
        if (isConditionEntry(entry.text))
            return QStringLiteral("--condition and a --filter with a condition of its own ('%1') "
                                  "go one at a time")
                .arg(entry.text);
    return QString();
}

} // namespace

QList<LaunchFilterEntry> launchFilterEntries(const QString &filter)
{
    QList<LaunchFilterEntry> entries;
    qsizetype at = 0;
    while (at < filter.size()) {
        if (isBlank(filter[at])) {
            ++at;
            continue;
        }
        LaunchFilterEntry entry;
        if (filter[at] == kQuote) {
            const qsizetype close = filter.indexOf(kQuote, at + 1);
            const qsizetype end = close < 0 ? filter.size() : close;
            entry.text = filter.mid(at + 1, end - at - 1).trimmed();
            entry.quoted = true;
            at = end + 1;
        } else {
            const qsizetype start = at;
            while (at < filter.size() && !isBlank(filter[at]) && filter[at] != kQuote)
                ++at;
            entry.text = filter.mid(start, at - start);
        }
        entries << entry;
    }
    return entries;
}

bool isConditionEntry(const QString &entry)
{
    return entry.startsWith(QLatin1String("AND"), Qt::CaseInsensitive);
}

LaunchFilterReading readLaunchFilter(const QString &filter, bool hasCondition,
                                     const QString &condition)
{
    LaunchFilterReading reading;
    const QList<LaunchFilterEntry> entries = launchFilterEntries(filter);
    reading.problem = checkFilter(filter, entries);
    if (reading.problem.isEmpty() && hasCondition)
        reading.problem = checkCondition(condition, entries);
    if (!reading.problem.isEmpty())
        return reading;
    if (hasCondition) {
        const QString phrase = kQuote + condition.trimmed() + kQuote;
        reading.filter = filter.trimmed().isEmpty() ? phrase : filter + QLatin1Char(' ') + phrase;
        return reading;
    }
    reading.filter = filter;
    const bool anyCondition = std::any_of(entries.begin(), entries.end(), [](const auto &entry) {
        return isConditionEntry(entry.text);
    });
    if (!filter.trimmed().isEmpty() && !anyCondition)
        reading.warning = QStringLiteral("--filter '%1' has no condition: its words go to the "
                                         "module as they are; a condition begins with AND, in "
                                         "double quotes inside the value (--filter '\"%2\"' or "
                                         "--condition \"%2\")")
                              .arg(filter, kExample);
    return reading;
}
