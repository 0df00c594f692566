#include "engine/text/emoji/colr_graph.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zrv::text::emoji {

namespace {

// Big-endian reads that fail past the end.
struct Reader {
    std::span<const uint8_t> bytes;
    bool ok = true;

    uint32_t u(uint64_t at, int size)
    {
        if (at > bytes.size() || uint64_t(size) > bytes.size() - at) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < size; ++i)
            v = v << 8 | bytes[at + uint64_t(i)];
        return v;
    }
    uint8_t u8(uint64_t at) { return uint8_t(u(at, 1)); }
    uint16_t u16(uint64_t at) { return uint16_t(u(at, 2)); }
    uint32_t u24(uint64_t at) { return u(at, 3); }
    uint32_t u32(uint64_t at) { return u(at, 4); }
    int16_t s16(uint64_t at) { return int16_t(u16(at)); }
    float f2dot14(uint64_t at) { return float(s16(at)) / 16384.0f; }
    float fixed(uint64_t at) { return float(double(int32_t(u32(at))) / 65536.0); }
};

constexpr double kPi = std::numbers::pi;

} // namespace

struct ColrGraph::Walk {
    ColrPainter& painter;
    const Palette& palette;
    Reader r;
    // Paints and colour glyphs on the path from the root: meeting one again is a cycle.
    std::vector<uint64_t> open_paints;
    std::vector<uint16_t> open_glyphs;
    size_t visits = 0;
};

std::optional<ColrGraph> ColrGraph::parse(std::vector<uint8_t> table)
{
    ColrGraph g;
    g.m_table = std::move(table);
    Reader r { g.m_table };
    if (r.u16(0) != 1 || !r.ok || g.m_table.size() < 34) return std::nullopt;
    const uint64_t size = g.m_table.size();
    g.m_base_list = r.u32(14);
    g.m_layer_list = r.u32(18);
    g.m_clip_list = r.u32(22);
    if (g.m_base_list) {
        g.m_base_count = r.u32(g.m_base_list);
        if (!r.ok || uint64_t(g.m_base_count) * 6 > size - g.m_base_list - 4) return std::nullopt;
    }
    if (g.m_layer_list) {
        g.m_layer_count = r.u32(g.m_layer_list);
        if (!r.ok || uint64_t(g.m_layer_count) * 4 > size - g.m_layer_list - 4) return std::nullopt;
    }
    if (g.m_clip_list >= size) g.m_clip_list = 0;
    return g;
}

std::optional<uint32_t> ColrGraph::paint_of(uint16_t glyph) const
{
    Reader r { m_table };
    // Records are sorted by glyph.
    uint32_t lo = 0, hi = m_base_count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint64_t at = uint64_t(m_base_list) + 4 + uint64_t(mid) * 6;
        const uint16_t g = r.u16(at);
        if (g < glyph) {
            lo = mid + 1;
        } else if (g > glyph) {
            hi = mid;
        } else {
            const uint64_t paint = uint64_t(m_base_list) + r.u32(at + 2);
            if (!r.ok || paint >= m_table.size()) return std::nullopt;
            return uint32_t(paint);
        }
    }
    return std::nullopt;
}

bool ColrGraph::clip_box(uint16_t glyph, std::array<float, 4>& box) const
{
    if (!m_clip_list) return false;
    Reader r { m_table };
    if (r.u8(m_clip_list) != 1) return false;
    const uint32_t count = r.u32(m_clip_list + 1);
    if (!r.ok || uint64_t(count) * 7 > m_table.size()) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = uint64_t(m_clip_list) + 5 + uint64_t(i) * 7;
        const uint16_t first = r.u16(at), last = r.u16(at + 2);
        if (!r.ok) return false;
        if (glyph < first || glyph > last) continue;
        const uint64_t b = uint64_t(m_clip_list) + r.u24(at + 4);
        const uint8_t format = r.u8(b);
        if (format != 1 && format != 2) return false;
        box = { float(r.s16(b + 1)), float(r.s16(b + 3)), float(r.s16(b + 5)),
            float(r.s16(b + 7)) };
        return r.ok;
    }
    return false;
}

