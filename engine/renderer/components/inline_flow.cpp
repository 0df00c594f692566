#include "engine/renderer/components/inline_flow.h"

#include "engine/base/unicode.h"
#include "engine/layout/text_measure/text_measure.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/parser/template/events.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/rich_text/rich_text.h"
#include "engine/renderer/components/text_attrs.h"
#include "engine/renderer/components/text_component.h"
#include "engine/renderer/components/view_component.h"
#include "engine/text/code_points.h"
#include "engine/text/graphemes.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zrv::components::inline_flow {

namespace {

constexpr std::array<std::string_view, 26> kInlineNames { "a", "abbr", "b", "bdi", "bdo", "big",
    "cite", "code", "del", "em", "font", "i", "ins", "label", "mark", "q", "rt", "ruby", "s",
    "small", "span", "strong", "sub", "sup", "tt", "u" };

bool is_inline_rich_tag(std::string_view tag)
{
    if (!tag.starts_with("rt-")) return false;
    tag.remove_prefix(3);
    return std::find(kInlineNames.begin(), kInlineNames.end(), tag) != kInlineNames.end();
}

bool all_flowable(const wxml::WxmlNode& node)
{
    return std::all_of(node.children.begin(), node.children.end(),
        [](const wxml::WxmlNode& c) { return flowable(c); });
}

bool has_element_child(const wxml::WxmlNode& node)
{
    return std::any_of(node.children.begin(), node.children.end(),
        [](const wxml::WxmlNode& c) { return !c.is_text; });
}

bool is_boxed(const NodeStyle& s)
{
    return s.background_color || s.linear_gradient || s.padding_top > 0 || s.padding_right > 0
        || s.padding_bottom > 0 || s.padding_left > 0 || s.border_width > 0;
}

ComponentContext child_context(const ComponentContext& parent,
    const std::vector<wxss::ElementDesc>& chain, const NodeStyle& parent_style, size_t index,
    size_t count)
{
    ComponentContext c;
    c.ancestors = chain;
    c.inherited = InheritedText::from_parent(parent_style);
    c.inherited.line_clamp = 0;
    c.sheet = parent.sheet;
    c.tree = parent.tree;
    c.index = static_cast<std::uint32_t>(index);
    c.sibling_count = static_cast<std::uint32_t>(count);
    c.scale = parent.scale;
    c.viewport_width = parent.viewport_width;
    c.viewport_height = parent.viewport_height;
    c.in_positioned = parent.in_positioned;
    return c;
}

// A fixed-size leaf that neither grows nor shrinks.
layout::LayoutStyle box_style(layout::Dimension width, float height)
{
    layout::LayoutStyle s;
    s.size.width = width;
    s.size.height = layout::Dimension::length(height);
    s.flex_grow = 0;
    s.flex_shrink = 0;
    return s;
}

struct PieceMetrics {
    std::shared_ptr<text::TextRenderer> fonts;
    float size = 16;
    float spacing = 0;
    bool bold = false;
};

PieceMetrics metrics_of(const NodeStyle& style, float scale)
{
    PieceMetrics m;
    m.fonts = text_style::font_set_for(style);
    m.bold = text_style::is_bold(style, m.fonts.get());
    m.size = style.font_size * scale;
    m.spacing = style.letter_spacing * scale;
    return m;
}

// The box of one ordinary piece: its width and one line, plus the box's own extras.
RenderNode word_box(std::string piece, const NodeStyle& style, const PieceMetrics& m, float h_extra,
    float v_extra, layout::LayoutTree& tree, float scale)
{
    const float w = m.fonts ? m.fonts->measure_text_weighted(piece, m.size, m.bold, m.spacing)
                            : text_style::estimated_width(piece, m.size, 0.62f);
    const float line = style.line_height
        ? *style.line_height * scale
        : layout::text_metrics::natural_line_height_px_for(piece, m.size);
    RenderNode box;
    box.tag = "text";
    box.layout = tree.new_leaf(
        box_style(layout::Dimension::length(w + h_extra), std::max(line, m.size) + v_extra));
    box.text = std::move(piece);
    box.style = style;
    return box;
}

float one_line(const NodeStyle& style, float size, float scale)
{
    const float line = style.line_height
        ? *style.line_height * scale
        : layout::text_metrics::natural_line_height_px_for("中", size);
    return std::max(line, size);
}

void tag_boxes(std::vector<RenderNode>& boxes, size_t from, const wxml::WxmlNode& element)
{
    const std::string* cls = element.get_attr("class");
    const std::string* id = element.get_attr("id");
    for (size_t i = from; i < boxes.size(); ++i) {
        if (cls) boxes[i].attrs["class"] = *cls;
        if (id && i == from) boxes[i].attrs["id"] = *id;
    }
}

void apply_container_layout(layout::LayoutStyle& l, bool wrap)
{
    if (l.display != layout::Display::None) l.display = layout::Display::Flex;
    l.flex_direction = layout::FlexDirection::Row;
    l.flex_wrap = wrap ? layout::FlexWrap::Wrap : layout::FlexWrap::NoWrap;
    l.align_items = layout::AlignItems::Baseline;
}

void cap_clamped_height(layout::LayoutStyle& l, NodeStyle& style, float line)
{
    if (style.line_clamp == 0
        || style.max_lines_overflow == static_cast<std::uint8_t>(text_attrs::ClampMode::Unclamped))
        return;
    l.max_size.height = layout::Dimension::length(line * static_cast<float>(style.line_clamp));
    l.overflow_x = layout::Overflow::Hidden;
    l.overflow_y = layout::Overflow::Hidden;
    style.overflow = 1;
}

// A letter or digit of ASCII or of the CJK scripts: what keep-all holds together.
bool is_keep_all_letter(char32_t c)
{
    return (c < 0x80 || text::is_cjk(c)) && unicode::is_alphanumeric(c);
}

// Cuts the wrappable pieces of a text again for its "word-break": break-all parts every piece
// into grapheme clusters (a trailing space stays on the last one), keep-all joins a CJK letter
// to the letters on either side; under both, a closing mark stays with the piece before it and
// an opening one with the piece after it. A break-word piece would break only when wider than
// the line, which a flow of fixed boxes never learns, so it flows as normal.
std::vector<std::string> apply_word_break(std::vector<std::string> pieces, layout::WordBreak mode)
{
    if (mode != layout::WordBreak::BreakAll && mode != layout::WordBreak::KeepAll) return pieces;
    std::vector<std::string> out;
    out.reserve(pieces.size());
    char32_t last = U'\n'; // the last character of out.back()
    // Whether `first` starts no piece of its own but continues the one before.
    const auto continues = [&](char32_t first, bool piece_start) {
        if (out.empty() || last == U'\n') return false;
        if (text::no_break_before(first) || (text::no_break_after(last) && last != U' '))
            return true;
        if (mode == layout::WordBreak::KeepAll)
            return is_keep_all_letter(last) && is_keep_all_letter(first)
                && (text::is_cjk(last) || text::is_cjk(first));
        // Spaces and marks that the splitting left at the start of a piece belong to the
        // cluster before it.
        return first == U' ' || (piece_start && text::extends_grapheme(first));
    };
    for (std::string& piece : pieces) {
        if (piece == "\n") {
            out.push_back(std::move(piece));
            last = U'\n';
            continue;
        }
        const std::u32string chars = text::to_chars(piece);
        if (chars.empty()) continue;
        if (mode == layout::WordBreak::KeepAll) {
            if (continues(chars.front(), true))
                out.back() += piece;
            else
                out.push_back(std::move(piece));
            last = chars.back();
            continue;
        }
        for (size_t g = 0; g < chars.size();) {
            const size_t next = text::grapheme_end(chars, g);
            std::string cluster = text::to_utf8(std::u32string_view(chars).substr(g, next - g));
            if (continues(chars[g], g == 0))
                out.back() += cluster;
            else
                out.push_back(std::move(cluster));
            last = chars[next - 1];
            g = next;
        }
    }
    return out;
}

std::vector<layout::NodeId> ids_of(const std::vector<RenderNode>& boxes)
{
    std::vector<layout::NodeId> ids;
    ids.reserve(boxes.size());
    for (const RenderNode& b : boxes)
        ids.push_back(b.layout);
    return ids;
}

} // namespace

