/*
 * Turns a page folder into text for checking layout: JSON with the tags, boxes and styles the
 * renderer computed, or HTML that a browser can lay out itself. load_page reads the folder into a
 * Page; dump_folder lays that Page out, dumps it, then feeds the data steps one by one to the same
 * renderer and dumps the outcome after each. html_of and element_rects read a renderer that is
 * already laid out and walk its nodes in one shared order. Boxes are held in device px and divided
 * by the scale on the way out, except damage rects, which stay in device px.
 */
#include "tests/support/page_dump/page_dump.h"

#include "engine/json/number_text.h"
#include "engine/package/using_components.h"
#include "engine/parser/template/events.h"
#include "engine/parser/template/template_engine.h"
#include "engine/parser/wxml/diagnostics.h"
#include "engine/parser/wxml/package_files.h"
#include "engine/parser/wxml/wxml_file.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/parser/wxss/parser.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/components/layout_profile.h"
#include "engine/renderer/components/style_dump.h"
#include "engine/renderer/wxml_renderer/relayout/snapshot.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/text/code_points.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <tuple>

namespace zrv::page_dump {

namespace fs = std::filesystem;
using wxml_renderer::WxmlRenderer;

namespace {

Error bad(const fs::path& file, size_t line, std::string_view what)
{
    return Error::make(ErrorKind::Parse, fmt::format("{}:{}: {}", file.string(), line, what));
}

size_t line_at(std::string_view text, size_t offset)
{
    // The clamp also takes std::string::npos, which load_page passes when a path is not found as
    // written, for example because the JSON escapes it; the answer is then the last line.
    offset = std::min(offset, text.size());
    size_t line = 1;
    for (size_t i = 0; i < offset; ++i)
        line += text[i] == '\n';
    return line;
}

// Gives nullopt when the file cannot be opened; an empty file gives an empty string. Callers use
// the difference to tell an absent optional file from an empty one.
std::optional<std::string> read_text(const fs::path& path)
{
    // Binary mode keeps the bytes as they are on disk, so parser offsets into the text still point
    // at the right line.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A JSON file, with the line of the first error.
Result<JsonValue> read_json(const fs::path& path)
{
    auto text = read_text(path);
    if (!text) return bad(path, 0, "文件读不了");
    // The library reports positions only through its exception, caught here at the wrapper.
    try {
        return JsonValue::parse(*text);
    } catch (const nlohmann::json::parse_error& e) {
        // The library counts bytes from 1, so byte 5 is offset 4. The zero case is kept apart
        // because subtracting from an unsigned 0 would wrap round to a huge offset.
        return bad(path, line_at(*text, e.byte == 0 ? 0 : e.byte - 1), "JSON 解析失败");
    }
}

// Whether a declared path (package-relative or relative to the page) stays in the folder.
bool stays_inside(std::string_view declared)
{
    fs::path p = fs::path(std::string(declared)).lexically_normal();
    // Normalising an absolute path drops a ".." at its root: "/../x" becomes "/x" and would pass.
    // Without the slash it stays "../x" and the loop below sees the "..".
    if (declared.starts_with("/")) p = fs::path(std::string(declared.substr(1))).lexically_normal();
    // After normalising, a ".." is left only where the path climbs out: "a/../b" is already "b",
    // while "a/../../b" is "../b" and is refused.
    for (const auto& part : p)
        if (part == "..") return false;
    return true;
}

// Parses the files into one sheet in the order given, so later files add their rules after earlier
// ones. Only page.wxss has to exist; a parse error in any file that was read ends the load.
Result<wxss::StyleSheet> read_sheets(const fs::path& folder, const std::vector<fs::path>& files)
{
    wxss::StyleSheet sheet;
    for (const fs::path& file : files) {
        auto text = read_text(file);
        if (!text) {
            if (file.filename() == "page.wxss") return bad(file, 0, "文件不存在");
            continue; // app.wxss and component styles are optional
        }
        auto appended = wxss::WxssParser(*text).parse_into(sheet);
        if (appended.is_error()) return bad(file, 1, appended.error().message);
    }
    (void)folder;
    // Runs once, after the last file is in, because the variables are resolved over the joined
    // sheet and not file by file.
    sheet.resolve_variables();
    return sheet;
}

// Device px to logical px, rounded to hundredths so that tiny float differences do not show in a
// dump. At scale 3, 101 device px is 33.6667 and becomes 33.67.
float logical(float device, float scale)
{
    return std::round(device / scale * 100.0f) / 100.0f;
}

// Takes values already in the unit to be shown, and keeps the order x, y, width, height for every
// box in the output.
Ordered rect(float x, float y, float w, float h)
{
    return Ordered::array({ x, y, w, h });
}

// Where the fixed layer paints a fixed root's subtree: the origin its placement for the
// current layout recorded, device px. None inside another fixed root, and before placement.
std::optional<std::pair<float, float>> fixed_origin(
    const WxmlRenderer& renderer, const components::RenderNode& node, bool inside_fixed)
{
    if (!node.style.fixed || inside_fixed) return std::nullopt;
    const wxml_renderer::PaintState& paint = renderer.paint_state();
    // Positions recorded for an earlier layout are stale after a new one, so they count only while
    // the two generations agree.
    if (paint.fixed_positions_generation != renderer.layout_generation()) return std::nullopt;
    const auto it = paint.fixed_root_positions.find(wxml_renderer::node_key(node.layout));
    if (it == paint.fixed_root_positions.end()) return std::nullopt;
    return it->second;
}

// Dumps one node and, through recursion, its subtree. px and py are the parent's origin in device
// px; inside_fixed says whether an ancestor is fixed. Keys go in only when there is something to
// show, apart from the tag, box and rect, so a reader of the dump must expect the others to be
// absent.
Ordered dump_node(const WxmlRenderer& renderer, const layout::LayoutTree& tree,
    const components::RenderNode& node, float scale, float px, float py, bool styles,
    bool inside_fixed)
{
    const layout::Layout& box = tree.layout(node.layout);
    // Replaces the parent's origin, not the node's position: the node's own offset is still added
    // on the next line, and the children inherit the sum.
    if (const auto origin = fixed_origin(renderer, node, inside_fixed)) std::tie(px, py) = *origin;
    const float x = px + box.location.x, y = py + box.location.y;
    Ordered out = Ordered::object();
    out["tag"] = node.tag;
    if (!node.text.empty()) out["text"] = node.text;
    if (!node.attrs.empty()) {
        Ordered attrs = Ordered::object();
        // Names starting with "__" are left out of the dump; if nothing else remains, the "attrs"
        // key is left out too.
        for (const auto& [k, v] : node.attrs)
            if (!k.starts_with("__")) attrs[k] = v;
        if (!attrs.empty()) out["attrs"] = std::move(attrs);
    }
    if (!node.events.empty()) {
        Ordered events = Ordered::array();
        // One string for each handler, such as "bind:tap=onTap", or "capture-catch:tap=onTap" when
        // both flags are set.
        for (const auto& e : node.events)
            events.push_back(fmt::format("{}{}:{}", e.capture ? "capture-" : "",
                                 e.catch_ ? "catch" : "bind", e.event)
                + "=" + e.handler);
        out["events"] = std::move(events);
    }
    // "box" is relative to the parent, "rect" to the page. With a parent at (20, 40), an offset of
    // (10, 6) and scale 2, the box starts at 5, 3 and the rect at 15, 23. The sum is made in
    // device px and rounded last, so rounding errors do not add up down the tree.
    out["box"] = rect(logical(box.location.x, scale), logical(box.location.y, scale),
        logical(box.size.width, scale), logical(box.size.height, scale));
    out["rect"] = rect(logical(x, scale), logical(y, scale), logical(box.size.width, scale),
        logical(box.size.height, scale));
    if (styles) {
        // Written to text and parsed again to get from the style dump's JSON type to Ordered; the
        // styles then nest as objects instead of standing as one string.
        out["layout_style"] = Ordered::parse(
            json::write(components::style_dump::layout_style(tree.style(node.layout))));
        out["node_style"]
            = Ordered::parse(json::write(components::style_dump::node_style(node.style)));
    }
    if (!node.children.empty()) {
        Ordered children = Ordered::array();
        // The children get this node's absolute corner as their origin. Once a fixed node is
        // passed the flag stays set for its whole subtree, so a fixed node within it is placed by
        // its parent.
        for (const auto& child : node.children)
            children.push_back(dump_node(
                renderer, tree, child, scale, x, y, styles, inside_fixed || node.style.fixed));
        out["children"] = std::move(children);
    }
    return out;
}

std::string outcome_name(const wxml_renderer::LayoutOutcome& outcome)
{
    switch (outcome.kind) {
    case wxml_renderer::LayoutOutcome::Kind::Unchanged:
        return "Unchanged";
    case wxml_renderer::LayoutOutcome::Kind::Damage:
        return "Damage";
    case wxml_renderer::LayoutOutcome::Kind::Whole:
        // Leaves the switch for the return below it, which gives the function a result on every
        // path.
        break;
    }
    return "Whole";
}

bool is_scalar(const Ordered& v)
{
    return !v.is_object() && !v.is_array();
}

// Writes whole floats without a fraction, so a width of 20.0 reads as 20. Other values, strings
// with their quotes and escapes included, go through the library's own dump.
void write_scalar(const Ordered& v, std::string& out)
{
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The bound keeps the cast to long long in range and the number exact. Infinity and NaN
        // fail isfinite and go to dump().
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 1e15) {
            out += fmt::format("{}", static_cast<long long>(d));
            return;
        }
    }
    out += v.dump();
}

// Objects one key a line; arrays of plain values on one line, so boxes read as [x, y, w, h].
void write_pretty(const Ordered& v, int indent, std::string& out)
{
    // The caller has already written the indent of the first line, so pad is used only for the
    // lines after it: at indent 1 the members stand four spaces in and the closing bracket two.
    const std::string pad(static_cast<size_t>(indent) * 2, ' ');
    if (v.is_object()) {
        if (v.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        size_t i = 0;
        for (auto it = v.begin(); it != v.end(); ++it, ++i) {
            // The key goes through dump() to get its quotes and escapes.
            out += pad + "  " + Ordered(it.key()).dump() + ": ";
            write_pretty(it.value(), indent + 1, out);
            out += i + 1 < v.size() ? ",\n" : "\n";
        }
        out += pad + "}";
    } else if (v.is_array()) {
        // An empty array also passes, since all_of holds for no elements, and comes out as "[]".
        // One nested object or array is enough to put the elements on lines of their own.
        if (std::all_of(v.begin(), v.end(), is_scalar)) {
            out += "[";
            for (size_t i = 0; i < v.size(); ++i) {
                if (i) out += ", ";
                write_scalar(v[i], out);
            }
            out += "]";
            return;
        }
        out += "[\n";
        for (size_t i = 0; i < v.size(); ++i) {
            out += pad + "  ";
            write_pretty(v[i], indent + 1, out);
            out += i + 1 < v.size() ? ",\n" : "\n";
        }
        out += pad + "]";
    } else {
        write_scalar(v, out);
    }
}

// Serves both element content and attribute values. Single quotes stay as they are, which is
// enough because emit_html puts its attribute values in double quotes.
std::string html_escape(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// rpx lengths in a style text turned into px for a 375 px wide page.
std::string px_for_rpx(std::string_view text)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t at = text.find("rpx", i);
        if (at == std::string_view::npos) {
            out += text.substr(i);
            break;
        }
        size_t start = at;
        // Walks back over the digits and dots before the unit, but not past i, where the text
        // already handled ends. A minus sign is not part of the number and is copied as text: "0
        // -15rpx" gives "0 -" and then "7.5px".
        while (start > i
            && (std::isdigit(static_cast<unsigned char>(text[start - 1]))
                || text[start - 1] == '.'))
            --start;
        out += text.substr(i, start - i);
        // No number in front of it, so this "rpx" is part of some other word and stays.
        if (start == at) {
            out += "rpx";
        } else {
            const float v = std::stof(std::string(text.substr(start, at - start)));
            // A 375 px page is 750 rpx wide, so the number is halved: 20rpx becomes 10px.
            out += json::ecma_number_text_f32(v * 375.0f / 750.0f) + "px";
        }
        i = at + 3;
    }
    return out;
}

// Properties whose plain number the sheet reads as a px length but CSS reads as a count or a
// grid line: written back as the number, or the browser drops the declaration.
bool counts_in_css(std::string_view name)
{
    static constexpr std::string_view kNames[]
        = { "-webkit-line-clamp", "line-clamp", "column-count", "grid-row", "grid-column",
              "grid-row-start", "grid-row-end", "grid-column-start", "grid-column-end" };
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Writes a parsed value back as CSS text. The property name matters only for px lengths, where
// counts_in_css decides whether the unit is dropped. 100rpx gives 50px, 50vw gives 187.5px and
// 10vh gives 66.7px.
std::string css_value(std::string_view name, const wxss::StyleValue& v)
{
    switch (v.kind()) {
    case wxss::StyleValue::Kind::Length:
        if (v.unit() == wxss::LengthUnit::Px && counts_in_css(name))
            return json::ecma_number_text_f32(v.number_value());
        // Page-relative units as px for the page's 375 x 667 viewport, whatever window the
        // browser lays out in.
        if (v.unit() == wxss::LengthUnit::Rpx)
            return json::ecma_number_text_f32(v.number_value() * 375.0f / 750.0f) + "px";
        if (v.unit() == wxss::LengthUnit::Vw)
            return json::ecma_number_text_f32(v.number_value() * 375.0f / 100.0f) + "px";
        if (v.unit() == wxss::LengthUnit::Vh)
            return json::ecma_number_text_f32(v.number_value() * 667.0f / 100.0f) + "px";
        return json::ecma_number_text_f32(v.number_value())
            + std::string(wxss::unit_suffix(v.unit()));
    case wxss::StyleValue::Kind::Number:
        return json::ecma_number_text_f32(v.number_value());
    case wxss::StyleValue::Kind::Color: {
        const Color c = v.color_value();
        // CSS takes the colour parts as 0 to 255 but the alpha as 0 to 1, so an alpha of 255 is
        // written as 1 and 128 as about 0.502.
        return fmt::format(
            "rgba({},{},{},{})", c.r, c.g, c.b, json::ecma_number_text_f32(c.a / 255.0f));
    }
    case wxss::StyleValue::Kind::Auto:
        return "auto";
    case wxss::StyleValue::Kind::None:
        return "none";
    case wxss::StyleValue::Kind::Text:
        break;
    }
    // Values kept as text can still hold rpx lengths inside them, as in a calc(), and a browser
    // does not know that unit.
    return px_for_rpx(v.text_value());
}

// Writes one compound selector without spaces between its pieces, since a space would turn it into
// a descendant selector. The recursion is for the compounds inside :not().
std::string css_compound(const wxss::Compound& c)
{
    std::string out;
    if (c.universal) out += '*';
    // The elements in the HTML are div and span, so a tag is matched through the data-tag that
    // emit_html writes: view with class a becomes [data-tag="view"].a.
    if (c.tag) out += fmt::format("[data-tag=\"{}\"]", *c.tag);
    if (c.id) out += '#' + *c.id;
    for (const auto& cls : c.classes)
        out += '.' + cls;
    for (const auto& pseudo : c.pseudo_classes)
        out += ':' + pseudo;
    // Each negated compound as a :not() of its own: an element matching any of them is left out.
    for (const wxss::Compound& negated : c.negated)
        out += ":not(" + css_compound(negated) + ")";
    // Comes last because CSS wants a pseudo-element at the end of its compound.
    if (c.pseudo_element) out += "::" + *c.pseudo_element;
    return out;
}

// A part carries the combinator that joins it to the part before it, so the combinator is written
// first. A view part followed by a Child part .b gives [data-tag="view"] > .b.
std::string css_selector(const wxss::ComplexSelector& selector)
{
    std::string out;
    for (const wxss::SelectorPart& part : selector.parts) {
        if (part.combinator) {
            switch (*part.combinator) {
            case wxss::Combinator::Descendant:
                out += ' ';
                break;
            case wxss::Combinator::Child:
                out += " > ";
                break;
            case wxss::Combinator::Adjacent:
                out += " + ";
                break;
            case wxss::Combinator::Sibling:
                out += " ~ ";
                break;
            }
        }
        out += css_compound(part.compound);
    }
    return out;
}

// Whether a name can stand as an attribute in HTML as it is written.
bool html_attribute_name(std::string_view name)
{
    if (name.empty()) return false;
    // The cast matters where char is signed: bytes of UTF-8 names would be negative there, count
    // as below the space and be refused.
    for (const char c : name)
        if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\'' || c == '>' || c == '/'
            || c == '=' || c == '<')
            return false;
    return true;
}

// Whether the subtree holds text other than white space. It stops at the first such text; an
// element without children has none.
bool produces_text(const wxml::WxmlNode& node)
{
    if (node.is_text) return !components::css_text::trim(node.text).empty();
    for (const auto& c : node.children)
        if (produces_text(c)) return true;
    return false;
}

// Writes a template node and its subtree as HTML. index numbers the elements in document order and
// is shared by the whole page; it also looks up the render node in rendered, so both lists must
// skip the same nodes or later elements get the text of the wrong one.
void emit_html(const wxml::WxmlNode& node, size_t& index,
    const std::vector<const components::RenderNode*>& rendered, std::string& out)
{
    if (node.is_text) {
        out += html_escape(components::css_text::trim(node.text));
        return;
    }
    // Returns before index moves on, so an empty text takes no number and the pairing with the
    // render nodes holds.
    if (node.tag == "text" && !produces_text(node)) return; // an empty text builds nothing
    const bool text = node.tag == "text";
    out += text ? "<span" : "<div";
    // Null when there are fewer render nodes than elements, or no layout at all; the element is
    // then written without a line height of its own.
    const components::RenderNode* self = index < rendered.size() ? rendered[index] : nullptr;
    out += fmt::format(" data-tag=\"{}\" data-zrv=\"{}\"", html_escape(node.tag), index++);
    std::string style;
    if (const std::string* written = node.get_attr("style")) style = px_for_rpx(*written);
    // The text an element lays out itself: a text element's own, or the bare text a view
    // holds, which the browser sets in the view's line height.
    std::string own_text;
    // An element whose style already has a line height is left alone. For the others the text is
    // gathered to choose the factor by whether it has CJK characters in it.
    if (self && !self->style.line_height) {
        own_text = self->text;
        for (const components::RenderNode& child : self->children)
            if (child.tag == "#text") own_text += child.text;
    }
    if (!own_text.empty()) {
        const float factor = text::text_has_cjk(own_text) ? 1.375f : 1.1777f;
        // The generated line height goes before the written style: of two equal declarations the
        // later one wins, so a line-height in the style attribute still holds.
        style = fmt::format("line-height: {};", json::ecma_number_text_f32(factor))
            + (style.empty() ? "" : " ") + style;
    }
    if (!style.empty()) out += fmt::format(" style=\"{}\"", html_escape(style));
    for (const auto& [name, value] : node.attrs) {
        if (name == "hidden") {
            // In HTML the mere presence of hidden hides an element, even as hidden="false", so the
            // attribute is written only when its value counts as true.
            if (components::event_attr::attr_is_true(value)) out += " hidden";
        } else if (html_attribute_name(name) && name != "style" && name != "data-tag"
            && name != "data-zrv") {
            // Every attribute goes out, so that attribute selectors match in the browser.
            out += fmt::format(" {}=\"{}\"", name, html_escape(value));
        }
    }
    out += '>';
    if (text) {
        // A text element's content is its text, laid out by the browser as one run.
        out += html_escape(
            std::string(components::css_text::trim(zrv::event_attr::get_text_content(node))));
    } else {
        for (const auto& c : node.children)
            emit_html(c, index, rendered, out);
    }
    out += text ? "</span>" : "</div>";
}

} // namespace

