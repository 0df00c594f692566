/*
 * Creates 2D contexts and keeps their drawing state, transform and current path; no pixels are
 * drawn here. Setters change m_state, which save() copies onto a stack and restore() moves back,
 * while the path, line cap and line join lie outside it and so survive a restore. Path calls
 * append user-space commands to m_path, and build_path() maps them all through the transform in
 * force when it runs. That transform starts out holding the device ratio, so mapped points are
 * backing pixels.
 */
#include "engine/renderer/components/canvas/state.h"

#include "engine/base/numeric.h"
#include "engine/parser/wxss/color_parse.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>

namespace zrv::components::canvas {

namespace {

// The position in this list is the enum value, so the order must match Composite: "source-in" at
// index 1 becomes Composite::SourceIn.
constexpr std::array<std::string_view, 26> kCompositeNames { "source-over", "source-in",
    "source-out", "source-atop", "destination-over", "destination-in", "destination-out",
    "destination-atop", "lighter", "copy", "xor", "multiply", "screen", "overlay", "darken",
    "lighten", "color-dodge", "color-burn", "hard-light", "soft-light", "difference", "exclusion",
    "hue", "saturation", "color", "luminosity" };

// The whole text must be a number: "12" gives 12, while "12a" and an empty text give none.
std::optional<float> parse_float(std::string_view text)
{
    float value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

Composite parse_composite(std::string_view name)
{
    for (size_t i = 0; i < kCompositeNames.size(); ++i)
        if (kCompositeNames[i] == name) return Composite(i);
    return Composite::SourceOver;
}

bool is_clearing(Composite op)
{
    using enum Composite;
    // With a fully transparent source these five do not leave the destination as it was, so pixels
    // the shape misses change too.
    return op == SourceIn || op == SourceOut || op == DestinationIn || op == DestinationAtop
        || op == Copy;
}

std::optional<Matrix> Matrix::inverted() const
{
    const double det = double(a) * d - double(b) * c;
    // A matrix that flattens the plane, such as a scale of 0 on one axis, has no inverse, and an
    // overflowed or NaN determinant is refused as well.
    if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
    Matrix m;
    m.a = float(d / det);
    m.b = float(-b / det);
    m.c = float(-c / det);
    m.d = float(a / det);
    // The new offset must send the old one back to the origin: a scale of 2 with e = 10 gives (0 -
    // 2 * 10) / 4 = -5, and 10 * 0.5 - 5 is 0.
    m.e = float((double(c) * f - double(d) * e) / det);
    m.f = float((double(b) * e - double(a) * f) / det);
    return m;
}

float Matrix::mean_scale() const
{
    // A scale of (2, 4) gives 3. The floor keeps the result above zero when both columns collapse.
    return std::max((std::hypot(a, b) + std::hypot(c, d)) * 0.5f, 0.0001f);
}

Canvas2DContext Canvas2DContext::new_with_dpr(
    std::string id, uint32_t css_width, uint32_t css_height, float ratio)
{
    const float r = std::isfinite(ratio) && ratio > 0 ? ratio : 1.0f;
    uint64_t bw = std::max<uint64_t>(1, saturate_round<uint32_t>(double(r) * css_width));
    uint64_t bh = std::max<uint64_t>(1, saturate_round<uint32_t>(double(r) * css_height));
    // Both sides come from 32-bit values, so the 64-bit product cannot overflow. Width is kept and
    // height gives way; only a width beyond the whole limit is cut, leaving one row. The CSS size
    // and ratio are stored as asked, so the raster can be smaller than their product.
    if (bw * bh > Canvas::kMaxPixels) {
        if (bw <= Canvas::kMaxPixels) {
            bh = std::max<uint64_t>(1, Canvas::kMaxPixels / bw);
        } else {
            bw = Canvas::kMaxPixels;
            bh = 1;
        }
    }
    Canvas2DContext ctx;
    ctx.m_id = std::move(id);
    ctx.m_css_width = css_width;
    ctx.m_css_height = css_height;
    ctx.m_dpr = r;
    ctx.m_backing = std::make_shared<Backing>();
    // A failed allocation leaves a 0 x 0 raster: every draw then touches nothing.
    if (auto created = Canvas::create(uint32_t(bw), uint32_t(bh)); created.is_ok())
        ctx.m_backing->pixels = created.release_value();
    ctx.m_state.fill_color = Color::rgba(0, 0, 0);
    ctx.m_state.stroke_color = Color::rgba(0, 0, 0);
    // Scripts draw in CSS units and this base matrix turns them into device pixels: at ratio 2 the
    // point (10, 5) lands on (20, 10).
    ctx.m_state.transform = Matrix { r, 0, 0, r, 0, 0 };
    return ctx;
}

Canvas2DContext Canvas2DContext::fresh_sharing_backing() const
{
    Canvas2DContext ctx;
    ctx.m_id = m_id;
    ctx.m_css_width = m_css_width;
    ctx.m_css_height = m_css_height;
    ctx.m_dpr = m_dpr;
    // Copies the pointer, not the raster, so draws through either context reach the same pixels
    // under the same mutex.
    ctx.m_backing = m_backing;
    ctx.m_raster_mode = m_raster_mode;
    ctx.m_state.fill_color = Color::rgba(0, 0, 0);
    ctx.m_state.stroke_color = Color::rgba(0, 0, 0);
    ctx.m_state.transform = Matrix { m_dpr, 0, 0, m_dpr, 0, 0 };
    return ctx;
}

void Canvas2DContext::save()
{
    m_stack.push_back(m_state);
}

void Canvas2DContext::restore()
{
    // A restore without a matching save changes nothing.
    if (m_stack.empty()) return;
    m_state = std::move(m_stack.back());
    m_stack.pop_back();
}

void Canvas2DContext::set_fill_style(std::string_view css)
{
    // Text that does not parse keeps the old style whole. A valid colour must also drop the
    // gradient or pattern, which would otherwise go on painting instead of it.
    if (auto c = color_parse::parse_color_str(css)) {
        m_state.fill_color = *c;
        m_state.fill_source.reset();
    }
}

void Canvas2DContext::set_stroke_style(std::string_view css)
{
    if (auto c = color_parse::parse_color_str(css)) {
        m_state.stroke_color = *c;
        m_state.stroke_source.reset();
    }
}

void Canvas2DContext::set_line_cap(std::string_view text)
{
    // Unknown text sets 0 rather than keeping the previous cap.
    m_line_cap = text == "round" ? 1 : text == "square" ? 2 : 0;
}

void Canvas2DContext::set_line_join(std::string_view text)
{
    m_line_join = text == "round" ? 1 : text == "bevel" ? 2 : 0;
}

void Canvas2DContext::set_text_align(std::string_view text)
{
    m_state.text_align = text == "center" ? 1 : (text == "right" || text == "end") ? 2 : 0;
}

void Canvas2DContext::set_text_baseline(std::string_view text)
{
    static constexpr std::array<std::string_view, 6> kNames { "top", "hanging", "middle",
        "alphabetic", "ideographic", "bottom" };
    // Index 2 is "middle", which stays in force when the name is not in the list.
    m_state.text_baseline = 2;
    for (size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == text) m_state.text_baseline = uint8_t(i);
}

void Canvas2DContext::set_font(std::string_view text)
{
    // Splits the text at white space and takes the size from pieces ending in "px", the last valid
    // one winning: "bold 16px Arial" sets 16. A text without one keeps the old size.
    size_t i = 0;
    while (i < text.size()) {
        // std::isspace is undefined for negative values, which a plain char holding a UTF-8 byte
        // can be, hence the cast.
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        size_t j = i;
        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j])))
            ++j;
        std::string_view piece = text.substr(i, j - i);
        i = j;
        if (piece.size() < 2 || !piece.ends_with("px")) continue;
        while (piece.ends_with("px"))
            piece.remove_suffix(2);
        // A bare "px" is empty by now, fails to parse and leaves the size alone.
        if (auto size = parse_float(piece)) m_state.font_size = *size;
    }
}