bool flowable(const wxml::WxmlNode& node)
{
    if (node.is_text) return true;
    if (node.tag == "image" || node.tag == "cover-image") return true;
    if (node.tag == "text" || is_inline_rich_tag(node.tag)) return all_flowable(node);
    return false;
}

wxss::ElementDesc desc_of(const wxml::WxmlNode& node, const wxss::StyleSheet& sheet)
{
    const std::string* id = node.get_attr("id");
    wxss::AttributeMap attrs;
    if (base_style::sheet_facts(sheet).attr_selectors)
        for (const auto& [name, value] : node.attrs)
            attrs.emplace(name, value);
    return wxss::ElementDesc::make(node.tag, id ? std::optional<std::string>(*id) : std::nullopt,
        zrv::event_attr::get_classes(node), std::move(attrs));
}

size_t push_text(std::string_view text, const NodeStyle& style, bool boxed_allowed,
    layout::LayoutTree& tree, FlowState& flow, float scale)
{
    if (text.empty()) return 0;
    if (css_text::trim(text).empty() && text.find(' ') == std::string_view::npos
        && text.find('\n') == std::string_view::npos)
        return 0;
    const PieceMetrics m = metrics_of(style, scale);
    const bool boxed = boxed_allowed && is_boxed(style);
    const float h_extra = boxed ? (style.padding_left + style.padding_right) * scale : 0;
    const float v_extra = boxed ? (style.padding_top + style.padding_bottom) * scale : 0;
    std::vector<std::string> pieces;
    if (boxed && text.find('\n') == std::string_view::npos)
        pieces.emplace_back(text);
    else
        pieces = apply_word_break(
            rich_text::split_wrappable(text), layout::word_break_of(style.word_break));

    const size_t before = flow.boxes.size();
    for (std::string& piece : pieces) {
        if (piece.empty()) continue;
        if (piece == "\n") {
            RenderNode brk;
            brk.tag = "text";
            const float height = flow.line_start ? one_line(style, m.size, scale) : 0;
            brk.layout = tree.new_leaf(box_style(layout::Dimension::percent(1), height));
            flow.boxes.push_back(std::move(brk));
            flow.line_start = true;
            continue;
        }
        flow.line_start = false;
        flow.boxes.push_back(word_box(std::move(piece), style, m, h_extra, v_extra, tree, scale));
    }
    return flow.boxes.size() - before;
}

