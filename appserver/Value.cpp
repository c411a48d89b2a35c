/*
 * Turns database values into the text forms used on the wire and back: bytes as Base64, doubles
 * and dates as text, and strings padded, trimmed or compared. Dates pass through one parser,
 * writeWireDateTime, which checks the whole text before it writes to the caller's buffer;
 * normaliseDateTime wraps it for callers that want a string. The functions keep no state between
 * calls, so they can be called in any order.
 */
#include "appserver/Value.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace tarvel::appserver {

std::string toBase64(const std::vector<std::uint8_t> &data)
{
    const auto variant = sodium_base64_VARIANT_ORIGINAL;
    // The encoded length counts the closing zero: three bytes ask for 5 characters and leave 4
    // after the resize, and empty data leaves an empty string.
    std::string out(sodium_base64_encoded_len(data.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), data.data(), data.size(), variant);
    out.resize(out.size() - 1); // drop the terminating zero
    return out;
}

std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text)
{
    // Four characters carry three bytes, and the extra 3 cover the remainder of the division: 10
    // characters give 2 * 3 + 3 = 9 bytes of room.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char *end = nullptr;
    // Blanks and line breaks are skipped. Given an end pointer, sodium reports success even when
    // it stops early, so "QUJD!" is refused only by comparing that pointer with the end of the
    // text.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \r\n", &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

void assignText(Value &out, std::string_view text)
{
    if (auto *kept = std::get_if<std::string>(&out))
        kept->assign(text);
    else
        out.emplace<std::string>(text);
}

std::string padRight(std::string text, std::size_t width)
{
    // A text that already fills the width comes back whole, never cut.
    const std::size_t length = utf8Length(text);
    if (length < width)
        text.append(width - length, ' ');
    return text;
}

std::string trimRight(std::string_view text)
{
    // Only blanks are removed, not tabs or line breaks. A text that is empty or all blanks finds
    // no position and gives an empty string.
    const auto end = text.find_last_not_of(' ');
    return std::string(end == std::string_view::npos ? std::string_view()
                                                     : text.substr(0, end + 1));
}

std::string upper(std::string_view asciiText)
{
    std::string out(asciiText);
    // Bytes of multi-byte UTF-8 characters lie outside a to z, so they pass unchanged.
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    // ASCII letters only, as upper() folds them; no copies, as catalogue look-ups call this
    // for every column of every answer.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

std::string formatDouble(double value)
{
    char buffer[64];
    // Without a precision, to_chars picks the shortest form and ignores the locale, so 0.1 gives
    // "0.1". It writes no closing zero, hence the end pointer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

namespace {

// Takes exactly the given number of digits, with no sign or blank. On false, out may hold part of
// the number.
bool readNumber(std::string_view text, std::size_t pos, std::size_t digits, int &out)
{
    if (pos + digits > text.size())
        return false;
    out = 0;
    for (std::size_t i = pos; i < pos + digits; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// The month must be 1 to 12, as it indexes the table. 1900 has 28 days in February, 2000 has 29.
int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

namespace {

void writeDigits(char *out, int value, int digits)
{
    // Filled from the last digit backwards, so 7 in two digits becomes "07".
    for (int i = digits - 1; i >= 0; --i, value /= 10)
        out[i] = static_cast<char>('0' + value % 10);
}

} // namespace

std::optional<std::string> normaliseDateTime(std::string_view text)
{
    char wire[kWireDateTimeLength];
    if (!writeWireDateTime(text, wire))
        return std::nullopt;
    // The buffer has no closing zero, so the length must be passed.
    return std::string(wire, sizeof wire);
}

bool writeWireDateTime(std::string_view text, char *out)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    // The length test stands before text[4] and text[7] are read. Parts missing after the date
    // stay zero: "2024-02-29 08:30" ends as "2024-02-29T08:30:00.000".
    if (!readNumber(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || text[7] != '-' ||
        !readNumber(text, 5, 2, month) || !readNumber(text, 8, 2, day))
        return false;
    std::size_t pos = 10;
    if (pos < text.size()) {
        if ((text[pos] != 'T' && text[pos] != ' ') || !readNumber(text, pos + 1, 2, hour) ||
            pos + 3 >= text.size() || text[pos + 3] != ':' || !readNumber(text, pos + 4, 2, minute))
            return false;
        pos += 6;
        if (pos < text.size()) {
            if (text[pos] != ':' || !readNumber(text, pos + 1, 2, second))
                return false;
            pos += 3;
        }
        if (pos < text.size()) {
            if (text[pos] != '.' || pos + 1 >= text.size())
                return false;
            // Up to microseconds may come from a back end; the wire keeps milliseconds.
            const std::string_view fraction = text.substr(pos + 1);
            if (fraction.size() > 6)
                return false;
            std::string digits(fraction);
            // Pads or cuts to three digits without rounding: "5" becomes "500", "123987" becomes
            // "123". The all_of check below covers the digits cut off here.
            digits.resize(3, '0');
            if (!readNumber(digits, 0, 3, millis) ||
                !std::all_of(fraction.begin(), fraction.end(),
                             [](char c) { return c >= '0' && c <= '9'; }))
                return false;
        }
    }
    // The month is tested before daysInMonth uses it.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return false;
    // Written by hand: this runs for every date of every row that is read.
    writeDigits(out, year, 4);
    out[4] = '-';
    writeDigits(out + 5, month, 2);
    out[7] = '-';
    writeDigits(out + 8, day, 2);
    out[10] = 'T';
    writeDigits(out + 11, hour, 2);
    out[13] = ':';
    writeDigits(out + 14, minute, 2);
    out[16] = ':';
    writeDigits(out + 17, second, 2);
    out[19] = '.';
    writeDigits(out + 20, millis, 3);
    return true;
}

std::int64_t integerOf(const Value &value)
{
    if (const auto *n = std::get_if<std::int64_t>(&value))
        return *n;
    // The fraction is cut towards zero, so 2.9 gives 2 and -2.9 gives -2.
    if (const auto *d = std::get_if<double>(&value))
        return static_cast<std::int64_t>(*d);
    return 0;
}

std::int64_t unixNow()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string localWireDateTime(std::int64_t unixSeconds)
{
    const std::time_t moment = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    // localtime_r fills the caller's struct, so threads share no static buffer.
    localtime_r(&moment, &local);
    char buffer[32];
    // The input has whole seconds only, so the milliseconds are a fixed ".000".
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S.000", &local);
    return buffer;
}

} // namespace tarvel::appserver
