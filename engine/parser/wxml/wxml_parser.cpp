#include "engine/parser/wxml/wxml_parser.h"

#include <fmt/format.h>

#include "engine/base/unicode.h"
#include "engine/parser/wxml/diagnostics.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <tuple>

namespace zrv::wxml {

namespace {

// A character for a message: quoted when printable, its code otherwise, so a control
// byte of the input never lands raw in a message.
std::string char_text(char32_t c)
{
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
        return fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
    std::string s = "'";
    unicode::append_utf8(c, s);
    s += '\'';
    return s;
}

Error parse_error(std::string message)
{
    return Error::make(ErrorKind::Parse, std::move(message));
}

bool is_tag_name_char(char32_t c)
{
    return c == '-' || c == ':' || c == '_' || unicode::is_alphanumeric(c);
}

bool is_attr_name_char(char32_t c)
{
    return c == '-' || c == '.' || c == ':' || c == '_' || unicode::is_alphanumeric(c);
}

// What each byte is to the scanners, looked up rather than asked byte by byte: the name
// characters and white space among ASCII bytes, and the bytes that start or continue a
// longer character, which the scanners decode and ask about.
enum ByteClass : std::uint8_t {
    kTagNameByte = 1,
    kAttrNameByte = 2,
    kBlankByte = 4,
    kWideByte = 8,
};

// is_tag_name_char and is_attr_name_char of an ASCII character, at compile time.
constexpr bool ascii_alphanumeric(char c)
{
    return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9');
}

constexpr std::array<std::uint8_t, 256> kByteClasses = [] {
    std::array<std::uint8_t, 256> out {};
    for (int b = 0; b < 0x80; ++b) {
        const auto c = static_cast<char>(b);
        const bool alnum = ascii_alphanumeric(c);
        if (alnum || c == '-' || c == ':' || c == '_') out[b] |= kTagNameByte;
        if (alnum || c == '-' || c == '.' || c == ':' || c == '_') out[b] |= kAttrNameByte;
    }
    for (const char c : { ' ', '\n', '\t', '\r' })
        out[static_cast<unsigned char>(c)] |= kBlankByte;
    // Vertical tab and form feed are white space too; they are asked like wide characters.
    out[0x0B] |= kWideByte;
    out[0x0C] |= kWideByte;
    for (std::size_t b = 0x80; b < 0x100; ++b)
        out[b] = kWideByte;
    return out;
}();

// The end of the run of name characters starting at `pos`.
template <std::uint8_t Class, bool (*IsNameChar)(char32_t)>
std::size_t name_end(std::string_view src, std::size_t pos)
{
    const std::array<std::uint8_t, 256>& classes = kByteClasses;
    const auto* bytes = reinterpret_cast<const unsigned char*>(src.data());
    const std::size_t size = src.size();
    for (;;) {
        while (pos < size && (classes[bytes[pos]] & Class))
            ++pos;
        if (pos >= size || bytes[pos] < 0x80) return pos;
        const auto d = unicode::decode(src, pos);
        if (!IsNameChar(d.cp)) return pos;
        pos += d.length;
    }
}

bool is_blank(std::string_view text)
{
    return unicode::trim(text).empty();
}

} // namespace

char32_t WxmlParser::current() const
{
    if (at_end()) return 0;
    return unicode::decode(m_src, m_pos).cp;
}

void WxmlParser::skip_whitespace_run()
{
    const std::array<std::uint8_t, 256>& classes = kByteClasses;
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_src.data());
    const std::size_t size = m_src.size();
    std::size_t pos = m_pos;
    for (;;) {
        while (pos < size && (classes[bytes[pos]] & kBlankByte))
            ++pos;
        if (pos >= size || !(classes[bytes[pos]] & kWideByte)) break;
        const auto d = unicode::decode(m_src, pos);
        if (!unicode::is_white_space(d.cp)) break;
        pos += d.length;
    }
    m_pos = pos;
}

