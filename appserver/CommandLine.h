#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvel::appserver {

// A command line that cannot be run: the message, then the usage of the command it names
// (of them all when it names none).
class UsageError : public std::invalid_argument
{
public:
    UsageError(const std::string &message, std::string command = {})
        : std::invalid_argument(message)
        , m_command(std::move(command))
    {}
    const std::string &command() const { return m_command; }

private:
    std::string m_command;
};

// A value that the database refuses (a company or user that is not there): said without the
// usage, with the same exit status as a usage error.
class RefusedValue : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// What tarvel-appserver was asked: a command and its options, every one known to that command.
struct CommandLine
{
    std::string program; // as it was started, for the usage lines
    std::string command; // empty with --help or --version alone
    bool help = false;
    bool version = false;
    std::map<std::string, std::string> values; // option name without "--" → value ("" for flags)

    bool has(const std::string &name) const { return values.count(name) != 0; }
    std::string get(const std::string &name, const std::string &fallback = {}) const;
    // Throws UsageError naming the option when it is missing.
    std::string required(const std::string &name) const;
    // --user's code (1 to 8 characters, trailing blanks dropped); throws UsageError otherwise.
    std::string userCode() const;
    // --type's one character, "U" without it; throws UsageError otherwise.
    std::string userType() const;
    // --db's address: sqlite:PATH or postgresql://...; throws UsageError for any other form.
    std::string databaseUrl() const;
    // A whole number in [low, high]; throws UsageError naming the option otherwise.
    long long number(const std::string &name, long long low, long long high) const;
};

// The program's name as it was started (argv[0] without its folder).
std::string programName(const char *argv0);

// Throws UsageError: an unknown command or option, a missing value, a stray argument.
CommandLine parseCommandLine(int argc, const char *const *argv);

// The usage of one command, or of them all when it is empty; names the program as started.
std::string usageText(const std::string &program, const std::string &command = {});

// --help: the usage, every option and the environment variables the program reads.
std::string helpText(const std::string &program);

// "1,2" → {1, 2}: each a company code in 1..32767; throws UsageError naming --companies.
std::vector<int> companyList(const std::string &text);

// "HOST:PORT" (also "[v6]:PORT"); the port 1..65535, or 0 for any free one.
void splitHostPort(const std::string &listen, std::string &host, int &port);

// "HOST:PORT" again, the host in brackets when it is an IPv6 address.
std::string joinHostPort(const std::string &host, int port);

// Throws RefusedValue for a postgresql:// address that carries a password (ps shows every
// command line).
void checkNoPasswordInUrl(const std::string &dbUrl);

} // namespace tarvel::appserver
