#include "appserver/CommandLine.h"

#include "platform/automation/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

namespace tarvel::appserver {

namespace {

struct OptionDef
{
    const char *name;
    const char *valueName; // nullptr: a flag
    const char *help;
};

struct CommandDef
{
    const char *name;
    const char *synopsis; // after "<program> <name> "
    const char *help;
    // The names must also stand in optionDefs(): the parser looks there first, so a name listed
    // only here is refused as unknown.
    std::vector<const char *> options;
};

const std::vector<OptionDef> &optionDefs()
{
    static const std::vector<OptionDef> specs = {
        {"db", "URL", "the database: sqlite:PATH or postgresql://USER@HOST[:PORT]/NAME"},
        {"demo", nullptr, "also add the demo companies and the user DEMO (once)"},
        {"listen", "HOST:PORT",
         "where to listen (port 0: any free one); beyond loopback only with\n"
         "                          --cert and --key"},
        {"cert", "FILE", "the server's certificate chain (PEM): serve HTTPS"},
        {"key", "FILE", "the certificate's private key (PEM)"},
        {"threads", "N", "calls run at once, one database connection each (16)"},
        {"max-clients", "N", "connections served at once (256)"},
        {"max-connections-per-address", "N",
         "connections at once from one client address, IPv6 per /64; a\n"
         "                          --trusted-proxy's are not counted (64)"},
        {"max-calls-per-session", "N",
         "calls of one session run at once (4); more wait their turn"},
        {"max-calls-per-user", "N",
         "calls of one user's sessions run at once (8); free workers go\n"
         "                          to the users with waiting calls in turn"},
        {"max-queued-per-user", "N", "calls of one user waiting (64); more are answered 429"},
        {"max-rows", "N", "rows of one records answer (2000000)"},
        {"max-answer-mib", "N", "MiB of values of one records answer (256)"},
        {"memory-budget-mib", "N",
         "MiB that the answers of all calls may hold at once; SQLite's own\n"
         "                          memory gets half as much besides (192)"},
        {"trusted-proxy", "ADDR[,ADDR...]", "proxies whose X-Forwarded-For is believed"},
        {"user", "CODE", "the user code (1 to 8 characters)"},
        {"type", "T", "the user type, one character (U)"},
        {"companies", "1,2", "the companies the user may use (each must exist)"},
        {"address", "ADDR", "a client address"},
    };
    return specs;
}

const std::vector<CommandDef> &commandDefs()
{
    static const std::vector<CommandDef> specs = {
        {"init",
         "--db URL [--demo]",
         "creates the database (an SQLite file, 0600, never its folder) and its schema, or\n"
         "      brings an older schema up to date; all or nothing",
         {"db", "demo"}},
        {"serve",
         "--db URL --listen HOST:PORT [--cert FILE --key FILE] [--threads N]\n"
         "        [--max-clients N] [--max-connections-per-address N]\n"
         "        [--max-calls-per-session N] [--max-calls-per-user N]\n"
         "        [--max-queued-per-user N] [--max-rows N] [--max-answer-mib N]\n"
         "        [--memory-budget-mib N] [--trusted-proxy ADDR[,ADDR...]]",
         "serves an initialised database over HTTP (HTTPS with --cert and --key)",
         {"db", "listen", "cert", "key", "threads", "max-clients", "max-connections-per-address",
          "max-calls-per-session", "max-calls-per-user", "max-queued-per-user", "max-rows",
          "max-answer-mib", "memory-budget-mib", "trusted-proxy"}},
        {"add-user",
         "--db URL --user CODE [--type T] [--companies 1,2]",
         "adds or replaces a user; the password is read from standard input",
         {"db", "user", "type", "companies"}},
        {"passwd",
         "--db URL --user CODE",
         "changes an existing user's password, read from standard input",
         {"db", "user"}},
        {"unlock",
         "--db URL (--user CODE | --address ADDR)",
         "lifts the lock that failed logins put on a user or a client address",
         {"db", "user", "address"}},
    };
    return specs;
}

const CommandDef *findCommand(const std::string &name)
{
    for (const CommandDef &entry : commandDefs())
        if (name == entry.name)
            return &entry;
    return nullptr;
}

const OptionDef *findOption(const std::string &name)
{
    for (const OptionDef &entry : optionDefs())
        if (name == entry.name)
            return &entry;
    return nullptr;
}

// "--company" for "--companies": the command's option that shares the longest beginning with
// the given name, if at least four letters.
std::string suggestion(const CommandDef &command, const std::string &name)
{
    std::string best;
    // Starting at three demands four shared letters: --company shares six with --companies and
    // gets it, --use shares three with --user and gets nothing. Only a longer match replaces the
    // best, so for serve --max-foo yields --max-clients, the first listed of those that begin with
    // max-.
    std::size_t bestLength = 3;
    for (const std::string option : command.options) {
        const auto differs = std::mismatch(option.begin(), option.end(), name.begin(), name.end());
        const auto length = static_cast<std::size_t>(differs.first - option.begin());
        if (length > bestLength) {
            best = option;
            bestLength = length;
        }
    }
    return best.empty() ? std::string() : " (did you mean --" + best + "?)";
}

bool allowed(const CommandDef &command, const std::string &name)
{
    return std::any_of(command.options.begin(), command.options.end(),
                       [&](const char *option) { return name == option; });
}

// Digits only, so that the blanks and signs strtoll would accept are refused: 007 gives 7, while
// +7, -7 and the empty text leave ok false.
long long parseWhole(const std::string &text, bool &ok)
{
    ok = !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!ok)
        return 0;
    // strtoll reports overflow through errno but does not reset it on success, so an older error
    // would otherwise make a good number fail.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    ok = errno == 0;
    return value;
}

} // namespace