// Builds one HTML document from the page's style rules and its rendered template. laid_out should
// hold the layout of the same template with page.data, since the steps are not applied here and
// its nodes are matched to the elements by order alone.
std::string html_of(const Page& page, const WxmlRenderer& laid_out)
{
    // The render nodes in the order the HTML numbers its elements.
    std::vector<const components::RenderNode*> rendered;
    if (const auto& cached = laid_out.cached_layout()) {
        std::vector<const components::RenderNode*> stack;
        // Pushed last to first, so that the first root, and below the first child, is popped
        // first; this gives document order. The pointers lead into the renderer's cached layout
        // and hold only until it is laid out again.
        for (auto it = cached->roots.rbegin(); it != cached->roots.rend(); ++it)
            stack.push_back(&*it);
        while (!stack.empty()) {
            const components::RenderNode* n = stack.back();
            stack.pop_back();
            // Text nodes and generated nodes have no element in the template. Skipping one here
            // skips its subtree as well.
            if (n->tag == "#text" || n->attrs.contains("data-zorv-generated")) continue;
            rendered.push_back(n);
            for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
                stack.push_back(&*it);
        }
    }
    // These defaults stand before the page's rules, so a page rule of equal weight overrides them.
    // The one for [hidden] is !important, so that a display set by the page does not show the
    // element again.
    std::string out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><style>\n"
                      "html, body { margin: 0; padding: 0; }\n"
                      "body { width: 375px; font-family: \"Noto Sans CJK SC\"; font-size: 16px; }\n"
                      "div, span { display: flex; flex-direction: column; box-sizing: border-box; "
                      "position: relative;"
                      " flex-shrink: 1; min-width: 0; min-height: 0; }\n"
                      "[hidden] { display: none !important; }\n"
                      "#zrv-page { min-height: 667px; }\n";
    for (const wxss::StyleRule& rule : page.sheet.rules) {
        // Without a selector the rule would leave a bare block in the sheet and upset the
        // browser's parsing of what follows.
        if (rule.selectors.empty()) continue;
        std::vector<std::string> selectors;
        for (const auto& sel : rule.selectors)
            selectors.push_back(css_selector(sel));
        out += fmt::format("{} {{", fmt::join(selectors, ", "));
        // Importance is kept by property name, so within one rule some declarations can carry it
        // and others not.
        for (const auto& [name, value] : rule.declarations)
            out += fmt::format(" {}: {}{};", name, css_value(name, value),
                rule.important.contains(name) ? " !important" : "");
        out += " }\n";
    }
    out += "</style></head><body><div data-tag=\"page\" id=\"zrv-page\">";
    const tmpl::NodeVec nodes
        = tmpl::TemplateEngine::render_root(page.templ, page.data, page.components);
    // One counter for all root nodes, as the list of render nodes also runs across them.
    size_t index = 0;
    for (const auto& node : nodes)
        emit_html(node, index, rendered, out);
    out += "</div></body></html>\n";
    return out;
}

