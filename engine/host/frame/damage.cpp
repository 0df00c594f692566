/*
 * Supplies the rectangle arithmetic of damage planning and the texts its log prints. Rects are a
 * corner plus a size in floats, and the functions keep no state between calls, so they can be
 * called in whatever order suits. is_empty decides what counts as area, union_of builds on it, and
 * fold and merge_rects build on union_of. merge_rects is the only costly step: it trades extra
 * painted area for a shorter list.
 */
#include "engine/host/frame/damage.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace zrv::host::frame {

std::string_view label(RedrawKind kind)
{
    switch (kind) {
    case RedrawKind::FullStructure:
        return "整帧·结构";
    case RedrawKind::FullData:
        return "整帧·数据";
    case RedrawKind::FullAnimation:
        return "整帧·动画";
    case RedrawKind::FullMedia:
        return "整帧·媒体";
    case RedrawKind::FullScrollArea:
        return "整帧·滚动区";
    case RedrawKind::FullReference:
        return "整帧·对照";
    case RedrawKind::Idle:
        return "空转";
    case RedrawKind::ComposeOnly:
        return "只合成";
    case RedrawKind::Partial:
        return "局部";
    case RedrawKind::FillBand:
        return "补条带";
    }
    return "";
}

// Relies on the enum's numbering: the kinds from 0 to FullReference (5) repaint the band whole and
// Idle (6) starts the rest. A new full kind has to be numbered at or below FullReference, or this
// test has to change with it.
bool repaints_whole_band(RedrawKind kind)
{
    return uint8_t(kind) <= uint8_t(RedrawKind::FullReference);
}

Cause Cause::from(const SourceLocation& at)
{
    // The path from the source tree's top, so the line reads the same on every machine.
    std::string_view file = at.file_name();
    // The last "engine/" is the one kept, so a checkout below another directory of that name still
    // shortens; a path without it stays whole.
    if (auto pos = file.rfind("engine/"); pos != std::string_view::npos) file.remove_prefix(pos);
    return Cause { std::string(file), at.line() };
}

bool is_empty(const Rect& r)
{
    // Written as negated comparisons so that a NaN size counts as empty too.
    return !(r.width > 0) || !(r.height > 0);
}

Rect union_of(const Rect& a, const Rect& b)
{
    if (is_empty(b)) return a;
    const float x0 = std::min(a.x, b.x);
    const float y0 = std::min(a.y, b.y);
    const float x1 = std::max(a.right(), b.right());
    const float y1 = std::max(a.bottom(), b.bottom());
    return Rect { x0, y0, x1 - x0, y1 - y0 };
}

void fold(std::optional<Rect>& into, const Rect& b)
{
    // The first rect is stored as it is, even an empty one; later empty ones leave the union
    // unchanged.
    into = into ? union_of(*into, b) : b;
}

std::optional<Rect> clip(const Rect& r, float x0, float y0, float x1, float y1)
{
    const float l = std::max(r.x, x0);
    const float t = std::max(r.y, y0);
    const float rr = std::min(r.right(), x1);
    const float b = std::min(r.bottom(), y1);
    if (!(rr - l > 0) || !(b - t > 0)) return std::nullopt;
    return Rect { l, t, rr - l, b - t };
}

bool overlaps(const Rect& a, const Rect& b)
{
    // The comparisons are strict: rects that merely share an edge do not overlap.
    return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

namespace {

float area(const Rect& r)
{
    return r.width * r.height;
}

} // namespace

std::vector<Rect> merge_rects(std::vector<Rect> rects)
{
    // The waste of every pair is kept between merges: a merge changes one rect's row and moves
    // the last rect into the emptied place, so each step works out one row of wastes afresh
    // instead of all of them. The pair chosen is the same: the least waste, the first pair
    // in (i, j) order among equals.
    const size_t n = rects.size();
    if (n < 2) return rects;
    std::vector<float> waste(n * n, 0.0f);
    const auto at = [&](size_t i, size_t j) -> float& { return waste[i * n + j]; };
    // Area the bounding box adds beyond the two rects; negative when they overlap enough. Two
    // 10x10 rects at x 0 and 20 give 300 - 200 = 100.
    const auto waste_of = [&](size_t i, size_t j) {
        return area(union_of(rects[i], rects[j])) - area(rects[i]) - area(rects[j]);
    };
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            at(i, j) = at(j, i) = waste_of(i, j);
    while (rects.size() >= 2) {
        const size_t count = rects.size();
        size_t bi = 0;
        size_t bj = 1;
        float best = at(0, 1);
        for (size_t i = 0; i < count; ++i)
            for (size_t j = i + 1; j < count; ++j)
                if (at(i, j) < best) {
                    best = at(i, j);
                    bi = i;
                    bj = j;
                }
        const Rect u = union_of(rects[bi], rects[bj]);
        // Above four rects the merge is forced. From four down it must be cheap: the pair above
        // passes, since 300 <= 1.5 * 200, but at x 21 the box is 310 and merging stops.
        if (count <= 4) {
            const bool cheap = best <= 0 || area(u) <= 1.5f * (area(rects[bi]) + area(rects[bj]));
            if (!cheap) break;
        }
        rects[bi] = u;
        const size_t last = count - 1;
        // bi < bj <= last, so bi is never the rect moved or popped. The table keeps its stride n
        // while the list shrinks, so copying row and column is enough.
        if (bj != last) {
            rects[bj] = rects[last];
            for (size_t k = 0; k < last; ++k)
                at(bj, k) = at(k, bj) = at(last, k);
        }
        rects.pop_back();
        for (size_t k = 0; k < last; ++k)
            if (k != bi) at(bi, k) = at(k, bi) = waste_of(bi, k);
    }
    return rects;
}

std::string rect_list_text(const std::vector<Rect>& rects)
{
    std::string out;
    for (const Rect& r : rects)
        out += fmt::format(" {}x{}@({},{})", r.width, r.height, r.x, r.y);
    return out;
}

} // namespace zrv::host::frame
