/*
 * Rasterizes the fixed roots below the flow apart from the flow itself, then merges the two pixel
 * by pixel into the page canvas. Two paths end in that merge. render_with_underlay repaints the
 * flow and, when the signature differs, the under layer; underlay_due and underlay_apply leave the
 * flow as it was and refresh what lies beneath it. Of these two, underlay_due comes first: it
 * stores a plan in the shared UnderlayLayers, which underlay_apply consumes. Both paths rely on
 * signature and last_offset to tell what is already painted.
 */
#include "engine/renderer/wxml_renderer/paint/underlay_layer.h"

#include "engine/base/env.h"
#include "engine/base/log.h"
#include "engine/base/numeric.h"
#include "engine/base/siphash.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/renderer/wxml_renderer/paint/fixed_layer.h"
#include "engine/renderer/wxml_renderer/scroll_tiles.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace zrv::wxml_renderer {

namespace {

// At 4 bytes a pixel, the size fit copies with, this comes to 512 MiB for one layer.
constexpr std::uint64_t kMaxLayerPixels = std::uint64_t(1) << 27;
constexpr float kBandMargin = 400; // device px composited beyond the viewport on both sides

Canvas blank(std::uint32_t width, std::uint32_t height)
{
    // Sides are raised to at least 1, so a zero size still yields a canvas. A failed allocation is
    // logged and answered with 1 × 1, which lets callers go on without an error path; composite
    // checks the layer sizes itself.
    auto made = Canvas::create(std::max(width, 1u), std::max(height, 1u));
    if (made) return made.release_value();
    log::write_once("page", "underlay-alloc",
        fmt::format("垫底层画布（{}×{}）分配失败，改用 1×1", width, height));
    return Canvas::create(1, 1).release_value();
}

bool overlaps(const PaintRect& a, const PaintRect& b)
{
    // The comparisons are strict, so boxes that merely touch do not overlap: x 0 with width 10
    // against x 10 gives 10 < 10, false.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height
        && b.y < a.y + a.height;
}

// One pixel of the content over one of the under layer, straight alpha, integer arithmetic.
std::uint32_t over(std::uint32_t top, std::uint32_t bottom)
{
    // Alpha sits in the top byte. The three lower bytes are treated alike, so their colour order
    // does not matter here.
    const std::uint32_t a = top >> 24;
    if (a == 0) return bottom;
    if (a == 255) return top;
    const std::uint32_t b = bottom >> 24;
    if (b == 0) return top;
    std::uint32_t out = 0;
    // Over an opaque pixel the result stays opaque and the division is by a constant. With a =
    // 128, t = 200, u = 100: (200 * 128 + 100 * 127) / 255 = 150.
    if (b == 255) {
        for (int shift = 0; shift < 24; shift += 8) {
            const std::uint32_t t = (top >> shift) & 0xFF, u = (bottom >> shift) & 0xFF;
            out |= ((t * a + u * (255 - a)) / 255) << shift;
        }
        return out | 0xFF000000u;
    }
    // g is the share of the lower pixel that still shows through, k the resulting alpha. Straight
    // alpha needs the division by k to undo the weighting. With a = b = 128, g = 63 and k = 191,
    // so t = 200 over u = 100 gives 31900 / 191 = 167.
    const std::uint32_t g = (255 - a) * b / 255;
    const std::uint32_t k = a + g;
    if (k == 0) return 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t t = (top >> shift) & 0xFF, u = (bottom >> shift) & 0xFF;
        out |= ((t * a + u * g) / k) << shift;
    }
    return out | (k << 24);
}

} // namespace

UnderlayLayers UnderlayLayers::make(bool hold)
{
    UnderlayLayers layers;
    layers.content = blank(1, 1);
    layers.under = blank(1, 1);
    layers.set_hold(hold);
    return layers;
}

