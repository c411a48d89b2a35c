#include "platform/data/ClientDataSet.h"

#include "platform/app/EventGuard.h"
#include "platform/data/DataMessages.h"
#include "platform/data/DataPacket.h"
#include "platform/data/Field.h"
#include "platform/data/PacketReader.h"
#include "platform/data/RecordStream.h"

#include <QTimer>

#include <QUuid>

#include <algorithm>
#include <array>
#include <cmath>

TCustomRemoteServer::TCustomRemoteServer(QObject *parent)
    : QObject(parent)
{}

TCustomRemoteServer::~TCustomRemoteServer() = default;

void TCustomRemoteServer::FetchRecords(const QString &providerName, const nlohmann::json &request,
                                       TRecordReceiver &receiver)
{
    receiver.Packet(GetRecords(providerName, request));
}

std::unique_ptr<TCustomRemoteServer> TCustomRemoteServer::OpenRecordChannel()
{
    // Null makes InternalOpen go on to FetchRecords on the ordinary server.
    return nullptr;
}

void TCustomRemoteServer::LeaveThread() {}

TRecordReceiver::~TRecordReceiver() = default;

// Fills the dataset from a packet's fields and rows, converting every value by its column's
// type and its field as it arrives, the way DataPacket::ToVariant reads the JSON form.
class TClientDataSet::TLoader : public TRecordReceiver
{
public:
    explicit TLoader(TClientDataSet &dataSet)
        : m_dataSet(dataSet)
    {}

    // For an answer read on another thread: the field list goes to `handFields`, which returns
    // once Bind has run on the dataset's thread, and each row to `rows` instead of the dataset.
    void ReadElsewhere(std::function<void(const nlohmann::json &)> handFields,
                       std::function<void(QVector<QVariant> &&)> rows)
    {
        m_handFields = std::move(handFields);
        m_rows = std::move(rows);
    }

    void Packet(const nlohmann::json &packet) override
    {
        DataPacket::RaiseInBandError(packet);
        if (!packet.is_object() || !packet.contains("fields") || !packet.contains("rows") ||
            !packet["rows"].is_array())
            throw badPacket(QStringLiteral("no fields or rows"));
        Fields(packet["fields"]);
        const auto &rows = packet["rows"];
        if (!m_rows) // the store is the dataset's thread's own
            m_dataSet.ReserveRecords(rows.size());
        for (const auto &row : rows) {
            // Tested before BeginRow, so a row of the wrong length is refused before any of its
            // cells is converted.
            if (!row.is_array() || row.size() != m_columns.size())
                throw malformed();
            BeginRow();
            for (const auto &value : row)
                cell(value);
            EndRow();
        }
    }

    void Fields(const nlohmann::json &fields) override
    {
        // In a streamed open this runs on the reading thread and blocks until openStreamed has run
        // Bind, so the columns are complete before that thread reads its first row.
        if (m_handFields)
            m_handFields(fields);
        else
            Bind(fields);
    }

    // On the dataset's thread.
    void Bind(const nlohmann::json &fields)
    {
        const QList<TFieldDef> &defs = m_dataSet.parsedFieldDefs(fields);
        // One target per column of the packet. With targets {0, -1, 1} the second column has no
        // field, yet it keeps its entry in m_columns: its values still have to be counted past, or
        // the third would land in the wrong cell.
        const std::vector<int> targets = m_dataSet.BindFields(defs);
        m_columns.clear();
        m_columns.reserve(targets.size());
        for (size_t i = 0; i < targets.size(); ++i) {
            const int target = targets[i];
            Column column{target, target < 0 ? nullptr : m_dataSet.DataFields()[target],
                          defs[int(i)].dataType};
            column.fast = fastKind(column);
            m_columns.push_back(std::move(column));
        }
        m_haveFields = true;
    }

    void BeginRow() override
    {
        // A row needs the field list first, and rows do not nest.
        if (!m_haveFields || m_inRow)
            throw malformed();
        // Sized by the dataset's columns, not the packet's: a data column the packet does not
        // carry keeps an invalid QVariant. A new vector is made each time because EndRow moves the
        // previous one away.
        m_values = QVector<QVariant>(m_dataSet.DataColumnCount());
        m_row = m_values.data(); // detached once here, not at every cell
        m_cell = 0;
        m_inRow = true;
    }

    // Moving on without storing leaves the invalid QVariant from BeginRow, which is the null
    // value.
    void Null() override { next(); }

