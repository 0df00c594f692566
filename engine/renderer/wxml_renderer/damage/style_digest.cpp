#include "engine/renderer/wxml_renderer/damage/style_digest.h"

#include "engine/base/siphash.h"
#include "engine/layout/calc/size_expr.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace zrv::wxml_renderer::damage {

namespace {

using components::NodeStyle;

// Field-by-field writer; optionals write a presence byte first.
struct Writer {
    SipHasher13 h;

    void u8(std::uint8_t v) { h.write_u8(v); }
    void u32(std::uint32_t v) { h.write_u32(v); }
    void f(float v) { h.write_u32(std::bit_cast<std::uint32_t>(v)); }
    void b(bool v) { u8(v ? 1 : 0); }
    void text(std::string_view s)
    {
        h.write_u64(s.size());
        h.write(s);
    }
    void color(const Color& c)
    {
        u8(c.r);
        u8(c.g);
        u8(c.b);
        u8(c.a);
    }
    template <typename T, typename F> void opt(const std::optional<T>& v, F write)
    {
        b(v.has_value());
        if (v) write(*v);
    }
    void opt_f(const std::optional<float>& v)
    {
        opt(v, [&](float x) { f(x); });
    }
    void opt_color(const std::optional<Color>& v)
    {
        opt(v, [&](const Color& c) { color(c); });
    }
    void stops(const std::vector<components::GradientStop>& s)
    {
        u32(static_cast<std::uint32_t>(s.size()));
        for (const auto& stop : s) {
            f(stop.position);
            color(stop.color);
        }
    }
    void shadow(const components::BoxShadow& s)
    {
        f(s.offset_x);
        f(s.offset_y);
        f(s.blur);
        f(s.spread);
        color(s.color);
        b(s.inset);
    }
    void timing(const components::Timing& t)
    {
        u8(static_cast<std::uint8_t>(t.kind));
        f(t.x1);
        f(t.y1);
        f(t.x2);
        f(t.y2);
        u32(t.count);
        b(t.jump_start);
    }
    void animation(const components::AnimationSpec& a)
    {
        text(a.name);
        timing(a.timing);
        f(a.duration);
        f(a.delay);
        f(a.iterations);
        u8(a.direction);
        u8(a.fill);
    }
    void transition(const components::Transition& t)
    {
        f(t.x1);
        f(t.y1);
        f(t.x2);
        f(t.y2);
        f(t.duration);
        f(t.delay);
        text(t.property);
    }
    // A size expression by what it holds, not where: an expression lives only while some
    // style holds it, so its address may come back for another one. Equal expressions made
    // apart hash alike, as they compare. The size-expression reader bounds their depth.
    void expr(const layout::CalcExpr& e)
    {
        u8(static_cast<std::uint8_t>(e.kind));
        u8(static_cast<std::uint8_t>(e.op));
        f(e.value);
        u32(static_cast<std::uint32_t>(e.args.size()));
        for (const layout::CalcExpr& a : e.args)
            expr(a);
    }
    void dim(const layout::Dimension& d)
    {
        u8(static_cast<std::uint8_t>(d.kind()));
        if (d.is_calc())
            expr(*d.expr());
        else
            f(d.value());
    }
    void dims(const layout::Rect<layout::Dimension>& r)
    {
        dim(r.left);
        dim(r.right);
        dim(r.top);
        dim(r.bottom);
    }
    void dims(const layout::Size<layout::Dimension>& s)
    {
        dim(s.width);
        dim(s.height);
    }
    void sizing(const layout::TrackSizing& s)
    {
        u8(static_cast<std::uint8_t>(s.kind));
        f(s.value);
    }
    void tracks(const std::vector<layout::Track>& ts)
    {
        u32(static_cast<std::uint32_t>(ts.size()));
        for (const layout::Track& t : ts) {
            sizing(t.min);
            sizing(t.max);
        }
    }
    void names(const std::vector<std::string>& ns)
    {
        u32(static_cast<std::uint32_t>(ns.size()));
        for (const std::string& n : ns)
            text(n);
    }
    void components_of(const std::vector<layout::TrackComponent>& cs)
    {
        u32(static_cast<std::uint32_t>(cs.size()));
        for (const layout::TrackComponent& c : cs) {
            u8(static_cast<std::uint8_t>(c.repeat));
            u32(c.count);
            tracks(c.tracks);
            names(c.line_names);
        }
    }
    void placement(const layout::GridPlacement& p)
    {
        u8(static_cast<std::uint8_t>(p.kind));
        u32(static_cast<std::uint16_t>(p.value));
        text(p.name);
    }
    template <typename E> void opt_enum(const std::optional<E>& e)
    {
        opt(e, [&](E v) { u8(static_cast<std::uint8_t>(v)); });
    }

