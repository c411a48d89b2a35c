#include "appserver/RequestJson.h"

#include <optional>
#include <utility>
#include <vector>

namespace tarvel::appserver {

using nlohmann::json;

namespace {

// Builds the document as nlohmann's own builder does, with a depth count and a refusal of a key
// that its object already has (which the library would let overwrite the first: two readers
// could then take different values). Both cost nothing beyond the build: the key goes in with
// the same map lookup that tells whether it was there.
class BoundedDocument
{
public:
    BoundedDocument(json &out, int maxDepth)
        : m_root(out)
        , m_maxDepth(maxDepth)
    {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(json::number_integer_t value) { return add(value); }
    bool number_unsigned(json::number_unsigned_t value) { return add(value); }
    bool number_float(json::number_float_t value, const json::string_t &) { return add(value); }
    bool string(json::string_t &value) { return add(std::move(value)); }
    bool binary(json::binary_t &value) { return add(json::binary(std::move(value))); }

    bool start_object(std::size_t) { return enter() && open(json::value_t::object); }
    bool start_array(std::size_t) { return enter() && open(json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(json::string_t &name)
    {
        auto &members = m_open.back()->get_ref<json::object_t &>();
        const auto [member, added] = members.try_emplace(name);
        if (!added) {
            m_repeatedKey = name;
            return false;
        }
        m_member = &member->second;
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const json::exception &) { return false; }

    bool tooDeep() const { return m_tooDeep; }
    const std::optional<std::string> &repeatedKey() const { return m_repeatedKey; }

private:
    template <class Value> json *place(Value &&value)
    {
        if (m_open.empty()) {
            m_root = json(std::forward<Value>(value));
            return &m_root;
        }
        json &parent = *m_open.back();
        if (parent.is_array()) {
            auto &items = parent.get_ref<json::array_t &>();
            items.emplace_back(std::forward<Value>(value));
            return &items.back();
        }
        *m_member = json(std::forward<Value>(value));
        return m_member;
    }

    template <class Value> bool add(Value &&value)
    {
        place(std::forward<Value>(value));
        return true;
    }

    bool open(json::value_t kind)
    {
        m_open.push_back(place(kind));
        return true;
    }

    bool close()
    {
        --m_depth;
        m_open.pop_back();
        return true;
    }

    bool enter()
    {
        if (++m_depth <= m_maxDepth)
            return true;
        m_tooDeep = true;
        return false;
    }

    json &m_root;
    std::vector<json *> m_open; // the arrays and objects being filled, innermost last
    json *m_member = nullptr;   // where the value after an object's key goes
    int m_maxDepth;
    int m_depth = 0;
    bool m_tooDeep = false;
    std::optional<std::string> m_repeatedKey;
};

} // namespace

JsonVerdict parseRequestJson(std::string_view text, json &out, int maxDepth,
                             std::string *repeatedKey)
{
    out = nullptr;
    BoundedDocument document(out, maxDepth);
    if (json::sax_parse(text.begin(), text.end(), &document))
        return JsonVerdict::Ok;
    out = nullptr;
    if (document.repeatedKey()) {
        if (repeatedKey)
            *repeatedKey = *document.repeatedKey();
        return JsonVerdict::RepeatedKey;
    }
    return document.tooDeep() ? JsonVerdict::TooDeep : JsonVerdict::Invalid;
}

} // namespace tarvel::appserver
