/*
 * Each case feeds one filter text through ParseLaunchFilter and compares the two results it leaves
 * in globals. The text goes in through gStParHpv, the words and phrases come out in gSlParams, and
 * gStParHpv itself is overwritten with the condition, or emptied when there is none. As that
 * global is both input and output, it has to be set again before every call. TrimControl, tested
 * last, is called directly and touches neither global.
 */
#include "entry/LaunchFilter.h"
#include "host/TarvelBase/Ugnnorma.h"

#include <gtest/gtest.h>

namespace {

struct FilterCase
{
    const char *name;
    QString filter;
    QStringList params;
    QString condition;
};

class LaunchFilter : public ::testing::TestWithParam<FilterCase>
{};

TEST_P(LaunchFilter, SplitsWordsPhrasesAndCondition)
{
    const FilterCase &c = GetParam();
    // The stale entry makes every case also prove that parsing replaces the list; a parser that
    // merely appended would fail them all.
    gSlParams = QStringList{QStringLiteral("left by an earlier load")};
    gStParHpv = c.filter;
    ParseLaunchFilter();
    EXPECT_EQ(gSlParams, c.params);
    EXPECT_EQ(gStParHpv, c.condition);
}

// A word or phrase beginning with AND, in any ASCII case, becomes the condition and leaves the
// list, so ANDES counts too. A second one is dropped: "and a = 1" "AND b = 2" w gives the list {w}
// and the condition of the first.
const FilterCase kCases[] = {
    {"worked_example",
     QStringLiteral("15 123 \"AND COD_CADO = 3\""),
     {"15", "123"},
     QStringLiteral("AND COD_CADO = 3")},
    {"one_word", QStringLiteral("15"), {"15"}, {}},
    {"many_blanks_between_and_after", QStringLiteral("15    123    "), {"15", "123"}, {}},
    {"leading_blank_gives_empty_entry", QStringLiteral(" 15 123"), {"", "15", "123"}, {}},
    {"leading_tab_is_trimmed_from_word", QStringLiteral("\t15 123"), {"15", "123"}, {}},
    {"phrase_keeps_inner_blanks", QStringLiteral("\"  a  b \" x"), {"a  b", "x"}, {}},
    {"empty_phrase", QStringLiteral("\"\" x"), {"", "x"}, {}},
    {"unclosed_quote", QStringLiteral("\"abc def"), {"", "abc", "def"}, {}},
    {"only_condition_phrase",
     QStringLiteral("\"AND COD_EMPL > 5\""),
     {},
     QStringLiteral("AND COD_EMPL > 5")},
    {"first_condition_wins_keeping_case",
     QStringLiteral("\"and a = 1\" \"AND b = 2\" w"),
     {"w"},
     QStringLiteral("and a = 1")},
    {"word_beginning_with_and", QStringLiteral("ANDES 5"), {"5"}, QStringLiteral("ANDES")},
    {"mixed_case_and", QStringLiteral("x aNd"), {"x"}, QStringLiteral("aNd")},
    {"no_condition", QStringLiteral("a b c"), {"a", "b", "c"}, {}},
    // A quote inside a word starts a phrase after dropping the first character of the text.
    {"quote_inside_word", QStringLiteral("a\"b c"), {"", "b", "c"}, {}},
    // Only characters up to U+0020 are trimmed: a no-break space stays in the word.
    {"no_break_space_kept", QStringLiteral("\u00A015"), {"\u00A015"}, {}},
    // Upper-casing is ASCII only: an accented a does not make a condition.
    {"accented_not_condition", QStringLiteral("\u00E1nd x"), {"\u00E1nd", "x"}, {}},
    {"duplicates_kept_in_order", QStringLiteral("7 7 3"), {"7", "7", "3"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LaunchFilter, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TrimControl, RemovesEverythingUpToBlankAtBothEnds)
{
    EXPECT_EQ(TrimControl(QStringLiteral("\x01\t\n a b \r\x1f")), QStringLiteral("a b"));
    // Both characters are white space to QString::trimmed, which would remove them; the limit here
    // is the code value U+0020.
    EXPECT_EQ(TrimControl(QStringLiteral("\u3000x\u00A0")), QStringLiteral("\u3000x\u00A0"));
    EXPECT_EQ(TrimControl(QStringLiteral("   ")), QString());
}

} // namespace
