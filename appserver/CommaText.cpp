/*
 * Reads and writes lists of strings as comma text. parseCommaText walks the text once with a
 * single index and takes a quoted or a bare item, then at most one comma, per turn.
 * formatCommaText quotes its items and doubles the quotes inside them, so its output parses back
 * to the same items.
 */
#include "appserver/CommaText.h"

namespace tarvel::appserver {

namespace {

// Compared unsigned because a plain char may be signed: the bytes of a UTF-8 letter such as ñ
// would then be negative and split the item.
bool isSeparator(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

} // namespace

std::vector<std::string> parseCommaText(std::string_view text)
{
    std::vector<std::string> items;
    std::size_t i = 0;
    auto skipSeparators = [&] {
        while (i < text.size() && isSeparator(text[i]))
            ++i;
    };
    skipSeparators();
    while (i < text.size()) {
        std::string item;
        if (text[i] == '"') {
            for (++i; i < text.size(); ++i) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        item += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i];
            }
            // Anything glued to the closing quote belongs to the same item.
            while (i < text.size() && text[i] != ',' && !isSeparator(text[i]))
                item += text[i++];
        } else {
            while (i < text.size() && text[i] != ',' && !isSeparator(text[i]))
                item += text[i++];
        }
        items.push_back(std::move(item));
        skipSeparators();
        // One comma at most is used up per turn, so in a,,b the next turn starts on the second
        // comma and adds an empty item.
        if (i < text.size() && text[i] == ',') {
            ++i;
            skipSeparators();
            if (i == text.size())
                items.emplace_back(); // a trailing comma ends an empty item
        }
    }
    return items;
}

std::string formatCommaText(const std::vector<std::string> &items)
{
    std::string text;
    for (std::size_t n = 0; n < items.size(); ++n) {
        if (n > 0)
            text += ',';
        text += '"';
        for (char c : items[n]) {
            if (c == '"')
                text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}

} // namespace tarvel::appserver
