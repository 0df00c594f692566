#include "engine/renderer/components/rich_text/html.h"

#include "engine/base/ascii.h"
#include "engine/json/json.h"
#include "engine/text/code_points.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <vector>

namespace zrv::components::rich_text::html {

namespace {

struct Named {
    std::string_view name;
    char32_t ch;
};

constexpr std::array<Named, 33> kNamed { {
    { "lt", '<' },
    { "gt", '>' },
    { "amp", '&' },
    { "quot", '"' },
    { "apos", '\'' },
    { "nbsp", 0xA0 },
    { "ensp", 0x2002 },
    { "emsp", 0x2003 },
    { "thinsp", 0x2009 },
    { "copy", 0xA9 },
    { "reg", 0xAE },
    { "trade", 0x2122 },
    { "mdash", 0x2014 },
    { "ndash", 0x2013 },
    { "hellip", 0x2026 },
    { "lsquo", 0x2018 },
    { "rsquo", 0x2019 },
    { "ldquo", 0x201C },
    { "rdquo", 0x201D },
    { "laquo", 0xAB },
    { "raquo", 0xBB },
    { "middot", 0xB7 },
    { "bull", 0x2022 },
    { "times", 0xD7 },
    { "divide", 0xF7 },
    { "plusmn", 0xB1 },
    { "deg", 0xB0 },
    { "cent", 0xA2 },
    { "pound", 0xA3 },
    { "yen", 0xA5 },
    { "euro", 0x20AC },
    { "sect", 0xA7 },
    { "para", 0xB6 },
} };

// The longest reference body ("&" name ";") the decoder accepts; the ";" is looked for no
// further than this, so a long run of "&" costs linear time.
constexpr size_t kMaxReferenceBody = 10;

bool is_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_space(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_name_char(char c)
{
    return is_alpha(c) || is_digit(c) || c == '-' || c == ':' || c == '_';
}

std::optional<char32_t> numeric_reference(std::string_view body)
{
    // body starts after "#".
    int base = 10;
    if (!body.empty() && (body[0] == 'x' || body[0] == 'X')) {
        base = 16;
        body.remove_prefix(1);
    }
    if (!body.empty() && body[0] == '+') body.remove_prefix(1);
    if (body.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : body) {
        int digit = -1;
        if (is_digit(c))
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return std::nullopt;
    return static_cast<char32_t>(value);
}

struct Open {
    std::string name;
    std::map<std::string, std::string> attrs;
    JsonValue children = JsonValue::array();
};

JsonValue element_node(Open& open, bool with_children)
{
    JsonValue node = JsonValue::object();
    node["name"] = std::move(open.name);
    JsonValue attrs = JsonValue::object();
    for (auto& [k, v] : open.attrs)
        attrs[k] = std::move(v);
    node["attrs"] = std::move(attrs);
    if (with_children) node["children"] = std::move(open.children);
    return node;
}

void flush_text(std::vector<Open>& stack, std::string_view text)
{
    if (text.empty()) return;
    JsonValue node = JsonValue::object();
    node["type"] = "text";
    node["text"] = std::string(text);
    stack.back().children.push_back(std::move(node));
}

void pop(std::vector<Open>& stack)
{
    if (stack.size() < 2) return;
    Open top = std::move(stack.back());
    stack.pop_back();
    stack.back().children.push_back(element_node(top, true));
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Pops up to and including the nearest open element named in `same`, unless an element named
// in `boundary` comes first.
void close_same_kind(std::vector<Open>& stack, std::initializer_list<std::string_view> same,
    std::initializer_list<std::string_view> boundary)
{
    for (size_t i = stack.size(); i-- > 1;) {
        if (is_one_of(stack[i].name, boundary)) return;
        if (is_one_of(stack[i].name, same)) {
            while (stack.size() > i)
                pop(stack);
            return;
        }
    }
}

size_t find_ignore_case(std::string_view hay, std::string_view needle, size_t from)
{
    if (needle.size() > hay.size()) return std::string_view::npos;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        bool same = true;
        for (size_t j = 0; j < needle.size() && same; ++j)
            same = ascii::lower(hay[i + j]) == ascii::lower(needle[j]);
        if (same) return i;
    }
    return std::string_view::npos;
}

size_t after(std::string_view s, char c, size_t from)
{
    const size_t at = s.find(c, from);
    return at == std::string_view::npos ? s.size() : at + 1;
}

struct StartTag {
    std::string name;
    std::map<std::string, std::string> attrs;
    bool self_closed = false;
    size_t end = 0;
};

StartTag read_start_tag(std::string_view s, size_t pos)
{
    StartTag tag;
    auto [name, p] = read_name(s, pos);
    tag.name = std::move(name);
    const size_t n = s.size();
    while (p < n) {
        const size_t step_start = p;
        const char c = s[p];
        if (is_space(c)) {
            ++p;
            continue;
        }
        if (c == '/') {
            tag.self_closed = true;
            ++p;
            continue;
        }
        if (c == '>') {
            ++p;
            tag.end = p;
            return tag;
        }
        size_t name_end = p;
        while (name_end < n && !is_space(s[name_end]) && s[name_end] != '/' && s[name_end] != '='
            && s[name_end] != '>')
            ++name_end;
        std::string attr_name(s.substr(p, name_end - p));
        for (char& ch : attr_name)
            ch = ascii::lower(ch);
        p = name_end;
        size_t q = p;
        while (q < n && is_space(s[q]))
            ++q;
        std::string value;
        if (q < n && s[q] == '=') {
            ++q;
            while (q < n && is_space(s[q]))
                ++q;
            if (q < n && (s[q] == '"' || s[q] == '\'')) {
                const char quote = s[q];
                const size_t close = s.find(quote, q + 1);
                const size_t value_end = close == std::string_view::npos ? n : close;
                value = decode(s.substr(q + 1, value_end - q - 1));
                q = close == std::string_view::npos ? n : close + 1;
            } else {
                size_t value_end = q;
                while (value_end < n && !is_space(s[value_end]) && s[value_end] != '>')
                    ++value_end;
                value = decode(s.substr(q, value_end - q));
                q = value_end;
            }
            p = q;
        }
        if (!attr_name.empty()) {
            tag.attrs[std::move(attr_name)] = std::move(value);
            tag.self_closed = false;
        }
        if (p == step_start) ++p;
    }
    tag.end = n;
    return tag;
}

constexpr std::array<std::string_view, 14> kVoid { "br", "hr", "img", "col", "wbr", "meta", "link",
    "area", "base", "input", "embed", "param", "track", "source" };

bool closes_paragraph(std::string_view name)
{
    return is_one_of(name,
        { "address", "article", "aside", "blockquote", "div", "dl", "fieldset", "footer", "h1",
            "h2", "h3", "h4", "h5", "h6", "header", "hr", "nav", "ol", "p", "pre", "section",
            "table", "ul" });
}

} // namespace

std::pair<std::string, size_t> read_name(std::string_view text, size_t pos)
{
    std::string name;
    while (pos < text.size() && is_name_char(text[pos]))
        name.push_back(ascii::lower(text[pos++]));
    return { std::move(name), pos };
}

std::string decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out.push_back(text[i++]);
            continue;
        }
        const std::string_view window = text.substr(i + 1, kMaxReferenceBody + 1);
        const size_t semi = window.find(';');
        if (semi == std::string_view::npos || semi == 0) {
            out.push_back('&');
            ++i;
            continue;
        }
        const std::string_view body = window.substr(0, semi);
        std::optional<char32_t> ch;
        if (body[0] == '#') {
            ch = numeric_reference(body.substr(1));
        } else {
            for (const Named& named : kNamed)
                if (named.name == body) ch = named.ch;
        }
        if (!ch) {
            out.push_back('&');
            ++i;
            continue;
        }
        text::append_utf8(out, *ch);
        i += semi + 2;
    }
    return out;
}

