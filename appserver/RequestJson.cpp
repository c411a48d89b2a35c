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
        : root_(out)
        , maxDepth_(maxDepth)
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
        auto &members = open_.back()->get_ref<json::object_t &>();
        const auto [member, added] = members.try_emplace(name);
        if (!added) {
            repeatedKey_ = name;
            return false;
        }
        member_ = &member->second;
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const json::exception &) { return false; }

    bool tooDeep() const { return tooDeep_; }
    const std::optional<std::string> &repeatedKey() const { return repeatedKey_; }

private:
    template <class Value> json *place(Value &&value)
    {
        if (open_.empty()) {
            root_ = json(std::forward<Value>(value));
            return &root_;
        }
        json &parent = *open_.back();
        if (parent.is_array()) {
            auto &items = parent.get_ref<json::array_t &>();
            items.emplace_back(std::forward<Value>(value));
            return &items.back();
        }
        *member_ = json(std::forward<Value>(value));
        return member_;
    }

    template <class Value> bool add(Value &&value)
    {
        place(std::forward<Value>(value));
        return true;
    }

    bool open(json::value_t kind)
    {
        open_.push_back(place(kind));
        return true;
    }

    bool close()
    {
        --depth_;
        open_.pop_back();
        return true;
    }

    bool enter()
    {
        if (++depth_ <= maxDepth_)
            return true;
        tooDeep_ = true;
        return false;
    }

    json &root_;
    std::vector<json *> open_; // the arrays and objects being filled, innermost last
    json *member_ = nullptr;   // where the value after an object's key goes
    int maxDepth_;
    int depth_ = 0;
    bool tooDeep_ = false;
    std::optional<std::string> repeatedKey_;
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
