#include "engine/compiler/html/emit.h"

#include "engine/base/ascii.h"
#include "engine/compiler/html/inner.h"
#include "engine/compiler/html/tags.h"
#include "engine/parser/template/template_engine.h"
#include "engine/parser/wxml/wxml_file.h"
#include "engine/parser/wxml/wxml_node.h"

namespace zrv::compiler::html {

std::optional<JsonValue> node_to_json(const wxml::WxmlNode& node)
{
    if (node.is_text) return JsonValue { { "t", "tx" }, { "x", node.text } };
    if (node.tag.empty()) return std::nullopt;
    JsonValue attrs = JsonValue::object();
    for (const auto& [name, value] : node.attrs)
        attrs[name] = value;
    JsonValue children = JsonValue::array();
    for (const auto& child : node.children)
        if (auto json = node_to_json(child)) children.push_back(std::move(*json));
    return JsonValue { { "a", std::move(attrs) }, { "c", std::move(children) }, { "n", node.tag },
        { "t", "el" } };
}

std::string script_safe_json(std::string_view json_text)
{
    std::string out;
    out.reserve(json_text.size());
    for (char c : json_text) {
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}

std::string nodes_to_script_json(const wxml::NodeVec& nodes)
{
    JsonValue array = JsonValue::array();
    for (const auto& node : nodes)
        if (auto json = node_to_json(node)) array.push_back(std::move(*json));
    return script_safe_json(json::write(array));
}

namespace emit {

namespace {

// `text` with each character that `escaped` names replaced by its entity.
template <typename Escaped> std::string escape(std::string_view text, Escaped escaped)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (const char* entity = escaped(c))
            out += entity;
        else
            out += c;
    }
    return out;
}

} // namespace

std::string escape_attr(std::string_view text)
{
    return escape(text, [](char c) -> const char* {
        return c == '&' ? "&amp;" : c == '"' ? "&quot;" : c == '<' ? "&lt;" : nullptr;
    });
}

std::string escape_text(std::string_view text)
{
    return escape(text, [](char c) -> const char* {
        return c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
    });
}

bool is_truthy(const std::string* value)
{
    if (!value) return false;
    std::string_view text = ascii::trim(*value);
    return text.empty() || text == "1" || text == "true";
}

namespace {

void textarea_value(const wxml::WxmlNode& element, std::string& out)
{
    if (element.tag != "textarea") return;
    if (const std::string* value = element.get_attr("value")) out += escape_text(*value);
}

} // namespace

void emit_node(const wxml::WxmlNode& node, std::string& out)
{
    if (node.is_text) {
        out += escape_text(node.text);
        return;
    }
    const tags::OpenTag tag = tags::build_open_tag(node);
    out += tag.open;
    if (tag.is_void) return;
    if (inner::has_custom_inner(node.tag)) {
        out += inner::custom_inner_html(node);
    } else {
        textarea_value(node, out);
        for (const auto& child : node.children)
            emit_node(child, out);
        if (auto suffix = inner::container_suffix_html(node)) out += *suffix;
    }
    out += "</" + tag.close_name + ">";
}

void emit_pretty(const wxml::WxmlNode& node, size_t depth, std::string& out)
{
    const std::string indent(depth * 2, ' ');
    if (node.is_text) {
        std::string_view text = ascii::trim(node.text);
        if (!text.empty()) out += indent + escape_text(text) + "\n";
        return;
    }
    const tags::OpenTag tag = tags::build_open_tag(node);
    const std::string close = "</" + tag.close_name + ">";
    if (tag.is_void) {
        out += indent + tag.open + "\n";
        return;
    }
    if (inner::has_custom_inner(node.tag)) {
        out += indent + tag.open + inner::custom_inner_html(node) + close + "\n";
        return;
    }
    if (node.tag == "text") {
        out += indent + tag.open;
        for (const auto& child : node.children)
            emit_node(child, out);
        out += close + "\n";
        return;
    }
    const bool has_element_child = std::any_of(node.children.begin(), node.children.end(),
        [](const wxml::WxmlNode& child) { return !child.is_text; });
    if (has_element_child) {
        out += indent + tag.open + "\n";
        for (const auto& child : node.children)
            emit_pretty(child, depth + 1, out);
        if (auto suffix = inner::container_suffix_html(node)) out += indent + "  " + *suffix + "\n";
        out += indent + close + "\n";
        return;
    }
    out += indent + tag.open;
    textarea_value(node, out);
    for (const auto& child : node.children)
        out += escape_text(ascii::trim(child.text));
    out += close + "\n";
}

std::optional<std::string> page_picture_source(
    std::string_view src, const std::string* folder, PageLinks links)
{
    src = ascii::trim(src);
    if (src.empty() || src.starts_with("//")) return std::nullopt;
    std::string joined;
    if (src.starts_with('/')) {
        joined = src.substr(src.find_first_not_of('/'));
    } else {
        if (!folder || *folder == links.dir) return std::nullopt;
        // A scheme ("https:", "data:", "wxfile:") ends before the first "/" or "?".
        const size_t colon = src.find(':');
        if (colon != std::string_view::npos && colon < src.find_first_of("/?#"))
            return std::nullopt;
        joined = folder->empty() ? std::string(src) : *folder + "/" + std::string(src);
    }
    std::vector<std::string_view> kept;
    std::string_view rest = joined;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (kept.empty()) return std::nullopt;
            kept.pop_back();
            continue;
        }
        kept.push_back(segment);
    }
    if (kept.empty()) return std::nullopt;
    std::string out(links.prefix);
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i) out += '/';
        out.append(kept[i]);
    }
    return out;
}

namespace {

void relink_pictures(tmpl::NodeVec& nodes, PageLinks links)
{
    for (auto& node : nodes) {
        if (node.is_text) continue;
        if (node.tag == "image" || node.tag == "cover-image" || node.tag == "video") {
            const std::string* folder = node.get_attr(wxml::wxml_file::kSourceFolderAttr);
            const std::optional<std::string> kept_folder
                = folder ? std::optional<std::string>(*folder) : std::nullopt;
            for (std::string_view name : { "src", "poster" }) {
                const std::string* src = node.get_attr(name);
                if (!src) continue;
                if (auto linked
                    = page_picture_source(*src, kept_folder ? &*kept_folder : nullptr, links))
                    node.set_attr(std::string(name), std::move(*linked));
            }
        }
        relink_pictures(node.children, links);
    }
}

} // namespace

std::string wxml_to_html(const wxml::NodeVec& nodes, const JsonValue& data, PageLinks links)
{
    tmpl::NodeVec rendered = tmpl::TemplateEngine::render_root(nodes, data, {});
    relink_pictures(rendered, links);
    std::string out;
    for (const auto& node : rendered)
        emit_node(node, out);
    return out;
}

std::string wxml_to_html_pretty(const wxml::NodeVec& nodes, const JsonValue& data, PageLinks links)
{
    tmpl::NodeVec rendered = tmpl::TemplateEngine::render_root(nodes, data, {});
    relink_pictures(rendered, links);
    std::string out;
    for (const auto& node : rendered)
        emit_pretty(node, 1, out);
    return out;
}

} // namespace emit

} // namespace zrv::compiler::html
