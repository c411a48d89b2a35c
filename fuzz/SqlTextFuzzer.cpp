// The statement check and the parameter planning of a client's command text.
#include "appserver/Errors.h"
#include "appserver/SqlText.h"
#include "appserver/Value.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace tarvel::appserver;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void checkTokens(std::string_view text, const std::vector<SqlToken> &tokens)
{
    // Tokens must come in text order, be non-empty and not overlap, though gaps are allowed: after
    // a token over 0 to 6, the next may begin at 6 or later.
    std::size_t previousEnd = 0;
    for (const SqlToken &token : tokens) {
        require(previousEnd <= token.begin && token.begin < token.end && token.end <= text.size());
        previousEnd = token.end;
    }
}

bool isNamed(const std::vector<std::string> &names, const std::string &name)
{
    // Names are compared without regard to case, so two spellings of one parameter may share a
    // single entry in the plan.
    for (const std::string &known : names)
        if (equalsIgnoreCase(known, name))
            return true;
    return false;
}

// Every parameter of the text has its number, no name twice, and none is left in the text.
void checkPlan(std::string_view text, const std::vector<SqlToken> &tokens, Dialect dialect)
{
    ParameterPlan plan;
    try {
        plan = planParameters(text, dialect);
    } catch (const RequestError &error) {
        require(error.status() == 400); // too many parameters
        // Without a plan there is nothing further to check; any other status has already aborted.
        return;
    }
    for (const SqlToken &token : tokens)
        if (token.kind == SqlToken::Parameter)
            require(isNamed(plan.names, token.text));
    for (std::size_t i = 0; i < plan.names.size(); ++i)
        for (std::size_t j = i + 1; j < plan.names.size(); ++j)
            require(!equalsIgnoreCase(plan.names[i], plan.names[j]));
    // The rewritten text is tokenized afresh, so a placeholder that itself reads as a parameter
    // fails here too.
    for (const SqlToken &token : tokenizeSql(plan.text))
        require(token.kind != SqlToken::Parameter);

    // Each name gets the integer 1 under its upper-case spelling, and bindPlan must accept that.
    // It runs outside the try, so a RequestError from it ends the run as a finding.
    std::vector<NamedParam> params;
    for (const std::string &name : plan.names)
        params.push_back({upper(name), {std::int64_t{1}, FieldType::Integer}});
    const std::size_t placeholders = plan.byPlace ? plan.places.size() : plan.names.size();
    require(bindPlan(plan, params).values.size() == placeholders);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const std::vector<SqlToken> tokens = tokenizeSql(text);
    checkTokens(text, tokens);
    // The statement check and, within it, the names and calls each back end allows.
    for (const Dialect dialect : {Dialect::Sqlite, Dialect::Postgres}) {
        try {
            checkClientStatement(text, dialect);
        } catch (const RequestError &error) {
            require(error.status() == 400 || error.status() == 403);
        }
    }
    checkPlan(text, tokens, Dialect::Sqlite);
    checkPlan(text, tokens, Dialect::Postgres);
    for (const auto &[name, spelling] : selectListSpellings(text))
        require(name == upper(spelling));
    commonTableNames(text);
    return 0;
}
