// The string forms of the exports and the decimal conversion.
#include "platform/automation/Automation.h"
#include "platform/automation/Utf8.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace {

// Unlike assert, this check also works in builds that define NDEBUG; the abort is what the fuzzer
// records as a crash.
void require(bool condition)
{
    if (!condition)
        std::abort();
}

// What strToInt must answer: an optional sign, then at least one decimal digit, in range.
std::optional<std::int32_t> expectedInt(std::u16string_view text)
{
    std::size_t i = text.empty() || (text[0] != u'+' && text[0] != u'-') ? 0 : 1;
    const bool negative = i == 1 && text[0] == u'-';
    // Catches both the empty text and a lone sign.
    if (i == text.size())
        return std::nullopt;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (text[i] - u'0');
        // The limit is 2147483648, one above the largest value, so that "-2147483648" passes.
        // Testing after every digit also keeps the 64-bit magnitude from overflowing on long
        // input.
        if (magnitude > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1)
            return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // Only an unsigned or plus-signed 2147483648 is still out of range here.
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return std::int32_t(value);
}

// Well-formed UTF-8 that says as many characters as the text, a pair counting once.
void checkUtf8(std::u16string_view text, const std::string &utf8)
{
    // A surrogate without its partner counts as one character, so the conversion must write
    // exactly one for it too.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i, ++characters)
        if (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            ++i;
    std::size_t leads = 0;
    for (std::size_t i = 0; i < utf8.size(); ++leads) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Refuses a continuation byte in lead position, and 0xC0 and 0xC1, which could only begin
        // overlong forms.
        require(lead < 0x80 || lead >= 0xC2);
        require(i + length <= utf8.size());
        for (std::size_t k = 1; k < length; ++k)
            require((static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80);
        i += length;
    }
    // For "a" followed by the pair D83D DE00, both counts are 2, from 1 + 4 bytes.
    require(leads == characters);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // An odd last byte of the input is dropped.
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * sizeof(char16_t));

    automation::WideString wide = automation::allocWideString(text);
    require(automation::fromWideString(wide) == text);
    require(SysStringLen(wide) == text.size() && SysStringByteLen(wide) == 2 * text.size());
    // Without a zero in the text, find gives npos and the whole text is expected, which relies on
    // the terminator behind it.
    require(automation::fromZeroTerminated(wide) == text.substr(0, text.find(u'\0')));
    automation::freeWideString(wide);

    char16_t *counted = automation::newCounted(text);
    require(automation::fromCounted(counted) == text);
    require(automation::countedHeader(counted)->length == std::int32_t(text.size()));
    {
        // The inner scope ends this reference before releaseCounted gives up the original one.
        const automation::CountedReference held(counted);
        require(automation::countedHeader(counted)->refCount == 2);
    }
    automation::releaseCounted(counted);

    const std::optional<std::int32_t> expected = expectedInt(text);
    // Both outcomes are checked: a value must match the expected one, and a refusal must have been
    // expected. Another exception type would escape and stop the run.
    try {
        const std::int32_t value = automation::strToInt(text);
        require(expected && value == *expected);
    } catch (const automation::ConversionError &) {
        require(!expected);
    }
    checkUtf8(text, automation::toUtf8(text));
    return 0;
}
