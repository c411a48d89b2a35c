/*
 * Parses JSON text through a handler that counts open brackets and stops the parser at the first
 * one too deep, then turns the outcome into a verdict.
 */
#include "appserver/RequestJson.h"

namespace tarvel::appserver {

using nlohmann::json;

namespace {

// nlohmann's own document builder with a depth count in front; sax_parse calls these members
// by the static type, so hiding the base's is enough.
class BoundedDocument : public nlohmann::detail::json_sax_dom_parser<json>
{
public:
    // With false, a syntax error comes back as a failed parse instead of an exception.
    BoundedDocument(json &out, int maxDepth)
        : json_sax_dom_parser(out, false)
        , maxDepth_(maxDepth)
    {}

    bool start_object(std::size_t size)
    {
        return enter() && json_sax_dom_parser::start_object(size);
    }
    bool start_array(std::size_t size) { return enter() && json_sax_dom_parser::start_array(size); }
    bool end_object()
    {
        // Closing gives the level back, so siblings do not add up: [[],[]] peaks at 2.
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool end_array()
    {
        --depth_;
        return json_sax_dom_parser::end_array();
    }

    bool tooDeep() const { return tooDeep_; }

private:
    bool enter()
    {
        // With maxDepth 2, [[1]] passes; the third bracket of [[[1]]] makes 3 and ends the parse.
        if (++depth_ <= maxDepth_)
            return true;
        tooDeep_ = true;
        return false;
    }

    int maxDepth_;
    int depth_ = 0;
    bool tooDeep_ = false;
};

} // namespace

JsonVerdict parseRequestJson(std::string_view text, json &out, int maxDepth)
{
    out = nullptr;
    BoundedDocument document(out, maxDepth);
    const bool parsed = json::sax_parse(text.begin(), text.end(), &document);
    if (parsed && !document.is_errored())
        return JsonVerdict::Ok;
    // Drops whatever was built before the parse stopped, so a failure leaves null.
    out = nullptr;
    return document.tooDeep() ? JsonVerdict::TooDeep : JsonVerdict::Invalid;
}

} // namespace tarvel::appserver