void collect(const wxml::WxmlNode& parent, const NodeStyle& parent_style,
    std::vector<wxss::ElementDesc>& ancestors, const ComponentContext& ctx, FlowState& flow)
{
    const size_t count = parent.children.size();
    for (size_t i = 0; i < count; ++i) {
        const wxml::WxmlNode& child = parent.children[i];
        if (child.is_text) {
            push_text(child.text, parent_style, false, *ctx.tree, flow, ctx.scale);
            continue;
        }
        ComponentContext cctx = child_context(ctx, ancestors, parent_style, i, count);
        if (child.tag == "image" || child.tag == "cover-image") {
            std::optional<RenderNode> image = registry::spec_for(child.tag).build(child, cctx);
            if (!image) continue;
            image->tag = "image";
            layout::LayoutStyle s = ctx.tree->style(image->layout);
            s.flex_shrink = 0;
            ctx.tree->set_style(image->layout, std::move(s));
            flow.boxes.push_back(std::move(*image));
            flow.line_start = false;
            continue;
        }
        const BaseStyle child_base = memo::cached(child, cctx);
        if (has_element_child(child)) {
            ancestors.push_back(desc_of(child, *ctx.sheet));
            collect(child, child_base.style, ancestors, ctx, flow);
            ancestors.pop_back();
            continue;
        }
        std::string text;
        if (child.tag == "text") {
            text = text_attrs::apply_content_attrs(
                child, zrv::event_attr::get_text_content(child), child_base.style.white_space);
        } else {
            for (const wxml::WxmlNode& t : child.children)
                text += t.text;
        }
        const size_t from = flow.boxes.size();
        push_text(text, child_base.style, true, *ctx.tree, flow, ctx.scale);
        tag_boxes(flow.boxes, from, child);
    }
}

