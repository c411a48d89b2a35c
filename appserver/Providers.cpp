#include "appserver/Providers.h"

#include "appserver/Errors.h"
#include "appserver/MemoryBudget.h"
#include "appserver/SqlText.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace tarvel::appserver {

using nlohmann::json;

namespace {

const std::vector<ProviderDef> &providers()
{
    // Built on the first call and not changed afterwards, so the pointers findProvider gives out
    // stay valid while the program runs. An entry without a query, such as DtsPTemporal, can only
    // run a text sent by the client.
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

// Must stay spelled like the placeholder in the DtsPGnUempr query, without its colon, or the
// user's code would not reach that query.
constexpr const char *kSessionUserParam = "TARVEL_SESSION_USER";

// Texts kept per worker thread: the module's command texts are short, a client's may be long.
constexpr std::size_t kCachedTexts = 128;
constexpr std::size_t kCachedTextBytes = 16 * 1024;
// The command text, its plan, its bound text and the database's own copy (the HTTP front
// reserves the body and its parsed value).
constexpr std::size_t kTextCopies = 4;

std::vector<NamedParam> readParams(const json &body)
{
    // A body without "params" gives an empty list, while a "params" that is null is refused, since
    // null is not an array.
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
        // Gives `value` below something to refer to when the item has no "value": a missing value
        // is read as null.
        static const json absent;
        const auto found = item.find("value");
        const json &value = found == item.end() ? absent : *found;
        try {
            // Without a declared type the JSON value decides how it is read: 5 as Integer, 2.5 as
            // Float, anything else as Memo. An undeclared 3000000000 is therefore refused, being
            // outside the Integer range, and so is a boolean, which Memo does not take.
            FieldType effective = type.value_or(value.is_number_integer() ? FieldType::Integer
                                                : value.is_number()       ? FieldType::Float
                                                                          : FieldType::Memo);
            // The declared type is stored, not the effective one, so an undeclared type stays
            // empty and PostgreSQL can infer it. Width 0 turns off trimming, the length check and
            // padding, as no column width is known here.
            params.push_back({name, {valueFromJson(value, effective, 0, name), type}});
        } catch (const std::invalid_argument &error) {
            throw RequestError(400, error.what());
        }
    }
    return params;
}

// The value as the wire carries it for a column of `type`: fixed-length text padded, date-times
// in the wire form, numbers of the column's kind; blobs as bytes (base64 only in JSON).
void toWire(const Value &value, FieldType type, int width, Value &out)
{
    // Each case returns once the value is of a kind it can convert; a break leads to the common
    // end, which hands the value over unchanged.
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::BigInt:
        if (const auto *n = std::get_if<std::int64_t>(&value))
            return void(out = *n);
        // The cast drops the fraction towards zero: 2.9 becomes 2 and -2.9 becomes -2.
        if (const auto *d = std::get_if<double>(&value))
            return void(out = static_cast<std::int64_t>(*d));
        break;
    case FieldType::Float:
        if (const auto *n = std::get_if<std::int64_t>(&value))
            return void(out = static_cast<double>(*n));
        if (const auto *d = std::get_if<double>(&value))
            return void(out = *d);
        break;
    case FieldType::Blob:
        if (const auto *s = std::get_if<std::string>(&value))
            return void(out = Bytes{{s->begin(), s->end()}});
        break;
    case FieldType::String:
        if (const auto *s = std::get_if<std::string>(&value)) {
            assignText(out, *s);
            // The width counts characters, not bytes: "Año" takes four bytes but three characters,
            // so at width 5 it gets two blanks. A text longer than the width is left whole.
            const std::size_t length = utf8Length(*s);
            if (length < static_cast<std::size_t>(width))
                std::get<std::string>(out).append(static_cast<std::size_t>(width) - length, ' ');
            return;
        }
        break;
    case FieldType::DateTime:
        if (const auto *s = std::get_if<std::string>(&value)) {
            char wire[kWireDateTimeLength];
            // A text that cannot be read as a date-time goes out as it came rather than failing
            // the whole answer.
            if (writeWireDateTime(*s, wire))
                assignText(out, std::string_view(wire, sizeof wire));
            else
                assignText(out, *s);
            return;
        }
        break;
    case FieldType::Memo:
        break;
    }
    // A value of another kind than its column's: handed over as it is.
    if (const auto *s = std::get_if<std::string>(&value))
        assignText(out, *s);
    else
        out = value;
}