// The rects follow the walk and the skips of html_of, so the entry at place n belongs to the
// render node html_of has at place n. Values are logical px from the page's corner, not rounded.
// Without a layout the list is empty.
std::vector<ElementRect> element_rects(const WxmlRenderer& renderer)
{
    std::vector<ElementRect> out;
    const auto& cached = renderer.cached_layout();
    if (!cached) return out;
    const float scale = renderer.scale();
    struct Frame {
        const components::RenderNode* node;
        float px, py;
        bool inside_fixed;
    };
    std::vector<Frame> stack;
    for (auto it = cached->roots.rbegin(); it != cached->roots.rend(); ++it)
        stack.push_back({ &*it, 0, 0, false });
    while (!stack.empty()) {
        // A copy, because pop_back ends the life of the element on the stack and the origin may be
        // changed below.
        Frame f = stack.back();
        stack.pop_back();
        const components::RenderNode& node = *f.node;
        if (node.tag == "#text" || node.attrs.contains("data-zorv-generated")) continue;
        const layout::Layout& box = cached->tree->layout(node.layout);
        if (const auto origin = fixed_origin(renderer, node, f.inside_fixed))
            std::tie(f.px, f.py) = *origin;
        const float x = f.px + box.location.x, y = f.py + box.location.y;
        // Marks boxes whose size may hang on text: a text element, or an element with text
        // directly inside it. Text deeper down does not count.
        bool text_sized = node.tag == "text";
        for (const auto& c : node.children)
            text_sized |= c.tag == "#text" || c.tag == "text";
        out.push_back({ node.tag, x / scale, y / scale, box.size.width / scale,
            box.size.height / scale, text_sized });
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
            stack.push_back({ &*it, x, y, f.inside_fixed || node.style.fixed });
    }
    return out;
}

