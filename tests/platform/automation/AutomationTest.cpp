/*
 * Checks the conversion of text to 32-bit integers and two kinds of string handled through bare
 * char16_t pointers. Wide strings carry a byte length that the SysString functions read; counted
 * strings have a header with a reference count and a length. Each kind has its own release call,
 * freeWideString or releaseCounted, and the two must not be mixed.
 */
#include "platform/automation/Automation.h"
#include "platform/automation/Utf8.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(StrToInt, AcceptsOptionalSignAndDecimalDigitsInRange)
{
    const std::pair<std::u16string, std::int32_t> cases[] = {
        {u"0", 0},
        {u"800", 800},
        {u"+600", 600},
        {u"-42", -42},
        {u"007", 7},
        {u"2147483647", std::numeric_limits<std::int32_t>::max()},
        {u"-2147483648", std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(automation::strToInt(text), value) << automation::toUtf8(text);
}

TEST(StrToInt, RefusesEverythingElseNamingTheText)
{
    // The two ten-digit values lie one past each end of the range and must be refused, not
    // wrapped. Blanks are not trimmed, a sign alone is no number, and a digit outside ASCII does
    // not count.
    const std::u16string cases[] = {u"",
                                    u"+",
                                    u"-",
                                    u" 800",
                                    u"800 ",
                                    u"8.0",
                                    u"0x10",
                                    u"2147483648",
                                    u"-2147483649",
                                    u"1e3",
                                    u"99999999999999999999",
                                    u"\u0661" /* Arabic one */};
    for (const std::u16string &text : cases) {
        try {
            automation::strToInt(text);
            ADD_FAILURE() << "accepted " << automation::toUtf8(text);
        } catch (const automation::ConversionError &e) {
            EXPECT_EQ(std::string(e.what()),
                      "'" + automation::toUtf8(text) + "' no es un valor entero válido");
        }
    }
}

TEST(WideString, CarriesItsByteLengthAndEndsWithZero)
{
    char16_t *text = automation::allocWideString(u"Núñez");
    EXPECT_EQ(SysStringLen(text), 5u);
    // Five UTF-16 units of two bytes each make 10; the closing zero is not counted.
    EXPECT_EQ(SysStringByteLen(text), 10u);
    EXPECT_EQ(text[5], u'\0');
    EXPECT_EQ(automation::fromWideString(text), u"Núñez");
    automation::freeWideString(text);
    // A null pointer reads as an empty string.
    EXPECT_EQ(automation::fromWideString(nullptr), u"");
    EXPECT_EQ(SysStringLen(nullptr), 0u);
}

TEST(CountedString, ReferencesAreCountedExceptForConstants)
{
    char16_t *text = automation::newCounted(u"600");
    EXPECT_EQ(automation::countedHeader(text)->refCount, 1);
    EXPECT_EQ(automation::countedHeader(text)->length, 3);
    {
        // Holding raises the count from 1 to 2, and the end of the block brings it back to 1, so
        // the text is still alive for the reads below.
        const automation::CountedReference hold(text);
        EXPECT_EQ(automation::countedHeader(text)->refCount, 2);
    }
    EXPECT_EQ(automation::countedHeader(text)->refCount, 1);
    EXPECT_EQ(automation::fromCounted(text), u"600");
    automation::releaseCounted(text);

    // The text must directly follow its header, as countedHeader finds the header from the text
    // pointer alone.
    struct
    {
        automation::CountedHeader header{automation::kConstantRefCount, 2};
        char16_t text[3] = u"42";
    } constant;
    // The constant count is a marker that neither call changes. The release must not try to free
    // this text, which lives on the stack.
    automation::addRefCounted(constant.text);
    automation::releaseCounted(constant.text);
    EXPECT_EQ(constant.header.refCount, automation::kConstantRefCount);
    EXPECT_EQ(automation::fromCounted(constant.text), u"42");
}

} // namespace