    void Integer(qint64 value) override
    {
        // The cell is consumed before the field is tested, so a column without a field still
        // advances the position.
        Column &column = next();
        if (!column.field)
            return;
        // Both limits are included. A value outside them goes to Convert below, which decides what
        // becomes of it.
        if (column.fast == Fast::Integer && value >= column.min && value <= column.max)
            return store(column, int(value));
        // A whole number may arrive for a float column, as 5 for 5.0. The two-argument Float is
        // called because this cell has already been consumed.
        if (column.fast == Fast::Float)
            return Float(double(value), column);
        switch (column.type) {
        case ftSmallint:
        case ftInteger:
            return store(column, column.field->Convert(qlonglong(value)));
        case ftFloat:
            return store(column, column.field->Convert(double(value)));
        default:
            return store(column, column.field->Convert(DataPacket::AnyToVariant(value)));
        }
    }

    void Float(double value) override
    {
        Column &column = next();
        if (column.field)
            Float(value, column);
    }

    void Text(std::string_view utf8) override
    {
        Column &column = next();
        if (!column.field)
            return;
        // Repeated texts (a user code, an operation letter) share a value converted recently;
        // a column whose texts hardly repeat (keys, time stamps) stops comparing.
        if (!column.sharing)
            return store(column, convertText(column, utf8));
        // The comparison is on the raw UTF-8 bytes, before any conversion, so a hit costs neither
        // a decode nor a call to Convert.
        for (const Recent &recent : column.recent) {
            if (recent.used && utf8 == recent.text) {
                ++column.hits;
                return store(column, recent.value);
            }
        }
        QVariant value = convertText(column, utf8);
        // The slots are refilled in turn, 0, 1, 2, 3 and 0 again, so the text stored longest ago
        // goes, however often it was hit.
        Recent &slot = column.recent[column.nextRecent];
        column.nextRecent = (column.nextRecent + 1) % column.recent.size();
        slot.text.assign(utf8);
        slot.value = value;
        slot.used = true;
        // Judged once every 1024 misses: after the first 1024 the column needs at least 64 hits to
        // go on sharing, after 2048 at least 128. Once off, sharing stays off until Bind builds
        // the columns again, and the held texts are released.
        if (++column.misses % 1024 == 0 && column.hits < column.misses / 16) {
            column.sharing = false;
            column.recent = {};
        }
        store(column, std::move(value));
    }

    void Bytes(const char *data, qsizetype size) override
    {
        // Looks at the current column without consuming it, because Text consumes it itself. Past
        // the last column the test fails and next() below raises.
        if (m_cell < m_columns.size() && m_columns[m_cell].type != ftBlob) {
            // Bytes in another column read as the base64 text the wire would have carried.
            const QByteArray base64 = QByteArray(data, size).toBase64();
            return Text(std::string_view(base64.constData(), size_t(base64.size())));
        }
        Column &column = next();
        if (column.field)
            store(column, column.field->Convert(QByteArray(data, size)));
    }

    void Other(const nlohmann::json &value) override
    {
        Column &column = next();
        if (column.field)
            store(column, column.field->Convert(DataPacket::ToVariant(value, column.type)));
    }

    void EndRow() override
    {
        // Catches a row with too few values; one with too many is already stopped in next(). After
        // the move m_row no longer points at a usable row, and the cleared m_inRow keeps next()
        // from handing out a column until BeginRow.
        if (!m_inRow || m_cell != m_columns.size())
            throw malformed();
        m_inRow = false;
        if (m_rows)
            m_rows(std::move(m_values));
        else
            m_dataSet.AddLoadedRecord(std::move(m_values));
    }

    // After a streamed answer: the fields came and no row was left open.
    void CheckComplete() const
    {
        // Needed for servers that call Fields and BeginRow directly, where an answer can stop at
        // any point. A field list followed by no rows is complete and gives an empty dataset.
        if (!m_haveFields)
            throw badPacket(QStringLiteral("no fields or rows"));
        if (m_inRow)
            throw malformed();
    }

private:
    // Columns whose field is exactly one of the platform's own classes take a direct way that
    // gives the value Convert would give, without a QVariant round trip per cell.
    enum class Fast { None, String, Integer, Float, DateTime };
    struct Recent
    {
        // Tells an unfilled slot from a stored empty text; without it an empty text would match a
        // slot that holds no value yet.
        bool used = false;
        std::string text;
        QVariant value;
    };
    struct Column
    {
        // Position in the dataset's row and in DataFields(), negative when no field takes the
        // column.
        int target;
        const TField *field; // null: a column that no field takes
        TFieldType type;
        Fast fast = Fast::None;
        // The defaults 0 and -1 form an empty range, so no value passes it until fastKind sets the
        // real limits.
        qint64 min = 0; // an integer field's range
        qint64 max = -1;
        int width = -1; // a text field's size, -1 when unlimited
        bool pad = false;
        std::array<Recent, 4> recent{};
        size_t nextRecent = 0;
        bool sharing = true;
        quint64 hits = 0;
        quint64 misses = 0;
    };