// Lays out first and then records the fixed layer for that layout, in this order because a new
// layout makes recorded fixed positions stale.
void lay_out(
    WxmlRenderer& renderer, const wxml::NodeVec& templ, const JsonValue& data, float height)
{
    const wxml_renderer::Viewport viewport { 0, height };
    (void)renderer.update_layout_if_needed(templ, data, viewport);
    // The viewport carries the height in logical px, but the last argument is in device px: 667 at
    // scale 2 is passed as 1334.
    renderer.remember_fixed_display(templ, data, viewport, height * renderer.scale());
}

std::string to_text(const Ordered& dump)
{
    std::string out;
    write_pretty(dump, 0, out);
    out += "\n";
    return out;
}

// Replaces values by top-level key, without merging deeper: {a: 1, b: {c: 1}} with the step {b:
// {d: 2}} gives {a: 1, b: {d: 2}}. The step must be an object, which load_page checks.
JsonValue merge_step(JsonValue data, const JsonValue& step)
{
    // Data that is not an object has no keys to set, so it is dropped and the step starts from an
    // empty object.
    if (!data.is_object()) data = JsonValue::object();
    for (auto it = step.begin(); it != step.end(); ++it)
        data[it.key()] = it.value();
    return data;
}

// page.wxml, page.wxss and data.json must be there; page.json, app.json, app.wxss, component
// styles and steps.json may be absent. The first error ends the load and no partial Page is
// returned.
Result<Page> load_page(const fs::path& folder)
{
    Page page;
    const fs::path wxml_path = folder / "page.wxml";
    auto raw = read_text(wxml_path);
    if (!raw) return bad(wxml_path, 0, "文件不存在");
    {
        // The source is parsed on its own first, with the result thrown away, because only here
        // does the parser's position match a line in page.wxml. After expansion the text has other
        // files mixed in.
        wxml::WxmlParser parser(*raw);
        auto parsed = parser.parse();
        if (parsed.is_error())
            return bad(wxml_path, line_at(*raw, parser.pos()), parsed.error().message);
    }
    // Imports and includes: a refused one (outside the folder, missing) is an error here.
    std::string expanded;
    {
        // Has to be alive while read_expanded runs, since refused imports come as warnings and not
        // as an error result. The first one captured fails the load.
        wxml::ScopedWarningCapture warnings;
        auto read = wxml::wxml_file::read_expanded(folder, wxml_path);
        if (read.is_error()) return bad(wxml_path, 0, read.error().message);
        expanded = read.release_value();
        if (!warnings.lines().empty()) return bad(wxml_path, 1, warnings.lines().front());
    }
    auto nodes = wxml::parse(expanded);
    if (nodes.is_error()) return bad(wxml_path, 1, nodes.error().message);
    page.templ = nodes.release_value();

    // Components.
    std::vector<fs::path> sheets { folder / "app.wxss" };
    const fs::path json_path = folder / "page.json";
    if (auto json_text = read_text(json_path)) {
        // Parsed only for its errors, so that broken JSON is reported with its line; the component
        // readers below take the raw text.
        ZRV_TRY(read_json(json_path));
        // The declared paths are checked before load_page_components opens the files they name.
        for (const auto& [tag, declared] :
            package::using_components::read_using_components(*json_text))
            if (!stays_inside(declared))
                return bad(json_path, line_at(*json_text, json_text->find(declared)),
                    fmt::format("组件 <{}> 的路径在页面目录之外：{}", tag, declared));
        const auto expand = [](const fs::path& r, const fs::path& file, std::string_view text) {
            return wxml::wxml_file::expand_source(r, file, text);
        };
        // A tag's template goes to page.components under that tag, and its style file joins the
        // list even if it does not exist, as read_sheets passes over a missing one.
        for (auto& source :
            package::using_components::load_page_components(folder, "page", expand)) {
            auto component = wxml::parse(source.wxml);
            const fs::path file = folder / (source.path + ".wxml");
            if (component.is_error()) return bad(file, 1, component.error().message);
            page.components.emplace(source.tag, component.release_value());
            sheets.push_back(folder / (source.path + ".wxss"));
        }
    }
    // Added last: app.wxss, then the components, then the page, so page rules win over earlier
    // ones of equal weight.
    sheets.push_back(folder / "page.wxss");
    auto sheet = read_sheets(folder, sheets);
    if (sheet.is_error()) return sheet.release_error();
    page.sheet = sheet.release_value();

    auto data = read_json(folder / "data.json");
    if (data.is_error()) return data.release_error();
    page.data = data.release_value();

    // The profile when app.json is absent or has no string under "renderer". The name is not
    // checked here; dump_folder does that when it makes it active.
    page.profile = "skyline";
    if (fs::exists(folder / "app.json")) {
        auto app = read_json(folder / "app.json");
        if (app.is_error()) return app.release_error();
        const JsonValue& v = app.value();
        // contains() must come before the indexing, because reading a missing key from a const
        // JSON object is undefined.
        if (v.is_object() && v.contains("renderer") && v["renderer"].is_string())
            page.profile = v["renderer"].get<std::string>();
    }
    if (fs::exists(folder / "steps.json")) {
        auto steps = read_json(folder / "steps.json");
        if (steps.is_error()) return steps.release_error();
        if (!steps.value().is_array()) return bad(folder / "steps.json", 1, "应为数组");
        // Checked one by one because merge_step goes through keys, which an array or a plain value
        // does not have.
        for (const JsonValue& step : steps.value()) {
            if (!step.is_object()) return bad(folder / "steps.json", 1, "每一步应为对象");
            page.steps.push_back(step);
        }
    }
    return page;
}

