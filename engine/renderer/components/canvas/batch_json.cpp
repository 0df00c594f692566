#include "engine/renderer/components/canvas/batch_json.h"

#include "engine/compositor/blit_pool.h"
#include "engine/json/json.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <string>
#include <vector>

namespace zrv::components::canvas::batch_json {

namespace {

// Deeper batches go to json::parse, which checks its own limit.
constexpr int kMaxDepth = 32;

// The powers of ten that an 80-bit long double holds exactly (5^27 < 2^64).
static_assert(std::numeric_limits<long double>::digits == 64);
constexpr int kMaxExactPower = 27;
constexpr auto kPowersOfTen = [] {
    std::array<long double, kMaxExactPower + 1> p {};
    p[0] = 1;
    for (int i = 1; i <= kMaxExactPower; ++i)
        p[size_t(i)] = p[size_t(i - 1)] * 10;
    return p;
}();

// Whether the eight bytes of `word` are all ASCII digits.
bool eight_digits(uint64_t word)
{
    return ((word & 0xf0f0f0f0f0f0f0f0) | (((word + 0x0606060606060606) & 0xf0f0f0f0f0f0f0f0) >> 4))
        == 0x3333333333333333;
}

// The number eight ASCII digits spell, the first in the lowest byte.
uint32_t eight_digits_value(uint64_t word)
{
    word -= 0x3030303030303030;
    word = word * 10 + (word >> 8); // pairs of digits
    // Pairs 0 and 2 times 100 and 10^6, pairs 1 and 3 times 1 and 10^4, summed in the top half.
    word = ((word & 0x000000ff000000ff) * 0x000f424000000064
               + ((word >> 16) & 0x000000ff000000ff) * 0x0000271000000001)
        >> 32;
    return uint32_t(word);
}

// The double nearest m / 10^fraction (m the digits of a JSON number with a fraction and no
// exponent, below 2^64), as from_chars gives it; false where this cannot be settled here. One
// long double division rounds the value to 64 bits, and rounding that quotient again to 53 bits
// gives the double nearest the exact value unless the quotient lies exactly halfway between two
// doubles (any halfway point nearer the exact value would be a long double nearer than the
// quotient).
bool decimal_double(uint64_t m, int fraction, double& out)
{
    if (fraction > kMaxExactPower) return false;
    const long double q = static_cast<long double>(m) / kPowersOfTen[size_t(fraction)];
    uint64_t significand = 0;
    std::memcpy(&significand, &q, sizeof significand);
    if (m != 0 && (significand & 0x7ff) == 0x400) return false;
    out = static_cast<double>(q);
    return true;
}

// JSON's white space.
bool is_space(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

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
        bool empty = false;
        if (!open_array(empty)) return false;
        if (empty) return true;
        bool closed = false;
        return elements(out, m_end, closed) && closed;
    }

    // The top-level array's "[": false where the text does not start one. The reader is left
    // at its first element, or (`empty`) the array is the whole text and holds none.
    bool open_array(bool& empty)
    {
        skip_space();
        if (m_at == m_end || *m_at != '[') return false;
        ++m_at;
        skip_space();
        empty = m_at < m_end && *m_at == ']';
        if (!empty) return true;
        ++m_at;
        skip_space();
        return m_at == m_end;
    }

