#include "engine/renderer/components/gradient.h"

#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/renderer/components/row_cache.h"
#include "engine/renderer/components/style_parse.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

namespace zrv::components::gradient {

namespace {

// Area (square canvas pixels) from which slanted gradients go through the row cache.
constexpr float kCachedArea = 120000.0f;

uint8_t channel(float value)
{
    return uint8_t(std::clamp<int32_t>(saturate_cast<int32_t>(value), 0, 255));
}

// `top` source-over `under`, both straight alpha.
Color over(Color top, Color under)
{
    if (under.a == 0 || top.a == 255) return top;
    const float ta = float(top.a) / 255.0f, ua = float(under.a) / 255.0f;
    const float a = ta + ua * (1 - ta);
    const auto mix = [&](uint8_t t, uint8_t u) {
        return channel((float(t) * ta + float(u) * ua * (1 - ta)) / a + 0.5f);
    };
    return Color { mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b),
        channel(a * 255.0f + 0.5f) };
}

// The gradient line of a box: where each pixel centre falls along it.
struct Line {
    float cx, cy, s, c, length;

    [[nodiscard]] float t_at(float px, float py) const
    {
        if (!(length > 0)) return 0.5f;
        return ((px - cx) * s - (py - cy) * c) / length + 0.5f;
    }
};

// Entries of the colour table a slanted gradient's straight rows read from: the stops are
// sampled once per draw, never per pixel.
constexpr size_t kTableSize = 1024;

struct Linear {
    const LinearGradientSpec& spec;
    Line line;
    float opacity;
    Color under;
    std::vector<uint32_t> table = {};

    // The box's colour at t: the gradient over the background colour, not yet faded, so that
    // the opacity fades the two together as one picture.
    [[nodiscard]] Color colour(float t) const { return over(sample_stops(spec.stops, t), under); }

    void build_table()
    {
        table.resize(kTableSize);
        for (size_t i = 0; i < kTableSize; ++i)
            table[i] = faded_word(colour(float(i) / float(kTableSize - 1)), opacity);
    }

    [[nodiscard]] uint32_t word_at(int32_t column, int32_t row) const
    {
        const float t = line.t_at(float(column) + 0.5f, float(row) + 0.5f);
        if (!(t > 0)) return table.front();
        if (!(t < 1)) return table.back();
        return table[size_t(t * float(kTableSize - 1) + 0.5f)];
    }
    void fill_row(int32_t row, int32_t first_column, size_t count, std::vector<uint32_t>& out) const
    {
        for (size_t i = 0; i < count; ++i)
            out.push_back(word_at(first_column + int32_t(i), row));
    }
};

row_cache::Key cache_key(const LinearGradientSpec& g, float angle, Color under, float x, float y,
    float w, float h, float opacity)
{
    row_cache::Key key;
    key.words.reserve(7 + 2 * g.stops.size());
    for (float v : { x, y, w, h, opacity, angle })
        key.words.push_back(std::bit_cast<uint32_t>(v));
    key.words.push_back(under.word());
    for (const GradientStop& stop : g.stops) {
        key.words.push_back(std::bit_cast<uint32_t>(stop.position));
        key.words.push_back(stop.color.word());
    }
    return key;
}

// The gradient with its length stops placed along a gradient line of `length` canvas px
// (clamped to 0..1 like percentages) and sorted as the reader sorts; nothing when it has none.
std::optional<LinearGradientSpec> placed_stops(const LinearGradientSpec& g, float length)
{
    if (std::none_of(g.stops.begin(), g.stops.end(), [](const auto& s) { return s.length; }))
        return std::nullopt;
    LinearGradientSpec placed = g;
    for (GradientStop& stop : placed.stops) {
        if (!stop.length) continue;
        const float share = length > 0 ? *stop.length / length : (*stop.length > 0 ? 1.0f : 0.0f);
        stop.position = std::isnan(share) ? 0.0f : std::clamp(share, 0.0f, 1.0f);
    }
    style_parse::sort_stops(placed.stops);
    return placed;
}

} // namespace

