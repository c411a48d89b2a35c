#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The test host's tally: one line per failure, and a closing "N passed, N failed".
class Checks
{
public:
    // Names the step in progress, for failure lines and for a crash report.
    void step(std::string name);
    const std::string &currentStep() const { return m_step; }

    bool expect(bool ok, const std::string &what);
    bool expectEqual(const std::string &actual, const std::string &expected,
                     const std::string &what);
    bool expectEqual(std::int64_t actual, std::int64_t expected, const std::string &what);
    bool expectLines(const std::vector<std::string> &actual,
                     const std::vector<std::string> &expected, const std::string &what);

    // Prints the closing line; the process's exit code.
    int finish() const;
    int failed() const { return m_failed; }
    int passed() const { return m_passed; }

private:
    std::string m_step;
    int m_passed = 0;
    int m_failed = 0;
};