void UnderlayLayers::fit(std::uint32_t width, std::uint32_t height, std::uint32_t under_height)
{
    const auto [cw, ch] = underlay_layer::capped(width, height);
    if (content.width() != cw || content.height() != ch) {
        Canvas fresh = blank(cw, ch);
        // Rows line up only at equal width, so a width change drops the old pixels. The copy
        // treats the rows as one contiguous block; fresh is measured again because blank may have
        // returned a smaller canvas.
        if (content.width() == cw) {
            const std::uint32_t rows = std::min(ch, content.height());
            if (rows > 0 && fresh.width() == cw)
                std::memcpy(fresh.row(0), content.row(0), size_t(rows) * cw * 4);
        }
        content = std::move(fresh);
    }
    const auto [uw, uh] = underlay_layer::capped(width, std::max(under_height, 1u));
    // A new under layer holds no underlay yet. Without a signature, render_with_underlay sees a
    // mismatch and underlay_due picks Full, so the next of them to run has it painted.
    if (under.width() != uw || under.height() != uh) {
        under = blank(uw, uh);
        signature.reset();
    }
}

namespace underlay_layer {

bool layering_enabled()
{
    static const bool on = !env::get("ZORV_NO_UNDERLAY_LAYER").has_value();
    return on;
}

std::pair<std::uint32_t, std::uint32_t> capped(std::uint32_t width, std::uint64_t height)
{
    if (width == 0 || height == 0)
        return { width, std::uint32_t(std::min<std::uint64_t>(height, 1)) };
    if (std::uint64_t(width) > kMaxLayerPixels) return { std::uint32_t(kMaxLayerPixels), 1 };
    // The product is taken in 64 bits so it cannot wrap before the comparison. A width of 1080
    // keeps at most 134217728 / 1080 = 124275 rows.
    if (std::uint64_t(width) * height > kMaxLayerPixels)
        return { width, std::uint32_t(kMaxLayerPixels / width) };
    return { width, std::uint32_t(height) };
}

void composite(Canvas& page, const Canvas& content, const Canvas& under, Color background,
    std::int32_t row_start, std::int32_t row_end, std::int32_t col_start, std::int32_t col_end,
    std::int32_t offset)
{
    if (under.width() != page.width()) return;
    // The ranges are cut to both the page and the content layer, which can differ in size after
    // capping or a failed allocation.
    const std::int64_t r0 = std::max(row_start, 0);
    const std::int64_t r1 = std::min<std::int64_t>(
        { row_end, std::int64_t(content.height()), std::int64_t(page.height()) });
    const std::int64_t c0 = std::max(col_start, 0);
    const std::int64_t c1 = std::min<std::int64_t>(
        { col_end, std::int64_t(page.width()), std::int64_t(content.width()) });
    if (!(r1 > r0) || !(c1 > c0)) return;
    const std::uint32_t bg = background.word();
    for (std::int64_t r = r0; r < r1; ++r) {
        const std::uint32_t* top = content.row(std::uint32_t(r));
        std::uint32_t* out = page.row(std::uint32_t(r));
        // The under layer does not scroll, so page row r shows its row r - offset: at offset 1000,
        // page row 1010 takes under row 10.
        const std::int64_t ur = r - std::int64_t(offset);
        const std::uint32_t* bottom
            = ur >= 0 && ur < std::int64_t(under.height()) ? under.row(std::uint32_t(ur)) : nullptr;
        // The page pixel is replaced, not blended with, so the canvas needs no clearing first and
        // repeating a composition gives the same result.
        for (std::int64_t c = c0; c < c1; ++c)
            out[c] = over(top[c], bottom ? bottom[c] : bg);
    }
}

} // namespace underlay_layer

// The renderer's side.

