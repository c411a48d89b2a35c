#include "platform/automation/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, EncodesUtf16IncludingSurrogatePairs)
{
    // A surrogate without its partner becomes U+FFFD, the bytes EF BF BD, and the text after it is
    // kept.
    const std::pair<std::u16string, std::string> cases[] = {
        {u"abc", "abc"},
        {u"Núñez €", "Núñez €"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx"}, // a lone surrogate
        {u"", ""},
    };
    for (const auto &[wide, utf8] : cases)
        EXPECT_EQ(automation::toUtf8(wide), utf8);
}

TEST(Utf8, DecodesWhatItEncodes)
{
    for (char32_t c : {U'A', U'ñ', U'€', U'Œ', U'\U0001F600'}) {
        std::string text;
        automation::appendUtf8(text, c);
        const automation::DecodedChar decoded = automation::decodeUtf8(text, 0);
        EXPECT_TRUE(decoded.valid);
        EXPECT_EQ(decoded.value, c);
        EXPECT_EQ(decoded.length, text.size());
    }
}

TEST(Utf8, TakesMalformedBytesOneByOne)
{
    // Stray and cut-off sequences, an overlong form, an encoded surrogate and a value past
    // U+10FFFF. Each reports length 1, so a caller can resume at the next byte: after "\xC3" the
    // "(" is still read.
    const std::string cases[] = {
        "\x80", "\xC3", "\xC0\xAF", "\xE2\x82", "\xED\xA0\x80", "\xF5\x80\x80\x80", "\xC3("};
    for (const std::string &text : cases) {
        const automation::DecodedChar decoded = automation::decodeUtf8(text, 0);
        EXPECT_FALSE(decoded.valid) << text;
        EXPECT_EQ(decoded.length, 1u) << text;
    }
}

// One U+FFFD stands for the longest start of a well-formed sequence, at least one byte.
TEST(Utf8, MeasuresTheMaximalSubpartOfAMalformedCharacter)
{
    const std::pair<std::string, std::size_t> cases[] = {
        {"\x80", 1},         {"\xFF\x80", 1},     {"\xC0\xAF", 1},      {"\xC3", 1},
        {"\xC3(", 1},        {"\xE2\x82", 2},     {"\xE2\x82(", 2},     {"\xE0\x80\xAF", 1},
        {"\xE0\xA0", 2},     {"\xED\xA0\x80", 1}, {"\xED\x9F", 2},      {"\xF0\x8F\xBF", 1},
        {"\xF0\x9F\x98", 3}, {"\xF4\x90\x80", 1}, {"\xF4\x8F\xBF(", 3}, {"\xF5\x80\x80\x80", 1},
    };
    for (const auto &[text, length] : cases) {
        EXPECT_FALSE(automation::decodeUtf8(text, 0).valid) << testing::PrintToString(text);
        EXPECT_EQ(automation::malformedLength(text, 0), length) << testing::PrintToString(text);
    }
}

TEST(Utf8, TellsWholeTextsThatAreUtf8)
{
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"Núñez € \xF0\x9F\x98\x80", true},
        {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true}, // the last of three and of four bytes
        {"abc\x80", false},                     // a continuation byte alone
        {"ab\xC3", false},                      // cut at the end
        {"\xC0\xAF", false},                    // overlong
        {"\xED\xA0\x80", false},                // a surrogate
        {"\xF4\x90\x80\x80", false},            // past U+10FFFF
        {"a\xE2\x82(", false},                  // a sequence broken in the middle
    };
    for (const auto &[text, valid] : cases)
        EXPECT_EQ(automation::isValidUtf8(text), valid) << text;
}

TEST(Utf8, CountsAndCutsByCharacters)
{
    // Eleven characters, though they take 14 bytes: í needs two and € three.
    EXPECT_EQ(automation::utf8Length("Categoría €"), 11u);
    EXPECT_EQ(automation::utf8Prefix("Año€x", 3), "Año");
    EXPECT_EQ(automation::utf8Prefix("ab", 5), "ab");
}

} // namespace
