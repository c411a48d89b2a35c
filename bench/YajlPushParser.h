#pragma once

#include "platform/data/JsonPushParser.h"

#include <yajl_parse.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

// YAJL (Debian's libyajl 2.1) behind TJsonPushParser's interface, handing the same events to
// the same SAX handler, so that the two can be measured on one answer. Numbers come as their
// text and are converted by JsonPush::ParseNumber: YAJL's own strtod follows the locale's
// decimal point, and its integers stop at INT64_MAX.
template <typename Sax> class TYajlPushParser
{
public:
    explicit TYajlPushParser(Sax &sax)
        : m_sax(sax)
        , m_handle(yajl_alloc(&kCallbacks, nullptr, this))
    {}
    ~TYajlPushParser() { yajl_free(m_handle); }
    TYajlPushParser(const TYajlPushParser &) = delete;
    TYajlPushParser &operator=(const TYajlPushParser &) = delete;

    bool Feed(std::string_view piece)
    {
        if (m_stopped)
            return false;
        const auto *bytes = reinterpret_cast<const unsigned char *>(piece.data());
        outcome(yajl_parse(m_handle, bytes, piece.size()), bytes, piece.size());
        m_offset += piece.size();
        return !m_stopped;
    }

    bool Finish()
    {
        if (!m_stopped)
            outcome(yajl_complete_parse(m_handle), nullptr, 0);
        return !m_stopped;
    }

    bool Stopped() const { return m_stopped; }

private:
    using json = nlohmann::json;

    static TYajlPushParser &self(void *context) { return *static_cast<TYajlPushParser *>(context); }
    static Sax &sax(void *context) { return self(context).m_sax; }
    static std::string &text(void *context, const unsigned char *bytes, std::size_t length)
    {
        std::string &kept = self(context).m_text;
        kept.assign(reinterpret_cast<const char *>(bytes), length);
        return kept;
    }

    static int onNull(void *c) { return sax(c).null(); }
    static int onBoolean(void *c, int value) { return sax(c).boolean(value != 0); }
    static int onNumber(void *c, const char *bytes, std::size_t length)
    {
        const std::string_view number(bytes, length);
        const JsonPush::Number read = JsonPush::ParseNumber(number);
        switch (read.kind) {
        case JsonPush::Number::Unsigned:
            return sax(c).number_unsigned(read.unsignedValue);
        case JsonPush::Number::Signed:
            return sax(c).number_integer(read.signedValue);
        case JsonPush::Number::Float:
            return sax(c).number_float(read.floatValue, std::string(number));
        case JsonPush::Number::Invalid:
            break;
        }
        self(c).m_badNumber = true;
        return 0;
    }
    static int onString(void *c, const unsigned char *bytes, std::size_t length)
    {
        return sax(c).string(text(c, bytes, length));
    }
    static int onKey(void *c, const unsigned char *bytes, std::size_t length)
    {
        return sax(c).key(text(c, bytes, length));
    }
    static int onStartMap(void *c) { return sax(c).start_object(std::size_t(-1)); }
    static int onEndMap(void *c) { return sax(c).end_object(); }
    static int onStartArray(void *c) { return sax(c).start_array(std::size_t(-1)); }
    static int onEndArray(void *c) { return sax(c).end_array(); }

    static constexpr yajl_callbacks kCallbacks = {onNull,   onBoolean,    nullptr,    nullptr,
                                                  onNumber, onString,     onStartMap, onKey,
                                                  onEndMap, onStartArray, onEndArray};

    // A handler's refusal stops the parsing quietly; YAJL's error is the handler's parse_error.
    void outcome(yajl_status status, const unsigned char *bytes, std::size_t length)
    {
        if (status == yajl_status_ok)
            return;
        m_stopped = true;
        if (status == yajl_status_client_canceled && !m_badNumber)
            return;
        unsigned char *why = yajl_get_error(m_handle, 0, bytes, length);
        const std::size_t at = m_offset + yajl_get_bytes_consumed(m_handle);
        const auto error =
            json::parse_error::create(101, at, reinterpret_cast<const char *>(why), nullptr);
        yajl_free_error(m_handle, why);
        m_sax.parse_error(at, m_text, error);
    }

    Sax &m_sax;
    yajl_handle m_handle;
    std::string m_text; // the last string or key, as the handler takes it by reference
    std::size_t m_offset = 0;
    bool m_badNumber = false;
    bool m_stopped = false;
};
