#include "appserver/Providers.h"

#include "appserver/Errors.h"
#include "appserver/SqlText.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tarvel::appserver {

using nlohmann::json;

namespace {

const std::vector<ProviderDef> &providers()
{
    static const std::vector<ProviderDef> list = {
        {"DtsPNmDrdoc", "NM_DRDOC", "SELECT * FROM NM_DRDOC", false, true},
        {"DtsPNmContr", "NM_CONTR", "SELECT * FROM NM_CONTR", false, true},
        {"DtsPEmpleado", "BI_EMPLE", "SELECT * FROM BI_EMPLE", false, true},
        {"DtsPNmDcado", "NM_DCADO", "SELECT * FROM NM_DCADO", false, true},
        {"DtsGnEmpre", "",
         "SELECT COD_EMPR, NOM_EMPR, NIT_EMPR, BMP_REPO FROM GN_EMPRE "
         "WHERE COD_EMPR = :PSM_COD_EMPR",
         true, false},
        {"DtsPError", "", "SELECT COD_ERRO, NOM_ERRO, DES_ERRO FROM GN_ERROR ORDER BY COD_ERRO",
         true, false},
        {"DtsPGnUempr", "",
         "SELECT U.COD_EMPR, E.INI_EMPR, E.NOM_EMPR FROM GN_UEMPR U "
         "JOIN GN_EMPRE E ON E.COD_EMPR = U.COD_EMPR "
         "WHERE U.COD_USUA = :TARVEL_SESSION_USER ORDER BY U.COD_EMPR",
         true, false},
        {"DtsPTemporal", "", "", false, false},
        {"DtsPEmpresa", "",
         "SELECT COD_EMPR, NOM_EMPR, NIT_EMPR, INI_EMPR FROM GN_EMPRE ORDER BY COD_EMPR", false,
         false},
        {"DtsPNotas", "GN_NOTAS",
         "SELECT * FROM GN_NOTAS WHERE COD_EMPR = :COD_EMPR AND FORMA = :FORMA "
         "AND CAMPO = :CAMPO AND LLAVE = :LLAVE",
         false, true},
    };
    return list;
}

constexpr const char *kSessionUserParam = "TARVEL_SESSION_USER";

std::vector<NamedParam> readParams(const json &body)
{
    std::vector<NamedParam> params;
    if (!body.contains("params"))
        return params;
    const json &list = body["params"];
    if (!list.is_array())
        throw RequestError(400, "\"params\" must be an array");
    for (const json &item : list) {
        if (!item.is_object() || !item.contains("name") || !item["name"].is_string())
            throw RequestError(400, "each parameter needs a \"name\"");
        const std::string name = item["name"];
        std::optional<FieldType> type;
        if (item.contains("type")) {
            if (!item["type"].is_string() ||
                !(type = fieldTypeFromWire(item["type"].get<std::string>())))
                throw RequestError(400, "parameter " + name + ": unknown type");
        }
        const json value = item.value("value", json());
        try {
            FieldType effective = type.value_or(value.is_number_integer() ? FieldType::Integer
                                                : value.is_number()       ? FieldType::Float
                                                                          : FieldType::Memo);
            params.push_back({name, {valueFromJson(value, effective, 0, name), type}});
        } catch (const std::invalid_argument &error) {
            throw RequestError(400, error.what());
        }
    }
    return params;
}

json jsonOf(const Value &value, FieldType type, int width)
{
    if (isNull(value))
        return nullptr;
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::BigInt:
        if (const auto *n = std::get_if<std::int64_t>(&value))
            return *n;
        if (const auto *d = std::get_if<double>(&value))
            return static_cast<std::int64_t>(*d);
        break;
    case FieldType::Float:
        if (const auto *n = std::get_if<std::int64_t>(&value))
            return static_cast<double>(*n);
        if (const auto *d = std::get_if<double>(&value))
            return *d;
        break;
    case FieldType::Blob:
        if (const auto *b = std::get_if<Bytes>(&value))
            return toBase64(b->data);
        if (const auto *s = std::get_if<std::string>(&value))
            return toBase64({s->begin(), s->end()});
        break;
    case FieldType::String:
        if (const auto *s = std::get_if<std::string>(&value))
            return padRight(*s, width);
        break;
    case FieldType::DateTime:
        if (const auto *s = std::get_if<std::string>(&value)) {
            const auto normal = normaliseDateTime(*s);
            return normal ? *normal : *s;
        }
        break;
    case FieldType::Memo:
        break;
    }
    // A value of another kind than its column's: hand it over as it is.
    if (const auto *n = std::get_if<std::int64_t>(&value))
        return *n;
    if (const auto *d = std::get_if<double>(&value))
        return *d;
    if (const auto *b = std::get_if<Bytes>(&value))
        return toBase64(b->data);
    return std::get<std::string>(value);
}

} // namespace

const ProviderDef *findProvider(const std::string &name)
{
    for (const ProviderDef &provider : providers())
        if (provider.name == name)
            return &provider;
    return nullptr;
}

