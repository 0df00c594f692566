/*
 * Keeps the last kDepth damage answers in a ring indexed by frame number, and since() unites those
 * after a given frame.
 */
#include "plugin/frame_changes.h"

#include <algorithm>

namespace zrv::plugin {

namespace {

bool is_empty(const FrameRect& r)
{
    return r.width == 0 || r.height == 0;
}

// Sums are taken in 64 bits so an edge past the 32-bit range does not wrap: x 4294967290 with
// width 10 ends at 4294967300. A size too large for 32 bits is clamped.
FrameRect bounding(const FrameRect& a, const FrameRect& b)
{
    if (is_empty(a)) return b;
    if (is_empty(b)) return a;
    const std::uint64_t x0 = std::min(a.x, b.x);
    const std::uint64_t y0 = std::min(a.y, b.y);
    const std::uint64_t x1 = std::max(std::uint64_t(a.x) + a.width, std::uint64_t(b.x) + b.width);
    const std::uint64_t y1 = std::max(std::uint64_t(a.y) + a.height, std::uint64_t(b.y) + b.height);
    auto narrow
        = [](std::uint64_t v) { return std::uint32_t(std::min<std::uint64_t>(v, UINT32_MAX)); };
    return { std::uint32_t(x0), std::uint32_t(y0), narrow(x1 - x0), narrow(y1 - y0) };
}

} // namespace

std::uint64_t FrameChanges::record(std::optional<FrameRect> changed)
{
    ++m_last;
    m_ring[m_last % kDepth] = changed;
    return m_last;
}

std::optional<FrameRect> FrameChanges::since(std::uint64_t frame) const
{
    // With m_last 10, frame 2 still works, as it needs answers 3 to 10; frame 1 needs answer 2,
    // whose slot 10 has overwritten.
    if (frame == 0 || frame > m_last || m_last - frame > kDepth) return std::nullopt;
    FrameRect out;
    for (std::uint64_t n = frame + 1; n <= m_last; ++n) {
        const std::optional<FrameRect>& changed = m_ring[n % kDepth];
        if (!changed) return std::nullopt;
        out = bounding(out, *changed);
    }
    return out;
}

} // namespace zrv::plugin