std::optional<RenderNode> build_span(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    if (!all_flowable(node)) return ViewComponent::build(node, ctx);

    BaseStyle base = memo::cached(node, ctx);
    std::vector<wxss::ElementDesc> chain = ctx.ancestors;
    chain.push_back(desc_of(node, *ctx.sheet));
    FlowState flow;
    collect(node, base.style, chain, ctx, flow);
    if (flow.boxes.empty()) return std::nullopt;

    layout::LayoutStyle& l = base.layout;
    apply_container_layout(l, base.style.white_space != 1 && base.style.white_space != 2);
    text_attrs::resolve_clamp(node, base.style, ctx.inherited.line_clamp);
    const float size = base.style.font_size * ctx.scale;
    cap_clamped_height(l, base.style, one_line(base.style, size, ctx.scale));

    RenderNode out;
    out.tag = node.tag;
    out.layout = ctx.tree->new_with_children(std::move(l), ids_of(flow.boxes));
    out.children = std::move(flow.boxes);
    out.events = events_of(node);
    out.style = std::move(base.style);
    out.attrs = attrs_of(node);
    return out;
}

std::optional<RenderNode> nested_text(
    const wxml::WxmlNode& node, ComponentContext& ctx, const BaseStyle& base)
{
    std::vector<wxss::ElementDesc> chain = ctx.ancestors;
    {
        const std::string* id = node.get_attr("id");
        wxss::AttributeMap attrs;
        for (const auto& [name, value] : node.attrs)
            attrs.emplace(name, value);
        chain.push_back(
            wxss::ElementDesc::make(node.tag, id ? std::optional<std::string>(*id) : std::nullopt,
                zrv::event_attr::get_classes(node), std::move(attrs)));
    }

    std::vector<RenderNode> boxes;
    const size_t count = node.children.size();
    for (size_t i = 0; i < count; ++i) {
        const wxml::WxmlNode& child = node.children[i];
        std::string text;
        NodeStyle style;
        if (child.is_text) {
            text = child.text;
            style = base.style;
        } else {
            ComponentContext cctx = child_context(ctx, chain, base.style, i, count);
            text = zrv::event_attr::get_text_content(child);
            style = memo::cached(child, cctx).style;
        }
        if (css_text::trim(text).empty() && text.find(' ') == std::string::npos) continue;

        const PieceMetrics m = metrics_of(style, ctx.scale);
        const bool boxed = is_boxed(style);
        std::vector<std::string> pieces;
        if (boxed)
            pieces.push_back(std::move(text));
        else
            pieces = apply_word_break(
                rich_text::split_wrappable(text), layout::word_break_of(style.word_break));
        const float h_extra = boxed ? (style.padding_left + style.padding_right) * ctx.scale : 0;
        const float v_extra = boxed ? (style.padding_top + style.padding_bottom) * ctx.scale : 0;
        const size_t from = boxes.size();
        for (std::string& piece : pieces)
            if (!piece.empty())
                boxes.push_back(
                    word_box(std::move(piece), style, m, h_extra, v_extra, *ctx.tree, ctx.scale));
        if (!child.is_text) tag_boxes(boxes, from, child);
    }
    if (boxes.empty()) return std::nullopt;

    layout::LayoutStyle l = base.layout;
    NodeStyle style = base.style;
    apply_container_layout(l, true);
    const float size = style.font_size * ctx.scale;
    float line = 1.375f * size;
    if (style.line_height)
        line = *style.line_height * ctx.scale;
    else if (const auto shared = text::shared_fonts())
        line = text::TextRenderer::natural_line_height_for("中", size);
    cap_clamped_height(l, style, std::max(line, size));

    RenderNode out;
    out.tag = "text";
    out.layout = ctx.tree->new_with_children(std::move(l), ids_of(boxes));
    out.children = std::move(boxes);
    out.events = events_of(node);
    out.attrs = attrs_of(node);
    out.style = std::move(style);
    return out;
}

} // namespace zrv::components::inline_flow