std::string programName(const char *argv0)
{
    const std::string text = argv0 && *argv0 ? argv0 : "tarvel-appserver";
    const auto slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// The fallback stands in for an option that was not given, not for one given empty: after --db=
// the result is the empty text.
std::string CommandLine::get(const std::string &name, const std::string &fallback) const
{
    const auto found = values.find(name);
    return found == values.end() ? fallback : found->second;
}

std::string CommandLine::required(const std::string &name) const
{
    const std::string value = get(name);
    // An option given with an empty value counts as missing, so --db= fails like no --db at all.
    if (value.empty())
        throw UsageError(command + " needs --" + name, command);
    return value;
}

std::string CommandLine::userCode() const
{
    std::string code = required("user");
    code.erase(code.find_last_not_of(' ') + 1);
    if (code.empty() || automation::utf8Length(code) > 8)
        throw UsageError("--user needs a user code of 1 to 8 characters, not '" + get("user") + "'",
                         command);
    return code;
}

std::string CommandLine::userType() const
{
    const std::string type = get("type", "U");
    if (automation::utf8Length(type) != 1 || type == " ")
        throw UsageError("--type needs one character, not '" + type + "'", command);
    return type;
}

std::string CommandLine::databaseUrl() const
{
    const std::string url = required("db");
    const bool sqlite = url.rfind("sqlite:", 0) == 0;
    const bool postgres = url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
    if (sqlite && url.size() == 7)
        throw UsageError("--db sqlite: needs the path of the database file, not '" + url + "'",
                         command);
    if (!sqlite && !postgres)
        throw UsageError("--db needs sqlite:PATH or postgresql://USER@HOST[:PORT]/NAME, not '" +
                             url + "'",
                         command);
    return url;
}

// Throws for an option that was not given too, since its empty text is no number; an option that
// may be left out needs has() first. Both bounds are allowed values.
long long CommandLine::number(const std::string &name, long long low, long long high) const
{
    bool ok = false;
    const long long value = parseWhole(get(name), ok);
    if (!ok || value < low || value > high)
        throw UsageError("--" + name + " needs a whole number from " + std::to_string(low) +
                             " to " + std::to_string(high) + ", not '" + get(name) + "'",
                         command);
    return value;
}

CommandLine parseCommandLine(int argc, const char *const *argv)
{
    CommandLine line;
    line.program = programName(argc > 0 ? argv[0] : nullptr);
    if (argc < 2)
        throw UsageError("no command given");
    int next = 1;
    const std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "help") {
        line.help = true;
        return line;
    }
    if (first == "--version") {
        line.version = true;
        return line;
    }
    const CommandDef *command = findCommand(first);
    if (!command)
        throw UsageError("unknown command '" + first + "'");
    // From here on the errors carry the command, so that its usage alone is shown.
    line.command = first;
    for (next = 2; next < argc; ++next) {
        std::string arg = argv[next];
        // Returns at once, so what follows is not checked: serve --help --bogus gives help, serve
        // --bogus --help throws.
        if (arg == "--help" || arg == "-h") {
            line.help = true;
            return line;
        }
        if (arg.rfind("--", 0) != 0 || arg.size() == 2)
            throw UsageError("unexpected argument '" + arg + "'", line.command);
        std::string name = arg.substr(2);
        std::optional<std::string> inlineValue;
        // Cut at the first equals sign, so a value may hold more of them: --user=a=b gives the
        // name user and the value a=b. The value is taken before name is shortened, which would
        // lose it.
        if (const auto equals = name.find('='); equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const OptionDef *option = findOption(name);
        if (!option || !allowed(*command, name))
            throw UsageError("unknown option --" + name + " for " + line.command +
                                 suggestion(*command, name),
                             line.command);
        if (line.has(name))
            throw UsageError("--" + name + " is given twice", line.command);
        if (!option->valueName) {
            if (inlineValue)
                throw UsageError("--" + name + " takes no value", line.command);
            line.values[name] = "";
        } else if (inlineValue) {
            line.values[name] = *inlineValue;
        } else if (next + 1 < argc) {
            // Takes the next argument as it stands, even one that begins with dashes, and moves
            // next past it so that the loop does not read it as an option.
            line.values[name] = argv[++next];
        } else {
            throw UsageError("--" + name + " needs a value (" + option->valueName + ")",
                             line.command);
        }
    }
    return line;
}

std::string usageText(const std::string &program, const std::string &command)
{
    std::string text = "usage:\n";
    for (const CommandDef &entry : commandDefs())
        if (command.empty() || command == entry.name)
            text += "  " + program + " " + entry.name + " " + entry.synopsis + "\n";
    if (command.empty())
        text += "  " + program + " --help | --version\n";
    return text + "Run '" + program + " --help' for every option and environment variable.\n";
}

std::string helpText(const std::string &program)
{
    std::string text = program +
                       ": the Tarvel application server (SQLite or PostgreSQL, HTTP/JSON)."
                       "\n\nCommands:\n";
    for (const CommandDef &entry : commandDefs())
        text += "  " + program + " " + entry.name + " " + entry.synopsis + "\n      " + entry.help +
                "\n";
    text += "\nOptions:\n";
    for (const OptionDef &entry : optionDefs()) {
        std::string left = std::string("  --") + entry.name;
        if (entry.valueName)
            left += std::string(" ") + entry.valueName;
        left.resize(std::max<std::size_t>(left.size() + 2, 26), ' ');
        text += left + entry.help + "\n";
    }
    text += "  --help, -h              this text\n"
            "  --version               the program's version\n"
            "\nEnvironment:\n"
            "  TARVEL_DEMO_PASSWORD    init --demo: the password of the user DEMO (else\n"
            "  TARVEL_PASSWORD         TARVEL_PASSWORD; with neither, init asks for it)\n"
            "  PGPASSWORD, PGPASSFILE  libpq's own: the PostgreSQL role's password, or the file\n"
            "  PGSERVICE, PGSERVICEFILE  that holds it (~/.pgpass); never put it in the URL\n"
            "  TARVEL_PG_READER_ROLE   the role that runs clients' command texts (tarvel_reader);\n"
            "                          init creates it with a password of its own, kept in the\n"
            "                          database, so serve needs no second secret\n"
            "  TARVEL_PG_READER_PASSWORD  instead of that kept password, this one\n"
            "  TARVEL_PG_READER_URL    a whole libpq address for the reader's connection\n"
            "\nPasswords are read from standard input (add-user, passwd, init --demo), never\n"
            "from the command line, and never printed.\n"
            "\nExit status: 0 done; 1 a failure while running; 2 a wrong command line; 3 serve\n"
            "stopped by SIGTERM or SIGINT but had to cut calls: those read whole get 5 s to be\n"
            "answered, and serve ends 8 s after the signal (or at a second one) whatever the\n"
            "database does.\n";
    return text;
}

std::vector<int> companyList(const std::string &text)
{
    std::vector<int> companies;
    std::size_t start = 0;
    // With <= a trailing comma leads to one more turn: after the 1 of "1," start is 2, the size of
    // the text, and the empty entry throws. Empty text skips the loop and gives an empty list.
    while (start <= text.size() && !text.empty()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string entry = text.substr(start, end - start);
        bool ok = false;
        const long long code = parseWhole(entry, ok);
        if (!ok || code < 1 || code > 32767)
            throw UsageError("--companies needs company codes from 1 to 32767 separated by "
                             "commas, not '" +
                                 entry + "'",
                             "add-user");
        // A repeated code is dropped and the order of first mention kept: 2,1,2 gives {2, 1}.
        if (std::find(companies.begin(), companies.end(), code) == companies.end())
            companies.push_back(static_cast<int>(code));
        start = end + 1;
    }
    return companies;
}

void splitHostPort(const std::string &listen, std::string &host, int &port)
{
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw UsageError("--listen needs HOST:PORT, not '" + listen + "'", "serve");
    host = listen.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    bool ok = false;
    const long long number = parseWhole(listen.substr(colon + 1), ok);
    if (!ok || number > 65535)
        throw UsageError("--listen needs a port from 1 to 65535 (or 0: any free one), not '" +
                             listen.substr(colon + 1) + "'",
                         "serve");
    port = static_cast<int>(number);
}

std::string joinHostPort(const std::string &host, int port)
{
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

void checkNoPasswordInUrl(const std::string &dbUrl)
{
    const auto scheme = dbUrl.find("://");
    if (scheme == std::string::npos)
        return;
    const std::string rest = dbUrl.substr(scheme + 3);
    // Limited to the part before the first / or ?, and then to what precedes the @, so the colon
    // of a port is not taken for one before a password: user@host:5432 passes, user:word@host:5432
    // does not.
    const std::string authority = rest.substr(0, rest.find_first_of("/?"));
    const auto at = authority.rfind('@');
    const bool inUserInfo =
        at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos;
    const auto query = rest.find('?');
    // The & put in front lets one search find the parameter at the start or later in the query,
    // and only under its whole name: ?password=x and ?a=b&password=x match, ?sslpassword=x does
    // not.
    const bool inQuery = query != std::string::npos &&
                         ("&" + rest.substr(query + 1)).find("&password=") != std::string::npos;
    if (inUserInfo || inQuery)
        throw RefusedValue("--db: no password in the address (every user sees it with ps): "
                           "give it in PGPASSWORD or ~/.pgpass");
}

} // namespace tarvel::appserver
