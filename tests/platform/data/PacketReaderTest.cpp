// The packet text read with the SAX reader against the same text parsed as a document: the
// dataset must end the same either way, and a refusal in the middle of the rows must leave it
// closed with the field's message.
#include "DataSetFixture.h"

#include "platform/data/DataPacket.h"
#include "platform/data/PacketReader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nlohmann::json;

// A provider whose answer is a fixed text, read as the HTTP transport reads it: whole, or in
// pieces of `pieceBytes` as a streamed answer arrives.
class TTextServer : public TCustomRemoteServer
{
public:
    std::string text;
    // Zero hands over the whole text in one call.
    std::size_t pieceBytes = 0;

    json GetRecords(const QString &, const json &) override { return json::parse(text); }
    void FetchRecords(const QString &, const json &, TRecordReceiver &receiver) override
    {
        if (pieceBytes == 0) {
            if (!DataPacket::ReadPacketText(text, receiver))
                throw Exception(QStringLiteral("not JSON"));
            return;
        }
        DataPacket::TPacketTextReader reader(receiver);
        // The pieces are views into the text, and substr shortens the last one to what is left.
        // Feed returning false ends the loop early, but the verdict is still taken from Finish.
        for (std::size_t at = 0; at < text.size(); at += pieceBytes)
            if (!reader.Feed(std::string_view(text).substr(at, pieceBytes)))
                break;
        // Finish is needed even when every piece was accepted, since only the end of the input
        // shows that a text was cut short. For an empty text the loop never runs and this call
        // alone decides.
        if (reader.Finish() != DataPacket::TPacketTextReader::Outcome::Read)
            throw Exception(QStringLiteral("not JSON"));
    }
    json ApplyUpdates(const QString &, const json &) override { return json::object(); }
};

// Piece sizes that cut every token somewhere, and one that holds the whole text.
const std::size_t kPieceSizes[] = {1, 2, 3, 7, 64, 1 << 20};

// Holds either the packet of an opened dataset or the message of the refusal. The packet stays a
// JSON null when the open failed, so two failures compare equal there and differ only by their
// message.
struct Outcome
{
    bool opened = false;
    QString error;
    json packet;
};

// The dataset is given a plain pointer to the server, so the tests declare the server before the
// record and it is destroyed after it. Calling this again on the same record is allowed and opens
// it with the server's current text.
Outcome openStreamed(RecordDataSet &record, TTextServer &server)
{
    Outcome outcome;
    record.dataSet->SetProviderName(QStringLiteral("DtsPNmDrdoc"));
    record.dataSet->SetRemoteServer(&server);
    try {
        record.dataSet->Open();
        outcome.opened = true;
        outcome.packet = record.dataSet->DataPacket();
    } catch (const Exception &e) {
        outcome.error = e.Message();
    }
    return outcome;
}

// Only the platform's Exception is caught. A parse error of the JSON library would escape, so this
// is for texts that are valid JSON, however wrong they may be as packets.
Outcome openAsDocument(RecordDataSet &record, const std::string &text)
{
    Outcome outcome;
    try {
        record.dataSet->SetDataPacket(json::parse(text));
        outcome.opened = true;
        outcome.packet = record.dataSet->DataPacket();
    } catch (const Exception &e) {
        outcome.error = e.Message();
    }
    return outcome;
}

// The JSON object writes its members sorted by name, so fields comes before rows and the text ends
// with the closing bracket of the rows and the packet's brace. Tests that cut or extend the end
// rely on this.
std::string packetText(const json &rows)
{
    return json{{"fields", RecordDataSet::fields()}, {"rows", rows}}.dump();
}

struct PacketCase
{
    const char *name;
    std::string text;
};