void Canvas2DContext::set_line_dash(std::vector<float> segments)
{
    // Checked before anything is stored, so a refused list leaves the previous dash pattern in
    // place.
    for (float v : segments)
        if (!std::isfinite(v) || v < 0) return;
    if (segments.size() % 2 == 1) {
        // The length is read first because the loop grows the vector: 5, 3, 2 becomes 5, 3, 2, 5,
        // 3, 2, which pairs each dash with a gap.
        const size_t n = segments.size();
        for (size_t i = 0; i < n; ++i)
            segments.push_back(segments[i]);
    }
    m_state.line_dash = std::move(segments);
}

void Canvas2DContext::scale(float sx, float sy)
{
    // Only the two columns are scaled; e and f stay, so the current origin does not move.
    Matrix& m = m_state.transform;
    m.a *= sx;
    m.b *= sx;
    m.c *= sy;
    m.d *= sy;
}

void Canvas2DContext::rotate(float angle)
{
    Matrix& m = m_state.transform;
    const float s = std::sin(angle), k = std::cos(angle);
    // Each new column mixes both old ones, so the old values must be kept while m is overwritten.
    // From the identity, a quarter turn gives a = 0, b = 1, c = -1, d = 0 and sends (1, 0) to (0,
    // 1).
    const Matrix o = m;
    m.a = o.a * k + o.c * s;
    m.b = o.b * k + o.d * s;
    m.c = o.c * k - o.a * s;
    m.d = o.d * k - o.b * s;
}

