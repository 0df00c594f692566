#include "engine/renderer/components/canvas/batch_json.h"

#include "engine/json/json.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <emmintrin.h>
#include <string>

namespace zrv::components::canvas::batch_json {

namespace {

// Deeper batches go to json::parse, which checks its own limit.
constexpr int kMaxDepth = 32;

class Reader {
public:
    explicit Reader(std::string_view text)
        : m_at(text.data())
        , m_end(text.data() + text.size())
    {
    }

    bool document(JsonValue& out)
    {
        skip_space();
        if (!value(out, 0)) return false;
        skip_space();
        return m_at == m_end;
    }

    // The top-level array, flat objects as members and everything else as trees.
    bool batch(Batch& out)
    {
        skip_space();
        if (m_at == m_end || *m_at != '[') return false;
        ++m_at;
        skip_space();
        if (m_at < m_end && *m_at == ']') {
            ++m_at;
            skip_space();
            return m_at == m_end;
        }
        for (;;) {
            skip_space();
            Batch::Element element;
            element.first = uint32_t(out.members.size());
            const char* start = m_at;
            if (!(m_at < m_end && *m_at == '{' && flat_object(out, element))) {
                // Not flat (or malformed, which the tree reader finds out): read again as a
                // tree.
                m_at = start;
                out.members.resize(element.first);
                out.trees.emplace_back();
                if (!value(out.trees.back(), 1)) return false;
                element.tree = int32_t(out.trees.size() - 1);
                element.type = -1;
            }
            element.count = uint32_t(out.members.size()) - element.first;
            out.elements.push_back(element);
            bool done = false;
            if (!item_end(']', done)) return false;
            if (done) {
                skip_space();
                return m_at == m_end;
            }
        }
    }

private:
    // An object of scalar members only; false (members left for the caller to drop) on the
    // first nested value or anything malformed.
    bool flat_object(Batch& out, Batch::Element& element)
    {
        ++m_at;
        skip_space();
        if (m_at < m_end && *m_at == '}') {
            ++m_at;
            return true;
        }
        for (;;) {
            skip_space();
            Member m;
            if (m_at == m_end || *m_at != '"' || !string_view(out, m.key)) return false;
            skip_space();
            if (m_at == m_end || *m_at != ':') return false;
            ++m_at;
            skip_space();
            if (m_at == m_end) return false;
            switch (*m_at) {
            case '{':
            case '[':
                return false;
            case '"':
                m.kind = Member::Kind::String;
                if (!string_view(out, m.text)) return false;
                break;
            case 't':
                m.kind = Member::Kind::Boolean;
                m.flag = true;
                if (!literal("true")) return false;
                break;
            case 'f':
                m.kind = Member::Kind::Boolean;
                if (!literal("false")) return false;
                break;
            case 'n':
                if (!literal("null")) return false;
                break;
            default: {
                m.kind = Member::Kind::Number;
                if (!number_double(m.number)) return false;
                break;
            }
            }
            if (m.key == "type") element.type = int32_t(out.members.size());
            out.members.push_back(m);
            bool done = false;
            if (!item_end('}', done)) return false;
            if (done) return true;
        }
    }

    // A string as a view of the text, or of a copy with its escapes undone.
    bool string_view(Batch& out, std::string_view& view)
    {
        const char* start = m_at + 1;
        const char* p = start;
        // Long strings (image data URIs) sixteen bytes a step, to the first byte that ends the
        // string, starts an escape or needs the checks below.
        const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        while (m_end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // Signed, bytes from 0x80 count as below 0x20.
            const int stop = _mm_movemask_epi8(
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                    _mm_cmplt_epi8(v, space)));
            if (stop) {
                p += std::countr_zero(unsigned(stop));
                break;
            }
            p += 16;
        }
        for (; p < m_end; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"') {
                view = std::string_view(start, size_t(p - start));
                m_at = p + 1;
                return true;
            }
            if (c == '\\') break;
            if (c < 0x20 || c >= 0x80) return false;
        }
        auto copy = std::make_unique<std::string>();
        if (!string(*copy)) return false;
        view = *copy;
        out.unescaped.push_back(std::move(copy));
        return true;
    }

    // A number as the tree's value would convert to a double: integers through their 64-bit
    // form (so "-0" is +0, as the tree stores integer 0).
    bool number_double(double& out)
    {
        const char* start = m_at;
        bool integral = true;
        const char* end = number_end(integral);
        if (!end) return false;
        const bool negative = *start == '-';
        const char* digits = start + (negative ? 1 : 0);
        // Up to 18 digits fit 63 bits: the tree's integer, converted as the tree converts it.
        if (integral && end - digits <= 18) {
            uint64_t v = 0;
            for (const char* q = digits; q < end; ++q)
                v = v * 10 + uint64_t(*q - '0');
            out = negative ? double(-int64_t(v)) : double(v);
            m_at = end;
            return true;
        }
        if (!integral) {
            double d = 0;
            const auto r = std::from_chars(start, end, d);
            if (r.ec != std::errc() || r.ptr != end) return false;
            out = d;
            m_at = end;
            return true;
        }
        JsonValue v;
        if (!number(v)) return false;
        out = v.get<double>();
        return true;
    }

    void skip_space()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    // What follows an item of a list that `close` ends: a comma (more items) or `close` itself
    // (`done`); false for anything else.
    bool item_end(char close, bool& done)
    {
        skip_space();
        if (m_at == m_end) return false;
        done = *m_at == close;
        if (!done && *m_at != ',') return false;
        ++m_at;
        return true;
    }

