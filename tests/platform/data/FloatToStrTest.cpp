/*
 * Pins down the text FloatToStr gives for a double, one value per case. The result has at most 15
 * significant digits, a dot as separator and no trailing zeros. It is plain from 0.0001 up to just
 * below 10^15 and takes an exponent outside that range.
 */
#include "appserver/DemoData.h"
#include "platform/data/Field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace demo = tarvel::appserver::demo;

namespace {

struct Written
{
    double value;
    const char *text;
};

class FloatToStrCase : public ::testing::TestWithParam<Written>
{};

// The comparison is exact, so the capital E, the missing plus sign and the unpadded exponent are
// all part of the format.
TEST_P(FloatToStrCase, WritesTheClassicGeneralFormat)
{
    EXPECT_EQ(FloatToStr(GetParam().value).toStdString(), GetParam().text);
}

// Negative zero loses its sign. 0.1 + 0.2 is slightly more than 0.3 as a double, and rounding to
// 15 digits hides the difference; the same rounding ends two thirds in a 7.
INSTANTIATE_TEST_SUITE_P(
    Values, FloatToStrCase,
    ::testing::Values(
        // The demo data's identifications read as their digits alone.
        Written{demo::kEmployeeWithContracts, "79845123"},
        Written{demo::kEmployeeWithoutContracts, "52301877"},
        Written{demo::kEmployeeWithCp1252Name, "41222333"},
        Written{demo::kContractWithoutEmployee, "55555555"}, Written{demo::kMissingEmployee, "99"},
        // The generated employees' range.
        Written{10000000, "10000000"}, Written{99999999, "99999999"},
        // Whole numbers: no exponent below 10^15.
        Written{0, "0"}, Written{-0.0, "0"}, Written{1, "1"}, Written{-7, "-7"},
        Written{1000000, "1000000"}, Written{2e6, "2000000"},
        Written{1234567890123, "1234567890123"}, Written{999999999999999, "999999999999999"},
        Written{1e15, "1E15"}, Written{-2.5e20, "-2.5E20"},
        Written{123456789012345678.0, "1.23456789012346E17"},
        // Decimals: 15 significant digits, no trailing zeros.
        Written{0.1, "0.1"}, Written{2.5, "2.5"}, Written{-0.75, "-0.75"},
        Written{0.1 + 0.2, "0.3"}, Written{1.0 / 3, "0.333333333333333"},
        Written{2.0 / 3, "0.666666666666667"}, Written{123.456, "123.456"},
        Written{0.0001, "0.0001"}, Written{0.00001, "1E-5"}, Written{1.5e-10, "1.5E-10"},
        Written{std::numeric_limits<double>::infinity(), "INF"},
        Written{-std::numeric_limits<double>::infinity(), "-INF"}, Written{std::nan(""), "NAN"}));

} // namespace
