#include "engine/renderer/components/form_paint.h"

#include "engine/canvas/canvas.h"
#include "engine/gfx/path.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/renderer/components/box_paint.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/event_attr.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zrv::components::form_paint {

Color faded(Color color, float opacity)
{
    if (!(opacity < 1)) return color;
    const float a = std::clamp(std::trunc(std::max(opacity, 0.0f) * color.a), 0.0f, 255.0f);
    color.a = static_cast<std::uint8_t>(a);
    return color;
}

gradient::Radii corners(const NodeStyle& style)
{
    const float r = style.border_radius;
    return { style.radius_top_left.value_or(r), style.radius_top_right.value_or(r),
        style.radius_bottom_right.value_or(r), style.radius_bottom_left.value_or(r) };
}

void fill_rounded(
    Canvas& canvas, Color color, float x, float y, float w, float h, const gradient::Radii& radii)
{
    if (!(w > 0) || !(h > 0) || color.a == 0) return;
    Path path;
    if (radii[0] == radii[1] && radii[1] == radii[2] && radii[2] == radii[3])
        path.add_round_rect(x, y, w, h, std::max(radii[0], 0.0f));
    else
        path.add_round_rect_varying(x, y, w, h, std::max(radii[0], 0.0f), std::max(radii[1], 0.0f),
            std::max(radii[2], 0.0f), std::max(radii[3], 0.0f));
    canvas.draw_path(path, Paint { PaintStyle::Fill, color, 1, true });
}

void outer_shadow(Canvas& canvas, const NodeStyle& style, float x, float y, float w, float h,
    const gradient::Radii& radii)
{
    if (style.box_shadow && !style.box_shadow->inset)
        box_paint::draw_box_shadow(canvas, *style.box_shadow, x, y, w, h, radii);
}

bool outside_clip(const Canvas& canvas, const NodeStyle& style, float x, float y, float w, float h,
    float reach_x, float reach_y)
{
    const DrawBounds clip = canvas.draw_bounds();
    if (clip.is_empty()) return true;
    float grow_x = reach_x, grow_y = reach_y;
    if (style.box_shadow && !style.box_shadow->inset) {
        const BoxShadow& shadow = *style.box_shadow;
        const float blur = 3 * std::max(shadow.blur, 0.0f) + std::max(shadow.spread, 0.0f) + 1;
        grow_x += std::abs(shadow.offset_x) + blur;
        grow_y += std::abs(shadow.offset_y) + blur;
    }
    const Point t = canvas.translation();
    const float left = x + t.x - grow_x, right = x + t.x + w + grow_x;
    const float top = y + t.y - grow_y, bottom = y + t.y + h + grow_y;
    // Not-a-number anywhere keeps the control painted: the shapes themselves refuse it.
    if (!(right >= left) || !(bottom >= top)) return false;
    // A shape's anti-aliased edge covers only the pixels its area reaches: a control whose
    // box ends on a pixel edge leaves the pixel beyond untouched.
    return std::ceil(right) <= float(clip.x0) || std::floor(left) >= float(clip.x1)
        || std::ceil(bottom) <= float(clip.y0) || std::floor(top) >= float(clip.y1);
}

namespace {

void fill_segment(Canvas& canvas, Color color, Point a, Point b, float half)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = std::hypot(dx, dy);
    if (!(len > 0) || !(half > 0)) return;
    const float nx = -dy / len * half, ny = dx / len * half;
    Path path;
    path.move_to(a.x + nx, a.y + ny)
        .line_to(b.x + nx, b.y + ny)
        .line_to(b.x - nx, b.y - ny)
        .line_to(a.x - nx, a.y - ny)
        .close();
    canvas.draw_path(path, Paint { PaintStyle::Fill, color, 1, true });
}

} // namespace

void fill_tick(Canvas& canvas, Color color, Point a, Point b, Point c, float thickness, float joint)
{
    fill_segment(canvas, color, a, b, thickness / 2);
    fill_segment(canvas, color, b, c, thickness / 2);
    if (joint > 0) canvas.fill_circle(color.word(), true, b.x, b.y, joint);
}

bool attr_true(const AttrMap& attrs, std::string_view name)
{
    const auto it = attrs.find(name);
    return it != attrs.end() && event_attr::attr_is_true(it->second);
}

std::optional<Color> attr_color(const AttrMap& attrs, std::string_view name)
{
    const auto it = attrs.find(name);
    if (it == attrs.end()) return std::nullopt;
    return color_parse::parse_color_str(it->second);
}

std::optional<double> attr_number(const AttrMap& attrs, std::string_view name)
{
    const auto it = attrs.find(name);
    if (it == attrs.end()) return std::nullopt;
    const std::string_view t = css_text::trim(it->second);
    double out = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(out))
        return std::nullopt;
    return out;
}

} // namespace zrv::components::form_paint