    bool literal(std::string_view word)
    {
        if (size_t(m_end - m_at) < word.size() || std::string_view(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    bool value(JsonValue& out, int depth)
    {
        if (m_at == m_end) return false;
        switch (*m_at) {
        case '{':
            return object(out, depth + 1);
        case '[':
            return array(out, depth + 1);
        case '"': {
            std::string s;
            if (!string(s)) return false;
            out = std::move(s);
            return true;
        }
        case 't':
            out = true;
            return literal("true");
        case 'f':
            out = false;
            return literal("false");
        case 'n':
            out = nullptr;
            return literal("null");
        default:
            return number(out);
        }
    }

    bool object(JsonValue& out, int depth)
    {
        if (depth > kMaxDepth) return false;
        ++m_at;
        out = JsonValue::object();
        skip_space();
        if (m_at < m_end && *m_at == '}') {
            ++m_at;
            return true;
        }
        std::string key;
        for (;;) {
            skip_space();
            if (m_at == m_end || *m_at != '"' || !string(key)) return false;
            skip_space();
            if (m_at == m_end || *m_at != ':') return false;
            ++m_at;
            skip_space();
            // A repeated key keeps its last value, as json::parse does.
            if (!value(out[key], depth)) return false;
            bool done = false;
            if (!item_end('}', done)) return false;
            if (done) return true;
        }
    }

    bool array(JsonValue& out, int depth)
    {
        if (depth > kMaxDepth) return false;
        ++m_at;
        out = JsonValue::array();
        skip_space();
        if (m_at < m_end && *m_at == ']') {
            ++m_at;
            return true;
        }
        for (;;) {
            skip_space();
            out.push_back(nullptr);
            if (!value(out.back(), depth)) return false;
            bool done = false;
            if (!item_end(']', done)) return false;
            if (done) return true;
        }
    }

    // ASCII strings with the short escapes; anything else goes back to json::parse.
    bool string(std::string& out)
    {
        ++m_at;
        out.clear();
        const char* run = m_at;
        while (m_at < m_end) {
            const unsigned char c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                out.append(run, m_at);
                ++m_at;
                return true;
            }
            if (c < 0x20 || c >= 0x80) return false;
            if (c != '\\') {
                ++m_at;
                continue;
            }
            out.append(run, m_at);
            if (m_end - m_at < 2) return false;
            const char e = m_at[1];
            const char* plain = "\"\\/bfnrt";
            const char* meant = "\"\\/\b\f\n\r\t";
            const char* hit = e ? std::char_traits<char>::find(plain, 8, e) : nullptr;
            if (!hit) return false;
            out += meant[hit - plain];
            m_at += 2;
            run = m_at;
        }
        return false;
    }

    // The end of the JSON number at m_at (and whether it has neither fraction nor exponent),
    // or null where the text is not one.
    const char* number_end(bool& integral) const
    {
        const char* p = m_at;
        integral = true;
        if (p < m_end && *p == '-') ++p;
        if (p == m_end) return nullptr;
        if (*p == '0') {
            ++p;
        } else if (*p >= '1' && *p <= '9') {
            while (p < m_end && *p >= '0' && *p <= '9')
                ++p;
        } else {
            return nullptr;
        }
        if (p < m_end && *p == '.') {
            integral = false;
            ++p;
            const char* digits = p;
            while (p < m_end && *p >= '0' && *p <= '9')
                ++p;
            if (p == digits) return nullptr;
        }
        if (p < m_end && (*p == 'e' || *p == 'E')) {
            integral = false;
            ++p;
            if (p < m_end && (*p == '+' || *p == '-')) ++p;
            const char* digits = p;
            while (p < m_end && *p >= '0' && *p <= '9')
                ++p;
            if (p == digits) return nullptr;
        }
        return p;
    }

    // The JSON number grammar; integers as json::parse stores them (unsigned when not
    // negative, signed when negative, a double when out of range or with a fraction or
    // exponent).
    bool number(JsonValue& out)
    {
        const char* start = m_at;
        bool integral = true;
        const char* p = number_end(integral);
        if (!p) return false;
        m_at = p;
        if (integral) {
            if (*start == '-') {
                int64_t v = 0;
                const auto r = std::from_chars(start, p, v);
                if (r.ec == std::errc() && r.ptr == p) {
                    out = v;
                    return true;
                }
            } else {
                uint64_t v = 0;
                const auto r = std::from_chars(start, p, v);
                if (r.ec == std::errc() && r.ptr == p) {
                    out = v;
                    return true;
                }
            }
        }
        double d = 0;
        const auto r = std::from_chars(start, p, d);
        // Out of range: json::parse's answer (its error or infinity) is the one to give.
        if (r.ec != std::errc() || r.ptr != p) return false;
        out = d;
        return true;
    }

    const char* m_at;
    const char* m_end;
};

} // namespace

std::optional<Batch> scan(std::string_view text)
{
    Batch out;
    Reader reader(text);
    if (!reader.batch(out)) return std::nullopt;
    return out;
}

std::optional<JsonValue> read(std::string_view text)
{
    JsonValue out;
    Reader reader(text);
    if (!reader.document(out)) return std::nullopt;
    return out;
}

} // namespace zrv::components::canvas::batch_json