std::uint64_t WxmlRenderer::underlay_sig(const CachedLayout& layout, float viewport_height)
{
    // The hash has to cover what the under layer's pixels depend on, or a change would leave a
    // stale raster on screen. The scroll offset is left out on purpose, since scrolling only
    // shifts the layer. Floats go in by their bits, so the smallest size change counts.
    SipHasher13 h;
    for (const fixed_layer::FixedRoot& entry :
        page_fixed_roots(*layout.tree, layout.roots, fixed_layer::Layer::Below)) {
        h.write_u64(node_key(entry.layout));
        if (entry.node)
            h.write_u64(scroll_tiles::subtree_sig(
                *layout.tree, entry.node->children, entry.node->style.color.value_or(Color {})));
    }
    h.write_u32(std::bit_cast<std::uint32_t>(viewport_height));
    h.write_u32(std::bit_cast<std::uint32_t>(m_viewport_width));
    h.write_u32(m_paint.page_background.word());
    return h.finish();
}

// Paints the whole under layer, or just region, by borrowing the page's painter. The page's frame
// state is put aside, the layer's hold table swapped in, and both are put back at the end. There
// is no early return in between; one would leave the page painting with the under layer's state.
void WxmlRenderer::paint_under(UnderlayLayers& layers, const CachedLayout& layout,
    std::optional<PaintRect> region, float viewport_height)
{
    const auto began = std::chrono::steady_clock::now();
    // What this paint must not touch of the page's own frame.
    std::vector<PaintRect> bounds = std::exchange(m_paint.page_animated_bounds, {});
    // Starting from false and zero separates this paint's requests for another frame from those
    // the page has already made.
    const bool wanted = std::exchange(m_paint.wants_frame, false);
    const std::uint64_t running = std::exchange(m_paint.animating_count, 0);
    const std::optional<PaintRect> clip = m_paint_clip;
    const Registrations reg = m_paint.reg;
    const std::vector<Registration> swipers = m_paint.swiper_regions;
    const std::vector<AnimatedImageMark> images = m_paint.frame_animated_images;
    const bool was_page = std::exchange(m_paint.page_layout, true);
    const bool was_tracking = std::exchange(m_track_styles, true);

    Canvas& under = layers.under;
    const std::uint32_t bg = m_paint.page_background.word();
    if (region) {
        under.clear_area(Rect { region->x, region->y, region->width, region->height }, bg);
        under.save();
        under.clip_rect(Rect {
            region->x, region->y, std::max(region->width, 0.0f), std::max(region->height, 0.0f) });
        m_paint_clip = region;
    } else {
        // A full paint draws everything anew, so the old hold entries go. A region paint keeps
        // them, because pixels outside the region stay as they are.
        layers.hold_table.release_all();
        under.clear(bg);
        m_paint_clip.reset();
    }
    m_painter->swap_anim_hold(layers.hold_table);
    m_paint.holding = m_paint.anim_hold_on;
    {
        // Interaction state from this paint goes to a throwaway manager instead of the page's. The
        // painter must forget it before the scope ends, or it could keep a pointer to a destroyed
        // object.
        interaction::InteractionManager scratch;
        m_painter->draw_underlay(
            under, *layout.tree, layout.roots, 0, viewport_height * m_scale, &scratch);
        m_painter->forget_interaction(&scratch);
    }
    m_paint.holding = false;
    if (m_paint.anim_hold_on && m_painter->anim_hold_end_of_frame(m_paint.page_animated_bounds)) {
        m_paint.wants_frame = true;
        ++m_paint.animating_count;
    }
    std::vector<PaintRect> fresh = std::exchange(m_paint.page_animated_bounds, {});
    // A region paint learns nothing about animations elsewhere, so held rectangles that do not
    // overlap the region are kept and the new ones added without duplicates. For the same reason,
    // a remaining rectangle alone is enough to ask for another frame.
    if (region) {
        under.restore();
        std::vector<PaintRect> held;
        for (const PaintRect& r : layers.held_rects)
            if (!overlaps(r, *region)) held.push_back(r);
        for (const PaintRect& r : fresh)
            if (std::find(held.begin(), held.end(), r) == held.end()) held.push_back(r);
        layers.held_rects = std::move(held);
        layers.needs_frame = m_paint.wants_frame || !layers.held_rects.empty();
    } else {
        layers.held_rects = std::move(fresh);
        layers.needs_frame = m_paint.wants_frame;
    }
    // The cost is reported before the swap back, while the layer's own table is still in place.
    m_painter->anim_hold_cost(
        std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - began).count());
    m_painter->swap_anim_hold(layers.hold_table);

    m_track_styles = was_tracking;
    m_paint.page_layout = was_page;
    m_paint.frame_animated_images = images;
    m_paint.swiper_regions = swipers;
    m_paint.reg = reg;
    m_paint_clip = clip;
    m_paint.animating_count = running;
    m_paint.wants_frame = wanted;
    m_paint.page_animated_bounds = std::move(bounds);
}