Color sample_stops(std::span<const GradientStop> stops, float t)
{
    if (t < 0) t = 0;
    if (t > 1) t = 1;
    if (t <= stops.front().position) return stops.front().color;
    if (t >= stops.back().position) return stops.back().color;
    for (size_t i = 0; i + 1 < stops.size(); ++i) {
        const GradientStop& a = stops[i];
        const GradientStop& b = stops[i + 1];
        if (!(a.position <= t && t <= b.position)) continue;
        const float span = b.position - a.position;
        const float f = std::fabs(span) < 1e-6f ? 0.0f : (t - a.position) / span;
        const float a0 = a.color.a, a1 = b.color.a;
        const float alpha = a0 + (a1 - a0) * f;
        if (!(alpha > 0)) return {};
        // Mix premultiplied channels, then divide the alpha back out.
        const auto mix = [&](uint8_t c0, uint8_t c1) {
            const float p0 = float(c0) * a0, p1 = float(c1) * a1;
            return channel((p0 + (p1 - p0) * f) / alpha + 0.5f);
        };
        return Color { mix(a.color.r, b.color.r), mix(a.color.g, b.color.g),
            mix(a.color.b, b.color.b), channel(alpha) };
    }
    return stops.back().color;
}

float resolved_angle(const LinearGradientSpec& g, float w, float h)
{
    using Corner = LinearGradientSpec::Corner;
    if (g.corner == Corner::None) return g.angle;
    // Toward the top right corner the line leans from straight up by atan(h / w): a wide box
    // runs nearly upward, a tall one nearly to the right.
    const float lean = std::atan2(std::max(h, 0.0f), std::max(w, 0.0f)) * 57.29578f;
    switch (g.corner) {
    case Corner::TopRight:
        return lean;
    case Corner::BottomRight:
        return 180.0f - lean;
    case Corner::BottomLeft:
        return 180.0f + lean;
    case Corner::TopLeft:
        return 360.0f - lean;
    case Corner::None:
        break;
    }
    return g.angle;
}

uint32_t faded_word(Color color, float opacity)
{
    return color.with_alpha(channel(opacity * float(color.a))).word();
}

PixelWindow pixel_window(const Canvas& canvas, float x, float y, float w, float h)
{
    const DrawBounds b = canvas.draw_bounds();
    PixelWindow win;
    win.x0 = std::max(b.x0, saturate_floor<int32_t>(x));
    win.x1 = std::min(b.x1, saturate_ceil<int32_t>(x + w));
    win.y0 = std::max(b.y0, saturate_floor<int32_t>(y));
    win.y1 = std::min(b.y1, saturate_ceil<int32_t>(y + h));
    return win;
}

float corner_coverage(
    const Radii& radii, float w, float h, float dx, float dy, bool zero_radius_exempt)
{
    const auto [tl, tr, br, bl] = radii;
    float r = 0, ccx = 0, ccy = 0;
    if (dy < tl && dx < tl) {
        r = tl, ccx = tl, ccy = tl;
    } else if (dy < tr && dx > w - tr) {
        r = tr, ccx = w - tr, ccy = tr;
    } else if (dy > h - br && dx > w - br) {
        r = br, ccx = w - br, ccy = h - br;
    } else if (dx < bl && dy > h - bl) {
        r = bl, ccx = bl, ccy = h - bl;
    } else {
        return 1.0f;
    }
    if (r <= 0 && zero_radius_exempt) return 1.0f;
    const float d = std::hypot(dx - ccx, dy - ccy);
    return std::clamp(r + 0.5f - d, 0.0f, 1.0f);
}