// toWire has already shaped the value for its column, so the kind it holds is enough to choose the
// JSON form; null matches none of the tests and ends as JSON null.
json jsonOfWire(const Value &value)
{
    if (const auto *n = std::get_if<std::int64_t>(&value))
        return *n;
    if (const auto *d = std::get_if<double>(&value))
        return *d;
    if (const auto *s = std::get_if<std::string>(&value))
        return *s;
    if (const auto *b = std::get_if<Bytes>(&value))
        return toBase64(b->data);
    return nullptr;
}

// What toWire needs to know about one column. The list runs parallel to the JSON fields: entry i
// of both describes column i.
struct FieldInfo
{
    FieldType type;
    int width;
};

// The field definitions of a result: from the catalogue for a table's column, from the values
// for an expression.
json fieldsOf(const std::vector<ResultColumn> &columns, const std::string &commandText,
              std::vector<FieldInfo> &infos)
{
    json fields = json::array();
    infos.clear();
    const auto spellings = selectListSpellings(commandText);
    for (const ResultColumn &column : columns) {
        // An expression has no origin table, and a table may be unknown to the catalogue; both
        // leave `def` null, and the driver's type and width are used instead.
        const TableDef *table =
            column.originTable.empty() ? nullptr : findTable(column.originTable);
        const ColumnDef *def = table ? table->column(column.originColumn) : nullptr;
        // PostgreSQL folds unquoted names to lower case and SQLite answers the declared
        // name: give back the client's spelling, or the catalogue's for a column that the
        // text does not spell out (SELECT *).
        std::string name = column.name;
        // The lookup is by upper-case name, so `cod_empr` from PostgreSQL finds a `Cod_Empr` that
        // the client wrote. The catalogue's name is taken only if it differs in case alone;
        // otherwise an alias would be replaced by the name of the column behind it.
        const auto spelled = spellings.find(upper(column.name));
        if (spelled != spellings.end())
            name = spelled->second;
        else if (def && equalsIgnoreCase(def->name, column.name))
            name = def->name;
        // The catalogue's type wins because the driver's is coarser: PgConnection reports varchar
        // as Memo and int8 as Integer.
        const FieldType type = def ? def->type : column.driverType;
        const int width = type == FieldType::String ? (def ? def->width : column.driverWidth) : 0;
        fields.push_back({{"name", name},
                          {"type", wireTypeName(type)},
                          {"width", width},
                          {"required", def ? def->required : false},
                          {"flags", def ? providerFlags(*def) : std::vector<std::string>{}}});
        infos.push_back({type, width});
    }
    return fields;
}

// Has to agree with the way fieldsOf finds `def`. PacketRows sends the fields before the first row
// when this holds for each column, so a column wrongly accepted here would have its type fixed
// before a value was seen.
bool fromCatalogue(const ResultColumn &column)
{
    const TableDef *table = column.originTable.empty() ? nullptr : findTable(column.originTable);
    return table && table->column(column.originColumn);
}

struct PacketFields
{
    json fields;
    std::vector<FieldInfo> infos;
};

} // namespace

// What a connection's providers keep between calls: the same texts come again and again.
class ProviderCache
{
public:
    struct Plan
    {
        ParameterPlan plan;
        bool checked = false; // a client's text that passed the statement check
    };
    // Keyed as cachedFieldsOf builds it. The pointers are shared so that emptying the map does not
    // free fields a PacketRows is still using.
    std::unordered_map<std::string, std::shared_ptr<const PacketFields>> fields;
    // Keyed by the text alone, which is enough because a connection has one dialect.
    std::unordered_map<std::string, Plan> plans;
};

