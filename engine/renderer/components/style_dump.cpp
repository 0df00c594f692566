/*
 * Turns a layout style and a node style into JSON objects, one key per property or group of
 * related properties. The two public functions walk their record field by field and hand the parts
 * to small helpers, which meet in num for numbers, dim for sizes and color for colours. Related
 * values are packed into arrays without names, so a slot's position is its only label: inserting
 * or reordering one changes the meaning of the slots after it. Enums cast to int appear as their
 * numeric value, so renumbering an enum changes the output too. The helpers keep no state between
 * calls and only read the style.
 */
#include "engine/renderer/components/style_dump.h"

#include "engine/layout/calc/size_expr.h"
#include "engine/renderer/components/css_text.h"

#include <cmath>

namespace zrv::components::style_dump {

namespace {

// JSON has no literal for NaN or the infinities, so these become strings and still show up in the
// dump as distinct values.
JsonValue num(float v)
{
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    // Widening float to double is exact, so two different floats stay different; 0.1f may
    // therefore print with the extra digits of its binary value.
    return static_cast<double>(v);
}

// A size expression written out in full, e.g. "(100% - (20px * 2))". Iterative, so a long
// chain of terms cannot run the stack out.
std::string calc_text(const layout::CalcExpr& root)
{
    using Kind = layout::CalcExpr::Kind;
    // One expression being written; `next` is the index of the argument to visit when the frame is
    // on top again, and so also tells how many are already written.
    struct Frame {
        const layout::CalcExpr* expr;
        size_t next;
    };
    std::string out;
    std::vector<Frame> stack { { &root, 0 } };
    while (!stack.empty()) {
        // `e` refers to the expression itself and `next` is a copy, so neither dangles when the
        // push below reallocates the stack.
        const layout::CalcExpr& e = *stack.back().expr;
        const size_t next = stack.back().next;
        switch (e.kind) {
        case Kind::Px:
            out += css_text::number_text(e.value) + "px";
            stack.pop_back();
            continue;
        case Kind::Pct:
            // Percentages are held as fractions: 0.5 is written as "50%".
            out += css_text::number_text(e.value * 100) + "%";
            stack.pop_back();
            continue;
        case Kind::Num:
            out += css_text::number_text(e.value);
            stack.pop_back();
            continue;
        case Kind::Bin:
            // Each visit writes the text that goes before the next argument. For 100% - 20px,
            // visit 0 writes "(", visit 1 writes " - " and visit 2 writes ")", with the operands
            // written by their own frames in between.
            out += next == 0 ? "(" : next == 1 ? std::string(" ") + e.op + " " : ")";
            break;
        case Kind::Min:
        case Kind::Max:
        case Kind::Clamp:
            // The same scheme with a comma between arguments: min of 10px and 50% gives "min(",
            // then ", ", then ")" once `next` reaches 2, the argument count.
            if (next == 0)
                out += e.kind == Kind::Min ? "min(" : e.kind == Kind::Max ? "max(" : "clamp(";
            else
                out += next < e.args.size() ? ", " : ")";
            break;
        }
        if (next >= e.args.size()) {
            // With no arguments the first visit is also the last and has written only the opening,
            // so the bracket is closed here.
            if (next == 0) out += ")";
            stack.pop_back();
            continue;
        }
        // Advanced before the push, since afterwards the top of the stack is the child's frame.
        ++stack.back().next;
        stack.push_back({ &e.args[next], 0 });
    }
    return out;
}

JsonValue stops(const std::vector<GradientStop>& list);

// The JSON shape tells the kinds apart: "auto" is a string, a length is a bare number, and the
// others are objects with one key. A percentage stays a fraction here, so 50% gives {"pct": 0.5},
// unlike in the calc text.
JsonValue dim(const layout::Dimension& d)
{
    switch (d.kind()) {
    case layout::Dimension::Kind::Auto:
        return "auto";
    case layout::Dimension::Kind::Length:
        return num(d.value());
    case layout::Dimension::Kind::Percent:
        return JsonValue { { "pct", num(d.value()) } };
    case layout::Dimension::Kind::Calc:
        break;
    }
    // A calc dimension without an expression yields an empty text rather than dereferencing null.
    return JsonValue { { "calc", d.expr() ? calc_text(*d.expr()) : std::string() } };
}

// Sides go in the CSS order: top, right, bottom, left.
JsonValue rect(const layout::Rect<layout::Dimension>& r)
{
    return JsonValue::array({ dim(r.top), dim(r.right), dim(r.bottom), dim(r.left) });
}

// An unset colour is null, which keeps it apart from a fully transparent one, [0, 0, 0, 0].
JsonValue color(const std::optional<Color>& c)
{
    if (!c) return nullptr;
    return JsonValue::array({ c->r, c->g, c->b, c->a });
}

JsonValue stops(const std::vector<GradientStop>& list)
{
    JsonValue out = JsonValue::array();
    for (const auto& st : list)
        out.push_back(JsonValue::array({ num(st.position), color(st.color) }));
    return out;
}

JsonValue shadow(const BoxShadow& b)
{
    return JsonValue::array(
        { num(b.offset_x), num(b.offset_y), num(b.blur), num(b.spread), color(b.color), b.inset });
}

// The timing's kind, curve points and step fields are all written whatever the kind, so the array
// has the same length for each animation. An infinite iteration count comes out as "Infinity"
// through num.
JsonValue animation(const AnimationSpec& a)
{
    return JsonValue::array({ a.name, static_cast<int>(a.timing.kind), num(a.timing.x1),
        num(a.timing.y1), num(a.timing.x2), num(a.timing.y2), a.timing.count, a.timing.jump_start,
        num(a.duration), num(a.delay), num(a.iterations), a.direction, a.fill });
}

JsonValue transition(const Transition& t)
{
    return JsonValue::array(
        { num(t.x1), num(t.y1), num(t.x2), num(t.y2), num(t.duration), num(t.delay), t.property });
}

// Null means unset, so an explicit 0 remains visible as 0. The cast lets optionals of other
// numeric types share num.
template <typename T> JsonValue opt_num(const std::optional<T>& v)
{
    return v ? num(static_cast<float>(*v)) : JsonValue(nullptr);
}

JsonValue sizing(const layout::TrackSizing& s)
{
    return JsonValue::array({ static_cast<int>(s.kind), num(s.value) });
}

JsonValue tracks(const std::vector<layout::Track>& ts)
{
    JsonValue out = JsonValue::array();
    for (const auto& t : ts)
        out.push_back(JsonValue::array({ sizing(t.min), sizing(t.max) }));
    return out;
}

// A repeat is recorded as its kind, count and track list, not expanded into the tracks it stands
// for.
JsonValue components(const std::vector<layout::TrackComponent>& cs)
{
    JsonValue out = JsonValue::array();
    for (const auto& c : cs)
        out.push_back(JsonValue { { "repeat", static_cast<int>(c.repeat) }, { "count", c.count },
            { "tracks", tracks(c.tracks) } });
    return out;
}

JsonValue placement(const layout::GridPlacement& p)
{
    return JsonValue::array({ static_cast<int>(p.kind), p.value, p.name });
}

// Null for unset, as distinct from an enumerator whose value is 0.
template <typename E> JsonValue opt_enum(const std::optional<E>& e)
{
    return e ? JsonValue(static_cast<int>(*e)) : JsonValue(nullptr);
}

} // namespace

JsonValue layout_style(const layout::LayoutStyle& s)
{
    JsonValue j;
    j["display"] = static_cast<int>(s.display);
    j["position"] = static_cast<int>(s.position);
    j["box_sizing"] = static_cast<int>(s.box_sizing);
    j["direction"] = static_cast<int>(s.direction);
    j["overflow"]
        = JsonValue::array({ static_cast<int>(s.overflow_x), static_cast<int>(s.overflow_y) });
    j["inset"] = rect(s.inset);
    j["size"] = JsonValue::array({ dim(s.size.width), dim(s.size.height) });
    j["min_size"] = JsonValue::array({ dim(s.min_size.width), dim(s.min_size.height) });
    j["max_size"] = JsonValue::array({ dim(s.max_size.width), dim(s.max_size.height) });
    j["aspect_ratio"] = s.aspect_ratio ? num(*s.aspect_ratio) : JsonValue(nullptr);
    j["margin"] = rect(s.margin);
    j["padding"] = rect(s.padding);
    j["border"] = rect(s.border);
    j["flex"] = JsonValue::array({ static_cast<int>(s.flex_direction),
        static_cast<int>(s.flex_wrap), num(s.flex_grow), num(s.flex_shrink), dim(s.flex_basis) });
    j["align"] = JsonValue::array(
        { opt_enum(s.align_items), opt_enum(s.align_self), opt_enum(s.justify_items),
            opt_enum(s.justify_self), opt_enum(s.align_content), opt_enum(s.justify_content) });
    j["gap"] = JsonValue::array({ dim(s.gap.width), dim(s.gap.height) });
    // Written when at least one of the five lists has entries, which keeps styles without grid
    // tracks or areas short. The flow is part of this object, so it shows only together with them.
    if (!s.grid_template_columns.empty() || !s.grid_template_rows.empty()
        || !s.grid_template_areas.empty() || !s.grid_auto_columns.empty()
        || !s.grid_auto_rows.empty())
        j["grid"] = JsonValue { { "columns", components(s.grid_template_columns) },
            { "rows", components(s.grid_template_rows) }, { "areas", s.grid_template_areas },
            { "auto_columns", tracks(s.grid_auto_columns) },
            { "auto_rows", tracks(s.grid_auto_rows) },
            { "flow", static_cast<int>(s.grid_auto_flow) } };
    // If either line differs from its default, all four placements are written: row start and end,
    // then column start and end.
    if (s.grid_row != layout::GridLine {} || s.grid_column != layout::GridLine {})
        j["grid_lines"] = JsonValue::array({ placement(s.grid_row.start), placement(s.grid_row.end),
            placement(s.grid_column.start), placement(s.grid_column.end) });
    return j;
}

// Unset values show in two ways: slots of fixed arrays hold null, while optional groups such as
// gradients, transform and animations leave their key out altogether.
JsonValue node_style(const NodeStyle& s)
{
    JsonValue j;
    j["background_color"] = color(s.background_color);
    if (s.linear_gradient)
        j["linear_gradient"] = JsonValue { { "angle", num(s.linear_gradient->angle) },
            { "stops", stops(s.linear_gradient->stops) } };
    if (s.radial_gradient) {
        const RadialGradientBg& g = *s.radial_gradient;
        j["radial_gradient"] = JsonValue { { "stops", stops(g.stops) },
            { "center",
                JsonValue::array({ g.center_x.kind, num(g.center_x.value), g.center_y.kind,
                    num(g.center_y.value) }) },
            { "size", static_cast<int>(g.size) },
            { "radii", JsonValue::array({ num(g.radius_x), num(g.radius_y) }) },
            { "circle", g.circle } };
    }
    // The general width comes first, then top, right, bottom, left; the colours below use the same
    // order.
    j["border_widths"] = JsonValue::array({ num(s.border_width), num(s.border_top_width),
        num(s.border_right_width), num(s.border_bottom_width), num(s.border_left_width) });
    j["border_colors"] = JsonValue::array({ color(s.border_color), color(s.border_top_color),
        color(s.border_right_color), color(s.border_bottom_color), color(s.border_left_color) });
    // The general radius, then the corners clockwise from the top left. A null corner has no
    // radius of its own, whereas 0 is one that was set.
    j["radii"] = JsonValue::array(
        { num(s.border_radius), opt_num(s.radius_top_left), opt_num(s.radius_top_right),
            opt_num(s.radius_bottom_right), opt_num(s.radius_bottom_left) });
    if (s.box_shadow) j["box_shadow"] = shadow(*s.box_shadow);
    // The first shadow has its own key and the rest go in this list, so three shadows give one
    // under "box_shadow" and two here. Animations and transitions are split in the same way.
    if (!s.more_box_shadows.empty()) {
        JsonValue more = JsonValue::array();
        for (const BoxShadow& b : s.more_box_shadows)
            more.push_back(shadow(b));
        j["more_box_shadows"] = more;
    }
    j["opacity"] = num(s.opacity);
    if (s.transform) {
        const Transform& t = *s.transform;
        j["transform"] = JsonValue::array({ num(t.translate_x), num(t.translate_y),
            num(t.translate_x_pct), num(t.translate_y_pct), num(t.scale_x), num(t.scale_y),
            num(t.rotate), num(t.skew_x), num(t.skew_y) });
    }
    if (s.transform_origin)
        j["transform_origin"] = JsonValue::array(
            { s.transform_origin->first.kind, num(s.transform_origin->first.value),
                s.transform_origin->second.kind, num(s.transform_origin->second.value) });
    j["color"] = color(s.color);
    // The two line height forms have separate slots, so a length and a factor of equal value
    // cannot be confused.
    j["font"] = JsonValue::array({ num(s.font_size), s.font_weight,
        s.font_family ? JsonValue(*s.font_family) : JsonValue(nullptr), opt_num(s.line_height),
        opt_num(s.line_height_factor), num(s.letter_spacing) });
    j["text"] = JsonValue::array({ s.text_align,
        s.text_align_logical ? JsonValue(*s.text_align_logical) : JsonValue(nullptr), s.rtl,
        s.writing_mode, s.white_space, s.word_break, s.text_decoration, s.text_overflow_ellipsis,
        s.vertical_align, s.line_clamp, s.max_lines_overflow });
    j["padding"] = JsonValue::array(
        { num(s.padding_top), num(s.padding_right), num(s.padding_bottom), num(s.padding_left) });
    j["inset"] = JsonValue::array({ opt_num(s.inset_top), opt_num(s.inset_right),
        opt_num(s.inset_bottom), opt_num(s.inset_left) });
    j["flags"] = JsonValue::array({ s.positioned, s.fixed, s.sticky, s.display_block, s.webkit_box,
        s.inline_level ? JsonValue(*s.inline_level) : JsonValue(nullptr), s.float_side, s.overflow,
        s.visibility_hidden, s.important_width, s.important_height });
    j["z_index"] = s.z_index;
    j["order"] = s.order;
    if (s.animation) j["animation"] = animation(*s.animation);
    if (!s.more_animations.empty()) {
        JsonValue more = JsonValue::array();
        for (const AnimationSpec& a : s.more_animations)
            more.push_back(animation(a));
        j["more_animations"] = more;
    }
    if (s.transition) j["transition"] = transition(*s.transition);
    if (!s.more_transitions.empty()) {
        JsonValue more = JsonValue::array();
        for (const Transition& t : s.more_transitions)
            more.push_back(transition(t));
        j["more_transitions"] = more;
    }
    // The hover style is a full node style, dumped by recursion; it ends at the first style that
    // has no hover of its own.
    if (s.hover) j["hover"] = node_style(*s.hover);
    return j;
}

} // namespace zrv::components::style_dump