void WxmlRenderer::render_with_underlay(Canvas& canvas, const CachedLayout& layout,
    InteractionManager* interaction, float scroll, float viewport_height)
{
    const float s = scroll * m_scale;
    const float v = viewport_height * m_scale;
    if (!m_underlay)
        m_underlay = std::make_shared<UnderlayLayers>(UnderlayLayers::make(m_paint.anim_hold_on));
    UnderlayLayers& layers = *m_underlay;
    layers.fit(canvas.width(), canvas.height(), saturate_ceil<std::uint32_t>(v));
    const std::uint64_t sig = underlay_sig(layout, viewport_height);
    // An absent signature also compares unequal, so the first render paints the under layer.
    if (layers.signature != sig) {
        paint_under(layers, layout, std::nullopt, viewport_height);
        layers.signature = sig;
        layers.last_offset.reset();
    }
    const float cw = float(layers.content.width()), ch = float(layers.content.height());
    float left = 0, right = cw;
    // Without a clip the band is the viewport plus the margin, cut to the layer: s = 1000 and v =
    // 800 give rows 600 to 2200. The margin is not multiplied by m_scale. With a clip, the damaged
    // box alone is used, rounded outwards to whole pixels.
    float top = std::clamp(std::floor(s - kBandMargin), 0.0f, ch);
    float bottom = std::clamp(std::ceil(s + v + kBandMargin), 0.0f, ch);
    if (m_paint_clip) {
        left = std::clamp(std::floor(m_paint_clip->x), 0.0f, cw);
        right = std::clamp(std::ceil(m_paint_clip->x + m_paint_clip->width), 0.0f, cw);
        top = std::clamp(std::floor(m_paint_clip->y), 0.0f, ch);
        bottom = std::clamp(std::ceil(m_paint_clip->y + m_paint_clip->height), 0.0f, ch);
    }
    // Cleared to transparent, since old flow pixels would otherwise show through where the new
    // pass paints nothing or paints translucently.
    if (right > left && bottom > top)
        layers.content.clear_area(Rect { left, top, right - left, bottom - top }, 0);
    m_painter->prepare_underlay(canvas, *layout.tree, layout.roots, top, bottom);
    page_pass(layers.content, layout, interaction, false, scroll, viewport_height);
    // Truncated just as in underlay_due, so that the two offsets can be compared for equality.
    const auto offset = saturate_cast<std::int32_t>(std::trunc(s));
    underlay_layer::composite(canvas, layers.content, layers.under, m_paint.page_background,
        saturate_cast<std::int32_t>(top), saturate_cast<std::int32_t>(bottom),
        saturate_cast<std::int32_t>(left), saturate_cast<std::int32_t>(right), offset);
    // A new under layer shows through every row of the band, not only the damaged ones: with
    // a clip, the last offset stays unknown and the band is composited again (`underlay_due`).
    if (!m_paint_clip) layers.last_offset = offset;
    // Comes after the composition, which would overwrite anything put on these rows earlier.
    m_painter->composite_underlay(canvas, top, bottom);
}

