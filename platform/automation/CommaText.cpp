/*
 * Splits comma text into items and writes items back in a form that the reading restores. The
 * reader keeps one position, at, which the helpers take by reference and move past what they
 * consumed. Blanks are skipped before and after each item, so an item starts on a character above
 * the blank.
 */
#include "platform/automation/CommaText.h"

namespace automation {

namespace {

constexpr char kDelimiter = ',';
constexpr char kQuote = '"';

bool isBlank(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return false;
    // NUL is left out of the blanks so that skipping stops there and the reading loop can end.
    const auto c = static_cast<unsigned char>(text[at]);
    return c >= 1 && c <= ' ';
}

void skipBlanks(std::string_view text, std::size_t &at)
{
    while (isBlank(text, at))
        ++at;
}

// The quoted item that starts at text[at]; at ends after its closing quote (or at the end of the
// text when the quote is never closed).
std::string readQuoted(std::string_view text, std::size_t &at)
{
    std::string item;
    ++at;
    while (at < text.size()) {
        if (text[at] == kQuote) {
            if (at + 1 < text.size() && text[at + 1] == kQuote) {
                item += kQuote;
                at += 2;
                continue;
            }
            ++at;
            break;
        }
        item += text[at++];
    }
    return item;
}

std::string readPlain(std::string_view text, std::size_t &at)
{
    const std::size_t start = at;
    while (at < text.size() && static_cast<unsigned char>(text[at]) > ' ' && text[at] != kDelimiter)
        ++at;
    return std::string(text.substr(start, at - start));
}

} // namespace

std::vector<std::string> readCommaText(std::string_view text)
{
    std::vector<std::string> items;
    std::size_t at = 0;
    skipBlanks(text, at);
    while (at < text.size() && text[at] != '\0') {
        items.push_back(text[at] == kQuote ? readQuoted(text, at) : readPlain(text, at));
        skipBlanks(text, at);
        if (at < text.size() && text[at] == kDelimiter) {
            // A last comma has no item after it to read, so its empty item is added here: "a,"
            // gives a and an empty one. In "a,,b" the next pass starts on the second comma and
            // readPlain returns the empty item.
            if (at + 1 == text.size())
                items.emplace_back();
            do {
                ++at;
            } while (isBlank(text, at));
        }
    }
    return items;
}

std::string formatCommaText(const std::vector<std::string> &items)
{
    std::string text;
    for (std::size_t n = 0; n < items.size(); ++n) {
        if (n > 0)
            text += kDelimiter;
        // One empty item is written as two quotes, which sets it apart from an empty list, written
        // as an empty text.
        text += kQuote;
        for (char c : items[n]) {
            if (c == kQuote)
                text += kQuote;
            text += c;
        }
        text += kQuote;
    }
    return text;
}

} // namespace automation