    void node(const NodeStyle& s)
    {
        opt_color(s.background_color);
        opt(s.linear_gradient, [&](const components::LinearGradientSpec& g) {
            f(g.angle);
            stops(g.stops);
        });
        b(static_cast<bool>(s.radial_gradient));
        if (s.radial_gradient) {
            const components::RadialGradientBg& g = *s.radial_gradient;
            stops(g.stops);
            u32(g.center_x.kind);
            f(g.center_x.value);
            u32(g.center_y.kind);
            f(g.center_y.value);
            u8(static_cast<std::uint8_t>(g.size));
            f(g.radius_x);
            f(g.radius_y);
            b(g.circle);
        }
        for (float v : { s.border_width, s.border_top_width, s.border_right_width,
                 s.border_bottom_width, s.border_left_width, s.border_radius, s.opacity })
            f(v);
        for (const auto* c : { &s.border_color, &s.border_top_color, &s.border_right_color,
                 &s.border_bottom_color, &s.border_left_color })
            opt_color(*c);
        for (const auto* r : { &s.radius_top_left, &s.radius_top_right, &s.radius_bottom_right,
                 &s.radius_bottom_left })
            opt_f(*r);
        opt(s.box_shadow, [&](const components::BoxShadow& v) { shadow(v); });
        u32(static_cast<std::uint32_t>(s.more_box_shadows.size()));
        for (const auto& v : s.more_box_shadows)
            shadow(v);
        opt(s.transform, [&](const components::Transform& t) {
            for (float v : { t.translate_x, t.translate_y, t.translate_x_pct, t.translate_y_pct,
                     t.scale_x, t.scale_y, t.rotate, t.skew_x, t.skew_y })
                f(v);
        });
        opt(s.transform_origin, [&](const auto& o) {
            u32(o.first.kind);
            f(o.first.value);
            u32(o.second.kind);
            f(o.second.value);
        });
        opt_color(s.color);
        f(s.font_size);
        u8(s.font_weight);
        b(static_cast<bool>(s.font_family));
        if (s.font_family) text(*s.font_family);
        opt_f(s.line_height);
        opt_f(s.line_height_factor);
        f(s.letter_spacing);
        u8(s.text_align);
        opt(s.text_align_logical, [&](bool v) { b(v); });
        for (std::uint8_t v : { std::uint8_t(s.rtl), s.writing_mode, s.white_space, s.word_break,
                 s.text_decoration, std::uint8_t(s.text_overflow_ellipsis), s.vertical_align,
                 s.max_lines_overflow, s.float_side, s.overflow })
            u8(v);
        u32(s.line_clamp);
        for (float v : { s.padding_top, s.padding_right, s.padding_bottom, s.padding_left })
            f(v);
        for (const auto* v : { &s.inset_top, &s.inset_right, &s.inset_bottom, &s.inset_left })
            opt_f(*v);
        for (bool v : { s.positioned, s.fixed, s.sticky, s.display_block, s.webkit_box,
                 s.visibility_hidden, s.important_width, s.important_height })
            b(v);
        opt(s.inline_level, [&](bool v) { b(v); });
        u32(static_cast<std::uint32_t>(s.z_index));
        u32(static_cast<std::uint32_t>(s.order));
        opt(s.animation, [&](const components::AnimationSpec& a) { animation(a); });
        u32(static_cast<std::uint32_t>(s.more_animations.size()));
        for (const auto& a : s.more_animations)
            animation(a);
        opt(s.transition, [&](const components::Transition& t) { transition(t); });
        u32(static_cast<std::uint32_t>(s.more_transitions.size()));
        for (const auto& t : s.more_transitions)
            transition(t);
        b(static_cast<bool>(s.hover));
        if (s.hover) node(*s.hover);
        f(s.control_value);
    }

