/*
 * Checks pixels moved within a canvas against a full repaint of the same box. verify clamps the
 * box to whole pixels, copies them out, runs the repaint callback, copies them again and hands
 * both copies to compare. Copies are packed row by row without gaps, so the box width alone turns
 * an index back into a canvas position.
 */
#include "engine/compositor/frame/tile_shift.h"

#include "engine/base/env.h"
#include "engine/base/numeric.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zrv::compositor::tile_shift {

bool verify_enabled()
{
    static const bool s_on = env::get("ZORV_TILE_SHIFT_VERIFY").has_value();
    return s_on;
}

IRect clamp_box(const Rect& box, uint32_t width, uint32_t height)
{
    auto clamp_to = [](float v, uint32_t limit) {
        // Saturating to 64 bits before clamping keeps huge or negative floats from overflowing the
        // integer cast.
        return uint32_t(std::clamp<int64_t>(saturate_cast<int64_t>(v), 0, limit));
    };
    // Rounds outward to include partly covered pixels: x 10.4 with width 5.2 gives columns 10 up
    // to, not including, 16.
    return IRect {
        clamp_to(std::floor(box.x), width),
        clamp_to(std::floor(box.y), height),
        clamp_to(std::ceil(box.x + box.width), width),
        clamp_to(std::ceil(box.y + box.height), height),
    };
}

std::vector<uint32_t> snapshot(const Canvas& canvas, const IRect& box)
{
    std::vector<uint32_t> pixels;
    // Must precede the unsigned subtractions below, which would wrap for an inverted box.
    if (box.right <= box.left || box.bottom <= box.top) return pixels;
    pixels.reserve(size_t(box.right - box.left) * (box.bottom - box.top));
    for (uint32_t y = box.top; y < box.bottom; ++y) {
        const uint32_t* row = canvas.row(y);
        pixels.insert(pixels.end(), row + box.left, row + box.right);
    }
    return pixels;
}

std::optional<Mismatch> compare(
    const std::vector<uint32_t>& before, const std::vector<uint32_t>& after, const IRect& box)
{
    const size_t n = std::min(before.size(), after.size());
    Mismatch m;
    std::optional<size_t> first;
    for (size_t i = 0; i < n; ++i) {
        if (before[i] == after[i]) continue;
        if (!first) first = i;
        m.count += 1;
    }
    if (!first) return std::nullopt;
    const uint32_t w = box.right > box.left ? box.right - box.left : 1;
    // With left 10, right 14 and top 5, index 6 is column 12 of row 6.
    m.x = box.left + uint32_t(*first % w);
    m.y = box.top + uint32_t(*first / w);
    return m;
}

std::string message(const Mismatch& m)
{
    return fmt::format("❌ 挪画布与整块重画不一致：{} 个像素，第一个 ({}, {})", m.count, m.x, m.y);
}

std::optional<Mismatch> verify(
    const Canvas& canvas, const Rect& box, const std::function<void()>& repaint)
{
    const IRect r = clamp_box(box, canvas.width(), canvas.height());
    const auto before = snapshot(canvas, r);
    repaint();
    const auto after = snapshot(canvas, r);
    auto m = compare(before, after, r);
    if (m) std::fprintf(stderr, "%s\n", message(*m).c_str());
    return m;
}

} // namespace zrv::compositor::tile_shift