void Canvas2DContext::translate(float tx, float ty)
{
    Matrix& m = m_state.transform;
    // The shift is in user units and passes through the matrix: after a scale of 2, translate(10,
    // 0) adds 20 to e.
    m.e += m.a * tx + m.c * ty;
    m.f += m.b * tx + m.d * ty;
}

void Canvas2DContext::transform_by(const Matrix& n)
{
    // The result is old times n, so points go through n first and then through the transform
    // already there.
    const Matrix o = m_state.transform;
    Matrix& m = m_state.transform;
    m.a = o.a * n.a + o.c * n.b;
    m.b = o.b * n.a + o.d * n.b;
    m.c = o.a * n.c + o.c * n.d;
    m.d = o.b * n.c + o.d * n.d;
    m.e = o.e + o.a * n.e + o.c * n.f;
    m.f = o.f + o.b * n.e + o.d * n.f;
}

void Canvas2DContext::set_transform_pre(const Matrix& n, float pre_x, float pre_y)
{
    // Replaces the transform instead of multiplying onto it, so the device ratio must be put back
    // here. The factors apply to the output axes, offsets included: ratio 2, pre-scale 1 and n.e =
    // 10 give e = 20.
    const float sx = m_dpr * pre_x, sy = m_dpr * pre_y;
    m_state.transform = Matrix { sx * n.a, sy * n.b, sx * n.c, sy * n.d, sx * n.e, sy * n.f };
}

// Path building.

namespace {

std::optional<Point> current_point(const std::vector<PathCmd>& path)
{
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        switch (it->kind) {
        case PathCmd::Kind::ClosePath:
            continue;
        case PathCmd::Kind::MoveTo:
        case PathCmd::Kind::LineTo:
        case PathCmd::Kind::Rect:
            return Point { it->v[0], it->v[1] };
        case PathCmd::Kind::QuadTo:
            return Point { it->v[2], it->v[3] };
        case PathCmd::Kind::CubicTo:
            return Point { it->v[4], it->v[5] };
        case PathCmd::Kind::Arc:
            // The values are centre, radius, start and end angle, so the arc ends at v[4]: centre
            // (10, 10), radius 5 and end angle 0 give (15, 10).
            return Point { it->v[0] + it->v[2] * std::cos(it->v[4]),
                it->v[1] + it->v[2] * std::sin(it->v[4]) };
        }
    }
    return std::nullopt;
}

PathCmd cmd(PathCmd::Kind kind, std::initializer_list<float> values, bool flag = false)
{
    PathCmd c;
    c.kind = kind;
    c.anticlockwise = flag;
    size_t i = 0;
    // Nothing checks the count, and v has six slots; a cubic curve fills them all. Slots not given
    // stay zero.
    for (float v : values)
        c.v[i++] = v;
    return c;
}

} // namespace

void Canvas2DContext::move_to(float x, float y)
{
    m_path.push_back(cmd(PathCmd::Kind::MoveTo, { x, y }));
}

void Canvas2DContext::line_to(float x, float y)
{
    m_path.push_back(cmd(PathCmd::Kind::LineTo, { x, y }));
}

void Canvas2DContext::quadratic_curve_to(float cpx, float cpy, float x, float y)
{
    m_path.push_back(cmd(PathCmd::Kind::QuadTo, { cpx, cpy, x, y }));
}

void Canvas2DContext::bezier_curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y)
{
    m_path.push_back(cmd(PathCmd::Kind::CubicTo, { c1x, c1y, c2x, c2y, x, y }));
}

void Canvas2DContext::rect(float x, float y, float w, float h)
{
    m_path.push_back(cmd(PathCmd::Kind::Rect, { x, y, w, h }));
}

void Canvas2DContext::arc(bool anticlockwise, float x, float y, float r, float start, float end)
{
    // The order of these values is relied on by current_point() and build_path().
    m_path.push_back(cmd(PathCmd::Kind::Arc, { x, y, r, start, end }, anticlockwise));
}

void Canvas2DContext::close_path()
{
    m_path.push_back(cmd(PathCmd::Kind::ClosePath, {}));
}