// Reads the cached layout and changes nothing. Before a first layout it gives height 0 and no
// nodes, so callers find the same two keys either way.
Ordered dump_layout(const WxmlRenderer& renderer, bool styles)
{
    Ordered out = Ordered::object();
    const auto& cached = renderer.cached_layout();
    if (!cached) {
        out["content_height"] = 0;
        out["nodes"] = Ordered::array();
        return out;
    }
    out["content_height"] = std::round(cached->content_height * 100.0f) / 100.0f;
    Ordered nodes = Ordered::array();
    for (const auto& root : cached->roots)
        nodes.push_back(
            dump_node(renderer, *cached->tree, root, renderer.scale(), 0, 0, styles, false));
    out["nodes"] = std::move(nodes);
    return out;
}

namespace {

// Damage rects in device px, rounded to hundredths.
Ordered device_rect(const wxml_renderer::PaintRect& r)
{
    auto round = [](float v) { return std::round(v * 100.0f) / 100.0f; };
    return rect(round(r.x), round(r.y), round(r.width), round(r.height));
}

// What a step repaints: the outcome with its damage, the fixed-layer plan against the display
// of the last fixed-layer paint, and the images the page shows with what their arrival
// repaints.
void dump_damage(Ordered& entry, wxml_renderer::WxmlRenderer& renderer,
    const wxml_renderer::LayoutOutcome& outcome, const wxml::NodeVec& templ, const JsonValue& data,
    const wxml_renderer::Viewport& viewport)
{
    using Kind = wxml_renderer::LayoutOutcome::Kind;
    if (outcome.kind == Kind::Damage) {
        Ordered damage = Ordered::object();
        damage["bounds"] = device_rect(outcome.rect);
        Ordered parts = Ordered::array();
        for (const wxml_renderer::PaintRect& r : renderer.damage_parts())
            parts.push_back(device_rect(r));
        damage["damage_parts"] = std::move(parts);
        entry["damage"] = std::move(damage);
        entry["fixed_changed"] = outcome.fixed_changed;
    }
    // Device px, the unit the fixed layer is planned and remembered in.
    const float vh = viewport.height * renderer.scale();
    // Must run before remember_fixed_display, which replaces the very display this plan is
    // compared with; the other way round the step would be compared with itself.
    const auto fixed = renderer.plan_fixed_damage(templ, data, viewport, vh);
    // No rect means that the change cannot be narrowed down, and the text "whole layer" stands in
    // its place.
    entry["fixed_plan"] = fixed ? device_rect(*fixed) : Ordered("whole layer");
    renderer.remember_fixed_display(templ, data, viewport, vh);

    Ordered images = Ordered::array();
    std::vector<std::string> sources;
    for (const wxml_renderer::ImagePlan& plan : renderer.image_plans()) {
        Ordered one = Ordered::object();
        one["src"] = plan.src;
        one["mode"] = plan.mode;
        one["box"] = device_rect({ plan.x, plan.y, plan.width, plan.height });
        one["radius"] = plan.radius;
        images.push_back(std::move(one));
        sources.push_back(plan.src);
    }
    // A page without images gets neither "image_plans" nor "arrival" in its entry.
    if (images.empty()) return;
    entry["image_plans"] = std::move(images);
    // Asks about all sources at once, as if the images shown arrived together, so the answer
    // covers them jointly and not one by one.
    const wxml_renderer::ImageArrival arrival = renderer.image_arrival_damage(sources, viewport);
    Ordered answer = Ordered::object();
    switch (arrival.kind) {
    case wxml_renderer::ImageArrival::Kind::Rects:
        // A JSON null says that nothing on the page itself needs a repaint; "fixed" speaks for the
        // fixed layer.
        answer["page"] = arrival.page ? device_rect(*arrival.page) : Ordered(nullptr);
        answer["fixed"] = arrival.fixed;
        answer["missing"] = arrival.missing;
        break;
    case wxml_renderer::ImageArrival::Kind::Relayout:
        answer["relayout"] = true;
        break;
    case wxml_renderer::ImageArrival::Kind::Full:
        answer["full"] = arrival.reason;
        break;
    }
    entry["arrival"] = std::move(answer);
}

} // namespace

