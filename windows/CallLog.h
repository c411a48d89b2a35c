#pragma once

#include <cstdint>

// What the recording lifetime of the Windows test build and its test host agree on. The DLL may
// export nothing but the module's twelve functions, so the record goes through a file: the host
// names it in an environment variable before it loads the DLL, the double appends one line per
// call (fields separated by tabs, UTF-8, control characters and backslashes escaped as \uXXXX
// and \\) and the host reads the new lines after each call.
namespace CallLog {

inline constexpr wchar_t kFileVariable[] = L"CNMDRDOC_CALL_LOG";

// The handle that every load returns in this build.
inline constexpr std::uint32_t kWindowHandle = 0x0004A1C2;

} // namespace CallLog
