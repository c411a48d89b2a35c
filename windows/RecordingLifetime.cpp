#include "windows/RecordingLifetime.h"

#include "platform/automation/Automation.h"
#include "platform/automation/Utf8.h"
#include "windows/CallLog.h"

#include <windows.h>

#include <cstdio>
#include <string_view>
#include <vector>

namespace {

std::wstring logFilePath()
{
    // GetEnvironmentVariableW sees what the host set at run time; the C runtime's copy may not.
    const DWORD size = GetEnvironmentVariableW(CallLog::kFileVariable, nullptr, 0);
    if (size == 0)
        return {};
    std::vector<wchar_t> buffer(size);
    const DWORD length = GetEnvironmentVariableW(CallLog::kFileVariable, buffer.data(), size);
    return std::wstring(buffer.data(), length);
}

std::string joined(std::initializer_list<std::string> fields)
{
    std::string line;
    for (const std::string &field : fields) {
        if (!line.empty())
            line += '\t';
        line += field;
    }
    return line;
}

std::string exceptionText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// One field of a log line: UTF-8, with tabs, line breaks and other control characters escaped.
std::string logField(std::u16string_view text)
{
    std::u16string escaped;
    for (char16_t c : text) {
        if (c == u'\\') {
            escaped += u"\\\\";
        } else if (c < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04X", unsigned(c));
            for (const char *p = hex; *p; ++p)
                escaped += char16_t(*p);
        } else {
            escaped += c;
        }
    }
    return automation::toUtf8(escaped);
}

} // namespace

ModuleLifetime &moduleLifetime()
{
    static RecordingLifetime lifetime;
    return lifetime;
}

std::uint32_t RecordingLifetime::Load(const LoadParameters &parameters)
{
    record(joined({"Load", logField(parameters.protocol), logField(parameters.alias),
                   logField(parameters.server), logField(parameters.user),
                   logField(parameters.password), logField(parameters.company),
                   logField(parameters.filter), logField(parameters.versionAndDate)}));
    return CallLog::kWindowHandle;
}

void RecordingLifetime::Unload()
{
    record("Unload");
}

void RecordingLifetime::CambiarAltura(std::int32_t height)
{
    record(joined({"CambiarAltura", std::to_string(height)}));
}

void RecordingLifetime::CambiarTamano(std::int32_t first, std::int32_t second)
{
    record(joined({"CambiarTamano", std::to_string(first), std::to_string(second)}));
}

void RecordingLifetime::ShowException(std::exception_ptr error) noexcept
{
    try {
        record(joined({"ShowException", exceptionText(error)}));
    } catch (...) {
        // Nowhere left to report to.
    }
}

void RecordingLifetime::record(const std::string &line) noexcept
{
    // Opened and closed per call, so that the host reads each line as soon as the call returns.
    try {
        const std::wstring path = logFilePath();
        if (path.empty())
            return;
        if (std::FILE *file = _wfopen(path.c_str(), L"ab")) {
            std::fputs(line.c_str(), file);
            std::fputc('\n', file);
            std::fclose(file);
        }
    } catch (...) {
        // A record that cannot be written shows up as a missing line in the host's checks.
    }
}