void draw_linear_gradient(Canvas& canvas, const LinearGradientSpec& gradient, const Radii& radii,
    float x, float y, float w, float h, float opacity, Color under)
{
    if (!(w > 0) || !(h > 0) || gradient.stops.empty()) return;
    x += canvas.translation().x;
    y += canvas.translation().y;
    const float angle = resolved_angle(gradient, w, h);
    const float theta = angle * 0.017453292f;
    const float s = std::sin(theta), c = std::cos(theta);
    const float length = std::fabs(w * s) + std::fabs(h * c);
    const std::optional<LinearGradientSpec> placed = placed_stops(gradient, length);
    const LinearGradientSpec& spec = placed ? *placed : gradient;
    Linear lin { spec, Line { x + w * 0.5f, y + h * 0.5f, s, c, length }, opacity, under };
    const PixelWindow win = pixel_window(canvas, x, y, w, h);
    if (win.is_empty()) return;
    const DrawBounds bounds = canvas.draw_bounds();

    const float band_top = y + std::max(radii[0], radii[1]);
    const float band_bottom = y + h - std::max(radii[2], radii[3]);
    const auto straight = [&](int32_t row) {
        const float centre = float(row) + 0.5f;
        return centre >= band_top && centre <= band_bottom;
    };
    int32_t first_straight = win.y1, last_straight = win.y0 - 1;
    for (int32_t row = win.y0; row < win.y1; ++row) {
        if (!straight(row)) continue;
        first_straight = std::min(first_straight, row);
        last_straight = row;
    }
    const size_t span = size_t(win.x1 - win.x0);

    if (first_straight <= last_straight) {
        if (std::fabs(c) < 0.001f) {
            // Horizontal: every straight row is the same row.
            std::vector<uint32_t> one;
            one.reserve(span);
            for (int32_t col = win.x0; col < win.x1; ++col) {
                const float t = lin.line.length > 0
                    ? ((float(col) + 0.5f - lin.line.cx) * s) / lin.line.length + 0.5f
                    : 0.5f;
                one.push_back(faded_word(lin.colour(t), opacity));
            }
            for (int32_t row = first_straight; row <= last_straight; ++row)
                canvas.blend_row_opaque_fast(win.x0, row, one, bounds);
        } else if (std::fabs(s) < 0.001f) {
            // Vertical: one colour per row.
            std::vector<RowColor> rows;
            rows.reserve(size_t(last_straight - first_straight + 1));
            for (int32_t row = first_straight; row <= last_straight; ++row) {
                const float t = lin.line.length > 0
                    ? ((float(row) + 0.5f - lin.line.cy) * -c) / lin.line.length + 0.5f
                    : 0.5f;
                rows.push_back({ row, Color::from_word(faded_word(lin.colour(t), opacity)) });
            }
            canvas.fill_rows(win.x0, win.x1, rows);
        } else {
            lin.build_table();
            bool cached = false;
            row_cache::Key key;
            if (w * h >= kCachedArea) {
                key = cache_key(spec, angle, under, x, y, w, h, opacity);
                cached = row_cache::admit(key);
            }
            if (cached) {
                const int32_t fx = saturate_floor<int32_t>(x);
                const int64_t full
                    = std::max<int64_t>(int64_t(saturate_ceil<int32_t>(x + w)) - int64_t(fx), 0);
                std::vector<uint32_t> visible;
                for (int32_t row = first_straight; row <= last_straight; ++row) {
                    const auto* whole = row_cache::row(
                        key, row, size_t(full), canvas.width(), [&](std::vector<uint32_t>& out) {
                            lin.fill_row(row, fx, size_t(full), out);
                        });
                    if (!whole) {
                        // Too wide to keep: compute the visible part only.
                        visible.clear();
                        lin.fill_row(row, win.x0, span, visible);
                        canvas.blend_row_opaque_fast(win.x0, row, visible, bounds);
                        continue;
                    }
                    const int64_t k
                        = std::min<int64_t>(int64_t(whole->size()), int64_t(win.x1) - fx);
                    const int64_t skip = int64_t(win.x0) - fx;
                    if (skip >= k) continue;
                    canvas.blend_row_opaque_fast(win.x0, row,
                        std::span<const uint32_t>(*whole).subspan(size_t(skip), size_t(k - skip)),
                        bounds);
                }
            } else {
                canvas.blend_rows_with(win.x0, win.x1, first_straight, last_straight + 1,
                    [&](int32_t row, int32_t first_column, size_t count,
                        std::vector<uint32_t>& out) {
                        lin.fill_row(row, first_column, count, out);
                    });
            }
        }
    }

    // Rows that may cross a rounded corner, pixel by pixel.
    for (int32_t row = win.y0; row < win.y1; ++row) {
        if (straight(row)) continue;
        const float dy = float(row) + 0.5f - y;
        for (int32_t col = win.x0; col < win.x1; ++col) {
            const float dx = float(col) + 0.5f - x;
            const float cover = corner_coverage(radii, w, h, dx, dy, true);
            if (cover <= 0) continue;
            const Color color = lin.colour(lin.line.t_at(float(col) + 0.5f, float(row) + 0.5f));
            const uint8_t alpha = channel(cover * (opacity * float(color.a)));
            canvas.set_pixel(col, row, color.with_alpha(alpha).word());
        }
    }
}

} // namespace zrv::components::gradient
