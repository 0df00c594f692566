#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/json.h"
#include "engine/parser/wxml/forward.h"

// WXML written as the HTML of an exported page: the template engine renders the nodes against
// the page data (custom components stay plain containers) and each rendered element becomes
// the HTML element the browser runtime renders too, compact or indented. Pure; any thread.
namespace zrv::compiler::html {

// The unrendered node as the JSON tree the browser runtime renders from: elements
// {"a", "c", "n", "t": "el"}, texts {"t": "tx", "x"}; other nodes give nothing.
[[nodiscard]] std::optional<JsonValue> node_to_json(const wxml::WxmlNode& node);

// The node list as one compact JSON array of node_to_json forms, with every "<" written
// "\u003c" so the text can sit inside a <script> element.
[[nodiscard]] std::string nodes_to_script_json(const wxml::NodeVec& nodes);

// A JSON text made safe inside a <script> element: "<" becomes "\u003c" (only ever found
// inside JSON strings, where the escape means the same character).
[[nodiscard]] std::string script_safe_json(std::string_view json_text);

namespace emit {

// Where the rendered markup sits in the exported project: the page prefix ("../" once per
// folder of the page path) and the page's folder. Picture sources that name a package file
// other than relative to that folder (package-absolute, or relative to an included file's
// folder) are written relative to the page document, so they load from disk.
struct PageLinks {
    std::string_view prefix;
    std::string_view dir;
};

[[nodiscard]] std::string wxml_to_html(
    const wxml::NodeVec& nodes, const JsonValue& data, PageLinks links = {});
[[nodiscard]] std::string wxml_to_html_pretty(
    const wxml::NodeVec& nodes, const JsonValue& data, PageLinks links = {});

// A picture source as the page document loads it, or nothing when it stays as written: an
// address with a scheme or a host, a page-relative path, or a path leading out of the package.
// `folder` is the package folder the source was written in (the loader's mark), when known.
[[nodiscard]] std::optional<std::string> page_picture_source(
    std::string_view src, const std::string* folder, PageLinks links);

void emit_node(const wxml::WxmlNode& node, std::string& out);
void emit_pretty(const wxml::WxmlNode& node, size_t depth, std::string& out);

[[nodiscard]] std::string escape_attr(std::string_view text);
[[nodiscard]] std::string escape_text(std::string_view text);

// Absent is false; otherwise the trimmed text is true when empty, "1" or "true".
[[nodiscard]] bool is_truthy(const std::string* value);

} // namespace emit

} // namespace zrv::compiler::html
