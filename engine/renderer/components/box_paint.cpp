#include "engine/renderer/components/box_paint.h"

#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/gfx/path.h"
#include "engine/renderer/components/radial_gradient_paint.h"
#include "engine/renderer/components/shadow.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

namespace zrv::components::box_paint {

namespace {

constexpr Color kDefaultSideColor = Color::rgba(229, 229, 229, 255);
constexpr float kArm = 0.5522848f;

std::atomic<StepRecorder> s_recorder { nullptr };

// Times one labelled step when a recorder is installed.
class Step {
public:
    explicit Step(const char* label)
        : m_label(label)
        , m_recorder(s_recorder.load(std::memory_order_relaxed))
    {
        if (m_recorder) m_start = std::chrono::steady_clock::now();
    }
    ~Step()
    {
        if (!m_recorder) return;
        const auto spent = std::chrono::steady_clock::now() - m_start;
        m_recorder(m_label, std::chrono::duration<double, std::milli>(spent).count());
    }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

private:
    const char* m_label;
    StepRecorder m_recorder;
    std::chrono::steady_clock::time_point m_start;
};

Paint fill_paint(Color color)
{
    return Paint { PaintStyle::Fill, color, 1.0f, true };
}

// Signed distance of a point (offsets from the centre) to a rounded box of half sizes hw, hh
// whose quadrant radii are `radii`.
float rounded_distance(float dx, float dy, float hw, float hh, const Radii& radii)
{
    const size_t corner = dy < 0 ? (dx < 0 ? 0 : 1) : (dx < 0 ? 3 : 2);
    const float r = std::max(std::min({ radii[corner], hw, hh }), 0.0f);
    const float qx = std::fabs(dx) + r - hw, qy = std::fabs(dy) + r - hh;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::min(std::max(qx, qy), 0.0f) + std::sqrt(ox * ox + oy * oy) - r;
}

} // namespace

void set_step_recorder(StepRecorder recorder)
{
    s_recorder.store(recorder, std::memory_order_relaxed);
}

Color faded(Color color, float opacity)
{
    if (opacity >= 1) return color;
    const float a = opacity * float(color.a);
    return color.with_alpha(uint8_t(std::clamp(saturate_cast<int32_t>(a), 0, 255)));
}

Radii fit_radii(const Radii& radii, float w, float h)
{
    Radii r;
    for (size_t i = 0; i < 4; ++i)
        r[i] = radii[i] > 0 && std::isfinite(radii[i]) ? radii[i] : 0.0f;
    // As CSS does: when two corners of a side ask for more than the side's length, every radius
    // shrinks by the same factor, so a 10px 30px pair on a 50 px tall box keeps its shape.
    float factor = 1;
    const auto limit = [&](float length, float a, float b) {
        if (a + b > 0) factor = std::min(factor, std::max(length, 0.0f) / (a + b));
    };
    limit(w, r[0], r[1]);
    limit(h, r[1], r[2]);
    limit(w, r[2], r[3]);
    limit(h, r[3], r[0]);
    if (factor < 1)
        for (float& v : r)
            v *= factor;
    return r;
}

Radii corner_radii(const NodeStyle& s, float w, float h)
{
    const float base = s.border_radius;
    return fit_radii(
        { s.radius_top_left.value_or(base), s.radius_top_right.value_or(base),
            s.radius_bottom_right.value_or(base), s.radius_bottom_left.value_or(base) },
        w, h);
}

void add_round_rect_with_radii(Path& path, float x, float y, float w, float h, const Radii& radii)
{
    const auto [tl, tr, br, bl] = fit_radii(radii, w, h);
    path.move_to(x + tl, y);
    path.line_to(x + w - tr, y);
    if (tr > 0) path.cubic_to(x + w - tr + tr * kArm, y, x + w, y + tr - tr * kArm, x + w, y + tr);
    path.line_to(x + w, y + h - br);
    if (br > 0)
        path.cubic_to(
            x + w, y + h - br + br * kArm, x + w - br + br * kArm, y + h, x + w - br, y + h);
    path.line_to(x + bl, y + h);
    if (bl > 0) path.cubic_to(x + bl - bl * kArm, y + h, x, y + h - bl + bl * kArm, x, y + h - bl);
    path.line_to(x, y + tl);
    if (tl > 0) path.cubic_to(x, y + tl - tl * kArm, x + tl - tl * kArm, y, x + tl, y);
    path.close();
}

void draw_box_shadow(
    Canvas& canvas, const BoxShadow& shadow, float x, float y, float w, float h, const Radii& radii)
{
    if (shadow.inset) return;
    shadow::draw_outer_shadow(canvas, shadow.offset_x, shadow.offset_y, shadow.blur, shadow.spread,
        shadow.color, x, y, w, h, radii);
}

void stroke_round_rect_ring(Canvas& canvas, float x, float y, float w, float h, float width,
    const Radii& radii, Color color)
{
    if (!(w > 0) || !(h > 0) || !(width > 0)) return;
    Path path;
    add_round_rect_with_radii(path, x, y, w, h, radii);
    const float bw = std::min({ width, w * 0.5f, h * 0.5f });
    const Radii inner { std::max(radii[0] - bw, 0.0f), std::max(radii[1] - bw, 0.0f),
        std::max(radii[2] - bw, 0.0f), std::max(radii[3] - bw, 0.0f) };
    add_round_rect_with_radii(path, x + bw, y + bw, std::max(w - 2 * bw, 0.0f), h - 2 * bw, inner);
    canvas.draw_path(path, fill_paint(color));
}

void stroke_round_rect_ring_sides(Canvas& canvas, float x, float y, float w, float h, float width,
    const Radii& radii, const std::array<Color, 4>& colors)
{
    if (!(w > 0) || !(h > 0) || !(width > 0)) return;
    x += canvas.translation().x;
    y += canvas.translation().y;
    const gradient::PixelWindow win = gradient::pixel_window(canvas, x, y, w, h);
    if (win.is_empty()) return;
    const float bw = std::min({ width, w / 2, h / 2 });
    const float hw = w / 2, hh = h / 2, cx = x + hw, cy = y + hh;
    const float ihw = (w - 2 * bw) / 2, ihh = (h - 2 * bw) / 2;
    const float icx = x + bw + ihw, icy = y + bw + ihh;
    const Radii inner { std::max(radii[0] - bw, 0.0f), std::max(radii[1] - bw, 0.0f),
        std::max(radii[2] - bw, 0.0f), std::max(radii[3] - bw, 0.0f) };
    for (int32_t row = win.y0; row < win.y1; ++row) {
        const float py = float(row) + 0.5f;
        for (int32_t col = win.x0; col < win.x1; ++col) {
            const float px = float(col) + 0.5f;
            const float dx = px - cx, dy = py - cy;
            const float outer
                = std::clamp(0.5f - rounded_distance(dx, dy, hw, hh, radii), 0.0f, 1.0f);
            const float in = std::clamp(
                0.5f - rounded_distance(px - icx, py - icy, ihw, ihh, inner), 0.0f, 1.0f);
            const float coverage = outer * (1 - in);
            if (coverage <= 0.002f) continue;
            const float nx = dx / std::max(hw, 0.001f), ny = dy / std::max(hh, 0.001f);
            const Color side = std::fabs(ny) >= std::fabs(nx) ? (ny < 0 ? colors[0] : colors[2])
                                                              : (nx > 0 ? colors[1] : colors[3]);
            const int32_t alpha = std::min(saturate_round<int32_t>(coverage * float(side.a)), 255);
            if (alpha <= 0) continue;
            canvas.set_pixel(col, row, side.with_alpha(uint8_t(alpha)).word());
        }
    }
}

void draw_side_borders(Canvas& canvas, const NodeStyle& s, float x, float y, float w, float h)
{
    const Color base = s.border_color.value_or(kDefaultSideColor);
    const std::array<Color, 4> colors { s.border_top_color.value_or(base),
        s.border_right_color.value_or(base), s.border_bottom_color.value_or(base),
        s.border_left_color.value_or(base) };
    const std::array<float, 4> widths { s.border_top_width, s.border_right_width,
        s.border_bottom_width, s.border_left_width };
    const auto drawn = [&](size_t side) { return widths[side] > 0; };
    bool mitred = false;
    for (size_t side = 0; side < 4; ++side) {
        const size_t next = (side + 1) % 4;
        if (drawn(side) && drawn(next) && colors[side] != colors[next]) mitred = true;
    }
    const auto [top, right, bottom, left] = widths;

    if (mitred) {
        const float il = x + std::min(left, w);
        const float ir = std::max(x + w - right, il);
        const float it = y + std::min(top, h);
        const float ib = std::max(y + h - bottom, it);
        const Point quads[4][4] = {
            { { x, y }, { x + w, y }, { ir, it }, { il, it } },
            { { x + w, y }, { x + w, y + h }, { ir, ib }, { ir, it } },
            { { x + w, y + h }, { x, y + h }, { il, ib }, { ir, ib } },
            { { x, y + h }, { x, y }, { il, it }, { il, ib } },
        };
        for (size_t side = 0; side < 4; ++side) {
            const Color color = faded(colors[side], s.opacity);
            if (!drawn(side) || color.a == 0) continue;
            Path path;
            path.move_to(quads[side][0].x, quads[side][0].y);
            for (size_t k = 1; k < 4; ++k)
                path.line_to(quads[side][k].x, quads[side][k].y);
            path.close();
            canvas.draw_path(path, fill_paint(color));
        }
        return;
    }

    // Rectangles: top and bottom across the whole width, left and right only between them, so
    // a translucent colour covers each corner square once.
    float inner_top = y, inner_bottom = y + h;
    if (w > 0) {
        if (top > 0) {
            canvas.draw_rect({ x, y, w, top }, fill_paint(faded(colors[0], s.opacity)));
            inner_top = y + std::min(top, h);
        }
        if (bottom > 0) {
            canvas.draw_rect(
                { x, y + h - bottom, w, bottom }, fill_paint(faded(colors[2], s.opacity)));
            inner_bottom = std::max(y + h - bottom, inner_top);
        }
    }
    const float side_height = inner_bottom - inner_top;
    if (h > 0 && side_height > 0) {
        if (left > 0)
            canvas.draw_rect(
                { x, inner_top, left, side_height }, fill_paint(faded(colors[3], s.opacity)));
        if (right > 0)
            canvas.draw_rect({ x + w - right, inner_top, right, side_height },
                fill_paint(faded(colors[1], s.opacity)));
    }
}

void draw_background(Canvas& canvas, const NodeStyle& s, float x, float y, float w, float h)
{
    const Radii radii = corner_radii(s, w, h);
    if (s.box_shadow) {
        Step step("背景:阴影");
        draw_box_shadow(canvas, *s.box_shadow, x, y, w, h, radii);
    }
    const bool uniform = radii[0] == radii[1] && radii[1] == radii[2] && radii[2] == radii[3];
    if (s.linear_gradient) {
        // The background colour lies beneath the gradient; the painter composes the two.
        Step step("背景:渐变");
        gradient::draw_linear_gradient(canvas, *s.linear_gradient, radii, x, y, w, h, s.opacity,
            s.background_color.value_or(Color {}));
    } else {
        if (s.background_color) {
            Step step(uniform && radii[0] <= 0 ? "背景:纯色" : "背景:圆角填充");
            const Color color = faded(*s.background_color, s.opacity);
            if (uniform && radii[0] <= 0) {
                canvas.draw_rect({ x, y, w, h }, fill_paint(color));
            } else if (uniform) {
                canvas.fill_round_rect(color.word(), x, y, w, h, radii[0]);
            } else {
                Path path;
                add_round_rect_with_radii(path, x, y, w, h, radii);
                canvas.draw_path(path, fill_paint(color));
            }
        }
        if (s.radial_gradient) {
            Step step("背景:径向渐变");
            radial_gradient::draw_radial_gradient(
                canvas, *s.radial_gradient, radii, x, y, w, h, s.opacity);
        }
    }
    if (s.border_width > 0) {
        Step step("背景:边框环");
        if (s.border_color) {
            const Color base = *s.border_color;
            const std::array<Color, 4> sides { s.border_top_color.value_or(base),
                s.border_right_color.value_or(base), s.border_bottom_color.value_or(base),
                s.border_left_color.value_or(base) };
            if (std::all_of(sides.begin(), sides.end(), [&](Color c) { return c == base; })) {
                stroke_round_rect_ring(
                    canvas, x, y, w, h, s.border_width, radii, faded(base, s.opacity));
            } else {
                std::array<Color, 4> fadeds;
                for (size_t i = 0; i < 4; ++i)
                    fadeds[i] = faded(sides[i], s.opacity);
                stroke_round_rect_ring_sides(canvas, x, y, w, h, s.border_width, radii, fadeds);
            }
        }
    }
    {
        Step step("背景:单边框");
        draw_side_borders(canvas, s, x, y, w, h);
    }
}

} // namespace zrv::components::box_paint