JsonValue parse(std::string_view s)
{
    std::vector<Open> stack(1);
    const size_t n = s.size();
    size_t text_start = 0;
    size_t i = 0;
    while (i < n) {
        const bool tag_start = s[i] == '<' && i + 1 < n
            && (is_alpha(s[i + 1]) || s[i + 1] == '!' || s[i + 1] == '/' || s[i + 1] == '?');
        if (!tag_start) {
            ++i;
            continue;
        }
        flush_text(stack, s.substr(text_start, i - text_start));
        if (s.substr(i).starts_with("<!--")) {
            const size_t close = s.find("-->", i + 4);
            i = close == std::string_view::npos ? n : close + 3;
        } else if (s[i + 1] == '!' || s[i + 1] == '?') {
            i = after(s, '>', i + 2);
        } else if (s[i + 1] == '/') {
            auto [name, p] = read_name(s, i + 2);
            i = after(s, '>', p);
            if (!name.empty()) {
                for (size_t at = stack.size(); at-- > 1;) {
                    if (stack[at].name != name) continue;
                    while (stack.size() > at)
                        pop(stack);
                    break;
                }
            }
        } else {
            StartTag tag = read_start_tag(s, i + 1);
            i = tag.end;
            if (tag.name == "script" || tag.name == "style") {
                // Their content is never shown nor parsed.
                const size_t close = find_ignore_case(s, "</" + tag.name, i);
                i = close == std::string_view::npos ? n : after(s, '>', close);
            } else {
                if (closes_paragraph(tag.name) && stack.size() > 1 && stack.back().name == "p")
                    pop(stack);
                if (tag.name == "li")
                    close_same_kind(stack, { "li" }, { "ul", "ol" });
                else if (tag.name == "dt" || tag.name == "dd")
                    close_same_kind(stack, { "dt", "dd" }, { "dl" });
                else if (tag.name == "tr")
                    close_same_kind(stack, { "tr" }, { "table", "thead", "tbody", "tfoot" });
                else if (tag.name == "td" || tag.name == "th")
                    close_same_kind(stack, { "td", "th" }, { "tr", "table" });

                const bool is_void = std::find(kVoid.begin(), kVoid.end(), tag.name) != kVoid.end();
                Open open { std::move(tag.name), std::move(tag.attrs), JsonValue::array() };
                if (is_void || tag.self_closed)
                    stack.back().children.push_back(element_node(open, false));
                else if (stack.size() <= kMaxOpenElements)
                    stack.push_back(std::move(open));
            }
        }
        text_start = i;
    }
    flush_text(stack, s.substr(std::min(text_start, n)));
    while (stack.size() > 1)
        pop(stack);
    return std::move(stack.front().children);
}

} // namespace zrv::components::rich_text::html