// Every text here is valid JSON, since the document side parses it as a whole. Some are good
// packets, others have a wrong shape or carry an error member. The written-out ones reach what
// dump would not produce: rows ahead of fields, blanks between tokens, escaped slashes, a
// surrogate pair, and 1.5e-400, which is too small for a double.
std::vector<PacketCase> packetCases()
{
    // The second contract text holds a quote, a backslash, a tab and letters of two UTF-8 bytes,
    // so that small pieces cut inside escapes and inside characters. The last row has the largest
    // smallint as its company.
    const json rows = json::array({RecordDataSet::row(1, 79845123.0, "C-1", 4),
                                   RecordDataSet::row(2, 1.0, "Año \"ñ\"\\\t", -1),
                                   RecordDataSet::row(32767, -5.25e-3, "", 0)});
    const std::string fieldsText = RecordDataSet::fields().dump();
    const std::string rowsText = rows.dump();
    return {
        {"usual order", packetText(rows)},
        {"no rows", packetText(json::array())},
        {"rows before fields", "{\"rows\":" + rowsText + ",\"fields\":" + fieldsText + "}"},
        {"other members around", "{\"meta\":{\"a\":[1,{\"b\":null}]},\"fields\":" + fieldsText +
                                     ",\"more\":true,\"rows\":" + rowsText + ",\"end\":\"x\"}"},
        {"blanks between tokens",
         "{ \"fields\" :\n" + fieldsText + " ,\r\n \"rows\" : [ " + rows[0].dump() + " ] }"},
        {"a row too short", packetText(json::array({json::array({"ADMIN", nullptr})}))},
        {"a row that is no list", packetText(json::array({json::object()}))},
        {"rows that are no list", "{\"fields\":" + fieldsText + ",\"rows\":5}"},
        {"no rows member", "{\"fields\":" + fieldsText + "}"},
        {"fields that are no list", "{\"fields\":7,\"rows\":[]}"},
        {"a list as a value",
         packetText(json::array(
             {json::array({json::array({1}), nullptr, "A", 1, 2.0, "C-1         ", nullptr})}))},
        {"a packet that is a list", "[1,2]"},
        {"ended by the in-band error",
         "{\"fields\":" + fieldsText + ",\"rows\":" + rowsText.substr(0, rowsText.size() - 1) +
             "],\"error\":{\"status\":422,\"message\":\"Demasiadas filas.\"}}"},
        {"an error before the rows", "{\"error\":\"Sentencia rechazada.\",\"fields\":" +
                                         fieldsText + ",\"rows\":" + rowsText + "}"},
        {"escapes and number forms",
         "{\"fields\":" + fieldsText +
             ",\"rows\":[[\"A\\u00f1o\\/\\ud83d\\ude00\",\"2024-03-05T10:20:30.456\",\"\\n\","
             "-12,7.5E+2,\"C-\\\"1\\\"\",1e0],[null,null,null,0,-0.0,\"\\u0041\",1.5e-400]]}"},
    };
}

// Each side gets a fresh dataset, so nothing left from an earlier packet can make the two agree.
// Result, message and final packet must all be equal, and a refused stream must leave the dataset
// inactive.
TEST(PacketReaderTest, StreamedPacketEndsAsTheDocumentDoes)
{
    for (const PacketCase &packet : packetCases()) {
        SCOPED_TRACE(packet.name);
        TTextServer server;
        server.text = packet.text;
        RecordDataSet streamed;
        RecordDataSet document;
        const Outcome fromStream = openStreamed(streamed, server);
        const Outcome fromDocument = openAsDocument(document, packet.text);
        EXPECT_EQ(fromStream.opened, fromDocument.opened);
        EXPECT_EQ(fromStream.error, fromDocument.error);
        EXPECT_EQ(fromStream.packet, fromDocument.packet);
        EXPECT_EQ(streamed.dataSet->Active(), fromStream.opened);
    }
}

TEST(PacketReaderTest, PacketInPiecesEndsAsTheDocumentDoes)
{
    for (const PacketCase &packet : packetCases()) {
        // The document side is rebuilt for each size as well, so every comparison stands alone.
        // With pieces of one byte the reader has to keep its state in the middle of every number,
        // escape and multi-byte character.
        for (const std::size_t pieceBytes : kPieceSizes) {
            SCOPED_TRACE(std::string(packet.name) + ", pieces of " + std::to_string(pieceBytes));
            TTextServer server;
            server.text = packet.text;
            server.pieceBytes = pieceBytes;
            RecordDataSet streamed;
            RecordDataSet document;
            const Outcome fromPieces = openStreamed(streamed, server);
            const Outcome fromDocument = openAsDocument(document, packet.text);
            EXPECT_EQ(fromPieces.opened, fromDocument.opened);
            EXPECT_EQ(fromPieces.error, fromDocument.error);
            EXPECT_EQ(fromPieces.packet, fromDocument.packet);
        }
    }
}

TEST(PacketReaderTest, UsualPacketsOpenWithTheirRows)
{
    // The comparison above must not pass because both sides fail.
    for (const PacketCase &packet : packetCases()) {
        // Copied into a string so that the comparisons below look at the text and not at the
        // addresses of two literals.
        const std::string name = packet.name;
        if (name != "usual order" && name != "rows before fields" && name != "other members around")
            continue;
        SCOPED_TRACE(name);
        TTextServer server;
        server.text = packet.text;
        RecordDataSet record;
        ASSERT_TRUE(openStreamed(record, server).opened);
        EXPECT_EQ(record.dataSet->RecordCount(), 3);
        record.dataSet->Last();
        // The first and last rows are read by value, which also shows that the rows kept their
        // order when they came ahead of the fields.
        EXPECT_EQ(record.codEmpr->AsInteger(), 32767);
        record.dataSet->First();
        EXPECT_DOUBLE_EQ(record.codEmpl->AsFloat(), 79845123.0);
    }
}