    // The array's elements from here (an element's start), until one ends at or past `stop`
    // or the array closes (`closed`, the text then ending); false on anything malformed.
    // Where the array goes on, the reader is left at the next element's start.
    bool elements(Batch& out, const char* stop, bool& closed)
    {
        closed = false;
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
                closed = true;
                return m_at == m_end;
            }
            skip_space();
            if (m_at >= stop) return true;
        }
    }

    [[nodiscard]] const char* at() const { return m_at; }
    void move_to(const char* at) { m_at = at; }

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
            bool key_in_text = false;
            std::string_view key;
            if (m_at == m_end || *m_at != '"' || !string_view(out, key, &key_in_text)) return false;
            // Keys too long for the member's size field go the tree's way.
            if (key.size() > UINT16_MAX) return false;
            m.key_data = key.data();
            m.key_size = uint16_t(key.size());
            m.tag = key_tag(key, key_in_text);
            skip_space();
            if (m_at == m_end || *m_at != ':') return false;
            ++m_at;
            skip_space();
            if (m_at == m_end) return false;
            switch (*m_at) {
            case '{':
            case '[':
                return false;
            case '"': {
                std::string_view text;
                if (!string_view(out, text) || text.size() > UINT32_MAX) return false;
                m.kind = Member::Kind::String;
                m.text_data = text.data();
                m.text_size = uint32_t(text.size());
                break;
            }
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
            if (m.has_key("type")) element.type = int32_t(out.members.size());
            out.members.push_back(m);
            bool done = false;
            if (!item_end('}', done)) return false;
            if (done) return true;
        }
    }

    // Key::tag_of(key): one load where the key lies in the text with eight bytes to read.
    uint64_t key_tag(std::string_view key, bool in_text) const
    {
        if (!in_text || m_end - key.data() < 8) return Key::tag_of(key);
        uint64_t word = 0;
        std::memcpy(&word, key.data(), 8);
        static_assert(std::endian::native == std::endian::little);
        return key.size() >= 8 ? word : word & ((uint64_t(1) << (8 * key.size())) - 1);
    }

    // A string as a view of the text, or of a copy with its escapes undone (`in_text` tells
    // which).
    bool string_view(Batch& out, std::string_view& view, bool* in_text = nullptr)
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
                if (in_text) *in_text = true;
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
        const char* p = start;
        const bool negative = p < m_end && *p == '-';
        if (negative) ++p;
        // The digits as one integer (exact while there are at most 19 of them), eight at a
        // time where eight can be read, in one pass over the grammar number_end() checks.
        uint64_t m = 0;
        int count = 0;
        auto digits = [&](const char* q) {
            for (uint64_t word = 0; m_end - q >= 8; q += 8, count += 8) {
                std::memcpy(&word, q, 8);
                if (!eight_digits(word)) break;
                m = m * 100'000'000 + eight_digits_value(word);
            }
            for (; q < m_end && *q >= '0' && *q <= '9'; ++q, ++count)
                m = m * 10 + uint64_t(*q - '0');
            return q;
        };
        if (p == m_end) return false;
        if (*p == '0') {
            ++p;
            ++count;
        } else if (*p >= '1' && *p <= '9') {
            p = digits(p);
        } else {
            return false;
        }
        bool integral = true, exponent = false;
        int fraction = 0;
        if (p < m_end && *p == '.') {
            integral = false;
            const int before = count;
            p = digits(p + 1);
            fraction = count - before;
            if (fraction == 0) return false;
        }
        if (p < m_end && (*p == 'e' || *p == 'E')) {
            integral = false;
            exponent = true;
            ++p;
            if (p < m_end && (*p == '+' || *p == '-')) ++p;
            const char* exponent_digits = p;
            while (p < m_end && *p >= '0' && *p <= '9')
                ++p;
            if (p == exponent_digits) return false;
        }
        const char* end = p;
        // Up to 18 digits fit 63 bits: the tree's integer, converted as the tree converts it.
        if (integral && count <= 18) {
            out = negative ? double(-int64_t(m)) : double(m);
            m_at = end;
            return true;
        }
        if (!exponent && count <= 19 && decimal_double(m, fraction, out)) {
            if (negative) out = -out;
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
        while (m_at < m_end && is_space(*m_at))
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

namespace {

// Batches from this size are read in parts on the blit threads.
constexpr size_t kSplitBytes = size_t(96) << 10;
constexpr size_t kMaxParts = 8;
// Members a part's storage keeps for the next batch (4 MB).
constexpr size_t kKeptMembers = size_t(1) << 17;

// Where an element seems to start at or after `from`: the "{" of a "}", "," and "{" (spaces
// allowed between). It may lie inside a string; the caller finds that out.
size_t next_start(std::string_view text, size_t from)
{
    for (size_t at = text.find('}', from); at != std::string_view::npos;
         at = text.find('}', at + 1)) {
        size_t p = at + 1;
        auto space = [&] {
            while (p < text.size() && is_space(text[p]))
                ++p;
        };
        space();
        if (p >= text.size() || text[p] != ',') continue;
        ++p;
        space();
        if (p < text.size() && text[p] == '{') return p;
    }
    return std::string_view::npos;
}

// Part `from` appended to `out`, its members', trees' and texts' indices moved past out's own.
void append(Batch& out, Batch& part)
{
    const auto members = uint32_t(out.members.size());
    const auto trees = int32_t(out.trees.size());
    for (Batch::Element e : part.elements) {
        e.first += members;
        if (e.tree >= 0) e.tree += trees;
        if (e.type >= 0) e.type += int32_t(members);
        out.elements.push_back(e);
    }
    out.members.insert(out.members.end(), part.members.begin(), part.members.end());
    for (JsonValue& tree : part.trees)
        out.trees.push_back(std::move(tree));
    for (auto& text : part.unescaped)
        out.unescaped.push_back(std::move(text));
}

// A large batch read in parts at once: each part from a place that seems to start an element
// up to the next part's, accepted only where every part ends exactly where the next begins (so
// none began inside a string) and the last closes the array. False where that does not hold,
// the caller then reading the text in one pass.
bool scan_parts(std::string_view text, Batch& out)
{
    const size_t threads = compose::blit_thread_count();
    if (text.size() < kSplitBytes || threads < 2) return false;
    Reader opening(text);
    bool empty = false;
    if (!opening.open_array(empty) || empty) return false;
    const auto start = size_t(opening.at() - text.data());
    const size_t wanted = std::min(kMaxParts, threads);
    std::vector<size_t> starts { start };
    for (size_t i = 1; i < wanted; ++i) {
        const size_t at = next_start(text, std::max(starts.back() + 1, text.size() * i / wanted));
        if (at == std::string_view::npos) break;
        starts.push_back(at);
    }
    if (starts.size() < 2) return false;
    thread_local std::vector<Batch> t_parts;
    std::vector<Batch>& parts = t_parts;
    if (parts.size() < starts.size()) parts.resize(starts.size());
    std::vector<uint8_t> good(starts.size(), 0);
    blit_pool::run_each(threads, starts.size(), [&](size_t i) {
        Batch& part = parts[i];
        part.clear();
        Reader reader(text);
        reader.move_to(text.data() + starts[i]);
        const bool last = i + 1 == starts.size();
        const char* stop = last ? text.data() + text.size() : text.data() + starts[i + 1];
        bool closed = false;
        if (!reader.elements(part, stop, closed)) return;
        // A part other than the last ends exactly at the next one's start.
        good[i] = last ? closed : !closed && reader.at() == stop;
    });
    if (std::find(good.begin(), good.end(), 0) != good.end()) return false;
    for (size_t i = 0; i < starts.size(); ++i)
        append(out, parts[i]);
    for (Batch& part : parts) {
        part.clear();
        // A rare huge batch leaves nothing large behind.
        if (part.members.capacity() > kKeptMembers) part = Batch();
    }
    return true;
}

} // namespace

bool scan_into(std::string_view text, Batch& out)
{
    out.clear();
    // About one member in every twelve bytes and one action in every five members.
    out.members.reserve(text.size() / 12);
    out.elements.reserve(text.size() / 60);
    if (scan_parts(text, out)) return true;
    out.clear();
    Reader reader(text);
    return reader.batch(out);
}

std::optional<Batch> scan(std::string_view text)
{
    Batch out;
    if (!scan_into(text, out)) return std::nullopt;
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
