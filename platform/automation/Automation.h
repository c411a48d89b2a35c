#pragma once

#include "platform/automation/AutomationExport.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// The three string forms of the module's exports, all UTF-16:
// - automation (wide) string: 32-bit byte length before the first character, allocated and freed
//   by SysAllocStringLen / SysFreeString;
// - zero-terminated string;
// - counted string of the host runtime: 32-bit reference count, then 32-bit character count,
//   before the first character; a reference count of -1 marks a constant.
// An empty pointer is the empty string in each form.

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX // windows.h's min and max macros would break std::numeric_limits
#endif
// oleauto.h needs the base types of windows.h first.
// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on
#else
extern "C" {
TARVEL_AUTOMATION_EXPORT char16_t *SysAllocStringLen(const char16_t *text, std::uint32_t length);
TARVEL_AUTOMATION_EXPORT void SysFreeString(char16_t *text);
TARVEL_AUTOMATION_EXPORT std::uint32_t SysStringLen(const char16_t *text);
TARVEL_AUTOMATION_EXPORT std::uint32_t SysStringByteLen(const char16_t *text);
}
#endif

namespace automation {

using WideString = char16_t *;

// Allocates a new automation string holding text; the caller frees it with freeWideString.
TARVEL_AUTOMATION_EXPORT WideString allocWideString(std::u16string_view text);
TARVEL_AUTOMATION_EXPORT void freeWideString(WideString text);
TARVEL_AUTOMATION_EXPORT std::u16string fromWideString(const char16_t *text);

TARVEL_AUTOMATION_EXPORT std::u16string fromZeroTerminated(const char16_t *text);

struct CountedHeader
{
    std::int32_t refCount;
    std::int32_t length;
};
constexpr std::int32_t kConstantRefCount = -1;

TARVEL_AUTOMATION_EXPORT CountedHeader *countedHeader(const char16_t *text);
TARVEL_AUTOMATION_EXPORT std::u16string fromCounted(const char16_t *text);
// A counted string on the heap with one reference, as the host runtime makes them.
TARVEL_AUTOMATION_EXPORT char16_t *newCounted(std::u16string_view text);
TARVEL_AUTOMATION_EXPORT void addRefCounted(const char16_t *text);
// Drops one reference and frees the string when none is left; constants are never counted.
TARVEL_AUTOMATION_EXPORT void releaseCounted(const char16_t *text);

// Holds one reference for the length of a call, as the module does with the host's strings.
class CountedReference
{
public:
    explicit CountedReference(const char16_t *text)
        : m_text(text)
    {
        addRefCounted(m_text);
    }
    ~CountedReference() { releaseCounted(m_text); }
    CountedReference(const CountedReference &) = delete;
    CountedReference &operator=(const CountedReference &) = delete;

private:
    const char16_t *m_text;
};

// The platform's decimal conversion failure: its message says which text is not an integer.
class TARVEL_AUTOMATION_EXPORT ConversionError : public std::runtime_error
{
public:
    explicit ConversionError(const std::u16string &text);
    ~ConversionError() override;
};

// Optional sign, then decimal digits, within the 32-bit range; anything else, the empty text
// included, raises ConversionError.
TARVEL_AUTOMATION_EXPORT std::int32_t strToInt(std::u16string_view text);

} // namespace automation
