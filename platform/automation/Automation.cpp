/*
 * Allocates, measures, copies and frees the three string forms, and parses decimal integers. In
 * the automation and counted forms a pointer addresses the first character and the header lies
 * just before it, so lengths and frees step back from the pointer. Text comes in through the from
 * functions as an owned std::u16string and goes out as a raw block with its own way back:
 * freeWideString for allocWideString, releaseCounted for newCounted. Outside Windows the Sys
 * string functions used here are defined here too.
 */
#include "platform/automation/Automation.h"

#include "platform/automation/Utf8.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#if !defined(_WIN32)
namespace {

// The byte length lives in the four bytes before the first character; the text ends with a zero
// character that the length does not count, so the string is also zero-terminated.
std::uint32_t *lengthPrefix(const char16_t *text)
{
    return reinterpret_cast<std::uint32_t *>(
        const_cast<char *>(reinterpret_cast<const char *>(text)) - sizeof(std::uint32_t));
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) char16_t *SysAllocStringLen(const char16_t *text,
                                                                   std::uint32_t length)
{
    const std::size_t bytes = std::size_t(length) * sizeof(char16_t);
    // Room for the prefix, the characters and the closing zero: three characters take 4 + 6 + 2 =
    // 12 bytes, and the prefix then holds 6.
    auto *block =
        static_cast<char *>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(char16_t)));
    if (!block)
        return nullptr;
    *reinterpret_cast<std::uint32_t *>(block) = std::uint32_t(bytes);
    auto *characters = reinterpret_cast<char16_t *>(block + sizeof(std::uint32_t));
    // A null source is allowed and gives a string of the requested length filled with zero
    // characters.
    if (text)
        std::memcpy(characters, text, bytes);
    else
        std::memset(characters, 0, bytes);
    characters[length] = 0;
    return characters;
}

__attribute__((visibility("default"))) void SysFreeString(char16_t *text)
{
    if (text)
        std::free(lengthPrefix(text));
}

__attribute__((visibility("default"))) std::uint32_t SysStringByteLen(const char16_t *text)
{
    return text ? *lengthPrefix(text) : 0;
}

__attribute__((visibility("default"))) std::uint32_t SysStringLen(const char16_t *text)
{
    return SysStringByteLen(text) / sizeof(char16_t);
}

} // extern "C"
#endif

namespace automation {

#if defined(_WIN32)
static_assert(sizeof(wchar_t) == sizeof(char16_t), "OLECHAR is 16-bit on Windows");
#define TO_OLE(p) reinterpret_cast<OLECHAR *>(p)
#define TO_OLE_CONST(p) reinterpret_cast<const OLECHAR *>(p)
#define FROM_OLE(p) reinterpret_cast<char16_t *>(p)
#else
#define TO_OLE(p) (p)
#define TO_OLE_CONST(p) (p)
#define FROM_OLE(p) (p)
#endif

WideString allocWideString(std::u16string_view text)
{
    WideString result =
        FROM_OLE(SysAllocStringLen(TO_OLE_CONST(text.data()), static_cast<unsigned>(text.size())));
    if (!result)
        throw std::bad_alloc();
    return result;
}

void freeWideString(WideString text)
{
    SysFreeString(TO_OLE(text));
}

std::u16string fromWideString(const char16_t *text)
{
    if (!text)
        return {};
    // The length comes from the prefix, so zero characters inside the text are copied too, where
    // fromZeroTerminated stops at the first one.
    return std::u16string(text, SysStringLen(TO_OLE(const_cast<char16_t *>(text))));
}

std::u16string fromZeroTerminated(const char16_t *text)
{
    return text ? std::u16string(text) : std::u16string();
}

CountedHeader *countedHeader(const char16_t *text)
{
    // Null must be ruled out before this call, since the step back is made from whatever pointer
    // comes in.
    return reinterpret_cast<CountedHeader *>(
        const_cast<char *>(reinterpret_cast<const char *>(text)) - sizeof(CountedHeader));
}

std::u16string fromCounted(const char16_t *text)
{
    if (!text)
        return {};
    return std::u16string(text, std::size_t(countedHeader(text)->length));
}

char16_t *newCounted(std::u16string_view text)
{
    const std::size_t bytes = text.size() * sizeof(char16_t);
    auto *block =
        static_cast<char *>(std::malloc(sizeof(CountedHeader) + bytes + sizeof(char16_t)));
    if (!block)
        throw std::bad_alloc();
    auto *header = reinterpret_cast<CountedHeader *>(block);
    header->refCount = 1;
    header->length = std::int32_t(text.size());
    auto *characters = reinterpret_cast<char16_t *>(block + sizeof(CountedHeader));
    std::memcpy(characters, text.data(), bytes);
    characters[text.size()] = 0;
    return characters;
}

void addRefCounted(const char16_t *text)
{
    if (!text)
        return;
    CountedHeader *header = countedHeader(text);
    // A constant keeps its -1: counting it up would make it 0, and it would no longer be
    // recognised as a constant.
    if (header->refCount != kConstantRefCount)
        ++header->refCount;
}

void releaseCounted(const char16_t *text)
{
    if (!text)
        return;
    CountedHeader *header = countedHeader(text);
    if (header->refCount == kConstantRefCount)
        return;
    // The header is the start of the block from malloc, so it, and not the character pointer, goes
    // to free.
    if (--header->refCount == 0)
        std::free(header);
}

ConversionError::ConversionError(const std::u16string &text)
    : std::runtime_error("'" + toUtf8(text) + "' no es un valor entero válido")
{}

ConversionError::~ConversionError() = default;

std::int32_t strToInt(std::u16string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        throw ConversionError(std::u16string(text));
    // Accumulate as a negative number, whose range includes the 32-bit minimum.
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < u'0' || c > u'9')
            throw ConversionError(std::u16string(text));
        // Checked after each digit, the value stays far inside 64 bits however long the text is.
        // For 2147483648 it reaches -2147483648 and passes here; the negation below then finds it
        // one too large.
        value = value * 10 - (c - u'0');
        if (value < std::int64_t(std::numeric_limits<std::int32_t>::min()))
            throw ConversionError(std::u16string(text));
    }
    if (!negative) {
        value = -value;
        if (value > std::numeric_limits<std::int32_t>::max())
            throw ConversionError(std::u16string(text));
    }
    return std::int32_t(value);
}

} // namespace automation
