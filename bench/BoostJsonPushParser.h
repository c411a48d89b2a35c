#pragma once

// Boost.JSON's resumable basic_parser (Boost 1.81, Debian 12's libboost1.81-dev) behind
// TJsonPushParser's interface, for the measurement alone: the tree builds on Boost 1.74, which
// has no Boost.JSON, so ParserBench takes it only with TARVEL_BENCH_BOOST_JSON_INCLUDE.
#include <boost/json/basic_parser.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

template <typename Sax> class TBoostJsonPushParser
{
    using error_code = boost::json::error_code;
    using string_view = boost::json::string_view;

    // Hands Boost.JSON's events to the SAX handler; a string or key is gathered from its parts.
    struct THandler
    {
        static constexpr std::size_t max_object_size = std::size_t(-1);
        static constexpr std::size_t max_array_size = std::size_t(-1);
        static constexpr std::size_t max_key_size = std::size_t(-1);
        static constexpr std::size_t max_string_size = std::size_t(-1);

        explicit THandler(Sax &sax)
            : sax(sax)
        {}

        bool go(bool goOn, error_code &ec)
        {
            if (!goOn) {
                refused = true;
                ec = boost::json::error::exception;
            }
            return goOn;
        }
        bool on_document_begin(error_code &) { return true; }
        bool on_document_end(error_code &) { return true; }
        bool on_array_begin(error_code &ec) { return go(sax.start_array(std::size_t(-1)), ec); }
        bool on_array_end(std::size_t, error_code &ec) { return go(sax.end_array(), ec); }
        bool on_object_begin(error_code &ec) { return go(sax.start_object(std::size_t(-1)), ec); }
        bool on_object_end(std::size_t, error_code &ec) { return go(sax.end_object(), ec); }
        bool on_string_part(string_view part, std::size_t, error_code &)
        {
            text.append(part.data(), part.size());
            return true;
        }
        bool on_string(string_view part, std::size_t, error_code &ec)
        {
            text.append(part.data(), part.size());
            const bool goOn = sax.string(text);
            text.clear();
            return go(goOn, ec);
        }
        bool on_key_part(string_view part, std::size_t n, error_code &ec)
        {
            return on_string_part(part, n, ec);
        }
        bool on_key(string_view part, std::size_t, error_code &ec)
        {
            text.append(part.data(), part.size());
            const bool goOn = sax.key(text);
            text.clear();
            return go(goOn, ec);
        }
        bool on_number_part(string_view, error_code &) { return true; }
        // As nlohmann: without a sign an unsigned integer.
        bool on_int64(std::int64_t value, string_view, error_code &ec)
        {
            return go(value >= 0 ? sax.number_unsigned(std::uint64_t(value))
                                 : sax.number_integer(value),
                      ec);
        }
        bool on_uint64(std::uint64_t value, string_view, error_code &ec)
        {
            return go(sax.number_unsigned(value), ec);
        }
        bool on_double(double value, string_view number, error_code &ec)
        {
            return go(sax.number_float(value, std::string(number)), ec);
        }
        bool on_bool(bool value, error_code &ec) { return go(sax.boolean(value), ec); }
        bool on_null(error_code &ec) { return go(sax.null(), ec); }
        bool on_comment_part(string_view, error_code &) { return true; }
        bool on_comment(string_view, error_code &) { return true; }

        Sax &sax;
        std::string text;
        bool refused = false;
    };

public:
    explicit TBoostJsonPushParser(Sax &sax)
        : m_parser(options(), sax)
    {}

    bool Feed(std::string_view piece) { return write(true, piece); }
    bool Finish() { return write(false, {}); }
    bool Stopped() const { return m_stopped; }

private:
    static boost::json::parse_options options()
    {
        boost::json::parse_options options;
        options.max_depth = 100000; // the default of 32 is no JSON limit
        return options;
    }

    bool write(bool more, std::string_view piece)
    {
        if (m_stopped)
            return false;
        error_code ec;
        const char *bytes = piece.empty() ? "" : piece.data();
        const std::size_t used = m_parser.write_some(more, bytes, piece.size(), ec);
        if (!ec && used < piece.size())
            ec = boost::json::error::extra_data;
        if (ec) {
            m_stopped = true;
            if (!m_parser.handler().refused) {
                const auto error = nlohmann::json::parse_error::create(101, m_offset + used,
                                                                       ec.message(), nullptr);
                m_parser.handler().sax.parse_error(m_offset + used, std::string(), error);
            }
        }
        m_offset += piece.size();
        return !m_stopped;
    }

    boost::json::basic_parser<THandler> m_parser;
    std::size_t m_offset = 0;
    bool m_stopped = false;
};
