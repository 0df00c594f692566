#include "engine/parser/wxml/serialize.h"

#include "engine/parser/wxml/unicode_chars.h"

namespace zrv::wxml::serialize {

namespace {

// A value holding both quote kinds cannot be quoted (values have no escapes). The
// parser reads it back exactly when it is written bare, which works whenever it
// holds no white space, "/" or ">" and does not begin with a quote: every such value
// the parser itself produced came from a bare value and qualifies.
bool can_write_bare(std::string_view value)
{
    if (value.empty() || value.front() == '"' || value.front() == '\'')
        return false;
    for (std::size_t i = 0; i < value.size();) {
        const char c = value[i];
        if (c == '/' || c == '>')
            return false;
        auto d = unicode::decode(value, i);
        if (unicode::is_white_space(d.cp))
            return false;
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

} // namespace

void write_node(const WxmlNode& node, std::string& out)
{
    if (node.is_text) {
        out += node.text;
        return;
    }
    out += '<';
    out += node.tag;
    for (const auto& [name, value] : node.attrs)
        write_attribute(name, value, out);
    if (node.children.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    for (const auto& child : node.children)
        write_node(child, out);
    out += "</";
    out += node.tag;
    out += '>';
}

std::string to_source(const std::vector<WxmlNode>& nodes)
{
    std::string out;
    for (const auto& node : nodes)
        write_node(node, out);
    return out;
}

} // namespace zrv::wxml::serialize
