/*
 * Lets a bounded repaint reuse the page pixels behind one animated node instead of painting them
 * again. begin_page_pass rounds the bound to whole pixels and decides whether the raster saved
 * earlier still fits it. If it does, the pass starts in registration-only mode, and
 * backdrop_at_animated_node copies the pixels back on reaching the owning node; otherwise that
 * method may save pixels for a later pass. end_page_pass must close the pass, since it discards a
 * restore that never happened. The raster lives in the renderer's offscreen caches, the rest of
 * the state in m_backdrop.
 */
#include "engine/renderer/wxml_renderer/backdrop.h"

#include "engine/base/env.h"
#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <algorithm>
#include <cmath>

namespace zrv::wxml_renderer::backdrop {

namespace {

thread_local std::uint64_t t_restores = 0;

std::int32_t clamp_to(float v, std::uint32_t limit)
{
    // The unsigned limit is brought into the signed range first, as std::clamp needs an upper
    // bound no lower than 0.
    const std::int32_t top = clamp_int<std::int32_t>(limit);
    return std::clamp(saturate_cast<std::int32_t>(v), 0, top);
}

} // namespace

// Floors the near edges and ceils the far ones, so x = 10.2 with width 5.5 gives 10 to 16. A far
// edge that falls before the clamped near edge collapses onto it, which leaves an empty rect
// rather than an inverted one.
IntRect int_rect(const PaintRect& r, std::uint32_t width, std::uint32_t height)
{
    IntRect out;
    out.x0 = clamp_to(std::floor(r.x), width);
    out.y0 = clamp_to(std::floor(r.y), height);
    const std::int32_t right = saturate_ceil<std::int32_t>(r.x + r.width);
    const std::int32_t bottom = saturate_ceil<std::int32_t>(r.y + r.height);
    out.x1 = right < out.x0 ? out.x0 : std::min(right, clamp_int<std::int32_t>(width));
    out.y1 = bottom < out.y0 ? out.y0 : std::min(bottom, clamp_int<std::int32_t>(height));
    return out;
}

// Rects that merely share an edge do not meet: with r.x1 = 10, an f.x of 10 fails the first test.
// A far edge at 10.2 is ceiled to 11 and so does reach a rect starting at pixel 10.
bool meets_f(const IntRect& r, const PaintRect& f)
{
    return saturate_cast<std::int32_t>(f.x) < r.x1
        && r.x0 < saturate_ceil<std::int32_t>(f.x + f.width)
        && saturate_cast<std::int32_t>(f.y) < r.y1
        && r.y0 < saturate_ceil<std::int32_t>(f.y + f.height);
}

std::uint64_t backdrop_restores()
{
    return t_restores;
}

void count_restore()
{
    ++t_restores;
}

bool switched_off()
{
    return env::get("ZORV_NO_BACKDROP").has_value();
}

} // namespace zrv::wxml_renderer::backdrop

