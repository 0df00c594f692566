#include "engine/renderer/components/canvas/clipdash.h"

#include "engine/gfx/path.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zrv::components::canvas::clipdash {

IRect path_box(const Path& path, uint32_t w, uint32_t h)
{
    float lo[2] = { INFINITY, INFINITY }, hi[2] = { -INFINITY, -INFINITY };
    bool any = false, finite = true;
    auto add = [&](float x, float y) {
        any = true;
        if (!std::isfinite(x) || !std::isfinite(y)) finite = false;
        lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
        lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
    };
    for (const PathCommand& c : path.commands()) {
        const int points = c.kind == PathCommand::Kind::Close ? 0
            : c.kind == PathCommand::Kind::QuadTo             ? 2
            : c.kind == PathCommand::Kind::CubicTo            ? 3
                                                              : 1;
        for (int i = 0; i < points; ++i)
            add(c.v[2 * i], c.v[2 * i + 1]);
    }
    if (!any) return {};
    if (!finite) return { 0, 0, w, h };
    auto edge = [](double v, uint32_t limit) {
        return uint32_t(std::clamp<double>(v, 0.0, double(limit)));
    };
    return { edge(std::floor(double(lo[0]) - 2), w), edge(std::floor(double(lo[1]) - 2), h),
        edge(std::ceil(double(hi[0]) + 2) + 1, w), edge(std::ceil(double(hi[1]) + 2) + 1, h) };
}

std::optional<IRect> coverage_box(
    std::span<const uint8_t> mask, uint32_t w, uint32_t h, const IRect& box)
{
    if (w == 0 || mask.size() != size_t(w) * h) return std::nullopt;
    return tight_box(std::min(w, box.left), std::min(w, box.right), box.top,
        std::min(h, box.bottom), [&](uint32_t y) { return mask.data() + size_t(y) * w; });
}

namespace {

void turn_positive(Polyline& piece)
{
    double area = 0;
    for (size_t i = 0, n = piece.size(); i < n; ++i) {
        const Point& a = piece[i];
        const Point& b = piece[(i + 1) % n];
        area += double(a.x) * double(b.y) - double(b.x) * double(a.y);
    }
    if (area < 0) std::reverse(piece.begin(), piece.end());
}

} // namespace

std::vector<Polyline> stroke_pieces(std::span<const Polyline> lines, float width)
{
    const float h = std::max(width / 2, 0.5f);
    std::array<Point, 16> unit;
    for (int k = 0; k < 16; ++k) {
        const float angle = float(k) * 3.14159265f / 8;
        unit[size_t(k)] = { std::cos(angle), std::sin(angle) };
    }
    std::vector<Polyline> pieces;
    auto disc = [&](Point o) {
        Polyline round;
        round.reserve(unit.size());
        for (const Point& j : unit)
            round.push_back({ o.x + h * j.x, o.y + h * j.y });
        turn_positive(round);
        pieces.push_back(std::move(round));
    };
    for (const Polyline& line : lines) {
        for (size_t i = 1; i < line.size(); ++i) {
            const Point m = line[i - 1], o = line[i];
            const float dx = o.x - m.x, dy = o.y - m.y;
            const float len = std::sqrt(dx * dx + dy * dy);
            if (!(len >= 0.0001f)) continue;
            const Point v { -dy / len * h, dx / len * h };
            Polyline band { { m.x + v.x, m.y + v.y }, { o.x + v.x, o.y + v.y },
                { o.x - v.x, o.y - v.y }, { m.x - v.x, m.y - v.y } };
            turn_positive(band);
            pieces.push_back(std::move(band));
            // The next segment that has a length.
            size_t k = i + 1;
            float ex = 0, ey = 0, next_len = 0;
            for (; k < line.size(); ++k) {
                ex = line[k].x - o.x, ey = line[k].y - o.y;
                next_len = std::sqrt(ex * ex + ey * ey);
                if (next_len >= 0.0001f) break;
            }
            const float ux = dx / len, uy = dy / len;
            const float wx = ex / std::max(next_len, 0.0001f),
                        wy = ey / std::max(next_len, 0.0001f);
            const float dot = ux * wx + uy * wy, cross = ux * wy - uy * wx;
            if (k >= line.size() || !(dot >= 0) || len < h || next_len < h) {
                disc(o);
                continue;
            }
            if (std::abs(cross) < 1e-6f) continue; // straight on: the bands meet edge to edge
            // The outer side: away from the turn.
            const float s = cross > 0 ? -1.0f : 1.0f;
            const Point a { -uy * s, ux * s }, b { -wy * s, wx * s };
            Polyline sector { o, { o.x + h * a.x, o.y + h * a.y } };
            // The 16-gon's corners strictly between the two ends, in order along the arc.
            const float sweep = a.x * b.y - a.y * b.x;
            std::array<std::pair<float, Point>, 16> inside;
            size_t count = 0;
            for (const Point& j : unit) {
                const float from_a = a.x * j.y - a.y * j.x, to_b = j.x * b.y - j.y * b.x;
                if (from_a * sweep > 0 && to_b * sweep > 0 && a.x * j.x + a.y * j.y > 0)
                    inside[count++] = { -(a.x * j.x + a.y * j.y), j };
            }
            std::sort(inside.begin(), inside.begin() + count,
                [](const auto& l, const auto& r) { return l.first < r.first; });
            for (size_t q = 0; q < count; ++q)
                sector.push_back({ o.x + h * inside[q].second.x, o.y + h * inside[q].second.y });
            sector.push_back({ o.x + h * b.x, o.y + h * b.y });
            turn_positive(sector);
            pieces.push_back(std::move(sector));
        }
    }
    return pieces;
}

} // namespace zrv::components::canvas::clipdash