    static Fast fastKind(Column &column)
    {
        if (!column.field)
            return Fast::None;
        // Comparing the meta-object's address accepts the exact class and not one derived from it,
        // since a derived field may convert in its own way. The column's wire type has to suit as
        // well; otherwise the value goes through Convert.
        const QMetaObject *meta = column.field->metaObject();
        const bool textColumn =
            column.type == ftString || column.type == ftMemo || column.type == ftUnknown;
        if (meta == &TStringField::staticMetaObject && textColumn) {
            const auto *field = static_cast<const TStringField *>(column.field);
            // A size of 0 means no limit and is turned into -1, the value convertText tests for.
            column.width = field->Size() > 0 ? field->Size() : -1;
            column.pad = field->FixedChar();
            return Fast::String;
        }
        if ((meta == &TIntegerField::staticMetaObject ||
             meta == &TSmallintField::staticMetaObject) &&
            (column.type == ftSmallint || column.type == ftInteger)) {
            // One cast serves both classes, which holds as long as TSmallintField derives from
            // TIntegerField.
            const auto *field = static_cast<const TIntegerField *>(column.field);
            column.min = field->MinValue();
            column.max = field->MaxValue();
            return Fast::Integer;
        }
        if (meta == &TFloatField::staticMetaObject && column.type == ftFloat)
            return Fast::Float;
        if (meta == &TDateTimeField::staticMetaObject && column.type == ftDateTime)
            return Fast::DateTime;
        return Fast::None;
    }

    // Does not consume a cell: the caller has done so and has checked that the column has a field.
    // NaN and the infinities are left to Convert.
    void Float(double value, const Column &column)
    {
        if (column.fast == Fast::Float && std::isfinite(value))
            return store(column, value);
        store(column, column.field->Convert(value));
    }

    static bool isAscii(std::string_view text)
    {
        for (char c : text) {
            // The cast matters where char is signed: there a byte such as 0xC3 is negative and
            // would pass for ASCII.
            if (uchar(c) >= 0x80)
                return false;
        }
        return true;
    }

    // What Convert makes of the text; ASCII needs no code page round trip, only the width.
    QVariant convertText(const Column &column, std::string_view utf8)
    {
        if (column.fast == Fast::String && isAscii(utf8)) {
            // An empty text is stored as null, not as an empty string.
            if (utf8.empty())
                return {};
            const qsizetype size = qsizetype(utf8.size());
            // With width 5, "ABCDEFG" keeps 5 characters; "AB" keeps 2 and, when the field pads,
            // grows to 5 with three spaces. With width -1 everything is kept and nothing is
            // padded.
            const qsizetype kept =
                column.width >= 0 ? std::min<qsizetype>(size, column.width) : size;
            const qsizetype total = column.pad && column.width > kept ? column.width : kept;
            // The characters start uninitialized, so the two loops together have to write all of
            // them: the kept text up to kept, then spaces up to total.
            QString text(total, Qt::Uninitialized);
            QChar *out = text.data();
            for (qsizetype i = 0; i < kept; ++i)
                out[i] = QLatin1Char(utf8[size_t(i)]);
            for (qsizetype i = kept; i < total; ++i)
                out[i] = QLatin1Char(' ');
            return text;
        }
        if (column.fast == Fast::DateTime) {
            // A text that does not read as a date and time falls through, and Convert receives it
            // as a plain string.
            QDateTime parsed = m_dateTimes.Read(utf8);
            if (parsed.isValid())
                return parsed;
        }
        return column.field->Convert(textValue(column.type, utf8));
    }

    // Decodes by the type the packet declares, before the field's own Convert sees the value:
    // blobs from base64, date-times when they parse, and the rest as UTF-8 text.
    QVariant textValue(TFieldType type, std::string_view utf8)
    {
        if (type == ftDateTime) {
            const QDateTime parsed = m_dateTimes.Read(utf8);
            if (parsed.isValid())
                return parsed;
        } else if (type == ftBlob) {
            return QByteArray::fromBase64(QByteArray(utf8.data(), qsizetype(utf8.size())));
        }
        return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    }

