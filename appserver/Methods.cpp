#include "appserver/Methods.h"

#include "appserver/Errors.h"
#include "platform/automation/CommaText.h"

namespace tarvel::appserver {

using nlohmann::json;

namespace {

std::string programPath(Connection &db, const std::string &code)
{
    if (code.empty() || utf8Length(code) > 10)
        return {};
    const QueryResult found =
        db.query("SELECT PAT_PROG FROM GN_PROGR WHERE COD_PROG = ?", {padRight(code, 10)});
    if (found.rows.empty())
        return {};
    const auto *path = std::get_if<std::string>(&found.rows.front().front());
    return path ? *path : std::string();
}

std::string programListText(const json &list)
{
    if (list.is_string())
        return list;
    if (list.is_array() && !list.empty() && list[0].is_string())
        return list[0];
    if (list.is_array() && list.empty())
        return {};
    throw RequestError(400, "argument 1 must be an array whose element 0 is the program list");
}

// Arguments: 1 program list (variant array, by reference), 2 login text (by value),
// 3 user type and 4 user code (by reference), 5 the answer (by reference).
json buscarPathProgramaArreglo(Connection &db, const SessionUser &user, const json &args)
{
    if (args.size() != 5)
        throw RequestError(400, "BuscarPathProgramaArreglo takes 5 arguments");
    std::vector<std::string> paths;
    for (const std::string &code : automation::readCommaText(programListText(args[0])))
        paths.push_back(programPath(db, code));
    // The login text carries the password: it is neither checked here (the session is) nor
    // handed back.
    return {{"result", nullptr},
            {"args", json::array({args[0], nullptr, user.type, user.code,
                                  json::array({automation::formatCommaText(paths)})})}};
}

} // namespace

json callMethod(Connection &db, const std::string &name, const SessionUser &user, const json &body)
{
    if (name != "BuscarPathProgramaArreglo")
        throw RequestError(404, "unknown method " + name);
    if (!body.contains("args") || !body["args"].is_array())
        throw RequestError(400, "\"args\" must be an array");
    return buscarPathProgramaArreglo(db, user, body["args"]);
}

} // namespace tarvel::appserver