// The bad value sits in the 31st of 50 rows, so thirty good rows have been read by the time it is
// refused. None of them may remain visible.
TEST(PacketReaderTest, RefusedValueMidStreamLeavesTheDataSetClosed)
{
    json rows = json::array();
    for (int i = 1; i <= 50; ++i)
        rows.push_back(RecordDataSet::row(1, i, "C-1", 1));
    // Column 3 of a row is COD_EMPR.
    rows[30][3] = 70000; // beyond a smallint
    TTextServer server;
    server.text = packetText(rows);
    RecordDataSet record;
    const Outcome outcome = openStreamed(record, server);
    EXPECT_FALSE(outcome.opened);
    EXPECT_FALSE(record.dataSet->Active());
    EXPECT_TRUE(outcome.error.contains(QStringLiteral("70000"))) << outcome.error.toStdString();

    RecordDataSet document;
    // The reader must not put its own words around the field's message: both ways give the same
    // text.
    EXPECT_EQ(openAsDocument(document, server.text).error, outcome.error);

    // The same dataset opens again once the answer is good.
    rows[30][3] = 3;
    server.text = packetText(rows);
    ASSERT_TRUE(openStreamed(record, server).opened);
    EXPECT_EQ(record.dataSet->RecordCount(), 50);
}

// A server that stops an answer after its rows have begun ends it with the in-band error: the
// rows so far must never open as the whole table.
TEST(PacketReaderTest, AnswerEndedByTheInBandErrorIsAnError)
{
    json rows = json::array();
    for (int i = 1; i <= 40; ++i)
        rows.push_back(RecordDataSet::row(1, i, "C-1", 1));
    std::string text = packetText(rows);
    text.resize(text.size() - 1); // the packet's closing brace
    text += ",\"error\":{\"status\":422,\"message\":\"La respuesta supera el límite.\"}}";
    TTextServer server;
    server.text = text;
    RecordDataSet record;
    // Opened here and not through openStreamed, which would reduce the exception to its message;
    // the type and the status have to be checked too.
    try {
        record.dataSet->SetProviderName(QStringLiteral("DtsPNmDrdoc"));
        record.dataSet->SetRemoteServer(&server);
        record.dataSet->Open();
        ADD_FAILURE() << "a cut answer opened with " << record.dataSet->RecordCount() << " rows";
    } catch (const EAnswerCutShort &cut) {
        // Status and message come from the error member inside the packet, so the caller learns
        // the server's reason and not merely that the answer was incomplete.
        EXPECT_EQ(cut.Status(), 422);
        EXPECT_EQ(cut.Message(), QStringLiteral("La respuesta supera el límite."));
    }
    EXPECT_FALSE(record.dataSet->Active());

    // Whole, the same answer opens.
    server.text = packetText(rows);
    ASSERT_TRUE(openStreamed(record, server).opened);
    EXPECT_EQ(record.dataSet->RecordCount(), 40);
}

TEST(PacketReaderTest, TextThatIsNoJsonIsRefused)
{
    struct Case
    {
        const char *name;
        std::string text;
    };
    const std::string good = packetText(json::array({RecordDataSet::row(1, 1, "C-1", 1)}));
    // The faults lie at different depths. An empty text fails before anything is read, while the
    // one with trailing text is a complete packet up to its last two characters, so its row may
    // already have been received when the refusal comes and the dataset must still end closed.
    const Case cases[] = {
        {"empty", ""},
        {"cut in a row", good.substr(0, good.size() - 10)},
        {"trailing text", good + " x"},
        {"not JSON", "<html>502</html>"},
        {"a bad escape", good.substr(0, good.size() - 20) + "\\x\"]]}"},
        {"a lone surrogate", good.substr(0, good.size() - 20) + "\\ud800\"]]}"},
        {"a number without digits", good.substr(0, good.size() - 3) + "-]]}"},
        {"a control character in a string", good.substr(0, good.size() - 20) + "\x01\"]]}"},
        {"text that is no UTF-8", good.substr(0, good.size() - 20) + "\xC3(\"]]}"},
    };
    for (const Case &c : cases) {
        // Zero takes the route through ReadPacketText, the other sizes the one through Feed and
        // Finish, and both have to refuse the same texts.
        for (const std::size_t pieceBytes : {std::size_t(0), std::size_t(1), std::size_t(5)}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(pieceBytes));
            TTextServer server;
            server.text = c.text;
            server.pieceBytes = pieceBytes;
            RecordDataSet record;
            const Outcome outcome = openStreamed(record, server);
            EXPECT_FALSE(outcome.opened);
            // This message is the one the test's server throws when reading reports failure.
            // Finding it unchanged shows that the refusal came from the reader, not from a field,
            // and that Open passed it on as it was.
            EXPECT_EQ(outcome.error, QStringLiteral("not JSON"));
            EXPECT_FALSE(record.dataSet->Active());
        }
    }
}

} // namespace