    // Sends a parsed JSON value through the same calls a streaming server makes, so both kinds of
    // answer convert alike. Booleans, lists and objects go to Other.
    void cell(const nlohmann::json &value)
    {
        switch (value.type()) {
        case nlohmann::json::value_t::null:
            return Null();
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return Integer(value.get<qint64>());
        case nlohmann::json::value_t::number_float:
            return Float(value.get<double>());
        case nlohmann::json::value_t::string:
            return Text(value.get_ref<const std::string &>());
        default:
            return Other(value);
        }
    }

    // The one place where the position in the row advances. Each value must pass through here
    // exactly once, with or without a field: a second call would shift the rest of the row by one
    // column, and EndRow would refuse it.
    Column &next()
    {
        if (!m_inRow || m_cell >= m_columns.size())
            throw malformed();
        return m_columns[m_cell++];
    }

    // Callers check column.field first, because without a field the target is negative and would
    // index before the row.
    void store(const Column &column, QVariant value) { m_row[column.target] = std::move(value); }

    Exception badPacket(const QString &why) const
    {
        return Exception(DataMessages::badPacket(m_dataSet.Name(), why));
    }
    Exception malformed() const { return badPacket(QStringLiteral("a row is malformed")); }

    TClientDataSet &m_dataSet;
    std::function<void(const nlohmann::json &)> m_handFields;
    std::function<void(QVector<QVariant> &&)> m_rows;
    std::vector<Column> m_columns;
    QVector<QVariant> m_values;
    QVariant *m_row = nullptr; // m_values' cells while a row is open
    size_t m_cell = 0;
    bool m_inRow = false;
    bool m_haveFields = false;
    DataPacket::WireDateTimeReader m_dateTimes;
};

TClientDataSet::TClientDataSet(QObject *parent)
    : TDataSet(parent)
{}

TClientDataSet::~TClientDataSet()
{
    // The reading thread works through the loader, which refers to this dataset, so it has to end
    // while the dataset's members still exist.
    endStream();
}

TCustomRemoteServer *TClientDataSet::server() const
{
    if (m_providerName.isEmpty())
        throw Exception(DataMessages::missingProvider(Name()));
    // The pointer is a QPointer, so a server object destroyed in the meantime is reported here as
    // a missing connection.
    if (!m_remoteServer)
        throw Exception(DataMessages::missingConnection(Name()));
    return m_remoteServer.data();
}

// --- opening -----------------------------------------------------------------------------

// A re-query gets the same field list every time: it is parsed once.
const QList<TFieldDef> &TClientDataSet::parsedFieldDefs(const nlohmann::json &fields)
{
    // The reference returned points into m_parsedFields and holds until a different field list is
    // parsed.
    if (m_parsedFields && m_parsedFields->json == fields)
        return m_parsedFields->defs;
    // Cleared before parsing, so a list that fails to parse leaves no earlier definitions behind.
    m_parsedFields.reset();
    QList<TFieldDef> defs;
    try {
        defs = DataPacket::ParseFieldDefs(fields);
    } catch (const std::exception &e) {
        throw Exception(DataMessages::badPacket(Name(), QString::fromUtf8(e.what())));
    }
    m_parsedFields = ParsedFields{fields, std::move(defs)};
    return m_parsedFields->defs;
}

nlohmann::json TClientDataSet::BuildRecordsRequest() const
{
    nlohmann::json params = nlohmann::json::array();
    for (int i = 0; i < m_params.Count(); ++i) {
        const TParam &param = m_params[i];
        params.push_back({{"name", param.Name().toStdString()},
                          {"type", FieldTypeName(param.DataType()).toStdString()},
                          {"value", DataPacket::ToJson(param.Value(), param.DataType())}});
    }
    return {{"commandText", CommandText().toStdString()}, {"params", std::move(params)}};
}

// Returns a cached request when the command text and each parameter's name and type, in order, are
// as before. Then the values alone are rewritten, inside the body BuildRecordsRequest made. An
// override must therefore keep "params" as an array in the order of m_params, and whatever else it
// adds is not refreshed until the text or the parameters change.
const nlohmann::json &TClientDataSet::recordsRequest()
{
    const QString text = CommandText();
    // The counts are compared first so that the loop can index the stored parameters without
    // running past their end.
    bool same = m_request && m_request->commandText == text &&
                m_request->params.size() == size_t(m_params.Count());
    for (int i = 0; same && i < m_params.Count(); ++i)
        same = m_request->params[size_t(i)].first == m_params[i].Name() &&
               m_request->params[size_t(i)].second == m_params[i].DataType();
    if (!same) {
        SentRequest built{text, {}, BuildRecordsRequest()};
        for (int i = 0; i < m_params.Count(); ++i)
            built.params.emplace_back(m_params[i].Name(), m_params[i].DataType());
        m_request = std::move(built);
        return m_request->body;
    }
    nlohmann::json &params = m_request->body["params"];
    for (int i = 0; i < m_params.Count(); ++i) {
        const TParam &param = m_params[i];
        params[size_t(i)]["value"] = DataPacket::ToJson(param.Value(), param.DataType());
    }
    return m_request->body;
}

