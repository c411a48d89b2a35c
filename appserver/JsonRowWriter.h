#pragma once

#include "TarvelAppServiceExport.h"

#include "appserver/MemoryBudget.h"
#include "appserver/Service.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace tarvel::appserver {

// Writes the rows of a records answer straight into JSON text as they are read, so that an
// answer over HTTP never holds its rows as a JSON document. The text is the one the document
// would have dumped: {"fields":[...],"rows":[[...],...]}.
class TARVEL_APPSERVICE_EXPORT JsonRowWriter : public RowSink
{
public:
    JsonRowWriter();
    // The text not yet taken is reserved from `budget` as it grows; a row that would pass it
    // throws RequestError 422 (MemoryShare::hold), waiting at most until `deadline`.
    JsonRowWriter(MemoryBudget &budget, std::chrono::steady_clock::time_point deadline);
    ~JsonRowWriter() override;
    JsonRowWriter(const JsonRowWriter &) = delete;
    JsonRowWriter &operator=(const JsonRowWriter &) = delete;

    void fields(const nlohmann::json &fields) override;
    bool row(const std::vector<Value> &values) override;

    bool receivedFields() const { return m_receivedFields; }
    // The text written since the last take, for an answer sent in pieces; the writing goes on.
    std::size_t pendingSize() const { return m_answer.size(); }
    std::string takePending();
    // The whole answer text; the writer is empty afterwards.
    std::string takeAnswer();
    // The text of an answer that fails once its rows have begun going out: the rows so far,
    // then the in-band error object in place of the answer's end (docs/protocol.md),
    // {"fields":[...],"rows":[...],"error":{"status":422,"message":"..."}}.
    std::string takeAnswerEndedBy(int status, const std::string &message);

private:
    std::string end(const std::string &ending);
    void writeValue(const Value &value);

    // The text that nlohmann's dump writes (error_handler_t::replace), but that a number its
    // Grisu2 spells with more digits than needed comes in the shortest ones, the same double.
    std::string m_answer;
    bool m_receivedFields = false;
    std::size_t m_rowCount = 0;
    std::optional<MemoryShare> m_memory;
};

} // namespace tarvel::appserver