// Read once or twice per element: kept in line in its callers.
[[gnu::always_inline]] inline std::string_view WxmlParser::read_tag_name()
{
    const std::size_t start = m_pos;
    m_pos = name_end<kTagNameByte, is_tag_name_char>(m_src, m_pos);
    return m_src.substr(start, m_pos - start);
}

std::string WxmlParser::parse_tag_name()
{
    return std::string(read_tag_name());
}

// Read once per attribute: kept in line in its caller.
[[gnu::always_inline]] inline std::string_view WxmlParser::read_attr_name()
{
    const std::size_t start = m_pos;
    m_pos = name_end<kAttrNameByte, is_attr_name_char>(m_src, m_pos);
    return m_src.substr(start, m_pos - start);
}

std::string WxmlParser::read_raw_until(std::string_view marker)
{
    const std::size_t start = m_pos;
    const std::size_t found = m_src.find(marker, m_pos);
    m_pos = found == std::string_view::npos ? m_src.size() : found;
    return std::string(m_src.substr(start, m_pos - start));
}

Result<void> WxmlParser::expect(char32_t c)
{
    const char32_t found = current();
    if (!at_end() && found == c) {
        m_pos += unicode::decode(m_src, m_pos).length;
        return {};
    }
    if (at_end()) return parse_error(fmt::format("Expected {}, got end of input", char_text(c)));
    return parse_error(fmt::format("Expected {}, got {}", char_text(c), char_text(found)));
}

Result<NodeVec> WxmlParser::parse()
{
    // A parsed file is made in one go and mostly kept whole: its blocks come from chunks of
    // its own.
    const tree_memory::Batch batch(m_src.size());
    NodeVec nodes;
    // Editors on Windows save a byte-order mark at the start of a file; it is no text of the page.
    if (m_pos == 0 && m_src.starts_with("\xEF\xBB\xBF")) m_pos = 3;
    for (;;) {
        if (auto read = parse_into(nodes); read.is_error()) {
            Error error = read.release_error();
            error.message += position_text(m_pos);
            return error;
        }
        if (at_end()) return nodes;
        // A closing tag with no element open: skipped, so the rest of the file still counts.
        const std::size_t at = m_pos;
        m_pos += 2;
        const std::string name = parse_tag_name();
        const std::size_t close = m_src.find('>', m_pos);
        m_pos = close == std::string_view::npos ? m_src.size() : close + 1;
        warn(fmt::format(
            "⚠️ WXML 多余的结束标签 </{}>，已跳过{}", name, position_text(at)));
    }
}