Value valueFromJson(const json &value, FieldType type, int width, const std::string &what)
{
    if (value.is_null())
        return std::monostate{};
    auto refuse = [&](const std::string &why) -> std::invalid_argument {
        return std::invalid_argument("El valor de " + what + " " + why + ".");
    };
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::BigInt: {
        if (!value.is_number())
            throw refuse("no es un número entero");
        const double number = value.get<double>();
        if (std::floor(number) != number)
            throw refuse("no es un número entero");
        const double low = type == FieldType::SmallInt  ? -32768.0
                           : type == FieldType::Integer ? -2147483648.0
                                                        : -9.2e18;
        const double high = type == FieldType::SmallInt  ? 32767.0
                            : type == FieldType::Integer ? 2147483647.0
                                                         : 9.2e18;
        if (number < low || number > high)
            throw refuse("está fuera del rango permitido");
        return value.is_number_integer() ? value.get<std::int64_t>()
                                         : static_cast<std::int64_t>(number);
    }
    case FieldType::Float:
        if (!value.is_number())
            throw refuse("no es un número");
        return value.get<double>();
    case FieldType::DateTime: {
        if (!value.is_string())
            throw refuse("no es una fecha");
        const auto normal = normaliseDateTime(value.get<std::string>());
        if (!normal)
            throw refuse("no es una fecha válida");
        return *normal;
    }
    case FieldType::Blob: {
        if (!value.is_string())
            throw refuse("no es un texto base64");
        auto bytes = fromBase64(value.get<std::string>());
        if (!bytes)
            throw refuse("no es un texto base64 válido");
        return Bytes{std::move(*bytes)};
    }
    case FieldType::String:
    case FieldType::Memo: {
        std::string text;
        if (value.is_string())
            text = value.get<std::string>();
        else if (value.is_number_integer())
            text = std::to_string(value.get<std::int64_t>());
        else if (value.is_number())
            text = formatDouble(value.get<double>());
        else
            throw refuse("no es un texto");
        if (type == FieldType::String && width > 0) {
            text = trimRight(text);
            if (utf8Length(text) > static_cast<std::size_t>(width))
                throw refuse("supera " + std::to_string(width) + " caracteres");
            text = padRight(text, width);
        }
        return text;
    }
    }
    return std::monostate{};
}

json dataPacket(const QueryResult &result, const std::string &commandText)
{
    struct FieldInfo
    {
        FieldType type;
        int width;
    };
    json fields = json::array();
    std::vector<FieldInfo> infos;
    for (const ResultColumn &column : result.columns) {
        const TableDef *table =
            column.originTable.empty() ? nullptr : findTable(column.originTable);
        const ColumnDef *def = table ? table->column(column.originColumn) : nullptr;
        // PostgreSQL folds unquoted names to lower case and SQLite answers the declared
        // name: give back the client's spelling, or the catalogue's for a column that the
        // text does not spell out (SELECT *).
        std::string name = column.name;
        const std::string spelled = selectListSpelling(commandText, column.name);
        if (!spelled.empty())
            name = spelled;
        else if (def && equalsIgnoreCase(def->name, column.name))
            name = def->name;
        const FieldType type = def ? def->type : column.driverType;
        const int width = type == FieldType::String ? (def ? def->width : column.driverWidth) : 0;
        fields.push_back({{"name", name},
                          {"type", wireTypeName(type)},
                          {"width", width},
                          {"required", def ? def->required : false},
                          {"flags", def ? providerFlags(*def) : std::vector<std::string>{}}});
        infos.push_back({type, width});
    }
    json rows = json::array();
    for (const auto &row : result.rows) {
        json out = json::array();
        for (std::size_t i = 0; i < row.size(); ++i)
            out.push_back(jsonOf(row[i], infos[i].type, infos[i].width));
        rows.push_back(std::move(out));
    }
    return {{"fields", std::move(fields)}, {"rows", std::move(rows)}};
}

json fetchRecords(Connection &db, const ProviderDef &provider, const SessionUser &user,
                  const json &body)
{
    std::string commandText;
    if (body.contains("commandText") && !body["commandText"].is_null()) {
        if (!body["commandText"].is_string())
            throw RequestError(400, "\"commandText\" must be a string");
        commandText = body["commandText"];
    }
    std::vector<NamedParam> params = readParams(body);
    const bool clientText = !trimRight(commandText).empty() &&
                            commandText.find_first_not_of(" \t\r\n") != std::string::npos;
    if (clientText && provider.ownQueryOnly)
        throw RequestError(400, provider.name + " runs its own query: send an empty commandText");
    if (!clientText && provider.defaultQuery.empty())
        throw RequestError(400, provider.name + " needs a commandText");

    if (clientText) {
        checkClientStatement(commandText);
        const BoundStatement bound = bindNamedParameters(commandText, params, db.dialect());
        return dataPacket(db.clientQuery(bound.text, bound.values), commandText);
    }
    // The session user is bound by the server; a client's parameter of that name is ignored.
    std::erase_if(params,
                  [](const NamedParam &p) { return equalsIgnoreCase(p.name, kSessionUserParam); });
    params.push_back({kSessionUserParam, {padRight(user.code, 8), FieldType::String}});
    const BoundStatement bound = bindNamedParameters(provider.defaultQuery, params, db.dialect());
    std::vector<Value> values;
    for (const TypedValue &value : bound.values)
        values.push_back(value.value);
    return dataPacket(db.query(bound.text, values), provider.defaultQuery);
}

} // namespace tarvel::appserver
