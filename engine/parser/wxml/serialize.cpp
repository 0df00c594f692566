#include "engine/parser/wxml/serialize.h"

#include "engine/base/unicode.h"

namespace zrv::wxml::serialize {

namespace {

// A value holding both quote kinds cannot be quoted (values have no escapes). The
// parser reads it back exactly when it is written bare, which works whenever it
// holds no white space, "/" or ">" and does not begin with a quote: every such value
// the parser itself produced came from a bare value and qualifies.
bool can_write_bare(std::string_view value)
{
    if (value.empty() || value.front() == '"' || value.front() == '\'') return false;
    for (std::size_t i = 0; i < value.size();) {
        const char c = value[i];
        if (c == '/' || c == '>') return false;
        auto d = unicode::decode(value, i);
        if (unicode::is_white_space(d.cp)) return false;
        i += d.length;
    }
    return true;
}

void write_attribute(std::string_view name, std::string_view value, std::string& out)
{
    out += ' ';
    out += name;
    out += '=';
    const bool has_double = value.find('"') != std::string_view::npos;
    const bool has_single = value.find('\'') != std::string_view::npos;
    if (has_double && has_single) {
        if (can_write_bare(value)) {
            out += value;
            return;
        }
        // No form reads back exactly (only values built in memory get here): keep
        // the single quotes and write the inner ones as a character reference, so
        // the rest of the element still parses.
        out += '\'';
        for (char c : value) {
            if (c == '\'')
                out += "&#39;";
            else
                out += c;
        }
        out += '\'';
        return;
    }
    const char quote = has_double ? '\'' : '"';
    out += quote;
    out += value;
    out += quote;
}

// A "{{" that has no "}}" after it in its own text was read as plain text only
// because nothing later in its source closed it. Written next to other content
// (an included file, a hoisted template) a later "}}" would turn it into a binding
// and swallow the markup in between, so such a "{{" is written with an empty
// comment between its braces; the reader then sees two texts with the same
// characters. For the same reason a text starting with "{" right after a text
// ending with "{" is kept apart by an empty comment.
void write_text(std::string_view text, bool after_open_brace, std::string& out)
{
    static constexpr std::string_view kBreak = "<!---->";
    if (after_open_brace && !text.empty() && text.front() == '{') out += kBreak;
    std::size_t start = 0;
    std::size_t i = 0;
    bool unclosed = false; // no "}}" left in the text
    while ((i = text.find("{{", i)) != std::string_view::npos) {
        if (!unclosed) {
            const std::size_t close = text.find("}}", i + 2);
            if (close != std::string_view::npos) {
                i = close + 2; // a whole binding, as the reader takes it
                continue;
            }
            unclosed = true;
        }
        out.append(text, start, i + 1 - start);
        out += kBreak;
        start = i + 1;
        i = i + 1;
    }
    out.append(text, start, std::string_view::npos);
}

void write_list(const NodeVec& nodes, std::string& out);

void write_element(const WxmlNode& node, std::string& out)
{
    out += '<';
    out += node.tag;
    for (const auto& [name, value] : node.attrs)
        write_attribute(name, value, out);
    if (node.children.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    if (node.tag == "wxs") {
        // Script bodies are read raw: written exactly as they are.
        for (const auto& child : node.children) {
            if (child.is_text)
                out += child.text;
            else
                write_element(child, out);
        }
    } else {
        write_list(node.children, out);
    }
    out += "</";
    out += node.tag;
    out += '>';
}

void write_list(const NodeVec& nodes, std::string& out)
{
    bool after_open_brace = false;
    for (const auto& node : nodes) {
        if (node.is_text) {
            write_text(node.text, after_open_brace, out);
            after_open_brace = !node.text.empty() && node.text.back() == '{';
        } else {
            write_element(node, out);
            after_open_brace = false;
        }
    }
}

} // namespace

void write_node(const WxmlNode& node, std::string& out)
{
    if (node.is_text)
        write_text(node.text, false, out);
    else
        write_element(node, out);
}

std::string to_source(const NodeVec& nodes)
{
    std::string out;
    out.reserve(4096);
    write_list(nodes, out);
    return out;
}

} // namespace zrv::wxml::serialize
