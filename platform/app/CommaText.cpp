/*
 * Splits comma text in one pass over a shared position. ReadCommaText chooses the quoted or the
 * plain reader by an item's first character; each reader moves the position past its item, and the
 * loop then steps over blanks and a comma.
 */
#include "platform/app/CommaText.h"

namespace {

constexpr char16_t kDelimiter = u',';
constexpr char16_t kQuote = u'"';

bool isSeparatorBlank(const QString &text, qsizetype at)
{
    // Zero is not a blank here, because a null character ends the whole list in ReadCommaText.
    return at < text.size() && text[at].unicode() >= 1 && text[at].unicode() <= 0x20;
}

void skipBlanks(const QString &text, qsizetype &at)
{
    while (isSeparatorBlank(text, at))
        ++at;
}

// The quoted item that starts at text[at]; at ends after its closing quote (or at the end of the
// text when the quote is never closed).
QString readQuoted(const QString &text, qsizetype &at)
{
    QString item;
    ++at;
    while (at < text.size()) {
        if (text[at] == kQuote) {
            // The doubled quote is tested before the closing one: "a""b" in the text yields a"b.
            if (at + 1 < text.size() && text[at + 1] == kQuote) {
                item.append(kQuote);
                at += 2;
                continue;
            }
            ++at;
            break;
        }
        item.append(text[at++]);
    }
    return item;
}

// At a comma this returns an empty item without moving, and the caller steps over the comma: A,,B
// gives A, an empty item and B.
QString readPlain(const QString &text, qsizetype &at)
{
    const qsizetype start = at;
    while (at < text.size() && text[at].unicode() > 0x20 && text[at] != kDelimiter)
        ++at;
    return text.mid(start, at - start);
}

} // namespace

QStringList ReadCommaText(const QString &text)
{
    QStringList items;
    qsizetype at = 0;
    skipBlanks(text, at);
    while (at < text.size() && text[at] != QChar(0)) {
        items.append(text[at] == kQuote ? readQuoted(text, at) : readPlain(text, at));
        skipBlanks(text, at);
        if (at < text.size() && text[at] == kDelimiter) {
            // A comma in last place leaves the loop nothing more to read, so its empty item is
            // added here.
            if (at + 1 == text.size())
                items.append(QString());
            do {
                ++at;
            } while (isSeparatorBlank(text, at));
        }
    }
    return items;
}