    void layout_style(const layout::LayoutStyle& s)
    {
        for (std::uint8_t v : { std::uint8_t(s.display), std::uint8_t(s.position),
                 std::uint8_t(s.box_sizing), std::uint8_t(s.direction), std::uint8_t(s.overflow_x),
                 std::uint8_t(s.overflow_y), std::uint8_t(s.flex_direction),
                 std::uint8_t(s.flex_wrap), std::uint8_t(s.grid_auto_flow) })
            u8(v);
        dims(s.inset);
        dims(s.size);
        dims(s.min_size);
        dims(s.max_size);
        b(s.aspect_ratio.has_value());
        if (s.aspect_ratio) f(*s.aspect_ratio);
        dims(s.margin);
        dims(s.padding);
        dims(s.border);
        f(s.flex_grow);
        f(s.flex_shrink);
        dim(s.flex_basis);
        u32(static_cast<std::uint32_t>(s.order));
        opt_enum(s.align_items);
        opt_enum(s.align_self);
        opt_enum(s.justify_items);
        opt_enum(s.justify_self);
        opt_enum(s.align_content);
        opt_enum(s.justify_content);
        dims(s.gap);
        components_of(s.grid_template_columns);
        components_of(s.grid_template_rows);
        names(s.grid_template_columns_trailing_names);
        names(s.grid_template_rows_trailing_names);
        u32(static_cast<std::uint32_t>(s.grid_template_areas.size()));
        for (const auto& row : s.grid_template_areas)
            names(row);
        tracks(s.grid_auto_columns);
        tracks(s.grid_auto_rows);
        placement(s.grid_column.start);
        placement(s.grid_column.end);
        placement(s.grid_row.start);
        placement(s.grid_row.end);
    }
};

std::uint64_t compute_digest(const NodeStyle& style, const layout::LayoutStyle& layout)
{
    Writer w;
    w.node(style);
    w.layout_style(layout);
    return w.h.finish();
}

// Whether two layout styles agree in every field, lengths by their bits: stricter than the
// style's own comparison (a size expression made twice differs here), so an answer of true
// always means equal digests. Lengths are one tagged word each; comparing the words inline
// spares a call per length, and the styles of a page hold more than twenty of them.
bool same_layout_bits(const layout::LayoutStyle& a, const layout::LayoutStyle& b)
{
    // A field added to the layout style has to be added here and to the digest.
    static_assert(sizeof(layout::LayoutStyle) == 584, "compare the new field below");
    static_assert(sizeof(layout::Dimension) == sizeof(std::uint64_t));
    auto word = [](const layout::Dimension& d) {
        std::uint64_t w;
        std::memcpy(&w, static_cast<const void*>(&d), sizeof w);
        return w;
    };
    auto rect
        = [&](const layout::Rect<layout::Dimension>& x, const layout::Rect<layout::Dimension>& y) {
              return ((word(x.left) ^ word(y.left)) | (word(x.right) ^ word(y.right))
                         | (word(x.top) ^ word(y.top)) | (word(x.bottom) ^ word(y.bottom)))
                  == 0;
          };
    auto size
        = [&](const layout::Size<layout::Dimension>& x, const layout::Size<layout::Dimension>& y) {
              return ((word(x.width) ^ word(y.width)) | (word(x.height) ^ word(y.height))) == 0;
          };
    auto bits = [](float x, float y) {
        return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
    };
    return a.display == b.display && a.position == b.position && a.box_sizing == b.box_sizing
        && a.direction == b.direction && a.overflow_x == b.overflow_x
        && a.overflow_y == b.overflow_y && rect(a.inset, b.inset) && size(a.size, b.size)
        && size(a.min_size, b.min_size) && size(a.max_size, b.max_size)
        && a.aspect_ratio.has_value() == b.aspect_ratio.has_value()
        && (!a.aspect_ratio || bits(*a.aspect_ratio, *b.aspect_ratio)) && rect(a.margin, b.margin)
        && rect(a.padding, b.padding) && rect(a.border, b.border)
        && a.flex_direction == b.flex_direction && a.flex_wrap == b.flex_wrap
        && bits(a.flex_grow, b.flex_grow) && bits(a.flex_shrink, b.flex_shrink)
        && word(a.flex_basis) == word(b.flex_basis) && a.order == b.order
        && a.align_items == b.align_items && a.align_self == b.align_self
        && a.justify_items == b.justify_items && a.justify_self == b.justify_self
        && a.align_content == b.align_content && a.justify_content == b.justify_content
        && size(a.gap, b.gap) && a.grid_template_columns == b.grid_template_columns
        && a.grid_template_rows == b.grid_template_rows
        && a.grid_template_columns_trailing_names == b.grid_template_columns_trailing_names
        && a.grid_template_rows_trailing_names == b.grid_template_rows_trailing_names
        && a.grid_template_areas == b.grid_template_areas
        && a.grid_auto_columns == b.grid_auto_columns && a.grid_auto_rows == b.grid_auto_rows
        && a.grid_auto_flow == b.grid_auto_flow && a.grid_column == b.grid_column
        && a.grid_row == b.grid_row;
}

// The digests of the styles built last. A page builds many nodes with the same pair of styles
// (every item of a list), and comparing a pair costs a fraction of hashing it. Equal pairs
// hash alike: the comparisons cover every field the digest reads, and the layout style's
// numbers compare by their bits; only a paint-style number of +0 against -0 compares equal
// while it hashes apart, and both draw the same. Per thread, like the builds.
class RecentDigests {
public:
    std::uint64_t digest(const NodeStyle& style, const layout::LayoutStyle& layout)
    {
        const std::uint64_t quick = quick_key(style, layout);
        for (size_t i = 0; i < m_count; ++i) {
            const size_t at = (m_next + kSlots - 1 - i) % kSlots;
            Entry& e = m_entries[at];
            if (e.quick == quick && same_layout_bits(e.layout, layout) && e.style == style)
                return e.digest;
        }
        Entry& e = m_entries[m_next];
        e.quick = quick;
        e.style = style;
        e.layout = layout;
        e.digest = compute_digest(style, layout);
        m_next = (m_next + 1) % kSlots;
        m_count = std::min(m_count + 1, kSlots);
        return e.digest;
    }

private:
    static constexpr size_t kSlots = 8;