namespace {

// Creates the cache on first use. Nothing here locks, so a connection must serve one call at a
// time.
ProviderCache &cacheOf(Connection &db)
{
    if (!db.providerCache)
        db.providerCache = std::make_shared<ProviderCache>();
    return *db.providerCache;
}

// The fields of a command text over the catalogue's columns depend on nothing else: worked out
// once per connection, as a re-query asks for the same ones again and again.
std::shared_ptr<const PacketFields> cachedFieldsOf(ProviderCache &caches,
                                                   const std::vector<ResultColumn> &columns,
                                                   const std::string &commandText, bool cacheable)
{
    auto &cache = caches.fields;
    std::string key;
    // The caller passes false when a column is an expression: its type comes from the values, and
    // the same text may give another type next time.
    cacheable = cacheable && commandText.size() <= kCachedTextBytes;
    if (cacheable) {
        key.reserve(commandText.size() + columns.size() * 32);
        key = commandText;
        // The columns belong in the key because one text can give different ones: SELECT * answers
        // more columns once the table has gained one.
        for (const ResultColumn &column : columns) {
            for (const std::string *part :
                 {&column.name, &column.originTable, &column.originColumn}) {
                // The zero byte keeps the parts apart; without it "AB" and "C" would make the same
                // key as "A" and "BC".
                key += '\0';
                key += *part;
            }
        }
        if (const auto found = cache.find(key); found != cache.end())
            return found->second;
    }
    auto made = std::make_shared<PacketFields>();
    made->fields = fieldsOf(columns, commandText, made->infos);
    if (cacheable) {
        // A full cache is emptied as a whole instead of tracking which entry is oldest: the 129th
        // distinct key finds 128 entries, clears them and becomes the only one.
        if (cache.size() >= kCachedTexts)
            cache.clear();
        cache.emplace(std::move(key), made);
    }
    return made;
}

RequestError tooManyBytes(const AnswerLimits &limits)
{
    return RequestError(kAnswerTooLarge, "La respuesta supera el límite de " +
                                             byteSizeText(limits.maxBytes) +
                                             " por consulta; acote la consulta.");
}

// About the length of a value in the JSON answer, with its comma.
std::size_t wireBytes(const Value &value)
{
    // Two quotes and the comma; characters that JSON escapes are not counted, so this is an
    // estimate.
    if (const auto *s = std::get_if<std::string>(&value))
        return s->size() + 3;
    // Base64 writes four characters for each three bytes begun: 4 bytes take 8 characters, 11 with
    // the quotes and the comma.
    if (const auto *b = std::get_if<Bytes>(&value))
        return (b->data.size() + 2) / 3 * 4 + 3;
    if (std::holds_alternative<std::monostate>(value))
        return 5;
    // One figure for numbers, enough for the longest 64-bit integer: 20 characters with its sign,
    // and the comma.
    return 21;
}

// Counts a records answer against its limits as its rows come, before they are converted.
class AnswerMeter
{
public:
    explicit AnswerMeter(const AnswerLimits &limits)
        : m_limits(limits)
    {}

    // The row's bytes as the answer carries them.
    std::size_t count(const std::vector<Value> &values)
    {
        if (++m_rows > m_limits.maxRows)
            throw RequestError(kAnswerTooLarge, "La respuesta supera el límite de " +
                                                    groupedNumber(m_limits.maxRows) +
                                                    " filas por consulta; acote la consulta.");
        std::size_t row = 2;
        for (const Value &value : values)
            row += wireBytes(value);
        m_bytes += row;
        if (m_bytes > m_limits.maxBytes)
            throw tooManyBytes(m_limits);
        if (m_rows % 64 == 0 && std::chrono::steady_clock::now() > m_limits.deadline)
            throw DbError(DbErrorKind::Timeout, "the request's time is up");
        return row;
    }

private:
    const AnswerLimits &m_limits;
    std::size_t m_rows = 0;
    std::size_t m_bytes = 0;
};

// Turns a result into a data packet's fields and rows in their wire form, handing the rows on
// as they come. When a column is an expression, its type comes from its first value that is
// not null, so those rows are held until the end.
class PacketRows : public RowReader
{
public:
    PacketRows(ProviderCache &cache, const std::string &commandText, RowSink &sink,
               const AnswerLimits &limits)
        : m_cache(cache)
        , m_commandText(commandText)
        , m_sink(sink)
        , m_meter(limits)
        , m_memory(limits.memory)
    {}

