#include "engine/renderer/wxml_renderer/damage/selections.h"

#include <algorithm>

namespace zrv::wxml_renderer::selections {

bool overlaps(const PaintRect& a, const PaintRect& b)
{
    // An empty rect has no interior, even one lying inside the other.
    if (!(a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0)) return false;
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height
        && b.y < a.y + a.height;
}

std::vector<PaintRect> not_yet_listed(
    std::span<const PaintRect> candidates, std::span<const PaintRect> listed)
{
    std::vector<PaintRect> out;
    for (const PaintRect& c : candidates)
        if (std::find(listed.begin(), listed.end(), c) == listed.end()) out.push_back(c);
    return out;
}

std::vector<PaintRect> due_for_underlay(std::span<const PaintRect> damage, float w, float h)
{
    const PaintRect canvas { 0, 0, w, h };
    std::vector<PaintRect> out;
    for (const PaintRect& r : damage) {
        if (!overlaps(r, canvas)) continue;
        const float x = std::max(r.x, 0.0f);
        const float y = std::max(r.y, 0.0f);
        out.push_back({ x, y, std::max(std::min(r.x + r.width, w) - x, 0.0f),
            std::max(std::min(r.y + r.height, h) - y, 0.0f) });
    }
    return out;
}

std::vector<PaintRect> outside(std::span<const PaintRect> rects, const PaintRect& area)
{
    std::vector<PaintRect> out;
    for (const PaintRect& r : rects)
        if (!overlaps(r, area)) out.push_back(r);
    return out;
}

std::optional<PaintRect> first_outside(std::span<const PaintRect> rects, const PaintRect& area)
{
    for (const PaintRect& r : rects)
        if (!overlaps(r, area)) return r;
    return std::nullopt;
}

std::vector<std::uint64_t> transform_layers_hit(
    std::span<const TransformWatch> watch, const PaintRect& damage)
{
    std::vector<std::uint64_t> out;
    for (const TransformWatch& w : watch)
        if (overlaps(w.rect, damage)) out.push_back(w.node);
    return out;
}

std::vector<TransformWatch> unlift(std::span<const TransformWatch> watch, std::uint64_t node)
{
    std::vector<TransformWatch> out;
    for (const TransformWatch& w : watch)
        if (w.node != node) out.push_back(w);
    return out;
}

void tiles_hit(
    std::vector<TileWatch>& watch, const PaintRect& damage, std::map<std::uint64_t, TileState>& tiles)
{
    std::erase_if(watch, [&](const TileWatch& w) {
        if (!overlaps(w.rect, damage)) return false;
        if (auto it = tiles.find(w.tile); it != tiles.end()) it->second.current = false;
        return true;
    });
}

bool uniform_margin(std::span<const Color> first, std::span<const Color> second, Color c)
{
    auto all_c = [&](std::span<const Color> run) {
        return std::all_of(run.begin(), run.end(), [&](const Color& x) { return x == c; });
    };
    return all_c(first) && all_c(second);
}

} // namespace zrv::wxml_renderer::selections