// Gives the finished JSON text, or the first error from loading the folder or from an unknown
// profile. One renderer serves the first layout and the steps, so what a step reports depends on
// the steps before it.
Result<std::string> dump_folder(const Options& options)
{
    auto loaded = load_page(options.folder);
    if (loaded.is_error()) return loaded.release_error();
    Page page = loaded.release_value();
    const std::string profile = options.profile.value_or(page.profile);
    // The active profile is state outside the renderer, so it is set before the renderer is
    // created. It is not put back at the end and stays active for later callers.
    if (!components::layout_profile::set_active(profile))
        return Error::make(ErrorKind::InvalidArgument, fmt::format("未知的布局口径：{}", profile));

    // The sheet, and below it the component templates, are moved out of page; only its template,
    // data and steps may be used from here on.
    auto renderer
        = WxmlRenderer::create(std::move(page.sheet), options.width, options.height, options.scale);
    renderer->set_component_templates(std::move(page.components));
    const wxml_renderer::Viewport viewport { 0, options.height };

    Ordered out = Ordered::object();
    out["profile"] = std::string(components::layout_profile::active().name());
    out["viewport"] = Ordered::array({ options.width, options.height, options.scale });
    // As the first frame lays the page out and paints its fixed layer.
    lay_out(*renderer, page.templ, page.data, options.height);
    // Dumped after lay_out has recorded the fixed layer, so that fixed elements are shown where
    // they paint.
    Ordered first = dump_layout(*renderer, options.styles);
    out["content_height"] = first["content_height"];
    out["nodes"] = std::move(first["nodes"]);

    JsonValue data = page.data;
    Ordered steps = Ordered::array();
    for (const JsonValue& step : page.steps) {
        // Steps add up: the second one is merged into the data the first one left, not into
        // page.data.
        data = merge_step(std::move(data), step);
        const auto outcome = renderer->update_layout_if_needed(page.templ, data, viewport);
        Ordered entry = Ordered::object();
        entry["outcome"] = outcome_name(outcome);
        // The reason belongs to a whole repaint; for the other outcomes the field is an empty
        // string, so last_full_reason is not read when it could speak of an earlier step.
        entry["reason"] = outcome.kind == wxml_renderer::LayoutOutcome::Kind::Whole
            ? renderer->last_full_reason().value_or("")
            : std::string();
        entry["kept"] = renderer->last_rebuild_counts().kept;
        entry["rebuilt"] = renderer->last_rebuild_counts().rebuilt;
        const auto counts = renderer->layout_node_counts();
        entry["layout_node_counts"] = Ordered::array({ counts.first, counts.second });
        // Read from a free function and not from the renderer, so the count is not tied to this
        // page alone.
        entry["verify_failures"] = wxml_renderer::layout_verify_failures();
        const auto& cached = renderer->cached_layout();
        entry["content_height"]
            = cached ? std::round(cached->content_height * 100.0f) / 100.0f : 0.0f;
        // The damage plan is made against the last fixed-layer display; placing the roots
        // for this step's paint comes after it, and the nodes are read where they paint.
        dump_damage(entry, *renderer, outcome, page.templ, data, viewport);
        Ordered layout = dump_layout(*renderer, options.styles);
        entry["nodes"] = std::move(layout["nodes"]);
        steps.push_back(std::move(entry));
    }
    // A folder without steps gets no "steps" key, not an empty list.
    if (!steps.empty()) out["steps"] = std::move(steps);
    return to_text(out);
}

} // namespace zrv::page_dump