    void columns(const std::vector<ResultColumn> &columns) override
    {
        m_columns = columns;
        m_typed.assign(columns.size(), false);
        m_held = !std::all_of(columns.begin(), columns.end(), fromCatalogue);
        if (!m_held)
            begin();
    }

    bool row(const std::vector<Value> &values) override
    {
        const std::size_t bytes = m_meter.count(values);
        if (m_memory && m_held) {
            m_heldBytes += bytes + heldOverhead(values);
            m_memory->hold(MemoryShare::Held, m_heldBytes);
        } else if (m_memory) { // the row's copy for the wire
            m_memory->hold(MemoryShare::Wire, bytes);
        }
        if (m_held) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (!m_typed[i] && m_columns[i].typedByValues && !isNull(values[i])) {
                    m_columns[i].driverType = typeOfValue(values[i]);
                    m_typed[i] = true;
                }
            }
            m_rows.push_back(values);
            return true;
        }
        return pass(values);
    }

    // After the last row: the fields of a result with expressions, then its rows.
    void finish()
    {
        if (!m_held)
            return;
        begin();
        for (const std::vector<Value> &values : m_rows)
            if (!pass(values))
                break;
        m_rows.clear();
    }

    const json &fields() const
    {
        static const json none = json::array();
        return m_packet ? m_packet->fields : none;
    }

private:
    void begin()
    {
        m_packet = cachedFieldsOf(m_cache, m_columns, m_commandText, !m_held);
        m_wire.resize(m_packet->infos.size());
        m_sink.fields(m_packet->fields);
    }

    bool pass(const std::vector<Value> &values)
    {
        const std::vector<FieldInfo> &infos = m_packet->infos;
        for (std::size_t i = 0; i < values.size() && i < infos.size(); ++i) {
            if (isNull(values[i]))
                m_wire[i] = std::monostate{};
            else
                toWire(values[i], infos[i].type, infos[i].width, m_wire[i]);
        }
        return m_sink.row(m_wire);
    }

    ProviderCache &m_cache;
    const std::string &m_commandText;
    RowSink &m_sink;
    // What a kept row costs beside its values: the vector and each value's slot.
    static std::size_t heldOverhead(const std::vector<Value> &values)
    {
        return sizeof(std::vector<Value>) + values.size() * sizeof(Value);
    }

    AnswerMeter m_meter;
    MemoryShare *m_memory;
    std::size_t m_heldBytes = 0;
    std::vector<ResultColumn> m_columns;
    std::vector<bool> m_typed;
    bool m_held = false;
    std::vector<std::vector<Value>> m_rows;
    std::shared_ptr<const PacketFields> m_packet;
    std::vector<Value> m_wire;
};

// The JSON "rows" of an answer that goes over the wire.
class JsonRows : public RowSink
{
public:
    // Nothing to do: the callers take the fields from PacketRows::fields() once the rows are in.
    void fields(const json &) override {}
    bool row(const std::vector<Value> &values) override
    {
        json out = json::array();
        // The json type has no reserve of its own, so this reaches for the vector beneath it.
        out.get_ref<json::array_t &>().reserve(values.size());
        for (const Value &value : values)
            out.push_back(jsonOfWire(value));
        rows.push_back(std::move(out));
        return true;
    }
    json rows = json::array();
};

} // namespace

// The name must match in case too; an unknown one gives null, which the caller has to check.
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
        if (bytes->size() > kMaxValueBytes)
            throw refuse("supera el límite de " + byteSizeText(kMaxValueBytes));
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
        if (text.size() > kMaxValueBytes) // a stored memo must stay readable
            throw refuse("supera el límite de " + byteSizeText(kMaxValueBytes));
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
    JsonRows rows;
    ProviderCache once; // no connection to keep it with
    // The default limits still apply, so the meter can refuse a result here too.
    const AnswerLimits limits;
    PacketRows packet(once, commandText, rows, limits);
    packet.columns(result.columns);
    for (const std::vector<Value> &row : result.rows)
        packet.row(row);
    packet.finish();
    return {{"fields", packet.fields()}, {"rows", std::move(rows.rows)}};
}