void TClientDataSet::InternalOpen()
{
    endStream(); // a refresh: the rest of the earlier answer is no longer wanted
    TLoader loader(*this);
    if (m_packet) {
        // A packet serves one open. It is taken out before loading, so even when the load raises,
        // the next open asks the provider.
        const nlohmann::json packet = std::move(*m_packet);
        m_packet.reset();
        loader.Packet(packet);
        return;
    }
    if (m_streamedOpen && !Filtered() && SortFieldName().isEmpty()) {
        if (std::unique_ptr<TCustomRemoteServer> channel = server()->OpenRecordChannel())
            return openStreamed(std::move(channel));
    }
    // The loader lives on the stack, so a server must have finished with it when FetchRecords
    // returns.
    server()->FetchRecords(m_providerName, recordsRequest(), loader);
    loader.CheckComplete();
}

// The answer is read on the stream's thread; the open returns with the first records, the rest
// come in from the event loop (drainStream) or when something needs them all (FetchRest).
void TClientDataSet::openStreamed(std::unique_ptr<TCustomRemoteServer> channel)
{
    // The loader is created before the stream so that, if anything below raises, the stream is
    // destroyed first and its thread has ended before the loader it calls goes.
    auto loader = std::make_unique<TLoader>(*this);
    auto stream = std::make_unique<TRecordStream>(std::move(channel), kQueuedStreamRows);
    TLoader *rows = loader.get();
    TRecordStream *reading = stream.get();
    // The callbacks hold the stream's plain address, which stays the same when ownership moves to
    // m_stream below.
    rows->ReadElsewhere([reading](const nlohmann::json &fields) { reading->HandFields(fields); },
                        [reading](QVector<QVariant> &&values) { reading->Push(values); });
    stream->Start(
        [rows, provider = m_providerName, request = recordsRequest()](TCustomRemoteServer &server) {
            server.FetchRecords(provider, request, *rows);
            rows->CheckComplete();
        });
    // The reading thread waits inside HandFields until FieldsBound, so Bind can fill the loader's
    // columns here without a race. When no field list comes there is nothing to bind, and a
    // failure is picked up below.
    if (const std::optional<nlohmann::json> fields = stream->WaitForFields()) {
        rows->Bind(*fields);
        stream->FieldsBound();
    }
    for (const TRecordStore &rows : stream->Take(kFirstStreamRows))
        AddLoadedRecords(rows);
    if (stream->Finished()) { // the whole answer came with the first records
        if (const std::exception_ptr failure = stream->Failure())
            std::rethrow_exception(failure);
        return;
    }
    // Kept as members only when there is more to read. Until this point FetchRest finds no stream
    // and returns, and an exception cleans up through the local owners.
    m_streamLoader = std::move(loader);
    m_stream = std::move(stream);
    if (!m_drain) {
        // Created at the first streamed open and reused by later ones; endStream stops it but does
        // not delete it.
        m_drain = new QTimer(this);
        m_drain->setInterval(kStreamDrainMs);
        Connect(m_drain, &QTimer::timeout, this, [this] { drainStream(); });
    }
    m_drain->start();
}

void TClientDataSet::drainStream()
{
    if (!m_stream)
        return m_drain->stop();
    // Zero takes whatever is queued without waiting, so a slow server does not hold up the event
    // loop.
    appendStreamed(0);
    // The stream is tested again because appending may have ended it. Finished has to cover the
    // queued rows too, since finishStream drops the stream with all it holds.
    if (m_stream && m_stream->Finished())
        finishStream();
}

void TClientDataSet::appendStreamed(std::size_t atLeast)
{
    AppendLoadedRecords(m_stream->Take(atLeast));
}

void TClientDataSet::FetchRest()
{
    // Appending records can lead to another request for the rest; the flag makes that inner call
    // return at once instead of taking rows in the middle of an append.
    if (!m_stream || m_fetchingRest)
        return;
    m_fetchingRest = true;
    try {
        // Asking for at least one row makes each pass wait for a row or for the end, so the loop
        // does not spin.
        while (m_stream && !m_stream->Finished())
            appendStreamed(1);
    } catch (...) {
        // Left set, the flag would turn every later FetchRest into a call that does nothing.
        m_fetchingRest = false;
        throw;
    }
    m_fetchingRest = false;
    if (m_stream)
        finishStream();
}