bool ColrGraph::paint(uint16_t glyph, ColrPainter& painter, const Palette& palette) const
{
    const auto root = paint_of(glyph);
    if (!root) return false;
    Walk w { painter, palette, Reader { m_table }, {}, { glyph }, 0 };
    std::array<float, 4> box;
    const bool clipped = clip_box(glyph, box);
    if (clipped) painter.push_clip_box(box[0], box[1], box[2], box[3]);
    const bool ok = walk(w, *root, 0);
    if (clipped) painter.pop_clip();
    return ok && !painter.failed();
}

bool ColrGraph::walk_glyph(Walk& w, uint16_t glyph, int depth) const
{
    if (std::find(w.open_glyphs.begin(), w.open_glyphs.end(), glyph) != w.open_glyphs.end())
        return false;
    const auto root = paint_of(glyph);
    if (!root) return false;
    std::array<float, 4> box;
    const bool clipped = clip_box(glyph, box);
    if (clipped) w.painter.push_clip_box(box[0], box[1], box[2], box[3]);
    w.open_glyphs.push_back(glyph);
    const bool ok = walk(w, *root, depth + 1);
    w.open_glyphs.pop_back();
    if (clipped) w.painter.pop_clip();
    return ok;
}

bool ColrGraph::read_line(Walk& w, uint64_t at, bool variable, ColrFill& fill) const
{
    Reader& r = w.r;
    const uint8_t extend = r.u8(at);
    const uint16_t count = r.u16(at + 1);
    if (!r.ok || extend > 2) return false;
    fill.extend = Extend(extend);
    const uint64_t stride = variable ? 10 : 6;
    if (uint64_t(count) * stride > m_table.size()) return false;
    for (uint16_t i = 0; i < count; ++i) {
        const uint64_t s = at + 3 + uint64_t(i) * stride;
        const float offset = r.f2dot14(s);
        const uint16_t index = r.u16(s + 2);
        const float alpha = r.f2dot14(s + 4);
        if (!r.ok) return false;
        const auto colour = w.palette(index, std::clamp(alpha, 0.0f, 1.0f));
        if (!colour) return false;
        fill.stops.push_back({ offset, *colour });
    }
    std::stable_sort(fill.stops.begin(), fill.stops.end(),
        [](const GradientStop& a, const GradientStop& b) { return a.offset < b.offset; });
    return true;
}

