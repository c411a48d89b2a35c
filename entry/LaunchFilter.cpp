#include "entry/LaunchFilter.h"

#include "host/TarvelBase/Ugnnorma.h"

namespace {

constexpr QChar kBlank = QLatin1Char(' ');
constexpr QChar kQuote = QLatin1Char('"');

bool startsWithAndAscii(const QString &entry)
{
    if (entry.size() < 3)
        return false;
    // Only a to z become capitals: no locale and no other letters take part.
    auto upper = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') ? char16_t(u - (u'a' - u'A')) : u;
    };
    return upper(entry[0]) == u'A' && upper(entry[1]) == u'N' && upper(entry[2]) == u'D';
}

// Takes one token from the front of text into params.
void takeToken(QString &text, QStringList &params)
{
    QString word;
    for (const QChar c : QString(text)) {
        if (c != kBlank && c != kQuote)
            word.append(c);
        if (c == kBlank || TrimControl(word) == TrimControl(text)) {
            params.append(TrimControl(word));
            if (!word.isEmpty()) {
                const qsizetype at = text.indexOf(word);
                if (at >= 0)
                    text.remove(at, word.size());
            }
            text = TrimControl(text);
            return;
        }
        if (c == kQuote) {
            text.remove(0, 1);
            const qsizetype close = text.indexOf(kQuote);
            params.append(close < 0 ? QString() : TrimControl(text.left(close)));
            text = TrimControl(close < 0 ? text : text.mid(close + 1));
            return;
        }
    }
    // Not reached for a text that trims to something, since the last such character completes
    // the word; kept so that the parse ends whatever it is given.
    params.append(TrimControl(word));
    text.clear();
}

} // namespace

void ParseLaunchFilter()
{
    gSlParams = QStringList();
    while (!TrimControl(gStParHpv).isEmpty())
        takeToken(gStParHpv, gSlParams);

    // From the last entry to the first, so that the entry nearest the front is stored last.
    for (qsizetype i = gSlParams.size() - 1; i >= 0; --i) {
        if (startsWithAndAscii(gSlParams[i])) {
            gStParHpv = gSlParams[i];
            gSlParams.removeAt(i);
        }
    }
}