// Every record is in: the stream goes. A failed rest of the answer is no table: the dataset
// closes and the failure is raised.
void TClientDataSet::finishStream()
{
    // Taken before endStream destroys the stream that holds it; the exception_ptr keeps the
    // exception alive across Close.
    const std::exception_ptr failure = m_stream->Failure();
    endStream();
    if (!failure)
        return;
    Close();
    std::rethrow_exception(failure);
}

// May be called with no stream open, and more than once: finishStream calls it and then Close
// reaches it again through InternalClose.
void TClientDataSet::endStream()
{
    if (m_drain)
        m_drain->stop();
    m_stream.reset(); // stops the reading and waits for its thread
    // Released after the stream, whose thread may be calling the loader until the reset above
    // returns.
    m_streamLoader.reset();
}

void TClientDataSet::InternalClose()
{
    endStream();
    m_pending.reset();
    m_applyErrors.clear();
    m_deletedMeanwhile.clear(); // their indices are of the records read before
}

void TClientDataSet::CreateDataSet()
{
    QList<TFieldDef> defs;
    for (TField *field : Fields()) {
        // Calculated and other non-data fields hold nothing a packet could carry. If no data field
        // is declared, the FieldDefs describe the dataset instead.
        if (field->FieldKind() != fkData)
            continue;
        defs.append({field->FieldName(), field->DataType(), field->Size(), field->Required(),
                     field->ProviderFlags()});
    }
    if (defs.isEmpty())
        defs = FieldDefs();
    SetDataPacket(
        {{"fields", DataPacket::FieldDefsToJson(defs)}, {"rows", nlohmann::json::array()}});
}

void TClientDataSet::SetDataPacket(nlohmann::json packet)
{
    Close();
    // Set between Close and Open, because InternalOpen looks for it there and then needs no
    // server.
    m_packet = std::move(packet);
    Open();
}

nlohmann::json TClientDataSet::DataPacket() const
{
    QList<TFieldDef> defs;
    for (TField *field : DataFields())
        defs.append({field->FieldName(), field->DataType(), field->Size(), field->Required(),
                     field->ProviderFlags()});
    nlohmann::json rows = nlohmann::json::array();
    // A closed dataset gives its field list with no rows. Record numbers start at 1, and each row
    // follows DataFields(), the order in which the definitions above were written.
    if (Active()) {
        for (int recNo = 1; recNo <= RecordCount(); ++recNo) {
            nlohmann::json row = nlohmann::json::array();
            for (TField *field : DataFields())
                row.push_back(DataPacket::ToJson(RecordValue(recNo, field), field->DataType()));
            rows.push_back(std::move(row));
        }
    }
    return {{"fields", DataPacket::FieldDefsToJson(defs)}, {"rows", rows}};
}

void TClientDataSet::Refresh()
{
    // Reading the records again would replace the ones the unsent changes belong to.
    if (Active() && ChangeCount() > 0)
        throw Exception(DataMessages::refreshWithChanges(Name()));
    TDataSet::Refresh();
    m_applyErrors.clear(); // they were about the records as they were before
}

// --- the change log ----------------------------------------------------------------------

int TClientDataSet::ChangeCount() const
{
    return Active() ? ChangedRecordCount() : 0;
}

nlohmann::json TClientDataSet::recordJson(const QVector<QVariant> &values, bool updatableOnly) const
{
    nlohmann::json object = nlohmann::json::object();
    const QList<TField *> &fields = DataFields();
    for (int i = 0; i < fields.size(); ++i) {
        // Used for the new values of an insert. The old image of a modification or deletion is
        // sent with every data field.
        if (updatableOnly && !fields[i]->ProviderFlags().testFlag(pfInUpdate))
            continue;
        object[fields[i]->FieldName().toStdString()] =
            DataPacket::ToJson(values.value(i), fields[i]->DataType());
    }
    return object;
}

// Gives just the columns that differ: for a record {code 7, name "A"} renamed to "B" the result is
// {"name": "B"}.
nlohmann::json TClientDataSet::changedJson(const RecordChanges &changes) const
{
    nlohmann::json object = nlohmann::json::object();
    const QList<TField *> &fields = DataFields();
    for (int i = 0; i < fields.size(); ++i) {
        if (changes.current.value(i) == changes.original.value(i))
            continue;
        object[fields[i]->FieldName().toStdString()] =
            DataPacket::ToJson(changes.current.value(i), fields[i]->DataType());
    }
    return object;
}

