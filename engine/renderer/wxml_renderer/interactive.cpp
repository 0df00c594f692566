#include "engine/renderer/wxml_renderer/interactive.h"

#include "engine/base/ascii.h"
#include "engine/base/env.h"
#include "engine/base/log.h"
#include "engine/base/numeric.h"
#include "engine/canvas/codec/svg.h"
#include "engine/json/json.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/package/assets.h"
#include "engine/parser/expr/js_value.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/components/image_state.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/slider.h"
#include "engine/renderer/components/style_parse.h"
#include "engine/renderer/wxml_renderer/build/scroll_views.h"
#include "engine/renderer/wxml_renderer/draw_interactive.h"
#include "engine/renderer/wxml_renderer/host_regions.h"
#include "engine/renderer/wxml_renderer/into_view.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace zrv::wxml_renderer::interactive {

namespace {

using components::event_attr::attr_is_true;

const std::string* find_attr(const RenderNode& node, std::string_view name)
{
    auto it = node.attrs.find(name);
    return it == node.attrs.end() ? nullptr : &it->second;
}

bool attr_true(const RenderNode& node, std::string_view name)
{
    const std::string* v = find_attr(node, name);
    return v && attr_is_true(*v);
}

std::string attr_or_empty(const RenderNode& node, std::string_view name)
{
    const std::string* v = find_attr(node, name);
    return v ? *v : std::string();
}

// A layout id the tree does not hold means the trees are out of step; the node is skipped
// and the fault reported once rather than taking the process down.
bool resolvable(const layout::LayoutTree& tree, const RenderNode& node)
{
    if (tree.contains(node.layout)) return true;
    log::write_once("page", "unresolved-layout-node", "交互登记遇到不在布局树里的节点，跳过它");
    return false;
}

float safe_scale(float scale)
{
    return std::max(scale, 0.001f);
}

// An unsigned decimal with at most one leading "+", nothing else; none when it does not fit
// in 64 bits.
std::optional<std::uint64_t> parse_ms(std::string_view text)
{
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The shortest decimal text of a double that reads back the same, positional (no exponent).
std::string plain_decimal(double value)
{
    if (!std::isfinite(value)) return "0";
    const json::ShortestDigits d = json::shortest_digits(value);
    if (d.digits == "0") return "0";
    std::string out = d.negative ? "-" : "";
    const int n = static_cast<int>(d.digits.size());
    if (d.point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-d.point), '0');
        out += d.digits;
    } else if (d.point >= n) {
        out += d.digits;
        out.append(static_cast<size_t>(d.point - n), '0');
    } else {
        out += d.digits.substr(0, static_cast<size_t>(d.point));
        out += '.';
        out += d.digits.substr(static_cast<size_t>(d.point));
    }
    return out;
}

// Content extent helpers, all in device px.

// Grows the maxima by the far edges of the node and its in-flow descendants; a fixed node
// paints in the fixed layer and counts for nothing.
void accumulate_scroll_overflow(const layout::LayoutTree& tree, const RenderNode& start,
    float& max_x, float& max_y, float off_x, float off_y)
{
    struct Item {
        const RenderNode* node;
        float x, y;
    };
    std::vector<Item> stack { { &start, off_x, off_y } };
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const RenderNode& node = *item.node;
        if (node.style.fixed || !resolvable(tree, node)) continue;
        const layout::Layout& box = tree.layout(node.layout);
        max_x = std::max(max_x, item.x + box.location.x + box.size.width);
        max_y = std::max(max_y, item.y + box.location.y + box.size.height);
        if (node.style.overflow != 0 || components::registry::spec_for(node.tag).clips_children)
            continue;
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
            stack.push_back({ &*it, item.x + box.location.x, item.y + box.location.y });
    }
}

// The box the content of an unclipped scroll-view paints into, and whether some of it
// (transformed or animated content) cannot be bounded by its layout.
struct PaintExtent {
    float min_x = std::numeric_limits<float>::infinity();
    float min_y = std::numeric_limits<float>::infinity();
    float max_x = -std::numeric_limits<float>::infinity();
    float max_y = -std::numeric_limits<float>::infinity();
    bool unbounded = false;
};

void paint_extent(const layout::LayoutTree& tree, const RenderNode& start, PaintExtent& out)
{
    struct Item {
        const RenderNode* node;
        float x, y;
    };
    std::vector<Item> stack { { &start, 0, 0 } };
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const RenderNode& node = *item.node;
        if (node.style.fixed || !resolvable(tree, node)) continue;
        if (node.style.transform || node.style.animation) {
            out.unbounded = true;
            continue;
        }
        const layout::Layout& box = tree.layout(node.layout);
        const float x = item.x + box.location.x;
        const float y = item.y + box.location.y;
        float grow = 0;
        if (node.style.box_shadow && !node.style.box_shadow->inset) {
            const components::BoxShadow& s = *node.style.box_shadow;
            grow = std::fabs(s.spread) + 2 * std::fabs(s.blur)
                + std::max(std::fabs(s.offset_x), std::fabs(s.offset_y)) + 3;
        }
        out.min_x = std::min(out.min_x, x - grow);
        out.min_y = std::min(out.min_y, y - grow);
        out.max_x = std::max(out.max_x, x + box.size.width + grow);
        out.max_y = std::max(out.max_y, y + box.size.height + grow);
        if (node.style.overflow != 0 || components::registry::spec_for(node.tag).clips_children)
            continue;
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
            stack.push_back({ &*it, x, y });
    }
}