std::string WxmlParser::position_text(std::size_t offset) const
{
    offset = std::min(offset, m_src.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (m_src[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    std::size_t column = 1;
    for (std::size_t i = line_start; i < offset; i += unicode::decode(m_src, i).length)
        ++column;
    return fmt::format("（第 {} 行第 {} 列）", line, column);
}

Result<void> WxmlParser::parse_into(NodeVec& out)
{
    for (;;) {
        skip_whitespace();
        if (at_end()) return {};
        if (m_src[m_pos] == '<') {
            if (next_two_are('<', '/')) return {};
            if (starts_with("<!--")) {
                m_pos += 4;
                const std::size_t end = m_src.find("-->", m_pos);
                m_pos = end == std::string_view::npos ? m_src.size() : end + 3;
                continue;
            }
            ZRV_TRY(parse_element(out));
            continue;
        }
        parse_text(out);
    }
}

Result<void> WxmlParser::parse_attribute(const WxmlNode& element)
{
    const std::string_view name = read_attr_name();
    if (name.empty())
        return parse_error(
            fmt::format("<{}> 里有认不出的字符 {}", element.tag, char_text(current())));
    skip_whitespace();
    std::string_view value = "true";
    if (!at_end() && m_src[m_pos] == '=') {
        ++m_pos;
        skip_whitespace();
        if (!at_end() && (m_src[m_pos] == '"' || m_src[m_pos] == '\'')) {
            const char quote = m_src[m_pos++];
            const std::size_t end = m_src.find(quote, m_pos);
            const std::size_t stop = end == std::string_view::npos ? m_src.size() : end;
            value = m_src.substr(m_pos, stop - m_pos);
            m_pos = end == std::string_view::npos ? m_src.size() : end + 1;
        } else {
            const std::size_t start = m_pos;
            while (!at_end()) {
                const char c = m_src[m_pos];
                if (c == '/' || c == '>') break;
                auto d = unicode::decode(m_src, m_pos);
                if (unicode::is_white_space(d.cp)) break;
                m_pos += d.length;
            }
            value = m_src.substr(start, m_pos - start);
        }
    }
    // The strings are made once the element's attributes are all read and sorted.
    m_attrs.emplace_back(name, value);
    return {};
}

Result<void> WxmlParser::parse_element(NodeVec& out)
{
    ++m_pos; // '<'
    const std::string_view tag = read_tag_name();
    if (tag.empty()) return parse_error("Empty tag name");
    // Built in place at the end of the list: on any error the whole result is
    // dropped, so a half-read element there does no harm.
    WxmlNode& element = out.emplace_back();
    element.tag.append(tag);

    // Attributes up to '>' or "/>".
    m_attrs.clear();
    for (;;) {
        skip_whitespace();
        if (at_end()) return parse_error(fmt::format("<{}> 没有闭合的 '>'", element.tag));
        if (m_src[m_pos] == '>' || next_two_are('/', '>')) break;
        ZRV_TRY(parse_attribute(element));
    }
    if (!m_attrs.empty()) element.attrs = WxmlAttrs::from_source_views(m_attrs);

    if (m_src[m_pos] == '/') {
        m_pos += 2;
        return {};
    }
    ++m_pos; // '>'

    if (tag == "wxs") {
        // Script bodies are read raw: "<" and "{{" mean nothing inside them.
        std::string body = read_raw_until("</wxs");
        if (!is_blank(body)) element.children.push_back(WxmlNode::new_text(std::move(body)));
        if (starts_with("</wxs")) {
            m_pos += 5;
            skip_whitespace();
            ZRV_TRY(expect('>'));
        }
        return {};
    }

    if (++m_depth > kMaxDepth)
        return parse_error(fmt::format("WXML 嵌套过深（超过 {} 层）", kMaxDepth));
    ZRV_TRY(parse_into(element.children));
    --m_depth;
    skip_whitespace();
    if (next_two_are('<', '/')) {
        m_pos += 2;
        const std::string_view closing = read_tag_name();
        if (closing != tag)
            return parse_error(fmt::format("Mismatched tags: {} vs {}", element.tag, closing));
        skip_whitespace();
        if (!at_end() && m_src[m_pos] == '>')
            ++m_pos;
        else
            ZRV_TRY(expect('>'));
    }
    return {};
}

void WxmlParser::parse_text(NodeVec& out)
{
    const std::size_t start = m_pos;
    const char* const data = m_src.data();
    while (!at_end()) {
        // To the next '<' or '{', looked for a run at a time.
        const std::size_t rest = m_src.size() - m_pos;
        const void* lt = std::memchr(data + m_pos, '<', rest);
        const std::size_t stop
            = lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - data) : m_src.size();
        const void* brace = std::memchr(data + m_pos, '{', stop - m_pos);
        if (!brace) {
            m_pos = stop;
            break;
        }
        m_pos = static_cast<std::size_t>(static_cast<const char*>(brace) - data);
        const char c = m_src[m_pos];
        if (c == '{' && starts_with("{{") && m_pos + 2 < m_no_close_from) {
            const std::size_t close = m_src.find("}}", m_pos + 2);
            if (close != std::string_view::npos) {
                m_pos = close + 2;
                continue;
            }
            // No "}}" anywhere after this point: later "{{" need not search again.
            m_no_close_from = m_pos + 2;
        }
        ++m_pos;
    }
    // The run starts where white space skipping stopped, so it is never blank.
    std::string_view run = m_src.substr(start, m_pos - start);
    if (!run.empty()) {
        WxmlNode& text = out.emplace_back();
        text.text.append(run);
        text.is_text = true;
    }
}

Result<NodeVec> parse(std::string_view source)
{
    WxmlParser parser(source);
    return parser.parse();
}

} // namespace zrv::wxml