// The delta and pending.sent are filled in step, so entry k of one describes entry k of the other;
// processAnswer relies on this when the answer names a change by its index. A state that sends
// nothing must skip both.
void TClientDataSet::buildPending(int maxErrors)
{
    PendingApply pending;
    pending.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    nlohmann::json delta = nlohmann::json::array();
    for (int index : ChangedRecords()) {
        const RowState state = Records()[size_t(index)].state;
        const RecordChanges &changes = ChangesOf(index); // a logged record has its slot
        switch (state) {
        case RowState::Inserted:
            delta.push_back({{"op", "insert"}, {"new", recordJson(changes.current, true)}});
            break;
        case RowState::Modified:
            delta.push_back({{"op", "modify"},
                             {"old", recordJson(changes.original, false)},
                             {"new", changedJson(changes)}});
            break;
        case RowState::Deleted:
            delta.push_back({{"op", "delete"}, {"old", recordJson(changes.original, false)}});
            break;
        case RowState::Unchanged:
        case RowState::Gone:
            continue;
        }
        // The edit version and a copy of the values are kept because the user may edit the record
        // again before the apply is settled.
        pending.sent.push_back({index, state, changes.editVersion, changes.current});
    }
    pending.body = {{"applyId", pending.id.toStdString()},
                    {"maxErrors", maxErrors},
                    {"delta", std::move(delta)}};
    m_pending = std::move(pending);
}

int TClientDataSet::ApplyUpdates(int maxErrors)
{
    if (!Active())
        throw Exception(DataMessages::dataSetClosed(Name()));
    CheckBrowseMode();
    // Called for its checks alone: a missing provider or connection raises here, before the
    // earlier refusals are cleared.
    server();
    m_applyErrors.clear();
    if (m_pending) {
        // An earlier apply never got its answer: settle it first, under its own identifier.
        const int errors = sendPending();
        if (errors > 0 || ChangeCount() == 0)
            return errors;
    }
    if (ChangeCount() == 0)
        return 0;
    buildPending(maxErrors);
    return sendPending();
}

int TClientDataSet::sendPending()
{
    nlohmann::json answer;
    try {
        answer = server()->ApplyUpdates(m_providerName, m_pending->body);
    } catch (const EConnectionLost &) {
        throw; // the answer may have been lost: the same identifier goes again
    } catch (const Exception &refusal) {
        m_pending.reset(); // the server answered with a refusal: nothing was applied
        m_applyErrors.append({InvalidBookmark, usUnmodified, refusal.Message(), {}});
        throw;
    } catch (...) {
        m_pending.reset();
        throw;
    }
    int errors = 0;
    try {
        errors = processAnswer(answer);
    } catch (...) {
        m_pending.reset();
        throw;
    }
    m_pending.reset();
    CompactAfterMerge();
    for (const TApplyError &error : std::as_const(m_applyErrors)) {
        if (OnReconcileError)
            OnReconcileError(this, error);
    }
    return errors;
}

int TClientDataSet::processAnswer(const nlohmann::json &answer)
{
    if (!answer.is_object())
        throw Exception(DataMessages::badPacket(Name(), QStringLiteral("apply answer")));
    QHash<int, QString> refused;
    QHash<int, QString> codes;
    if (answer.contains("errors") && answer["errors"].is_array()) {
        for (const auto &error : answer["errors"]) {
            const int index = error.value("index", -1);
            refused.insert(index, QString::fromStdString(error.value("message", std::string())));
            codes.insert(index, QString::fromStdString(error.value("code", std::string())));
        }
    }
    const int errorCount = answer.value("errorCount", int(refused.size()));
    const bool applied = answer.value("applied", errorCount == 0);
    auto statusOf = [](RowState state) {
        return state == RowState::Inserted  ? usInserted
               : state == RowState::Deleted ? usDeleted
                                            : usModified;
    };
    for (int k = 0; k < int(m_pending->sent.size()); ++k) {
        const SentChange &sent = m_pending->sent[size_t(k)];
        if (refused.contains(k)) {
            m_applyErrors.append(
                {sent.record, statusOf(sent.state), refused.value(k), codes.value(k)});
            continue;
        }
        if (!applied)
            continue;
        Record &record = Records()[size_t(sent.record)];
        RecordChanges &changes = ChangesOf(sent.record);
        if (changes.editVersion == sent.editVersion && record.state == sent.state) {
            MergeRecord(sent.record);
        } else if (sent.state == RowState::Inserted && record.state == RowState::Gone) {
            // Inserted on the server, then deleted here: the deletion is still to be sent.
            changes.original = sent.values;
            changes.current = sent.values;
            record.state = RowState::Deleted;
        } else if (sent.state != RowState::Deleted) {
            // Changed again after it was sent: what the server holds is now the original.
            changes.original = sent.values;
            if (record.state != RowState::Deleted)
                record.state = RowState::Modified;
        }
    }
    // An error without a row of the delta (a whole-apply refusal) still counts.
    for (auto it = refused.begin(); it != refused.end(); ++it) {
        if (it.key() < 0 || it.key() >= int(m_pending->sent.size()))
            m_applyErrors.append(
                {InvalidBookmark, usUnmodified, it.value(), codes.value(it.key())});
    }
    return errorCount;
}