void Canvas2DContext::arc_to(float x1, float y1, float x2, float y2, float r)
{
    const auto p0 = current_point(m_path);
    if (!p0) {
        move_to(x1, y1);
        return;
    }
    const double d1x = p0->x - x1, d1y = p0->y - y1;
    const double d2x = x2 - x1, d2y = y2 - y1;
    const double cross = d1x * d2y - d1y * d2x;
    const double l1 = std::hypot(d1x, d1y), l2 = std::hypot(d2x, d2y);
    // No circle fits between legs that are collinear or have no length, so the corner becomes a
    // plain line. Writing !(r > 0) also catches a NaN radius.
    if (std::abs(cross) < 1e-6 || l2 < 1e-6 || !(r > 0) || l1 < 1e-6) {
        line_to(x1, y1);
        return;
    }
    // The circle touching both legs: its tangent points lie at distance r / tan(θ/2) from P1.
    const double u1x = d1x / l1, u1y = d1y / l1, u2x = d2x / l2, u2y = d2y / l2;
    // Rounding can push the dot product just past 1, where acos would return NaN.
    const double cos_t = std::clamp(u1x * u2x + u1y * u2y, -1.0, 1.0);
    const double theta = std::acos(cos_t);
    // From (0, 0) with corner (10, 0), next point (10, 10) and r = 5, theta is a right angle and
    // dist is 5, so the tangent points are (5, 0) and (10, 5).
    const double dist = r / std::tan(theta / 2);
    const double t1x = x1 + u1x * dist, t1y = y1 + u1y * dist;
    const double t2x = x1 + u2x * dist, t2y = y1 + u2y * dist;
    double bx = u1x + u2x, by = u1y + u2y;
    const double bl = std::hypot(bx, by);
    bx /= bl;
    by /= bl;
    // The centre lies on the bisector of the legs, at r / sin(theta / 2) from the corner: about
    // 7.07 in the example, which puts it at (5, 5).
    const double cd = r / std::sin(theta / 2);
    const double cx = x1 + bx * cd, cy = y1 + by * cd;
    const double a0 = std::atan2(t1y - cy, t1x - cx);
    const double a1 = std::atan2(t2y - cy, t2x - cx);
    line_to(float(t1x), float(t1y));
    // The sign of the cross product tells which way the corner turns. In the example it is -100,
    // so the arc runs clockwise from -90 degrees to 0.
    arc(cross > 0, float(cx), float(cy), r, float(a0), float(a1));
}

void Canvas2DContext::ellipse(float x, float y, float rx, float ry, float rotation, float start,
    float end, bool anticlockwise)
{
    constexpr double kTau = 2 * std::numbers::pi;
    double sweep = double(end) - start;
    if (!std::isfinite(sweep)) return;
    // Brings the sweep to at most one turn in the drawing direction. Clockwise, a sweep of -90
    // degrees becomes 270; anticlockwise, +90 becomes -270.
    if (!anticlockwise) {
        if (sweep >= kTau)
            sweep = kTau;
        else if (sweep < 0)
            sweep = std::fmod(sweep, kTau) + kTau;
    } else {
        if (sweep <= -kTau)
            sweep = -kTau;
        else if (sweep > 0)
            sweep = std::fmod(sweep, kTau) - kTau;
    }
    // Uses 64 segments for a full turn and fewer in proportion: a sweep of 1 radian takes
    // ceil(10.19) = 11. An empty sweep still gets one.
    const int n = std::clamp(int(std::ceil(std::abs(sweep) / kTau * 64)), 1, 64);
    const double cr = std::cos(rotation), sr = std::sin(rotation);
    auto at = [&](double angle) {
        const double px = rx * std::cos(angle), py = ry * std::sin(angle);
        return Point { float(x + px * cr - py * sr), float(y + px * sr + py * cr) };
    };
    // The curve is stored as straight lines, not as an Arc command, so a skew or uneven scale in
    // build_path() bends it correctly.
    const Point first = at(start);
    if (current_point(m_path))
        line_to(first.x, first.y);
    else
        move_to(first.x, first.y);
    for (int i = 1; i <= n; ++i) {
        const Point p = at(start + sweep * i / n);
        line_to(p.x, p.y);
    }
}