namespace zrv::wxml_renderer {

// An absent list forbids both restoring and capturing in begin_page_pass, whereas an empty list
// permits both.
void WxmlPainter::set_backdrop_others(std::optional<std::vector<PaintRect>> others)
{
    m_backdrop.others = backdrop::switched_off() ? std::nullopt : std::move(others);
}

void WxmlPainter::begin_page_pass(Canvas& canvas, std::optional<PaintRect> bound)
{
    m_sticky_skip = m_renderer.sticky_index().resolved();
    xform_begin_pass(canvas);
    m_paint_bound = bound;
    m_animated_regions.clear();
    m_marking = true;
    m_mark_bound = bound;
    m_group_origin = { 0, 0 };
    // Script steps that left the page with the last rebuild restart when they come back.
    if (const auto& layout = m_renderer.cached_layout())
        m_animation.after_layout(m_renderer.layout_generation(), layout->roots);

    BackdropState& b = m_backdrop;
    std::optional<Canvas>& saved = m_renderer.offscreen().backdrop.raster;
    b.captured = false;
    b.owner.reset();
    m_registration_only = false;
    if (!bound) {
        saved.reset();
        b.active = false;
        return;
    }
    // Taken from this canvas's size; the canvas pointer is kept too, so that calls made for
    // another canvas are ignored.
    b.watched = backdrop::int_rect(*bound, canvas.width(), canvas.height());
    b.active = true;
    b.canvas = &canvas;
    const bool clear_of_others = b.others
        && std::none_of(b.others->begin(), b.others->end(),
            [&](const PaintRect& r) { return backdrop::meets_f(b.watched, r); });
    b.capture_allowed = clear_of_others;
    // The pixels fit only the exact rect they were taken from, and the pixel count confirms the
    // raster still has that size.
    if (clear_of_others && saved && b.saved_rect == b.watched
        && saved->pixel_count() == b.watched.area()) {
        b.owner = b.saved_node;
        m_registration_only = true;
    }
    // A raster that overlaps the watched rect without being reusable would go stale once this pass
    // repaints there, so it is dropped. A disjoint one stays: x ranges 0 to 100 and 100 to 200 do
    // not overlap. While kept, it also blocks a new capture.
    const bool intersects = b.saved_rect.x0 < b.watched.x1 && b.watched.x0 < b.saved_rect.x1
        && b.saved_rect.y0 < b.watched.y1 && b.watched.y0 < b.saved_rect.y1;
    if (saved && !m_registration_only && intersects) saved.reset();
}

void WxmlPainter::end_page_pass()
{
    xform_end_pass();
    BackdropState& b = m_backdrop;
    if (m_registration_only) {
        // The node in front of the saved pixels was never reached: the frame pipeline
        // repaints the rect in full.
        m_registration_only = false;
        b.broken = true;
        m_renderer.offscreen().backdrop.raster.reset();
    }
    b.active = false;
    b.owner.reset();
    m_sticky_skip.clear();
    m_paint_bound.reset();
    m_interaction = nullptr;
    m_marking = false;
}

// With a restore pending, the call copies the pixels back, lets an unrelated node pass, or gives
// the restore up. With none pending, it may capture what the canvas holds at this moment, so it
// has to run before the node itself is drawn.
void WxmlPainter::backdrop_at_animated_node(
    Canvas& canvas, layout::NodeId node, const PaintRect& region, bool overlap)
{
    BackdropState& b = m_backdrop;
    if (!b.active || b.canvas != &canvas) return;
    std::optional<Canvas>& saved = m_renderer.offscreen().backdrop.raster;
    const IntRect& w = b.watched;
    if (m_registration_only) {
        if (b.owner == node && !overlap && saved) {
            canvas.copy_opaque_rows(w.x0, w.y0, saved->pixels(), saved->width());
            backdrop::count_restore();
            m_registration_only = false;
            return;
        }
        // A different node that stays clear of the watched rect does not disturb the pending
        // restore. Anything else, including the owner itself when overlap is set, marks the state
        // broken and drops the raster.
        if (b.owner != node && !overlap && !backdrop::meets_f(w, region)) return;
        m_registration_only = false;
        b.broken = true;
        saved.reset();
        return;
    }
    const bool inside = region.x >= static_cast<float>(w.x0) && region.y >= static_cast<float>(w.y0)
        && region.x + region.width <= static_cast<float>(w.x1)
        && region.y + region.height <= static_cast<float>(w.y1);
    if (!inside || !b.capture_allowed || b.captured || overlap || saved || m_group_depth != 0
        || w.area() == 0)
        return;
    // Set before the allocation, so a failed one is not tried again in this pass.
    b.captured = true;
    auto copy = Canvas::create(
        static_cast<std::uint32_t>(w.x1 - w.x0), static_cast<std::uint32_t>(w.y1 - w.y0));
    if (!copy || copy->pixel_count() != w.area()) return;
    // Rows are shifted to the copy's own origin: with y0 = 40, canvas row 40 becomes row 0.
    for (std::int32_t y = w.y0; y < w.y1; ++y) {
        const std::uint32_t* row = canvas.row(static_cast<std::uint32_t>(y));
        std::copy(row + w.x0, row + w.x1, copy->row(static_cast<std::uint32_t>(y - w.y0)));
    }
    saved = std::move(copy).value();
    b.saved_rect = w;
    b.saved_node = node;
    m_renderer.offscreen().backdrop.rect = { static_cast<float>(w.x0), static_cast<float>(w.y0),
        static_cast<float>(w.x1 - w.x0), static_cast<float>(w.y1 - w.y0) };
}

} // namespace zrv::wxml_renderer