void TClientDataSet::TakeBackRefused()
{
    if (!Active())
        return;
    Cancel();
    const std::vector<int> changed = ChangedRecords();
    const bool whole =
        std::any_of(m_applyErrors.begin(), m_applyErrors.end(),
                    [](const TApplyError &e) { return e.record == InvalidBookmark; });
    std::vector<int> refused;
    for (int record : changed) {
        if (whole || refusalOf(record))
            refused.push_back(record);
    }
    // In log order: the latest change goes last and keeps the cursor and the edit.
    for (size_t i = 0; i < refused.size(); ++i) {
        const TApplyError *refusal = refusalOf(refused[i]);
        const QString code = refusal ? refusal->code : QString();
        if (code == TApplyError::kDeleted) {
            // Editing it again could only be refused again: the edit is given up, and the
            // record leaves once the clerk has read why (LeaveDeleted).
            TakeBackChange(refused[i], false);
            m_deletedMeanwhile.push_back({refused[i], CurrentValues(refused[i])});
            continue;
        }
        const bool deletion = Records()[size_t(refused[i])].state == RowState::Deleted;
        TakeBackChange(refused[i], i + 1 == refused.size());
        if (deletion && code == TApplyError::kChanged)
            readRecordAgain(refused[i]);
    }
}

const TApplyError *TClientDataSet::refusalOf(int recordIndex) const
{
    const auto found =
        std::find_if(m_applyErrors.begin(), m_applyErrors.end(),
                     [recordIndex](const TApplyError &e) { return e.record == recordIndex; });
    return found != m_applyErrors.end() ? &*found : nullptr;
}

void TClientDataSet::ApplyEachChange()
{
    int refusals = 0;
    try {
        refusals = ApplyUpdates(-1);
    } catch (const EConnectionLost &) {
        throw;
    } catch (const Exception &) {
        TakeBackRefused();
        throw;
    }
    if (refusals == 0)
        return;
    const QString message = m_applyErrors.isEmpty()
                                ? QStringLiteral("El servidor no aceptó el cambio.")
                                : m_applyErrors.first().message;
    TakeBackRefused();
    Exception refusal(message);
    if (!m_deletedMeanwhile.empty())
        refusal.SetAfterShown([self = QPointer<TClientDataSet>(this)] {
            if (self)
                self->LeaveDeleted();
        });
    throw refusal;
}

void TClientDataSet::LeaveDeleted()
{
    std::vector<DeletedMeanwhile> deleted;
    deleted.swap(m_deletedMeanwhile);
    if (!Active() || State() == dsEdit || State() == dsInsert)
        return; // the clerk's new edit goes first; posting the record tells again
    for (const DeletedMeanwhile &record : deleted) {
        // Only the record as it was shown: not one read again or edited since.
        const bool same = record.index < int(Records().size()) &&
                          Records()[size_t(record.index)].state == RowState::Unchanged &&
                          CurrentValues(record.index) == record.values;
        if (same)
            DropRecord(record.index);
    }
}

void TClientDataSet::CancelUpdates()
{
    if (!Active())
        return;
    Cancel();
    // Otherwise the next ApplyUpdates would send the cancelled changes from the stored body.
    m_pending.reset();
    m_applyErrors.clear();
    RevertAll();
    ResyncAll();
}

void TClientDataSet::RevertRecord()
{
    if (!Active())
        return;
    Cancel();
    // Read after Cancel, which may leave the cursor on another record; a negative index means
    // there is no current one.
    const int record = CurrentRecordIndex();
    if (record < 0)
        return;
    RevertOne(record);
    ResyncAll();
}

void TClientDataSet::MergeChangeLog()
{
    if (!Active())
        return;
    CheckBrowseMode();
    // Takes the local values as the originals without sending anything. Records are removed after
    // the loop, in CompactAfterMerge, so the indexes stay valid while it runs.
    for (int index : ChangedRecords())
        MergeRecord(index);
    m_pending.reset();
    CompactAfterMerge();
}
