#include "engine/host/native_views/covers.h"

#include <algorithm>
#include <optional>

namespace zrv::host::native_views {

namespace {

Rect overlap(const Rect& a, const Rect& b)
{
    const float left = std::max(a.x, b.x);
    const float top = std::max(a.y, b.y);
    const float right = std::min(a.right(), b.right());
    const float bottom = std::min(a.bottom(), b.bottom());
    return { left, top, right - left, bottom - top };
}

bool something(const Rect& r)
{
    // NaN compares false, so a rectangle with a NaN side is nothing.
    return r.width > kNothing && r.height > kNothing;
}

Rect nothing_at(float x, float y)
{
    return { x, y, 0, 0 };
}

// The clip with the strip `cover` takes off along a whole edge, or none when the cover does
// not span an edge of it.
std::optional<Rect> cut(const Rect& clip, const Rect& cover)
{
    const Rect o = overlap(clip, cover);
    if (!something(o)) return std::nullopt;
    const bool full_width = o.x <= clip.x + kNothing && o.right() >= clip.right() - kNothing;
    const bool full_height = o.y <= clip.y + kNothing && o.bottom() >= clip.bottom() - kNothing;
    if (full_width && o.y <= clip.y + kNothing)
        return Rect { clip.x, o.bottom(), clip.width, clip.bottom() - o.bottom() };
    if (full_width && o.bottom() >= clip.bottom() - kNothing)
        return Rect { clip.x, clip.y, clip.width, o.y - clip.y };
    if (full_height && o.x <= clip.x + kNothing)
        return Rect { o.right(), clip.y, clip.right() - o.right(), clip.height };
    if (full_height && o.right() >= clip.right() - kNothing)
        return Rect { clip.x, clip.y, o.x - clip.x, clip.height };
    return std::nullopt;
}

} // namespace

Visibility Covers::visibility(const Rect& view, const Rect& area, bool fixed) const
{
    Visibility out;
    out.mask = mask;
    Rect clip = overlap(view, area);
    if (!something(clip)) {
        out.clip = nothing_at(view.x, view.y);
        return out;
    }
    std::vector<const Rect*> covers;
    covers.reserve(always.size() + scrolling.size());
    for (const Rect& r : always)
        covers.push_back(&r);
    if (!fixed)
        for (const Rect& r : scrolling)
            covers.push_back(&r);

    // A cut can make another cover span an edge, so scan again after each cut; every cover
    // cuts at most once in a useful way, so one pass more than there are covers is enough.
    for (size_t pass = 0; pass <= covers.size(); ++pass) {
        bool changed = false;
        for (const Rect* cover : covers) {
            auto smaller = cut(clip, *cover);
            if (!smaller) continue;
            if (!something(*smaller)) {
                out.clip = nothing_at(clip.x, clip.y);
                return out;
            }
            clip = *smaller;
            changed = true;
            break;
        }
        if (!changed) break;
    }
    out.clip = clip;
    for (const Rect* cover : covers) {
        const Rect o = overlap(clip, *cover);
        if (something(o)) out.holes.push_back(o);
    }
    return out;
}

Visibility Visibility::shifted(float shift, float band_width) const
{
    if (shift == 0) return *this;
    Visibility out;
    out.mask = mask;
    const Rect moved { clip.x + shift, clip.y, clip.width, clip.height };
    const Rect band { 0, moved.y, band_width, moved.height };
    const Rect cut = overlap(moved, band);
    if (!something(cut)) {
        out.clip = nothing_at(clip.x + shift, clip.y);
        return out;
    }
    out.clip = cut;
    for (const Rect& hole : holes) {
        const Rect h = overlap({ hole.x + shift, hole.y, hole.width, hole.height }, cut);
        if (something(h)) out.holes.push_back(h);
    }
    return out;
}

} // namespace zrv::host::native_views