namespace {

std::size_t heldSize(const QueryResult &result)
{
    std::size_t bytes = 0;
    for (const std::vector<Value> &row : result.rows) {
        bytes += sizeof row + row.size() * sizeof(Value);
        for (const Value &value : row)
            bytes += wireBytes(value);
    }
    return bytes;
}

json runRecords(Connection &db, const BoundStatement &bound, bool clientText,
                const std::string &commandText, RowSink *sink, const AnswerLimits &limits)
{
    JsonRows jsonRows;
    PacketRows packet(cacheOf(db), commandText, sink ? *sink : jsonRows, limits);
    if (clientText) {
        try {
            db.streamClientQuery(bound.text, bound.values, packet, limits);
        } catch (const DbError &error) {
            if (error.kind() == DbErrorKind::TooBig) // the smaller of the two limits was in force
                throw limits.maxBytes < kMaxRowBytes ? tooManyBytes(limits) : valueTooLarge();
            throw;
        }
    } else {
        std::vector<Value> values;
        values.reserve(bound.values.size());
        for (const TypedValue &value : bound.values)
            values.push_back(value.value);
        const QueryResult result = db.query(bound.text, values);
        if (limits.memory) // all of it is held while it is converted and written
            limits.memory->hold(MemoryShare::Held, heldSize(result));
        packet.columns(result.columns);
        for (const std::vector<Value> &row : result.rows)
            if (!packet.row(row))
                break;
    }
    packet.finish();
    if (sink) // which has had the fields and the rows
        return json::object();
    return {{"fields", packet.fields()}, {"rows", std::move(jsonRows.rows)}};
}

// The parameter plan of a text on this connection, and for a client's text whether it passed
// the statement check (refusals are not kept); a long text is planned into `uncached` instead,
// so that the cache stays small.
const ParameterPlan &cachedPlan(Connection &db, const std::string &text, bool clientText,
                                ParameterPlan &uncached)
{
    const Dialect dialect = db.dialect();
    if (text.size() > kCachedTextBytes) {
        if (clientText)
            checkClientStatement(text, dialect);
        uncached = planParameters(text, dialect);
        return uncached;
    }
    auto &texts = cacheOf(db).plans;
    auto found = texts.find(text);
    if (found == texts.end()) {
        // The check comes first: a refused text costs no planning.
        if (clientText)
            checkClientStatement(text, dialect);
        ProviderCache::Plan entry{planParameters(text, dialect), clientText};
        if (texts.size() >= kCachedTexts)
            texts.clear();
        found = texts.emplace(text, std::move(entry)).first;
    }
    if (clientText && !found->second.checked) {
        checkClientStatement(text, dialect);
        found->second.checked = true;
    }
    return found->second.plan;
}

} // namespace

json fetchRecords(Connection &db, const ProviderDef &provider, const SessionUser &user,
                  const json &body, const AnswerLimits &limits, RowSink *sink)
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
        if (limits.memory) // a text of megabytes is copied a few times on its way
            limits.memory->hold(MemoryShare::Request, kTextCopies * commandText.size());
        ParameterPlan uncached;
        const BoundStatement bound = bindPlan(cachedPlan(db, commandText, true, uncached), params);
        return runRecords(db, bound, true, commandText, sink, limits);
    }
    // The session user is bound by the server; a client's parameter of that name is ignored.
    std::erase_if(params,
                  [](const NamedParam &p) { return equalsIgnoreCase(p.name, kSessionUserParam); });
    params.push_back({kSessionUserParam, {padRight(user.code, 8), FieldType::String}});
    ParameterPlan uncached;
    const BoundStatement bound =
        bindPlan(cachedPlan(db, provider.defaultQuery, false, uncached), params);
    return runRecords(db, bound, false, provider.defaultQuery, sink, limits);
}

} // namespace tarvel::appserver
