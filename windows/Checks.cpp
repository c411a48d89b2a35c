/*
 * Counts passed and failed checks and prints each failure, with the step in progress, as soon as
 * it is found. The comparisons build their message first and then go through expect, the one place
 * where the counters change; finish turns the counters into the closing line and the exit code.
 */
#include "windows/Checks.h"

#include <cstdio>

void Checks::step(std::string name)
{
    m_step = std::move(name);
}

bool Checks::expect(bool ok, const std::string &what)
{
    if (ok) {
        ++m_passed;
    } else {
        ++m_failed;
        std::printf("FAIL [%s] %s\n", m_step.c_str(), what.c_str());
    }
    // The outcome goes back so that a caller can skip what depends on it.
    return ok;
}

bool Checks::expectEqual(const std::string &actual, const std::string &expected,
                         const std::string &what)
{
    return expect(actual == expected,
                  what + ": got \"" + actual + "\", expected \"" + expected + "\"");
}

bool Checks::expectEqual(std::int64_t actual, std::int64_t expected, const std::string &what)
{
    return expect(actual == expected, what + ": got " + std::to_string(actual) + ", expected "
                                          + std::to_string(expected));
}

bool Checks::expectLines(const std::vector<std::string> &actual,
                         const std::vector<std::string> &expected, const std::string &what)
{
    auto joined = [](const std::vector<std::string> &lines) {
        std::string text;
        for (const std::string &line : lines)
            text += "\n    " + line;
        // An empty list prints as (none), so a missing call stands out.
        return lines.empty() ? std::string(" (none)") : text;
    };
    return expect(actual == expected,
                  what + ": recorded" + joined(actual) + "\n  expected" + joined(expected));
}

int Checks::finish() const
{
    std::printf("%d passed, %d failed\n", m_passed, m_failed);
    std::fflush(stdout);
    return m_failed == 0 ? 0 : 1;
}