std::optional<std::pair<std::int32_t, std::int32_t>> WxmlRenderer::underlay_due(
    float scroll, float viewport_height)
{
    if (!m_underlay) return std::nullopt;
    UnderlayLayers& layers = *m_underlay;
    const PaintRect whole { 0, 0, float(layers.under.width()), float(layers.under.height()) };
    std::vector<PaintRect> rects;
    if (layers.needs_frame) {
        // The plan has to be made from the layer's hold table, so it is swapped in for this one
        // call and straight back.
        m_painter->swap_anim_hold(layers.hold_table);
        const std::vector<PaintRect> planned = m_painter->anim_hold_plan(layers.held_rects);
        m_painter->swap_anim_hold(layers.hold_table);
        for (const PaintRect& r : planned) {
            if (!overlaps(r, whole)) continue;
            const float x0 = std::max(r.x, 0.0f), y0 = std::max(r.y, 0.0f);
            const float x1 = std::min(r.x + r.width, whole.width);
            const float y1 = std::min(r.y + r.height, whole.height);
            rects.push_back({ x0, y0, x1 - x0, y1 - y0 });
        }
    }
    const std::int32_t u = saturate_cast<std::int32_t>(std::trunc(scroll * m_scale));
    const std::int32_t content_h
        = std::int32_t(std::min<std::uint32_t>(layers.content.height(), INT32_MAX));
    const std::int32_t under_h
        = std::int32_t(std::min<std::uint32_t>(layers.under.height(), INT32_MAX));
    // Two spare rows on each side: u = 1000 with 800 under rows gives 998 to 1802, if the content
    // reaches that far.
    const std::int32_t band_start = std::max(u - 2, 0);
    const std::int32_t band_end = std::min<std::int64_t>(content_h, std::int64_t(u) + under_h + 2);
    UnderlayPending p;
    p.offset = u;
    p.viewport = viewport_height;
    if (rects.empty()) {
        p.repaint
            = layers.signature ? UnderlayPending::Repaint::Nothing : UnderlayPending::Repaint::Full;
    } else {
        double area = 0;
        for (const PaintRect& r : rects)
            area += double(r.width) * double(r.height);
        // Partial repainting is limited to four rectangles and 35% of the layer. On 1000 × 2000
        // the limit is 700000 pixels, so two of 1000 × 300 pass. Overlapping parts count twice.
        const bool few
            = rects.size() <= 4 && area <= 0.35 * double(whole.width) * double(whole.height);
        p.repaint = layers.signature && layers.hold() && few ? UnderlayPending::Repaint::Rects
                                                             : UnderlayPending::Repaint::Full;
        if (p.repaint == UnderlayPending::Repaint::Rects) p.rects = std::move(rects);
    }
    // An unknown last offset compares unequal and so forces the whole band. At an unchanged
    // offset, Rects needs just its own rows and Nothing leaves the range empty.
    const bool same_offset = layers.last_offset == u;
    if (p.repaint == UnderlayPending::Repaint::Full
        || (p.repaint == UnderlayPending::Repaint::Nothing && !same_offset)
        || (p.repaint == UnderlayPending::Repaint::Rects && !same_offset)) {
        p.row_start = band_start;
        p.row_end = band_end;
    } else if (p.repaint == UnderlayPending::Repaint::Rects) {
        float lo = std::numeric_limits<float>::infinity(), hi = -lo;
        for (const PaintRect& r : p.rects) {
            lo = std::min(lo, std::floor(r.y));
            hi = std::max(hi, std::ceil(r.y + r.height));
        }
        // Moves from under-layer rows to page rows: y 10.5 with height 20 at u = 1000 gives 1010
        // to 1031.
        p.row_start = std::max(saturate_cast<std::int32_t>(lo) + u, 0);
        p.row_end = std::min(saturate_cast<std::int32_t>(hi) + u, content_h);
    }
    p.full_band = p.row_start == band_start && p.row_end == band_end;
    // The old plan is dropped too, so underlay_apply cannot carry out an outdated one.
    if (!(p.row_end > p.row_start)) {
        layers.pending.reset();
        return std::nullopt;
    }
    layers.pending = p;
    return std::pair { p.row_start, p.row_end };
}