// Diagnostic dump of a scroll-view's content, depth 8 at most.
void dump_scroll_subtree(const layout::LayoutTree& tree, const RenderNode& start, float scale)
{
    struct Item {
        const RenderNode* node;
        int depth;
        float y;
    };
    std::vector<Item> stack { { &start, 1, 0 } };
    const float s = safe_scale(scale);
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        if (item.depth > 8 || !resolvable(tree, *item.node)) continue;
        const RenderNode& node = *item.node;
        const layout::Layout& box = tree.layout(node.layout);
        std::string line(3 + 2 * static_cast<size_t>(item.depth), ' ');
        char numbers[128];
        std::snprintf(numbers, sizeof numbers, " y=%.0f h=%.0f x=%.0f w=%.0f",
            (item.y + box.location.y) / s, box.size.height / s, box.location.x / s,
            box.size.width / s);
        line += node.tag + " ." + attr_or_empty(node, "class") + numbers;
        std::fprintf(stderr, "%s\n", line.c_str());
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
            stack.push_back({ &*it, item.depth + 1, item.y + box.location.y });
    }
}

float length_attr(
    const RenderNode& node, std::string_view name, float viewport_width, float fallback)
{
    const std::string* v = find_attr(node, name);
    if (!v) return fallback;
    return scroll_views::parse_len(*v, viewport_width).value_or(fallback);
}

