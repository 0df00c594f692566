#pragma once

#include "engine/base/result.h"
#include "engine/json/json.h"
#include "engine/parser/template/scope.h"
#include "engine/parser/wxml/wxml_node.h"
#include "engine/parser/wxss/style_sheet.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zrv::wxml_renderer {
class WxmlRenderer;
}

// Loads a fixture page folder and dumps its laid-out render tree as JSON, for golden files,
// the browser comparison and the relayout property tests. Test support; one thread.
namespace zrv::page_dump {

using Ordered = nlohmann::ordered_json;

struct Options {
    std::filesystem::path folder;
    float width = 375;
    float height = 667;
    float scale = 1;
    std::optional<std::string> profile; // "skyline" or "webview"; else app.json, else skyline
    bool styles = false;
};

// Everything a fixture folder holds, read and parsed.
struct Page {
    wxml::NodeVec templ;
    tmpl::ComponentTable components;
    wxss::StyleSheet sheet;
    JsonValue data;
    std::vector<JsonValue> steps; // later data, merged key by key into the data before
    std::string profile; // from app.json "renderer", "skyline" without one
};

// Bad input (a missing or unparsable file, a path leaving the folder) is one message naming
// the file and line.
[[nodiscard]] Result<Page> load_page(const std::filesystem::path& folder);

// The renderer's current layout as JSON: content height and each node's tag, text,
// attributes, events, box relative to its parent and rect on the page (logical px).
[[nodiscard]] Ordered dump_layout(const wxml_renderer::WxmlRenderer& renderer, bool styles);

// The dump as text: one key a line, boxes and other plain arrays on one line.
[[nodiscard]] std::string to_text(const Ordered& dump);

// The page as HTML for a browser: every element a div (text elements a span) carrying its
// tag in "data-tag" and its position among the elements that produce render nodes in
// "data-zrv", the style sheets with selectors over "data-tag" and rpx turned into px for a
// 375 px viewport, and every element a border-box flex column, as under the skyline profile.
// Attributes are written as they stand, so that attribute selectors match there too. Text
// without a line height of its own (a text element's, or the bare text a view holds) gets the
// engine's normal line height written out, so the browser's font metrics do not decide it.
[[nodiscard]] std::string html_of(const Page& page, const wxml_renderer::WxmlRenderer& laid_out);

// The element nodes of the current layout in document order, as the HTML numbers them:
// without generated content and bare text. Rects are logical px on the page.
struct ElementRect {
    std::string tag;
    float x = 0, y = 0, width = 0, height = 0;
    bool text_sized = false; // text decides its size
};
// Fixed subtrees read where the fixed layer paints them, once the roots were placed for the
// window (`lay_out` does).
[[nodiscard]] std::vector<ElementRect> element_rects(const wxml_renderer::WxmlRenderer& renderer);

// Brings the renderer's layout up to date for a window `height` logical px tall and places
// the fixed roots there, as the first frame does.
void lay_out(wxml_renderer::WxmlRenderer& renderer, const wxml::NodeVec& templ,
    const JsonValue& data, float height);

// The whole dump of a folder: the first layout and one entry per step.
[[nodiscard]] Result<std::string> dump_folder(const Options& options);

// `data` with the top-level keys of `step` replaced.
[[nodiscard]] JsonValue merge_step(JsonValue data, const JsonValue& step);

} // namespace zrv::page_dump