bool ColrGraph::walk(Walk& w, uint64_t at, int depth) const
{
    if (depth > kMaxDepth || ++w.visits > kMaxPaints || w.painter.failed()) return false;
    if (std::find(w.open_paints.begin(), w.open_paints.end(), at) != w.open_paints.end())
        return false;
    Reader& r = w.r;
    const uint8_t format = r.u8(at);
    if (!r.ok) return false;
    ColrPainter& painter = w.painter;
    // Offset24 to a child at `field`, from this paint; none when null or past the table.
    const auto child = [&](uint64_t field) -> std::optional<uint64_t> {
        const uint32_t offset = r.u24(at + field);
        if (!r.ok || offset == 0 || at + offset >= m_table.size()) return std::nullopt;
        return at + offset;
    };
    w.open_paints.push_back(at);
    bool ok = false;
    // Variable paints (the odd formats from 3 to 31 but 11) read as their static twins.
    const bool variable = format >= 3 && format <= 31 && format % 2 == 1 && format != 11;
    const uint8_t base = variable ? uint8_t(format - 1) : format;
    switch (base) {
    case 1: { // layers
        const uint8_t count = r.u8(at + 1);
        const uint32_t first = r.u32(at + 2);
        ok = r.ok && uint64_t(first) + count <= m_layer_count;
        for (uint32_t i = 0; ok && i < count; ++i) {
            const uint64_t layer = uint64_t(m_layer_list) + 4 + (uint64_t(first) + i) * 4;
            const uint64_t paint = uint64_t(m_layer_list) + r.u32(layer);
            ok = r.ok && paint < m_table.size() && walk(w, paint, depth + 1);
        }
        break;
    }
    case 2: { // solid
        const uint16_t index = r.u16(at + 1);
        const float alpha = r.f2dot14(at + 3);
        const auto colour = r.ok ? w.palette(index, std::clamp(alpha, 0.0f, 1.0f)) : std::nullopt;
        if (colour) {
            ColrFill fill;
            fill.colour = *colour;
            painter.paint(fill);
            ok = true;
        }
        break;
    }
    case 4:
    case 6:
    case 8: { // gradients
        const auto line = child(1);
        ColrFill fill;
        if (!line || !read_line(w, *line, variable, fill)) break;
        if (base == 4) {
            fill.kind = ColrFill::Kind::Linear;
            for (int i = 0; i < 6; ++i)
                fill.geometry[size_t(i)] = float(r.s16(at + 4 + 2 * uint64_t(i)));
        } else if (base == 6) {
            fill.kind = ColrFill::Kind::Radial;
            fill.geometry = { float(r.s16(at + 4)), float(r.s16(at + 6)), float(r.u16(at + 8)),
                float(r.s16(at + 10)), float(r.s16(at + 12)), float(r.u16(at + 14)) };
        } else {
            // Sweep angles are stored less 1.0 (so that 360 degrees fits).
            fill.kind = ColrFill::Kind::Sweep;
            fill.geometry = { float(r.s16(at + 4)), float(r.s16(at + 6)), r.f2dot14(at + 8) + 1,
                r.f2dot14(at + 10) + 1, 0, 0 };
        }
        if (!r.ok) break;
        painter.paint(fill);
        ok = true;
        break;
    }
    case 10: { // glyph
        const auto paint = child(1);
        const uint16_t glyph = r.u16(at + 4);
        if (!paint || !r.ok) break;
        painter.outline_glyph(glyph);
        painter.push_clip();
        ok = walk(w, *paint, depth + 1);
        painter.pop_clip();
        break;
    }
    case 11: { // colour glyph
        const uint16_t glyph = r.u16(at + 1);
        ok = r.ok && walk_glyph(w, glyph, depth);
        break;
    }
    case 12:
    case 14:
    case 16:
    case 18:
    case 20:
    case 22:
    case 24:
    case 26:
    case 28:
    case 30: { // transforms
        const auto paint = child(1);
        if (!paint) break;
        Affine t;
        if (base == 12) {
            const auto matrix = child(4);
            if (!matrix) break;
            t = { r.fixed(*matrix), r.fixed(*matrix + 4), r.fixed(*matrix + 8),
                r.fixed(*matrix + 12), r.fixed(*matrix + 16), r.fixed(*matrix + 20) };
        } else if (base == 14) {
            t = { 1, 0, 0, 1, float(r.s16(at + 4)), float(r.s16(at + 6)) };
        } else if (base >= 16 && base <= 22) {
            const bool uniform = base >= 20;
            const float sx = r.f2dot14(at + 4), sy = uniform ? sx : r.f2dot14(at + 6);
            const bool centred = base == 18 || base == 22;
            const uint64_t c = at + (uniform ? 6 : 8);
            const float cx = centred ? float(r.s16(c)) : 0, cy = centred ? float(r.s16(c + 2)) : 0;
            t = { sx, 0, 0, sy, cx - sx * cx, cy - sy * cy };
        } else if (base == 24 || base == 26) {
            const double angle = double(r.f2dot14(at + 4)) * kPi;
            const float co = float(std::cos(angle)), si = float(std::sin(angle));
            const float cx = base == 26 ? float(r.s16(at + 6)) : 0;
            const float cy = base == 26 ? float(r.s16(at + 8)) : 0;
            t = { co, si, -si, co, cx - co * cx + si * cy, cy - si * cx - co * cy };
        } else {
            // Positive angles turn the axes counter-clockwise (y up).
            const float tx = float(std::tan(-double(r.f2dot14(at + 4)) * kPi));
            const float ty = float(std::tan(double(r.f2dot14(at + 6)) * kPi));
            const float cx = base == 30 ? float(r.s16(at + 8)) : 0;
            const float cy = base == 30 ? float(r.s16(at + 10)) : 0;
            t = { 1, ty, tx, 1, -tx * cy, -ty * cx };
        }
        if (!r.ok) break;
        painter.push_transform(t);
        ok = walk(w, *paint, depth + 1);
        painter.pop_transform();
        break;
    }
    case 32: { // composite
        const auto source = child(1);
        const uint8_t mode = r.u8(at + 4);
        const auto backdrop = child(5);
        if (!source || !backdrop || !r.ok) break;
        painter.push_layer(3);
        ok = walk(w, *backdrop, depth + 1);
        painter.push_layer(mode);
        ok = ok && walk(w, *source, depth + 1);
        painter.pop_layer();
        painter.pop_layer();
        break;
    }
    default:
        break;
    }
    w.open_paints.pop_back();
    return ok && !painter.failed();
}

} // namespace zrv::text::emoji