    struct Entry {
        std::uint64_t quick = 0;
        NodeStyle style;
        layout::LayoutStyle layout;
        std::uint64_t digest = 0;
    };

    // A few fields that tell most styles of a page apart, so that a slot is compared in full
    // only when it is likely to match.
    static std::uint64_t quick_key(const NodeStyle& style, const layout::LayoutStyle& layout)
    {
        std::uint64_t k = std::bit_cast<std::uint32_t>(style.font_size);
        k = k * 31 + std::bit_cast<std::uint32_t>(style.padding_top);
        k = k * 31 + std::bit_cast<std::uint32_t>(style.padding_left);
        k = k * 31 + (style.background_color ? 1u + style.background_color->r : 0u);
        k = k * 31 + (style.color ? 1u + style.color->g : 0u);
        k = k * 31 + style.font_weight;
        k = k * 31 + static_cast<std::uint32_t>(layout.display);
        k = k * 31 + static_cast<std::uint32_t>(layout.flex_direction);
        k = k * 31 + std::bit_cast<std::uint32_t>(layout.flex_grow);
        k = k * 31 + std::bit_cast<std::uint32_t>(layout.size.width.value());
        k = k * 31 + std::bit_cast<std::uint32_t>(layout.size.height.value());
        return k;
    }

    std::array<Entry, kSlots> m_entries;
    size_t m_next = 0;
    size_t m_count = 0;
};

} // namespace

std::uint64_t style_digest(const NodeStyle& style, const layout::LayoutStyle& layout)
{
    thread_local RecentDigests t_recent;
    return t_recent.digest(style, layout);
}

} // namespace zrv::wxml_renderer::damage