void Canvas2DContext::round_rect(float x, float y, float w, float h, const float (&radii)[4])
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return;
    // The corner as given is kept for the final move, since a negative size shifts x and y below.
    const float ox = x, oy = y;
    float tl = radii[0], tr = radii[1], br = radii[2], bl = radii[3];
    for (float* r : { &tl, &tr, &br, &bl })
        *r = std::isfinite(*r) ? std::max(*r, 0.0f) : 0.0f;
    // Turns a negative width into a positive one from the other side: x = 50, w = -20 becomes x =
    // 30, w = 20. Swapping the left and right radii keeps each with the corner it was given for.
    if (w < 0) {
        x += w;
        w = -w;
        std::swap(tl, tr);
        std::swap(br, bl);
    }
    if (h < 0) {
        y += h;
        h = -h;
        std::swap(tl, bl);
        std::swap(tr, br);
    }
    // One factor shrinks all four radii until no side is overfull: top radii of 80 and 80 on a
    // width of 100 give 100 / 160 = 0.625, so both become 50.
    float s = 1;
    auto lower = [&s](float sum, float side) {
        if (sum > side && sum > 0) s = std::min(s, side / sum);
    };
    lower(tl + tr, w);
    lower(tr + br, h);
    lower(br + bl, w);
    lower(tl + bl, h);
    tl *= s;
    tr *= s;
    br *= s;
    bl *= s;
    // The share of the radius between a corner curve's end and its control point, the usual cubic
    // approximation of a quarter circle; a radius of 10 puts it about 5.52 along the edge.
    const float k = 0.55228478f;
    move_to(x + tl, y);
    line_to(x + w - tr, y);
    if (tr > 0) bezier_curve_to(x + w - tr + tr * k, y, x + w, y + tr - tr * k, x + w, y + tr);
    line_to(x + w, y + h - br);
    if (br > 0)
        bezier_curve_to(x + w, y + h - br + br * k, x + w - br + br * k, y + h, x + w - br, y + h);
    line_to(x + bl, y + h);
    if (bl > 0) bezier_curve_to(x + bl - bl * k, y + h, x, y + h - bl + bl * k, x, y + h - bl);
    line_to(x, y + tl);
    if (tl > 0) bezier_curve_to(x, y + tl - tl * k, x + tl - tl * k, y, x + tl, y);
    close_path();
    // Opens a new subpath at the original corner, so a following line starts there and not at the
    // last curve.
    move_to(ox, oy);
}

Path Canvas2DContext::build_path() const
{
    const Matrix& m = m_state.transform;
    const float g = m.mean_scale();
    Path out;
    for (const PathCmd& c : m_path) {
        switch (c.kind) {
        case PathCmd::Kind::MoveTo: {
            const Point p = m.map(c.v[0], c.v[1]);
            out.move_to(p.x, p.y);
            break;
        }
        case PathCmd::Kind::LineTo: {
            const Point p = m.map(c.v[0], c.v[1]);
            out.line_to(p.x, p.y);
            break;
        }
        case PathCmd::Kind::QuadTo: {
            const Point p = m.map(c.v[0], c.v[1]), q = m.map(c.v[2], c.v[3]);
            out.quad_to(p.x, p.y, q.x, q.y);
            break;
        }
        case PathCmd::Kind::CubicTo: {
            const Point p = m.map(c.v[0], c.v[1]), q = m.map(c.v[2], c.v[3]),
                        r = m.map(c.v[4], c.v[5]);
            out.cubic_to(p.x, p.y, q.x, q.y, r.x, r.y);
            break;
        }
        case PathCmd::Kind::Rect: {
            const float x = c.v[0], y = c.v[1], w = c.v[2], h = c.v[3];
            // The corners are mapped one by one, so under rotation or skew the rectangle becomes
            // the right parallelogram.
            const Point p0 = m.map(x, y), p1 = m.map(x + w, y), p2 = m.map(x + w, y + h),
                        p3 = m.map(x, y + h);
            out.move_to(p0.x, p0.y).line_to(p1.x, p1.y).line_to(p2.x, p2.y).line_to(p3.x, p3.y);
            out.close();
            break;
        }
        case PathCmd::Kind::Arc: {
            // Circular whatever the transform: only the centre follows it.
            const Point centre = m.map(c.v[0], c.v[1]);
            // The radius takes the mean scale: 10 under a scale of (2, 4) becomes 30.
            out.arc(centre.x, centre.y, c.v[2] * g, c.v[3], c.v[4], c.anticlockwise);
            break;
        }
        case PathCmd::Kind::ClosePath:
            out.close();
            break;
        }
    }
    return out;
}

// Works from its arguments and the transform alone, leaving the script's current path untouched.
Path Canvas2DContext::rect_path(float x, float y, float w, float h) const
{
    const Matrix& m = m_state.transform;
    const Point p0 = m.map(x, y), p1 = m.map(x + w, y), p2 = m.map(x + w, y + h),
                p3 = m.map(x, y + h);
    Path out;
    out.move_to(p0.x, p0.y).line_to(p1.x, p1.y).line_to(p2.x, p2.y).line_to(p3.x, p3.y);
    out.close();
    return out;
}

} // namespace zrv::components::canvas