std::vector<std::string> key_list(const RenderNode& node, std::string_view name)
{
    std::vector<std::string> out;
    const std::string* v = find_attr(node, name);
    if (!v) return out;
    std::string_view rest = *v;
    while (true) {
        const size_t comma = rest.find(',');
        const std::string_view piece = rest.substr(0, comma);
        if (!piece.empty()) out.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

bool bool_or(const RenderNode& node, std::string_view name, bool fallback)
{
    const std::string* v = find_attr(node, name);
    return v ? attr_is_true(*v) : fallback;
}

} // namespace

std::string component_id(const RenderNode& node, float x, float y)
{
    if (const std::string* id = find_attr(node, "id"); id && !id->empty()) return *id;
    if (const std::string* key = find_attr(node, "__key")) return node.tag + "#" + *key;
    return node.tag + "_" + std::to_string(saturate_cast<std::int32_t>(x)) + "_"
        + std::to_string(saturate_cast<std::int32_t>(y));
}

void push_event_bindings(RegisterContext& ctx, const RenderNode& node, const HitRect& rect)
{
    push_event_bindings(ctx, node, rect, { rect.x, rect.y });
}

void push_event_bindings(RegisterContext& ctx, const RenderNode& node, const HitRect& rect,
    std::pair<float, float> identity_at)
{
    if (node.events.empty() || node.style.visibility_hidden) return;
    if (node.tag == "button" && attr_true(node, "disabled")) return;
    Registrations& reg = ctx.paint.reg;
    const std::string cid = component_id(node, identity_at.first, identity_at.second);
    const std::string id = attr_or_empty(node, "id");

    // Image load and error events, once per (node, src).
    if (node.tag == "image") {
        const std::string src = attr_or_empty(node, "src");
        if (!components::css_text::trim(src).empty()) {
            const auto probe = components::image_state::probe_load(src);
            const char* kind = probe.state == components::image_state::Probe::Loaded ? "load"
                : probe.state == components::image_state::Probe::Failed              ? "error"
                                                                                     : nullptr;
            if (kind) {
                auto bind = std::find_if(node.events.begin(), node.events.end(),
                    [&](const components::EventBind& b) { return b.event == kind; });
                if (bind != node.events.end() && reg.seen_image_events.emplace(cid, src).second) {
                    if (env::get("ZORV_IMG_LOG"))
                        std::fprintf(stderr, "🖼 ⚑ bind%s -> %s src=%s\n", kind,
                            bind->handler.c_str(), src.c_str());
                    ImageEvent event { bind->handler, bind->owner, id, kind, bind->dataset, {} };
                    if (probe.state == components::image_state::Probe::Loaded) {
                        event.natural = std::pair { static_cast<float>(probe.width),
                            static_cast<float>(probe.height) };
                        // An SVG's own size beats the raster it was drawn into.
                        if (ascii::ends_with_ignore_case(src, ".svg"))
                            if (auto path = package::assets::resolve(src))
                                if (auto size = codec::svg::natural_size_of_file(src, *path))
                                    event.natural = std::pair { static_cast<float>(size->width),
                                        static_cast<float>(size->height) };
                    }
                    reg.image_events.push_back(std::move(event));
                }
            }
        }
    }

    const bool in_fixed = ctx.paint.painting_fixed_layer;
    const std::optional<FixedLayerRef> layer
        = in_fixed && reg.current_fixed_layer ? reg.current_fixed_layer : std::nullopt;
    for (const components::EventBind& b : node.events) {
        EventBinding out;
        out.event_type = b.event;
        out.handler = b.handler;
        out.tag = node.tag;
        out.id = id;
        out.component_id = cid;
        out.owner = b.owner;
        out.layer = layer;
        out.dataset = b.dataset;
        out.rect = rect;
        out.is_catch = b.catch_;
        out.is_capture = b.capture;
        out.is_mut = b.mut;
        out.in_fixed = in_fixed;
        reg.event_bindings.push_back(std::move(out));
    }
}

interaction::HoverSpec hover_spec_of(const RenderNode& node)
{
    interaction::HoverSpec spec;
    spec.stop_propagation = attr_true(node, "hover-stop-propagation");
    spec.start_ms = node.tag == "button" ? 20 : 50;
    spec.stay_ms = node.tag == "button" ? 70 : node.tag == "navigator" ? 600 : 400;
    if (const std::string* v = find_attr(node, "hover-start-time"))
        spec.start_ms = parse_ms(*v).value_or(spec.start_ms);
    if (const std::string* v = find_attr(node, "hover-stay-time"))
        spec.stay_ms = parse_ms(*v).value_or(spec.stay_ms);
    return spec;
}

std::vector<std::string> picker_column(
    const JsonValue& range, const std::optional<std::string>& range_key)
{
    std::vector<std::string> out;
    if (!range.is_array()) return out;
    for (const JsonValue& item : range) {
        if (range_key && item.is_object()) {
            auto it = item.find(*range_key);
            out.push_back(it == item.end() ? std::string() : expr::js_value::render_value(*it));
        } else {
            out.push_back(expr::js_value::render_value(item));
        }
    }
    return out;
}

PickerBinding picker_binding_of(
    const RenderNode& node, const std::string& id, const HitRect& rect, bool in_fixed)
{
    PickerBinding out;
    out.id = id;
    const std::string* mode = find_attr(node, "mode");
    out.mode = mode ? *mode : "selector";
    const std::string* range_text = find_attr(node, "range");
    const JsonValue range
        = components::style_parse::parse_attr_json(range_text ? *range_text : std::string("[]"));
    std::optional<std::string> range_key;
    if (const std::string* k = find_attr(node, "range-key")) range_key = *k;
    if (range.is_array()) {
        if (out.mode == "multiSelector") {
            for (const JsonValue& column : range)
                out.columns.push_back(column.is_array() ? picker_column(column, range_key)
                                                        : std::vector<std::string> {});
        } else {
            out.range = picker_column(range, range_key);
        }
    }
    auto handler = [&](std::string_view type) -> std::optional<std::string> {
        for (const components::EventBind& b : node.events)
            if (b.event == type) return b.handler;
        return std::nullopt;
    };
    out.on_change = handler("change");
    out.on_columnchange = handler("columnchange");
    out.on_cancel = handler("cancel");
    out.value = attr_or_empty(node, "value");
    out.fields = attr_or_empty(node, "fields");
    out.start = attr_or_empty(node, "start");
    out.end = attr_or_empty(node, "end");
    out.header_text = std::string(components::css_text::trim(attr_or_empty(node, "header-text")));
    out.custom_item = attr_or_empty(node, "custom-item");
    out.level = std::string(components::css_text::trim(attr_or_empty(node, "level")));
    out.rect = rect;
    out.disabled = attr_true(node, "disabled");
    out.in_fixed = in_fixed;
    return out;
}

std::pair<float, float> scroll_content_extent(
    const layout::LayoutTree& tree, const RenderNode& scroll_view)
{
    float max_x = 0;
    float max_y = 0;
    for (const RenderNode& child : scroll_view.children)
        accumulate_scroll_overflow(tree, child, max_x, max_y, 0, 0);
    for (const RenderNode& child : scroll_view.children) {
        if (child.style.fixed || !resolvable(tree, child)) continue;
        const layout::Layout& box = tree.layout(child.layout);
        max_x = std::max(max_x, box.location.x + box.size.width + std::max(box.margin.right, 0.0f));
        max_y
            = std::max(max_y, box.location.y + box.size.height + std::max(box.margin.bottom, 0.0f));
    }
    if ((max_x > 0 || max_y > 0) && resolvable(tree, scroll_view)) {
        const layout::Layout& own = tree.layout(scroll_view.layout);
        max_x += std::max(own.padding.right, 0.0f);
        max_y += std::max(own.padding.bottom, 0.0f);
    }
    return { max_x, max_y };
}

namespace {

// `scroll_content_extent`, measured once per layout of the page: a dragged list asks it on
// every frame. One-off trees (snapshots, tests) are measured every time.
std::pair<float, float> content_extent(RegisterContext& ctx, const RenderNode& node)
{
    if (!ctx.paint.page_layout || node.layout.is_null())
        return scroll_content_extent(ctx.tree, node);
    ScrollExtents& memo = ctx.paint.scroll_extents;
    memo.keep_for(&ctx.tree, ctx.layout_generation);
    const auto [it, fresh] = memo.by_node.try_emplace(node_key(node.layout));
    if (fresh) it->second = scroll_content_extent(ctx.tree, node);
    return it->second;
}

} // namespace

void register_scroll_view(RegisterContext& ctx, const RenderNode& node, const std::string& key,
    const HitRect& rect, bool in_fixed, float content_width, float content_height)
{
    Registrations& reg = ctx.paint.reg;
    // Registered at most once per paint.
    for (const ScrollViewInfo& info : reg.scroll_views)
        if (info.key == key) return;
    const scroll_views::Axes axes = scroll_views::scroll_axes(node.attrs);
    const float vw = ctx.viewport_width;

    ScrollViewInfo info;
    info.key = key;
    if (attr_true(node, "refresher-enabled")) {
        RefresherConfig r;
        r.threshold = std::max(length_attr(node, "refresher-threshold", vw, 45), 1.0f);
        const std::string style(
            components::css_text::trim(attr_or_empty(node, "refresher-default-style")));
        if (!style.empty()) r.default_style = style;
        if (const std::string* bg = find_attr(node, "refresher-background"))
            r.background = color_parse::parse_color_str(*bg);
        r.triggered = attr_true(node, "refresher-triggered");
        r.rt_keys = key_list(node, "__rt_keys");
        if (attr_true(node, "refresher-two-level-enabled")) {
            TwoLevelRefresher two;
            two.threshold
                = std::max(length_attr(node, "refresher-two-level-threshold", vw, 150), 1.0f);
            two.close_threshold
                = std::max(length_attr(node, "refresher-two-level-close-threshold", vw, 80), 1.0f);
            two.height = rect.height;
            two.scroll_enabled = attr_true(node, "refresher-two-level-scroll-enabled");
            two.triggered = attr_true(node, "refresher-two-level-triggered");
            r.two_level = two;
        }
        info.refresher = std::move(r);
    }
    info.comp = attr_or_empty(node, "__comp");
    info.both = scroll_views::scroll_both(node.attrs);
    info.upper_threshold = length_attr(node, "upper-threshold", vw, 50);
    info.lower_threshold = length_attr(node, "lower-threshold", vw, 50);
    info.enhanced = attr_true(node, "enhanced");
    info.horizontal = axes.horizontal;
    info.scrollable = axes.scrollable;
    if (axes.horizontal)
        info.back_to_top = false;
    else if (const std::string* v = find_attr(node, "enable-back-to-top"))
        info.back_to_top = attr_is_true(*v);
    else
        info.back_to_top
            = rect.width * rect.height >= 0.9f * ctx.viewport_width * ctx.viewport_height;

    // Behaviour switches: a value set from script wins over the attribute.
    interaction::InteractionManager* manager = ctx.manager;
    interaction::ScrollViewState* state = manager ? manager->scroll_view_state(key) : nullptr;
    if (manager) {
        auto pick = [&](std::optional<bool> interaction::ScrollViewState::*field, bool attr) {
            return state && (state->*field) ? *(state->*field) : attr;
        };
        const bool bounces
            = pick(&interaction::ScrollViewState::bounces, bool_or(node, "bounces", true));
        const bool paging = pick(
            &interaction::ScrollViewState::paging_enabled, bool_or(node, "paging-enabled", false));
        const bool fast = pick(&interaction::ScrollViewState::fast_deceleration,
            bool_or(node, "fast-deceleration", false));
        const bool no_decel = pick(&interaction::ScrollViewState::deceleration_disabled, false);
        auto apply = [&](interaction::ScrollController* c) {
            if (!c) return;
            c->bounces = bounces;
            c->paging = paging;
            c->fast_deceleration = fast;
            c->deceleration_disabled = no_decel;
        };
        apply(manager->get_scroll_controller_mut(key));
        if (state && state->two_d)
            apply(manager->get_scroll_controller_mut(interaction::scroll_x_key(key)));

        // What a drag asks of the area: a pull-down refresher takes vertical drags even when
        // the content does not overflow; a vertical "nested" area is the outer one of a pair.
        const bool refresher = attr_true(node, "refresher-enabled");
        const std::string* type = find_attr(node, "type");
        const bool nested
            = !axes.horizontal && type && components::css_text::trim(*type) == "nested";
        if (refresher || nested || (state && (state->has_refresher || state->nested))) {
            interaction::ScrollViewState& marks = manager->ensure_scroll_view_state(key);
            marks.has_refresher = refresher;
            marks.nested = nested;
            state = &marks;
        }

        const float drag = std::max(length_attr(node, "min-drag-distance", vw, 0), 0.0f);
        if (drag > 0) {
            manager->ensure_scroll_view_state(key).min_drag_distance = drag;
            state = manager->scroll_view_state(key);
        } else if (state && state->min_drag_distance > 0) {
            state->min_drag_distance = 0;
        }
    }
    if (state && state->show_scrollbar)
        info.show_scrollbar = *state->show_scrollbar;
    else
        info.show_scrollbar = info.enhanced && bool_or(node, "show-scrollbar", true);

    info.siv_keys = key_list(node, "__siv_keys");
    info.rect = rect;
    info.content_width = content_width;
    info.content_height = content_height;
    info.fixed = in_fixed;
    if (manager && axes.scrollable)
        into_view::apply(ctx.tree, node, *manager,
            into_view::ViewBox { key, rect.width, rect.height, vw, ctx.scale, axes.horizontal,
                info.both, info.refresher.has_value() });
    reg.scroll_views.push_back(std::move(info));
}

void register_interactive_element(RegisterContext& ctx, const RenderNode& node, const HitRect& rect)
{
    register_interactive_element(ctx, node, rect, { rect.x, rect.y });
}

void register_interactive_element(RegisterContext& ctx, const RenderNode& node, const HitRect& rect,
    std::pair<float, float> identity_at)
{
    if (node.style.visibility_hidden) return;
    // Most painted nodes register nothing (no control, no native region, no pressed style):
    // they go before their identity is formatted, which a list's rows pay on every frame.
    static constexpr std::string_view kRegistering[] = { "picker", "input", "textarea", "checkbox",
        "radio", "switch", "slider", "button", "scroll-view" };
    if (!node.style.hover
        && std::find(std::begin(kRegistering), std::end(kRegistering), node.tag)
            == std::end(kRegistering)
        && !host_regions::is_host_native(ctx.paint, node.tag))
        return;
    Registrations& reg = ctx.paint.reg;
    interaction::InteractionManager* manager = ctx.manager;
    const bool disabled = attr_true(node, "disabled");
    const std::string id = component_id(node, identity_at.first, identity_at.second);

    if (node.style.hover && manager) manager->note_hover(id, hover_spec_of(node));
    const bool in_fixed = node.style.fixed || ctx.paint.painting_fixed_layer;

    if (node.tag == "picker")
        reg.picker_bindings.push_back(picker_binding_of(node, id, rect, in_fixed));
    if (node.tag == "input" || node.tag == "textarea")
        host_regions::register_input_region(reg, node, id, in_fixed);
    else if (host_regions::is_host_native(ctx.paint, node.tag))
        host_regions::register_native_region(reg, node, id, rect, in_fixed);

    if (!manager) {
        // Without a live page there is no element state, but the page services still read
        // the scroll-view records.
        if (node.tag == "scroll-view") {
            const auto [extent_x, extent_y] = content_extent(ctx, node);
            const float s = safe_scale(ctx.scale);
            register_scroll_view(ctx, node, id, rect, in_fixed, extent_x / s, extent_y / s);
        }
        return;
    }
    interaction::InteractiveElement element;
    element.id = id;
    element.bounds = rect;
    element.disabled = disabled;
    element.in_fixed = in_fixed;
    const std::string& tag = node.tag;
    if (tag == "checkbox" || tag == "radio" || tag == "switch") {
        element.kind = tag == "checkbox" ? interaction::ElementKind::Checkbox
            : tag == "radio"             ? interaction::ElementKind::Radio
                                         : interaction::ElementKind::Switch;
        element.value = tag == "switch" ? node.text : input_value_attr(node);
        element.range = { 0, 1 };
        element.checked = manager->sync_checked(id, attr_true(node, "checked"));
    } else if (tag == "slider") {
        const components::SliderAttrs attrs = components::SliderAttrs::from_attrs(node.attrs);
        interaction::SliderSpec spec;
        spec.bounds = rect;
        spec.min = attrs.min;
        spec.max = attrs.max;
        spec.step = attrs.step;
        spec.value = attrs.value;
        spec.block_size = attrs.block_size;
        spec.show_value = attrs.show_value;
        spec.track_x = rect.x + attrs.block_size / 2;
        spec.track_width
            = std::max(rect.width - (attrs.show_value ? 50.0f : 0.0f) - attrs.block_size, 0.0f);
        spec.in_fixed = in_fixed;
        manager->note_slider(id, spec);
        element.kind = interaction::ElementKind::Slider;
        element.value = plain_decimal(manager->slider_value(id, attrs.value).value_or(attrs.value));
        element.range = { static_cast<float>(attrs.min), static_cast<float>(attrs.max) };
    } else if (tag == "input" || tag == "textarea") {
        element.kind = interaction::ElementKind::TextInput;
        element.text_inset = node.style.padding_left;
        element.value = manager->sync_input_value(id, input_value_attr(node));
        const bool focus = attr_true(node, "focus") || attr_true(node, "auto-focus");
        manager->sync_focus_attr(id, focus, disabled);
    } else if (tag == "button") {
        element.kind = interaction::ElementKind::Button;
        element.value = node.text;
    } else if (tag == "scroll-view") {
        const scroll_views::Axes axes = scroll_views::scroll_axes(node.attrs);
        const auto [extent_x, extent_y] = content_extent(ctx, node);
        const float s = safe_scale(ctx.scale);
        const float content_w = extent_x / s;
        const float content_h = extent_y / s;
        if (env::get("ZORV_SCROLL_LOG")) {
            std::fprintf(stderr, "📦 scroll-view %s 视口 %.1f×%.1f 内容 %.1f×%.1f%s\n", id.c_str(),
                rect.width, rect.height, content_w, content_h, axes.horizontal ? " 横向" : "");
            if (env::get("ZORV_SCROLL_TREE"))
                for (const RenderNode& child : node.children)
                    dump_scroll_subtree(ctx.tree, child, ctx.scale);
        }
        if (axes.scrollable) {
            element.kind = interaction::ElementKind::ScrollArea;
            element.scroll_y = { content_h, rect.height };
            element.scroll_x = { content_w, rect.width };
            element.horizontal = axes.horizontal;
            manager->register_element(element);
            if (scroll_views::scroll_both(node.attrs))
                manager->ensure_scroll_x(id, content_w, rect.width);
            else
                manager->drop_scroll_x(id);
        }
        register_scroll_view(ctx, node, id, rect, in_fixed, content_w, content_h);

        // Where an unclipped scroll-view's content may paint, for its damage.
        if (scroll_views::clips(node.attrs)) {
            if (interaction::ScrollViewState* state = manager->scroll_view_state(id);
                state && state->unclipped_bounds) {
                state->unclipped_bounds.reset();
                state->unclipped_unbounded = false;
            }
            return;
        }
        PaintExtent extent;
        for (const RenderNode& child : node.children)
            paint_extent(ctx.tree, child, extent);
        const bool empty = extent.min_x > extent.max_x;
        if (empty) extent.min_x = extent.min_y = extent.max_x = extent.max_y = 0;
        HitRect bounds;
        bool unbounded = extent.unbounded;
        if (scroll_views::scroll_both(node.attrs)) {
            bounds = rect;
            unbounded = true;
        } else if (axes.horizontal) {
            bounds = { rect.x - rect.width, rect.y + extent.min_y / s, 3 * rect.width,
                (extent.max_y - extent.min_y) / s };
        } else {
            bounds = { rect.x + extent.min_x / s, rect.y - rect.height,
                (extent.max_x - extent.min_x) / s, 3 * rect.height };
        }
        bounds.width = std::max(bounds.width, 0.0f);
        bounds.height = std::max(bounds.height, 0.0f);
        interaction::ScrollViewState& state = manager->ensure_scroll_view_state(id);
        state.unclipped_bounds = bounds;
        state.unclipped_unbounded = unbounded;
        return;
    } else {
        if (!node.style.hover) return;
        element.kind = interaction::ElementKind::Hoverable;
    }
    manager->register_element(std::move(element));
}

Band whole_band()
{
    return { -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity() };
}

void register_child_interactions(RegisterContext& ctx, const RenderNode& start,
    std::pair<float, float> origin, Band band, std::pair<float, float> shift,
    std::optional<HitRect> reach)
{
    // Pre-order registration, post-order bindings, without recursion: deep trees reach here.
    struct Item {
        const RenderNode* node;
        float x, y; // the parent's device origin
        bool leaving;
        HitRect rect;
        std::pair<float, float> identity;
    };
    const float sd = safe_scale(ctx.scale);
    const Registrations& reg = ctx.paint.reg;
    const bool infinite_band = std::isinf(band.height);
    // Whether a node entered from its parent's device origin at height `y` is left out, with
    // its subtree: not laid out, stuck, or outside the band.
    const auto left_out = [&](const RenderNode& node, float y) {
        if (!resolvable(ctx.tree, node)) return true;
        if (node.style.sticky && reg.stuck_nodes.contains(node_key(node.layout))) return true;
        const layout::Layout& box = ctx.tree.layout(node.layout);
        const float top = y + box.location.y;
        return !infinite_band
            && (top / sd > band.top + band.height || top / sd + box.size.height / sd < band.top);
    };
    // A scroll-view calls this for each of its children, most of them scrolled out of the band.
    if (left_out(start, origin.second)) return;
    std::vector<Item> stack;
    stack.push_back({ &start, origin.first, origin.second, false, {}, {} });
    bool checked = true;
    while (!stack.empty()) {
        Item item = stack.back();
        stack.pop_back();
        const RenderNode& node = *item.node;
        if (item.leaving) {
            HitRect r = item.rect;
            if (reach) {
                // What scrolled out of the view's box cannot be tapped there.
                const float x0 = std::max(r.x, reach->x), y0 = std::max(r.y, reach->y);
                const float x1 = std::min(r.x + r.width, reach->x + reach->width);
                const float y1 = std::min(r.y + r.height, reach->y + reach->height);
                if (!(x1 >= x0 && y1 >= y0)) continue;
                r = { x0, y0, x1 - x0, y1 - y0 };
            }
            push_event_bindings(ctx, node, r, item.identity);
            continue;
        }
        if (!std::exchange(checked, false) && left_out(node, item.y)) continue;
        const layout::Layout& box = ctx.tree.layout(node.layout);
        const float x = item.x + box.location.x;
        const float y = item.y + box.location.y;
        const HitRect rect { x / sd + reg.offset_x, y / sd + reg.offset_y, box.size.width / sd,
            box.size.height / sd };
        const std::pair<float, float> identity { (x - shift.first) / sd + reg.offset_x,
            (y - shift.second) / sd + reg.offset_y };
        register_interactive_element(ctx, node, rect, identity);
        stack.push_back({ &node, x, y, true, rect, identity });
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
            stack.push_back({ &*it, x, y, false, {}, {} });
    }
}

void register_scroll_children(RegisterContext& ctx, const RenderNode& view,
    std::pair<float, float> origin, Band band, std::pair<float, float> shift,
    std::optional<HitRect> reach)
{
    using Spans = ScrollExtents::ChildSpans;
    const Spans* kept = nullptr;
    if (ctx.paint.page_layout && !view.layout.is_null() && !std::isinf(band.height)) {
        ScrollExtents& memo = ctx.paint.scroll_extents;
        memo.keep_for(&ctx.tree, ctx.layout_generation);
        auto [it, fresh] = memo.child_spans.try_emplace(node_key(view.layout));
        if (fresh) {
            Spans& s = it->second;
            s.spans.reserve(view.children.size());
            bool ordered = view.children.size() <= UINT32_MAX;
            float last_top = -std::numeric_limits<float>::infinity(), last_bottom = last_top;
            for (const RenderNode& child : view.children) {
                const auto index = static_cast<std::uint32_t>(s.spans.size());
                // Asked every time as before: whether a sticky child is stuck changes from
                // frame to frame, and a child the tree does not hold is reported there.
                if (child.style.sticky || !ctx.tree.contains(child.layout)) {
                    s.spans.push_back({ 0, 0, true });
                    s.always.push_back(index);
                    continue;
                }
                const layout::Layout& box = ctx.tree.layout(child.layout);
                const float top = box.location.y, height = box.size.height;
                s.spans.push_back({ top, height, false });
                const float bottom = top + height;
                if (!std::isfinite(top) || !std::isfinite(bottom) || top < last_top
                    || bottom < last_bottom)
                    ordered = false;
                last_top = top;
                last_bottom = bottom;
                s.reach = std::max({ s.reach, std::fabs(top), std::fabs(bottom) });
                s.in_order.push_back(index);
            }
            if (!ordered) s.in_order.clear();
        }
        if (it->second.spans.size() == view.children.size()) kept = &it->second;
    }
    const float sd = safe_scale(ctx.scale);
    const auto visit = [&](size_t i) {
        // The band test `register_child_interactions` makes first, on the same numbers.
        if (kept && !kept->spans[i].always) {
            const float top = origin.second + kept->spans[i].top;
            if (top / sd > band.top + band.height
                || top / sd + kept->spans[i].height / sd < band.top)
                return;
        }
        register_child_interactions(ctx, view.children[i], origin, band, shift, reach);
    };
    // A list asks only the run of children near the band, with a margin far wider than any
    // rounding, so every child left out fails the test above too; the children always asked
    // are merged in, keeping the order of the children.
    const float low = band.top * sd - origin.second;
    const float high = (band.top + band.height) * sd - origin.second;
    if (kept && !kept->in_order.empty() && std::isfinite(low) && std::isfinite(high)) {
        const std::vector<ScrollExtents::ChildSpan>& spans = kept->spans;
        const float margin = 1.0f
            + 1e-4f
                * (kept->reach + std::fabs(origin.second) + std::fabs(band.top * sd)
                    + std::fabs(high));
        const auto& laid = kept->in_order;
        const auto first = std::partition_point(laid.begin(), laid.end(),
            [&](std::uint32_t i) { return spans[i].top + spans[i].height < low - margin; });
        const auto end = std::partition_point(
            first, laid.end(), [&](std::uint32_t i) { return spans[i].top <= high + margin; });
        auto always = kept->always.begin();
        for (auto at = first; at != end; ++at) {
            for (; always != kept->always.end() && *always < *at; ++always)
                visit(*always);
            visit(*at);
        }
        for (; always != kept->always.end(); ++always)
            visit(*always);
        return;
    }
    for (size_t i = 0; i < view.children.size(); ++i)
        visit(i);
}

// The registration dump.

namespace {

JsonValue rect_json(const HitRect& r)
{
    return JsonValue::array({ r.x, r.y, r.width, r.height });
}

JsonValue dataset_json(const Dataset& d)
{
    JsonValue out = JsonValue::object();
    for (const auto& [k, v] : d)
        out[k] = v;
    return out;
}

JsonValue optional_text(const std::optional<std::string>& v)
{
    return v ? JsonValue(*v) : JsonValue();
}

const char* kind_name(interaction::ElementKind kind)
{
    switch (kind) {
    case interaction::ElementKind::Checkbox:
        return "checkbox";
    case interaction::ElementKind::Radio:
        return "radio";
    case interaction::ElementKind::Switch:
        return "switch";
    case interaction::ElementKind::Slider:
        return "slider";
    case interaction::ElementKind::TextInput:
        return "text-input";
    case interaction::ElementKind::Button:
        return "button";
    case interaction::ElementKind::ScrollArea:
        return "scroll-area";
    case interaction::ElementKind::Hoverable:
        return "hoverable";
    }
    return "";
}

} // namespace

std::string registrations_json(
    const Registrations& reg, const interaction::InteractionManager* manager)
{
    JsonValue out = JsonValue::object();
    JsonValue& bindings = out["bindings"] = JsonValue::array();
    for (const EventBinding& b : reg.event_bindings) {
        JsonValue j = JsonValue::object();
        j["type"] = b.event_type;
        j["handler"] = b.handler;
        j["tag"] = b.tag;
        j["id"] = b.id;
        j["component"] = b.component_id;
        j["owner"] = b.owner;
        j["dataset"] = dataset_json(b.dataset);
        j["rect"] = rect_json(b.rect);
        j["catch"] = b.is_catch;
        j["capture"] = b.is_capture;
        j["mut"] = b.is_mut;
        j["fixed"] = b.in_fixed;
        if (b.layer)
            j["layer"] = JsonValue::array(
                { b.layer->index, b.layer->parent ? JsonValue(*b.layer->parent) : JsonValue() });
        bindings.push_back(std::move(j));
    }
    JsonValue& fixed = out["fixed_rects"] = JsonValue::array();
    for (const HitRect& r : reg.fixed_rects)
        fixed.push_back(rect_json(r));
    JsonValue& occluders = out["occluders"] = JsonValue::array();
    for (const Occluder& o : reg.occluders)
        occluders.push_back({ { "hit", rect_json(o.hit) }, { "bounds", rect_json(o.bounds) },
            { "first_binding", o.first_binding } });
    JsonValue& sticks = out["stick_events"] = JsonValue::array();
    for (const StickEvent& e : reg.stick_events)
        sticks.push_back({ { "component", e.component_id }, { "stuck", e.stuck } });
    JsonValue& pickers = out["pickers"] = JsonValue::array();
    for (const PickerBinding& p : reg.picker_bindings) {
        JsonValue j = JsonValue::object();
        j["id"] = p.id;
        j["mode"] = p.mode;
        j["range"] = p.range;
        j["columns"] = p.columns;
        j["value"] = p.value;
        j["fields"] = p.fields;
        j["start"] = p.start;
        j["end"] = p.end;
        j["header_text"] = p.header_text;
        j["custom_item"] = p.custom_item;
        j["level"] = p.level;
        j["on_change"] = optional_text(p.on_change);
        j["on_columnchange"] = optional_text(p.on_columnchange);
        j["on_cancel"] = optional_text(p.on_cancel);
        j["rect"] = rect_json(p.rect);
        j["disabled"] = p.disabled;
        j["fixed"] = p.in_fixed;
        pickers.push_back(std::move(j));
    }
    JsonValue& inputs = out["input_regions"] = JsonValue::array();
    for (const InputRegion& r : reg.input_regions)
        inputs.push_back(
            { { "id", r.id }, { "tag", r.tag }, { "attrs", r.attrs }, { "fixed", r.in_fixed } });
    JsonValue& natives = out["native_regions"] = JsonValue::array();
    for (const NativeRegion& r : reg.view_regions) {
        JsonValue binds = JsonValue::array();
        for (const NativeBinding& b : r.bindings)
            binds.push_back({ { "type", b.event_type }, { "handler", b.handler },
                { "owner", b.owner }, { "dataset", dataset_json(b.dataset) } });
        natives.push_back(
            { { "tag", r.tag }, { "key", r.key }, { "id", r.id }, { "bindings", std::move(binds) },
                { "attrs", r.attrs }, { "rect", rect_json(r.rect) }, { "fixed", r.in_fixed } });
    }
    JsonValue& scrolls = out["scroll_views"] = JsonValue::array();
    for (const ScrollViewInfo& v : reg.scroll_views) {
        JsonValue j = JsonValue::object();
        j["key"] = v.key;
        j["comp"] = v.comp;
        j["siv_keys"] = v.siv_keys;
        if (v.refresher) {
            const RefresherConfig& r = *v.refresher;
            JsonValue rj = { { "threshold", r.threshold }, { "default_style", r.default_style },
                { "triggered", r.triggered }, { "rt_keys", r.rt_keys } };
            if (r.background)
                rj["background"] = JsonValue::array(
                    { r.background->r, r.background->g, r.background->b, r.background->a });
            if (r.two_level)
                rj["two_level"] = { { "threshold", r.two_level->threshold },
                    { "close_threshold", r.two_level->close_threshold },
                    { "height", r.two_level->height },
                    { "scroll_enabled", r.two_level->scroll_enabled },
                    { "triggered", r.two_level->triggered } };
            j["refresher"] = std::move(rj);
        }
        j["rect"] = rect_json(v.rect);
        j["content"] = JsonValue::array({ v.content_width, v.content_height });
        j["thresholds"] = JsonValue::array({ v.upper_threshold, v.lower_threshold });
        j["horizontal"] = v.horizontal;
        j["both"] = v.both;
        j["scrollable"] = v.scrollable;
        j["fixed"] = v.fixed;
        j["enhanced"] = v.enhanced;
        j["back_to_top"] = v.back_to_top;
        j["show_scrollbar"] = v.show_scrollbar;
        scrolls.push_back(std::move(j));
    }
    if (manager) {
        JsonValue& elements = out["elements"] = JsonValue::array();
        for (const interaction::InteractiveElement& e : manager->elements()) {
            JsonValue j = JsonValue::object();
            j["id"] = e.id;
            j["kind"] = kind_name(e.kind);
            j["value"] = e.value;
            j["bounds"] = rect_json(e.bounds);
            if (e.kind == interaction::ElementKind::Slider)
                j["range"] = JsonValue::array({ e.range.first, e.range.second });
            if (e.kind == interaction::ElementKind::ScrollArea) {
                j["scroll_y"] = JsonValue::array({ e.scroll_y.first, e.scroll_y.second });
                j["scroll_x"] = JsonValue::array({ e.scroll_x.first, e.scroll_x.second });
                j["horizontal"] = e.horizontal;
            }
            j["checked"] = e.checked;
            j["disabled"] = e.disabled;
            j["fixed"] = e.in_fixed;
            elements.push_back(std::move(j));
        }
        // Sorted by id: the map's own order is not stable.
        std::map<std::string, interaction::HoverSpec> hover(
            manager->hover_specs().begin(), manager->hover_specs().end());
        JsonValue& hovers = out["hover"] = JsonValue::object();
        for (const auto& [id, spec] : hover)
            hovers[id] = { { "start_ms", spec.start_ms }, { "stay_ms", spec.stay_ms },
                { "stop_propagation", spec.stop_propagation } };
    }
    // One entry a line, so golden diffs point at the entry that changed.
    std::string text = "{";
    bool first_key = true;
    for (const auto& [key, value] : out.items()) {
        text += first_key ? "\n" : ",\n";
        first_key = false;
        json::write_string(key, text);
        text += ": ";
        if (!value.is_array() && !value.is_object()) {
            json::write_to(value, text, json::Floats::WholeAsIntegers);
            continue;
        }
        const bool array = value.is_array();
        text += array ? "[" : "{";
        bool first = true;
        for (const auto& [name, entry] : value.items()) {
            text += first ? "\n  " : ",\n  ";
            first = false;
            if (!array) {
                json::write_string(name, text);
                text += ": ";
            }
            json::write_to(entry, text, json::Floats::WholeAsIntegers);
        }
        text += first ? "" : "\n";
        text += array ? "]" : "}";
    }
    text += "\n}";
    return text;
}

} // namespace zrv::wxml_renderer::interactive
