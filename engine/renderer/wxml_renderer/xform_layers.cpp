/*
 * Keeps a short list of animated subtrees whose cached rasters the compositor draws, so that a new
 * animation frame needs no page repaint. A page pass opens with xform_begin_pass, offers elements
 * through xform_consider, reports later painting through xform_watch_hit, and closes with
 * xform_end_pass, which drops layers whose raster no longer matches. Between passes
 * tick_xform_layers resolves the animations again, and xform_layers turns the result into the
 * compositor's list. The steps share m_xform: a layer leaving the list puts its reach into the
 * damage, which take_xform_damage hands out.
 */
#include "engine/renderer/wxml_renderer/xform_layers.h"

#include "engine/base/log.h"
#include "engine/canvas/canvas.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/transform_cache.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <algorithm>
#include <cmath>

namespace zrv::wxml_renderer {

namespace xform_layers {

// The square is centred on the box and ink is a distance from that centre, so turning needs no
// extra room. Ink 50, scale 1.5 and a translation of 10 give r = 75 + 10 + 2 = 87 and a side of
// 174.
ReachSquare frame_reach(float x, float y, float w, float h, const compose::Transform& t, float ink)
{
    // Held at 1 or more, so a shrinking frame still reserves the unscaled ink; a mirrored scale of
    // -2 counts as 2.
    const float grow = std::max(std::max(std::abs(t.scale_x), std::abs(t.scale_y)), 1.0f);
    const float r = std::ceil(ink * grow)
        + std::ceil(std::max(std::abs(t.translate_x), std::abs(t.translate_y))) + 2;
    return { x + w / 2 - r, y + h / 2 - r, 2 * r };
}

LayerRect clip_to(float x, float y, float w, float h, const LayerRect& b)
{
    // Converting a double outside the int32 range is undefined behaviour, so the value is clamped
    // first; NaN would pass through the clamp and becomes 0.
    const auto to_i = [](double v) {
        if (!(v == v)) return std::int32_t(0);
        return std::int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
    };
    LayerRect r;
    r.x0 = std::max(to_i(std::floor(double(x))), b.x0);
    // Holding the right edge at x0 or beyond makes a box outside the bounds come out empty: with
    // bounds 0 to 100, x 120 and w 10 give x0 = 120 and x1 = max(100, 120) = 120.
    r.x1 = std::max(std::min(to_i(std::ceil(double(x) + w)), b.x1), r.x0);
    r.y0 = std::max(to_i(std::floor(double(y))), b.y0);
    r.y1 = std::max(std::min(to_i(std::ceil(double(y) + h)), b.y1), r.y0);
    return r;
}

// Takes the larger of the growth from scaling and from turning, plus 2 px. A 30 x 40 box scaled by
// 1.5 needs 0.5 * 40 / 2 = 10, so 12; turned but unscaled, its diagonal of 50 needs (50 - 30) / 2
// = 10, again 12.
float needed_margin(const compose::Transform& t, float w, float h)
{
    const float s = std::max(std::max(std::abs(t.scale_x), std::abs(t.scale_y)) - 1.0f, 0.0f)
        * std::max(w, h) * 0.5f;
    const bool turned
        = std::abs(t.rotate) > 0.001f || std::abs(t.skew_x) > 0.001f || std::abs(t.skew_y) > 0.001f;
    const float r = turned ? (std::sqrt(w * w + h * h) - std::min(w, h)) * 0.5f : 0.0f;
    return std::ceil(std::max(s, r) + 2);
}

// Shared edges count as inside, and a NaN edge fails the comparison.
bool inside(const ReachSquare& inner, const ReachSquare& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top
        && inner.left + inner.side <= outer.left + outer.side
        && inner.top + inner.side <= outer.top + outer.side;
}

} // namespace xform_layers

namespace {

PaintRect to_paint(const ReachSquare& r)
{
    return PaintRect { r.left, r.top, r.side, r.side };
}

// The comparisons are strict, so a square that merely touches the rectangle's edge does not
// overlap it.
bool overlaps(const ReachSquare& s, float x0, float y0, float x1, float y1)
{
    return s.left < x1 && s.left + s.side > x0 && s.top < y1 && s.top + s.side > y0;
}

} // namespace

// Repeating the current setting leaves the layers alone. A real switch also forgets the refusals,
// so those nodes get another chance.
void WxmlPainter::set_xform_layers(bool on)
{
    if (m_xform.active == on) return;
    m_xform.active = on;
    xform_drop_all();
    m_xform.refused.clear();
}

void WxmlPainter::xform_drop_all()
{
    // The reaches must be queued before the list is cleared, or the page would not learn where to
    // paint these elements again.
    for (const LiftedLayer& l : m_xform.lifted)
        m_xform.damage.push_back(l.reach);
    m_xform.lifted.clear();
    m_xform.pass.reset();
    m_xform_dirty.clear();
}

std::vector<PaintRect> WxmlPainter::take_xform_damage()
{
    std::vector<PaintRect> out;
    for (const ReachSquare& r : std::exchange(m_xform.damage, {}))
        out.push_back(to_paint(r));
    return out;
}

// Reads the flag left by the last tick; a layer not ticked yet still has the one its candidate
// brought.
bool WxmlPainter::xform_animating() const
{
    return std::any_of(m_xform.lifted.begin(), m_xform.lifted.end(),
        [](const LiftedLayer& l) { return l.animating; });
}

void WxmlPainter::xform_unlift(size_t index)
{
    if (index >= m_xform.lifted.size()) {
        log::write_once("page", "xform-unlift", "变换图层下标越界，已忽略");
        return;
    }
    // Copied now, because the erase below destroys the layer that holds it.
    const std::uint64_t id = m_xform.lifted[index].id;
    m_xform.damage.push_back(m_xform.lifted[index].reach);
    m_xform.lifted.erase(m_xform.lifted.begin() + std::ptrdiff_t(index));
    if (m_xform.pass) {
        // Later layers move down one slot, so the insertion point follows: with the cursor at 3,
        // removing index 1 makes it 2.
        if (index < m_xform.pass->cursor) --m_xform.pass->cursor;
        std::erase_if(m_xform.pass->watch, [&](const auto& w) { return w.first == id; });
    }
}

// The refusal is recorded even when the node has no layer at the moment.
void WxmlPainter::xform_refuse(std::uint64_t id)
{
    m_xform.refused.insert(id);
    for (size_t i = 0; i < m_xform.lifted.size(); ++i)
        if (m_xform.lifted[i].id == id) {
            xform_unlift(i);
            return;
        }
}

// Unlike xform_refuse, this leaves the refused set alone, so the node is not barred from being
// lifted again.
void WxmlPainter::xform_drop(std::uint64_t id)
{
    for (size_t i = 0; i < m_xform.lifted.size(); ++i)
        if (m_xform.lifted[i].id == id) {
            xform_unlift(i);
            return;
        }
}

void WxmlPainter::xform_watch_hit(const PaintRect& rect)
{
    if (!m_xform.pass) return;
    const float x0 = std::floor(rect.x), y0 = std::floor(rect.y);
    const float x1 = std::ceil(rect.x + rect.width), y1 = std::ceil(rect.y + rect.height);
    // Hits are gathered first because xform_refuse erases from the watch list, which would break a
    // loop running over it.
    std::vector<std::uint64_t> hit;
    for (const auto& [id, square] : m_xform.pass->watch)
        if (overlaps(square, x0, y0, x1, y1)) hit.push_back(id);
    for (std::uint64_t id : hit)
        xform_refuse(id);
}

void WxmlPainter::xform_begin_pass(Canvas& canvas)
{
    m_xform_dirty.clear();
    if (!m_xform.active) {
        m_xform.pass.reset();
        return;
    }
    // Node ids name other nodes after a relayout.
    const std::uint64_t generation = m_renderer.layout_generation();
    // The stored generation starts empty and so differs on the first active pass too.
    if (m_xform.generation != generation) {
        xform_drop_all();
        m_xform.generation = generation;
    }
    const DrawBounds b = canvas.draw_bounds();
    XformPass pass;
    pass.canvas = &canvas;
    pass.page = LayerRect { b.x0, b.x1, b.y0, b.y1 };
    m_xform.pass = std::move(pass);
}

void WxmlPainter::xform_end_pass()
{
    if (!m_xform.pass) return;
    // The pass is taken out before the loop, so xform_unlift finds none and skips its cursor and
    // watch upkeep.
    const XformPass pass = std::move(*m_xform.pass);
    m_xform.pass.reset();
    const TransformCache& cache = m_renderer.offscreen().transform_cache;
    for (size_t i = 0; i < m_xform.lifted.size();) {
        const LiftedLayer& l = m_xform.lifted[i];
        const TransformCache::Entry* entry = cache.entry(l.id);
        const bool same
            = entry && entry->raster.width() == l.raster_w && entry->raster.height() == l.raster_h;
        const bool this_pass = std::find(pass.lifted_ids.begin(), pass.lifted_ids.end(), l.id)
            != pass.lifted_ids.end();
        const ReachSquare& s = l.reach;
        // True when the reach extends past the pass's bounds on all four sides; bounds of 0 to 300
        // are exceeded across by a left of -10 with a side of 320.
        const bool covers = s.left < float(pass.page.x0) && s.left + s.side > float(pass.page.x1)
            && s.top < float(pass.page.y0) && s.top + s.side > float(pass.page.y1);
        // A layer this pass did not lift may stay if its reach does not surround the bounds, but a
        // missing or resized raster ends it either way. The index stands still after a removal,
        // since the next layer slides into the slot.
        if (same && (this_pass || !covers))
            ++i;
        else
            xform_unlift(i);
    }
}

std::vector<PagePainter::WatchedRegion> WxmlPainter::watched_regions()
{
    return std::exchange(m_xform_dirty, {});
}

void WxmlPainter::region_changed(const WatchedRegion& region)
{
    // Something was painted over a lifted element's area after it: the layer would cover it.
    xform_refuse(region.node);
}

// A qualifying candidate needs an open pass, because the pass is dereferenced unchecked; call this
// between xform_begin_pass, with layers active, and xform_end_pass.
bool WxmlPainter::xform_consider(Canvas& target, LiftedLayer candidate, bool qualifies)
{
    XformLayerState& x = m_xform;
    const auto old = std::find_if(x.lifted.begin(), x.lifted.end(),
        [&](const LiftedLayer& l) { return l.id == candidate.id; });
    const bool was = old != x.lifted.end();
    // The limit applies to newcomers; a node that already has a layer can renew it when the list
    // is full.
    if (!qualifies || (!was && x.lifted.size() >= XformLayerState::kMaxLifted)) {
        if (was) xform_unlift(size_t(old - x.lifted.begin()));
        return false;
    }
    XformPass& pass = *x.pass;
    // The id and reach are copied because the candidate is moved into the list before they are
    // used again.
    const std::uint64_t id = candidate.id;
    const ReachSquare reach = candidate.reach;
    bool changed = !was;
    if (was) {
        // Transform and alpha are left out: they change from tick to tick without altering the
        // raster or the area it may cover.
        changed = old->x != candidate.x || old->y != candidate.y || old->w != candidate.w
            || old->h != candidate.h || old->raster_w != candidate.raster_w
            || old->raster_h != candidate.raster_h || old->margin != candidate.margin
            || !(old->reach == candidate.reach);
        const size_t at = size_t(old - x.lifted.begin());
        // Slots before the cursor were placed by this pass and keep their order. Others move to
        // the cursor, so the list follows the order of the calls: with A, B, C and the cursor at
        // 0, considering B gives B, A, C.
        if (at < pass.cursor) {
            *old = std::move(candidate);
        } else {
            x.lifted.erase(old);
            x.lifted.insert(x.lifted.begin() + std::ptrdiff_t(pass.cursor), std::move(candidate));
            ++pass.cursor;
        }
    } else {
        x.lifted.insert(x.lifted.begin() + std::ptrdiff_t(pass.cursor), std::move(candidate));
        ++pass.cursor;
    }
    pass.lifted_ids.push_back(id);
    pass.watch.emplace_back(id, reach);
    const LayerRect& page = pass.page;
    const bool within = reach.left >= float(page.x0) && reach.top >= float(page.y0)
        && reach.left + reach.side <= float(page.x1) && reach.top + reach.side <= float(page.y1);
    // A reach that fits the pass's bounds needs no damage; one that sticks out is queued whole.
    if (changed && !within) x.damage.push_back(reach);
    // What is under the layer now; content painted over it later in this pass changes it.
    const LayerRect area
        = xform_layers::clip_to(reach.left, reach.top, reach.side, reach.side, page);
    if (!area.empty())
        m_xform_dirty.push_back(WatchedRegion { area.x0, area.y0, area.x1, area.y1,
            pixel_signature(target, area.x0, area.y0, area.x1, area.y1), id });
    return true;
}

// Returns whether something visible or the animating state changed, including a layer being
// dropped.
bool WxmlPainter::tick_xform_layers()
{
    PaintState& state = m_renderer.paint_state();
    const bool wanted = state.wants_frame;
    bool changed = false;
    for (size_t i = 0; i < m_xform.lifted.size();) {
        LiftedLayer& l = m_xform.lifted[i];
        // Comparing the count before and after resolve tells whether this one layer is still
        // running.
        const std::uint64_t running = state.animating_count;
        const auto resolved = m_animation.resolve(l.node, l.identity, m_renderer.style_sheet(),
            m_renderer.viewport_width(), l.scale, state);
        const bool rose = state.animating_count != running;
        const components::NodeStyle& base = l.node.style;
        bool stale = !resolved;
        if (resolved) {
            const components::NodeStyle& now = resolved->style;
            // These colours are baked into the raster, which a tick does not redraw, so the
            // element has to go back to the page.
            stale = now.background_color != base.background_color || now.color != base.color
                || ((base.linear_gradient || base.radial_gradient) && !now.linear_gradient
                    && !now.radial_gradient);
        }
        const TransformCache::Entry* entry = m_renderer.offscreen().transform_cache.entry(l.id);
        if (stale || !entry) {
            xform_unlift(i);
            changed = true;
            continue;
        }
        components::Transform t = resolved->transform;
        if (t.translate_x_pct != 0 || t.translate_y_pct != 0) {
            // The percentage fields hold fractions of the box: 0.5 on a width of 200 adds 100 px.
            t.translate_x += t.translate_x_pct * l.w;
            t.translate_y += t.translate_y_pct * l.h;
            t.translate_x_pct = t.translate_y_pct = 0;
        }
        const compose::Transform ct { t.scale_x, t.scale_y, t.rotate, t.skew_x, t.skew_y,
            t.translate_x, t.translate_y };
        const float opacity = resolved->style.opacity;
        // Near-opaque values snap to 1, and so does NaN, because it fails the comparison.
        const float alpha = opacity < 0.999f ? std::clamp(opacity, 0.0f, 1.0f) : 1.0f;
        const bool fits = ct.is_finite() && std::isfinite(alpha)
            && xform_layers::inside(
                xform_layers::frame_reach(l.x, l.y, l.w, l.h, ct, l.ink), l.reach)
            && xform_layers::needed_margin(ct, l.w, l.h) <= l.margin;
        // A node that only moves is painted in place, with its opacity as a group.
        const auto near = [](float v, float to) { return std::abs(v - to) <= 0.001f; };
        // Tested before the fit, so a node that merely moves is dropped without being refused.
        if (near(ct.scale_x, 1) && near(ct.scale_y, 1) && near(ct.rotate, 0) && near(ct.skew_x, 0)
            && near(ct.skew_y, 0)) {
            xform_unlift(i);
            changed = true;
            continue;
        }
        if (!fits) {
            // Refused before the unlift, which destroys l. The animation has outgrown the reach or
            // raster margin reserved for it.
            m_xform.refused.insert(l.id);
            xform_unlift(i);
            changed = true;
            continue;
        }
        if (!(ct == l.transform) || alpha != l.alpha || rose != l.animating) changed = true;
        l.transform = ct;
        l.alpha = alpha;
        l.animating = rose;
        ++i;
    }
    // Lifted animations drive their own frames; they alone do not ask for a repaint.
    state.wants_frame = wanted;
    return changed;
}

// The entries point into the transform cache and own nothing, so the list must be used before
// those cache entries change or go away.
std::vector<compositor::XformLayer> WxmlPainter::xform_layers() const
{
    std::vector<compositor::XformLayer> out;
    const TransformCache& cache = m_renderer.offscreen().transform_cache;
    for (const LiftedLayer& l : m_xform.lifted) {
        const TransformCache::Entry* entry = cache.entry(l.id);
        if (!entry || !entry->content) continue;
        compositor::XformLayer x;
        x.src = &entry->raster;
        x.serial = entry->serial;
        // The raster starts one margin up and left of the box: x 100 with margin 12 places it at
        // 88.
        x.src_pos = Point { l.x - l.margin, l.y - l.margin };
        x.center = Point { l.x + l.w / 2, l.y + l.h / 2 };
        x.transform = l.transform;
        x.opacity = l.alpha;
        x.content = entry->content;
        x.flat = entry->flat ? &*entry->flat : nullptr;
        x.mono = entry->mono ? &*entry->mono : nullptr;
        out.push_back(x);
    }
    return out;
}

} // namespace zrv::wxml_renderer