void WxmlRenderer::underlay_apply(Canvas& page)
{
    if (!m_underlay || !m_underlay->pending) return;
    UnderlayLayers& layers = *m_underlay;
    // Taking the plan out means it is applied once; a second call finds none and returns.
    const UnderlayPending p = *std::exchange(layers.pending, std::nullopt);
    const auto began = std::chrono::steady_clock::now();
    layers.fit(page.width(), page.height(), saturate_ceil<std::uint32_t>(p.viewport * m_scale));
    UnderlayReport report;
    if (m_cached_layout) {
        if (p.repaint == UnderlayPending::Repaint::Full) {
            paint_under(layers, *m_cached_layout, std::nullopt, p.viewport);
            layers.signature = underlay_sig(*m_cached_layout, p.viewport);
            report.repaint = UnderlayReport::Repaint::Full;
        } else if (p.repaint == UnderlayPending::Repaint::Rects) {
            // The signature stays as it is: animated areas are redrawn, while the layout it
            // describes is not re-examined.
            for (const PaintRect& r : p.rects)
                paint_under(layers, *m_cached_layout, r, p.viewport);
            report.repaint = UnderlayReport::Repaint::Rects;
            report.rects = std::uint32_t(std::min<size_t>(p.rects.size(), UINT32_MAX));
        }
    }
    underlay_layer::composite(page, layers.content, layers.under, m_paint.page_background,
        p.row_start, p.row_end, 0, std::int32_t(std::min<std::uint32_t>(page.width(), INT32_MAX)),
        p.offset);
    // After a partial composition, rows outside it may still show an earlier offset, so the new
    // one is recorded only for a full band.
    if (p.full_band) layers.last_offset = p.offset;
    report.rows = p.row_end - p.row_start;
    report.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                    .count();
    layers.report = report;
}

std::string UnderlayReport::text() const
{
    std::string label;
    if (repaint == Repaint::Full) label = " 重画底层 +";
    if (repaint == Repaint::Rects) label = fmt::format(" 重画底层 {} 块 +", rects);
    return fmt::format("  垫底层{} 合成 {} 行 {:.1f}ms", label, rows, ms);
}

bool WxmlRenderer::underlay_needs_frame() const
{
    return m_underlay && m_underlay->needs_frame;
}

std::optional<UnderlayReport> WxmlRenderer::take_underlay_report()
{
    if (!m_underlay) return std::nullopt;
    // Hands each report out once; later calls get nothing until underlay_apply stores another.
    return std::exchange(m_underlay->report, std::nullopt);
}

bool WxmlRenderer::underlay_needs_band_on_scroll() const
{
    return !underlay_layer::layering_enabled() && m_cached_layout
        && page_has_underlay(*m_cached_layout);
}

bool WxmlRenderer::underlay_layers_lost() const
{
    return !m_underlay && underlay_layer::layering_enabled() && m_painter->has_underlay_layers()
        && m_cached_layout && page_has_underlay(*m_cached_layout);
}

void WxmlRenderer::release_underlay_rows(std::uint32_t top, std::uint32_t bottom)
{
    if (!m_underlay) return;
    Canvas& content = m_underlay->content;
    const std::uint32_t h = content.height();
    // top is limited first because std::clamp requires its lower bound not to exceed the upper.
    // Rows in [top, bottom) are kept; a bottom above top is pulled to top, which releases the
    // whole content layer.
    top = std::min(top, h);
    bottom = std::clamp(bottom, top, h);
    if (top > 0) (void)content.release_rows(0, top);
    if (bottom < h) (void)content.release_rows(bottom, h);
}

void WxmlRenderer::set_underlay_hold(bool on)
{
    // Without layers there is nothing to set: render_with_underlay creates them with the value of
    // anim_hold_on at that time.
    if (m_underlay) m_underlay->set_hold(on);
}

} // namespace zrv::wxml_renderer
