#include "suite/LaunchCondition.h"
#include "entry/LaunchFilter.h"
#include "host/TarvelBase/Ugnnorma.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

enum class Outcome { Passed, Warned, Refused };

struct ConditionCase
{
    const char *name;
    QString filter;
    std::optional<QString> condition; // --condition, when given
    Outcome outcome;
    QString says;          // in the problem or the warning
    QString handed;        // the filter that reaches the module, when not refused
    QString moduleReading; // the condition that the module's own parser then finds
};

class LaunchCondition : public ::testing::TestWithParam<ConditionCase>
{};

// The host refuses, warns of or passes each filter; what it passes, the module's parser reads
// with the condition the host meant (none where it warned).
TEST_P(LaunchCondition, RefusesWarnsOrHandsTheModuleItsCondition)
{
    const ConditionCase &c = GetParam();
    const LaunchFilterReading reading =
        readLaunchFilter(c.filter, c.condition.has_value(), c.condition.value_or(QString()));
    const QString said = c.outcome == Outcome::Refused ? reading.problem : reading.warning;
    EXPECT_EQ(reading.problem.isEmpty(), c.outcome != Outcome::Refused) << qPrintable(said);
    EXPECT_EQ(reading.warning.isEmpty(), c.outcome != Outcome::Warned) << qPrintable(said);
    EXPECT_TRUE(said.contains(c.says)) << qPrintable(said);
    if (c.outcome == Outcome::Refused)
        return;
    EXPECT_EQ(reading.filter, c.handed);
    gStParHpv = reading.filter;
    ParseLaunchFilter();
    EXPECT_EQ(gStParHpv, c.moduleReading);
}

const QString kCategory3 = QStringLiteral("AND COD_CADO = 3");

const ConditionCase kCases[] = {
    {"quoted_condition",
     QStringLiteral("15 \"AND COD_CADO = 3\""),
     {},
     Outcome::Passed,
     {},
     QStringLiteral("15 \"AND COD_CADO = 3\""),
     kCategory3},
    {"condition_alone",
     {},
     kCategory3,
     Outcome::Passed,
     {},
     QStringLiteral("\"AND COD_CADO = 3\""),
     kCategory3},
    {"condition_after_words",
     QStringLiteral("15 \"x y\""),
     QStringLiteral("  and COD_CADO = 3 "),
     Outcome::Passed,
     {},
     QStringLiteral("15 \"x y\" \"and COD_CADO = 3\""),
     QStringLiteral("and COD_CADO = 3")},
    {"first_condition_of_two",
     QStringLiteral("\"and a = 1\" \"AND b = 2\" w"),
     {},
     Outcome::Passed,
     {},
     QStringLiteral("\"and a = 1\" \"AND b = 2\" w"),
     QStringLiteral("and a = 1")},
    {"lower_case_condition",
     QStringLiteral("\"and COD_CADO = 3\" 7"),
     {},
     Outcome::Passed,
     {},
     QStringLiteral("\"and COD_CADO = 3\" 7"),
     QStringLiteral("and COD_CADO = 3")},
    // The parser's own case: a word beginning with AND is its condition; the server judges it.
    {"word_beginning_with_and",
     QStringLiteral("ANDES 5"),
     {},
     Outcome::Passed,
     {},
     QStringLiteral("ANDES 5"),
     QStringLiteral("ANDES")},
    {"words_only",
     QStringLiteral("a b c"),
     {},
     Outcome::Warned,
     QStringLiteral("has no condition"),
     QStringLiteral("a b c"),
     {}},
    {"not_a_condition",
     QStringLiteral("garbage(("),
     {},
     Outcome::Warned,
     QStringLiteral("--filter 'garbage((' has no condition"),
     QStringLiteral("garbage(("),
     {}},
    {"quotes_forgotten",
     kCategory3,
     {},
     Outcome::Refused,
     QStringLiteral("--filter '\"AND COD_CADO = 3\"', not 'AND COD_CADO = 3' (or --condition "
                    "\"AND COD_CADO = 3\")"),
     {},
     {}},
    {"quotes_forgotten_after_words",
     QStringLiteral("15 and COD_CADO = 3"),
     {},
     Outcome::Refused,
     QStringLiteral("--filter '15 \"and COD_CADO = 3\"'"),
     {},
     {}},
    {"quotes_forgotten_after_a_condition",
     QStringLiteral("\"AND a = 1\" AND b = 2"),
     {},
     Outcome::Refused,
     QStringLiteral("--filter '\"AND a = 1\" \"AND b = 2\"'"),
     {},
     {}},
    {"bare_and_last",
     QStringLiteral("x aNd"),
     {},
     Outcome::Refused,
     QStringLiteral("nothing after AND, not 'x aNd'"),
     {},
     {}},
    {"bare_and_quoted",
     QStringLiteral("\" AND \" 15"),
     {},
     Outcome::Refused,
     QStringLiteral("nothing after AND"),
     {},
     {}},
    {"condition_with_quote",
     {},
     QStringLiteral("AND NOM = \"x\""),
     Outcome::Refused,
     QStringLiteral("--condition cannot hold a double quote, not 'AND NOM = \"x\"'"),
     {},
     {}},
    {"condition_without_and",
     {},
     QStringLiteral("COD_CADO = 3"),
     Outcome::Refused,
     QStringLiteral("begins with AND, as in --condition \"AND COD_CADO = 3\", not 'COD_CADO = 3'"),
     {},
     {}},
    {"condition_andes",
     {},
     QStringLiteral("ANDES = 1"),
     Outcome::Refused,
     QStringLiteral("begins with AND"),
     {},
     {}},
    {"condition_bare_and",
     {},
     QStringLiteral("AND"),
     Outcome::Refused,
     QStringLiteral("begins with AND"),
     {},
     {}},
    {"condition_and_a_filters_condition",
     QStringLiteral("15 \"AND COD_EMPL > 5\""),
     kCategory3,
     Outcome::Refused,
     QStringLiteral("--condition and a --filter with a condition of its own ('AND COD_EMPL > 5')"),
     {},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LaunchCondition, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
