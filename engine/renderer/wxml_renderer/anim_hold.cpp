/*
 * Saves repaints of CSS-animated elements whose look has hardly changed since their pixels were
 * last painted. For each frame plan() samples the recorded entries, marks them held or due, and
 * narrows the candidate rectangles to those worth painting. While the page paints, held_time()
 * gives a held element the time of its last paint and record_hold() refreshes its entry;
 * record_cost() then stores what the pass cost, and end_of_frame() drops entries that were neither
 * painted nor held. The entries, keyed by layout node, carry this state from frame to frame.
 */
#include "engine/renderer/wxml_renderer/anim_hold.h"

#include "engine/canvas/canvas.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zrv::wxml_renderer {

namespace {

constexpr float kDegrees = 3.14159265358979f / 180.0f;

struct Mat2 {
    float a = 1, b = 0, c = 0, d = 1; // [[a, b], [c, d]]
};

// Rotation, then scale, then skew: the linear part of the look.
Mat2 linear_part(const HoldLook& l)
{
    const float cs = std::cos(l.rotate * kDegrees), sn = std::sin(l.rotate * kDegrees);
    const float kx = std::tan(l.skew_x * kDegrees), ky = std::tan(l.skew_y * kDegrees);
    // R·S = [[c·sx, −s·sy], [s·sx, c·sy]]; times K = [[1, kx], [ky, 1]].
    const float rs_a = cs * l.scale_x, rs_b = -sn * l.scale_y;
    const float rs_c = sn * l.scale_x, rs_d = cs * l.scale_y;
    // The skew is the rightmost factor, so it acts on a point first, then the scale, then the
    // rotation.
    return { rs_a + rs_b * ky, rs_a * kx + rs_b, rs_c + rs_d * ky, rs_c * kx + rs_d };
}

bool near(float v, float to)
{
    return std::abs(v - to) < 0.001f;
}

// A difference in one of these four makes record() start the entry afresh, forgetting its cost and
// its painted look.
bool same_animation(const components::AnimationSpec& a, const components::AnimationSpec& b)
{
    return a.name == b.name && a.duration == b.duration && a.delay == b.delay
        && a.iterations == b.iterations;
}

// Shared edges count as inside, so a rectangle contains itself.
bool contains(const PaintRect& outer, const PaintRect& inner)
{
    return inner.x >= outer.x && inner.y >= outer.y
        && inner.x + inner.width <= outer.x + outer.width
        && inner.y + inner.height <= outer.y + outer.height;
}

PaintRect unite(const PaintRect& a, const PaintRect& b)
{
    // An empty or NaN-sized rectangle adds nothing; without this its corner would still stretch
    // the union.
    if (!(b.width > 0) || !(b.height > 0)) return a;
    if (!(a.width > 0) || !(a.height > 0)) return b;
    const float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const float x1 = std::max(a.x + a.width, b.x + b.width);
    const float y1 = std::max(a.y + a.height, b.y + b.height);
    return { x0, y0, x1 - x0, y1 - y0 };
}

} // namespace

namespace anim_hold {

HoldLook look_at(const HoldEntry& entry, const anim::Timeline* timeline, double elapsed)
{
    std::optional<anim::AnimatedValues> sample;
    // With no timeline, or no progress at this time, there is no sample and the element's own
    // values make up the look.
    if (timeline)
        if (const std::optional<float> progress = entry.spec.progress_at(elapsed))
            sample = timeline->sample_with_base(entry.base, *progress);
    // A sampled transform replaces the element's own one as a whole; the two are not combined.
    components::Transform t = entry.own.value_or(components::Transform {});
    if (sample && sample->transform) t = *sample->transform;
    HoldLook look;
    // The percentage part is a fraction of the box: 10 px plus 0.5 of a width of 80 gives 50.
    look.translate_x = t.translate_x + t.translate_x_pct * entry.width;
    look.translate_y = t.translate_y + t.translate_y_pct * entry.height;
    look.scale_x = t.scale_x;
    look.scale_y = t.scale_y;
    look.rotate = t.rotate;
    look.skew_x = t.skew_x;
    look.skew_y = t.skew_y;
    const float own_opacity = entry.base.opacity.value_or(1);
    look.opacity = sample && sample->opacity ? *sample->opacity : own_opacity;
    // A non-finite opacity counts as fully opaque, which keeps NaN out of the comparison in
    // change().
    look.opacity = std::isfinite(look.opacity) ? std::clamp(look.opacity, 0.0f, 1.0f) : 1.0f;
    look.background = sample && sample->background ? sample->background : entry.base.background;
    look.colour = sample && sample->colour ? sample->colour : entry.base.colour;
    return look;
}

// Estimates how far two looks differ on screen, as the larger of the farthest movement in pixels
// and the opacity step in 255ths. plan() treats a result below 1 as not worth a repaint.
float change(const HoldGeometry& geometry, const HoldLook& a, const HoldLook& b)
{
    constexpr float kInfinite = std::numeric_limits<float>::infinity();
    // Colour differences are not measured: one of any size forces a repaint, unless the hold time
    // still runs.
    if (a.background != b.background || a.colour != b.colour) return kInfinite;
    const Mat2 ma = linear_part(a), mb = linear_part(b);
    const double da = double(mb.a) - ma.a, db = double(mb.b) - ma.b;
    const double dc = double(mb.c) - ma.c, dd = double(mb.d) - ma.d;
    // The largest singular value of the difference, in closed form.
    const double f = da * da + db * db + dc * dc + dd * dd;
    const double det = da * dd - db * dc;
    // This is the most the difference can move a point at distance 1 from the pivot. Scaling from
    // 1 to 1.02 gives 0.02, so with an ink radius of 40 the farthest point moves 0.8 px. The inner
    // max guards the root against a slightly negative value from rounding.
    const double sigma = std::sqrt((f + std::sqrt(std::max(f * f - 4 * det * det, 0.0))) / 2);
    const double moved
        = std::hypot(double(b.translate_x) - a.translate_x, double(b.translate_y) - a.translate_y)
        + double(geometry.ink) * sigma;
    const double faded = std::abs(double(b.opacity) - a.opacity) * 255.0;
    const double out = std::max(moved, faded);
    // NaN would fail the caller's comparisons, so it is turned into an explicit largest change.
    return std::isnan(out) ? kInfinite : float(out);
}

PaintRect current_rect(const HoldGeometry& g, const HoldLook& look, const PaintRect& clip)
{
    // The larger shift is allowed for on all four sides, whatever its direction: shifts of 3.2 and
    // -7.5 give 8 + 2 = 10.
    const float margin
        = std::ceil(std::max(std::abs(look.translate_x), std::abs(look.translate_y))) + 2;
    float x0, y0, x1, y1;
    if (near(look.scale_x, 1) && near(look.scale_y, 1) && near(look.rotate, 0)
        && near(look.skew_x, 0) && near(look.skew_y, 0)) {
        x0 = g.x0 - margin;
        y0 = g.y0 - margin;
        x1 = g.x1 + margin;
        y1 = g.y1 + margin;
    } else {
        const float skew = 1 + std::abs(std::tan(look.skew_x * kDegrees))
            + std::abs(std::tan(look.skew_y * kDegrees));
        // The floor of 1 keeps the area from getting smaller than the unscaled element when it
        // shrinks.
        const float grow = std::max({ std::abs(look.scale_x), std::abs(look.scale_y), 1.0f });
        // A square around the pivot holds the element at any rotation, so the angle is not needed.
        // Scale 2 with an ink radius of 50, no skew and no shift gives 100 + 2 = 102 to each side.
        const float r = std::ceil(skew * grow * g.ink) + margin;
        x0 = g.origin_x - r;
        y0 = g.origin_y - r;
        x1 = g.origin_x + r;
        y1 = g.origin_y + r;
    }
    x0 = std::max(x0, clip.x);
    y0 = std::max(y0, clip.y);
    x1 = std::min(x1, clip.x + clip.width);
    y1 = std::min(y1, clip.y + clip.height);
    PaintRect out { x0, y0, x1 - x0, y1 - y0 };
    // An area wholly outside the clip comes out negative and is set to 0, as is NaN; unite() then
    // ignores it.
    if (!(out.width >= 0)) out.width = 0;
    if (!(out.height >= 0)) out.height = 0;
    return out;
}

} // namespace anim_hold

void AnimHold::set_enabled(bool on)
{
    // Entries do not survive being switched off, so a later start cannot compare with stale
    // painted looks.
    if (!on) m_entries.clear();
    m_enabled = on;
}

void AnimHold::release_all()
{
    // The entries stay, with their costs; marking them as repainted lets the next record_cost()
    // update those costs.
    for (auto& [id, e] : m_entries) {
        e.held = false;
        e.repaint = true;
    }
}

HoldEntry* AnimHold::find(std::uint64_t id)
{
    const auto it = m_entries.find(id);
    return it == m_entries.end() ? nullptr : &it->second;
}

// Stores what the painter just saw of an element. The fresh values replace the old ones, except
// for the state that belongs to earlier frames and is put back below.
HoldEntry& AnimHold::record(std::uint64_t id, const HoldEntry& fresh, bool repainted)
{
    HoldEntry* old = find(id);
    if (!old || !same_animation(old->spec, fresh.spec)) {
        HoldEntry& e = m_entries[id] = fresh;
        // With no cost known the hold time is 0, so a new entry is held only while its look
        // changes by less than 1.
        e.cost_ms = 0;
        e.held = e.repaint = false;
        e.painted_this_pass = true;
        return e;
    }
    HoldEntry& e = *old;
    const double paint_time = e.paint_time;
    const HoldLook painted = e.painted;
    const float cost = e.cost_ms;
    const bool held = e.held, repaint = e.repaint;
    const PaintRect current = e.current;
    e = fresh;
    // The screen still shows the earlier paint if the element was held or lay outside the clip.
    // Its time and look must stay, or the next comparison would start from pixels that were never
    // drawn.
    if (held || !repainted) {
        e.paint_time = paint_time;
        e.painted = painted;
    }
    e.cost_ms = cost;
    e.held = held;
    e.repaint = repaint;
    e.current = current;
    e.painted_this_pass = true;
    return e;
}

std::vector<PaintRect> AnimHold::plan(
    std::span<const PaintRect> candidates, double now, const TimelineFn& timeline)
{
    // With nothing to decide on, the candidates pass through unchanged.
    if (!m_enabled || m_entries.empty()) return { candidates.begin(), candidates.end() };
    for (auto& [id, e] : m_entries) {
        const anim::Timeline* line = timeline ? timeline(e.spec.name) : nullptr;
        const double elapsed = now - e.start;
        const HoldLook look = anim_hold::look_at(e, line, elapsed);
        // The cost is in milliseconds and the clock in seconds: a pass of 8 ms allows a hold of
        // 0.024 s, unless kLongestHold is shorter.
        const double hold_time = std::min(double(e.cost_ms) * 3 / 1000, kLongestHold);
        const double end = double(e.spec.delay) + double(e.spec.iterations) * e.spec.duration;
        // A finished animation is repainted so that its final look reaches the screen. Otherwise a
        // small change holds the element even after the hold time has run out. The comparison is
        // with the look last painted, not with the previous frame, so slow movement adds up until
        // it reaches 1.
        bool repaint;
        if (std::isfinite(e.spec.iterations) && std::isfinite(end) && elapsed >= end)
            repaint = true;
        else if (anim_hold::change(e.geometry, e.painted, look) < 1)
            repaint = false;
        else
            repaint = !(now - e.paint_time < hold_time);
        e.repaint = repaint;
        e.held = !repaint;
        e.current = anim_hold::current_rect(e.geometry, look, e.clip);
    }
    std::vector<PaintRect> out;
    for (const PaintRect& c : candidates) {
        bool reported = false;
        bool any_free = false;
        // A candidate that matches no entry is kept as it is, and one whose entries are all held
        // is dropped. If at least one is due, the candidate stays and grows to cover where the due
        // elements are now, since they may have moved out of the area reported earlier.
        PaintRect grown = c;
        for (const auto& [id, e] : m_entries) {
            // The match is by exact equality, so candidates must be the very rectangles that were
            // recorded as reported.
            if (!(e.reported == c)) continue;
            reported = true;
            if (e.held) continue;
            any_free = true;
            grown = unite(grown, e.current);
        }
        if (!reported)
            out.push_back(c);
        else if (any_free)
            out.push_back(grown);
    }
    // A held element inside an area repainted anyway is painted at the current time there.
    for (auto& [id, e] : m_entries) {
        // One output rectangle must cover both the reported and the current area. An element
        // covered only in part stays held and is drawn at its old time, so the new pixels match
        // those left around them.
        if (!e.held) continue;
        for (const PaintRect& r : out)
            if (contains(r, e.reported) && contains(r, e.current)) {
                e.held = false;
                break;
            }
    }
    return out;
}

// Each entry marked for repaint is charged the full time of the pass, not a share of it. Clearing
// the mark keeps a second call from charging it again.
void AnimHold::record_cost(float ms)
{
    for (auto& [id, e] : m_entries)
        if (e.repaint) {
            e.cost_ms = std::isfinite(ms) ? std::max(ms, 0.0f) : 0.0f;
            e.repaint = false;
        }
}

size_t AnimHold::held_count() const
{
    return size_t(std::count_if(
        m_entries.begin(), m_entries.end(), [](const auto& kv) { return kv.second.held; }));
}

bool AnimHold::end_of_frame(std::vector<PaintRect>& bounds)
{
    if (!m_enabled) return false;
    bool kept = false;
    // A held element may not have been visited because its area was left out of the pass. Its
    // rectangle goes back into `bounds`, once even when several entries share it, and the entry
    // lives on.
    for (auto& [id, e] : m_entries)
        if (!e.painted_this_pass && e.held) {
            if (std::find(bounds.begin(), bounds.end(), e.reported) == bounds.end())
                bounds.push_back(e.reported);
            kept = true;
        }
    // This must run before the marks are cleared below, or every entry that is not held would be
    // erased.
    std::erase_if(
        m_entries, [](const auto& kv) { return !kv.second.painted_this_pass && !kv.second.held; });
    for (auto& [id, e] : m_entries)
        e.painted_this_pass = false;
    return kept;
}

} // namespace zrv::wxml_renderer

// The painter's side: entries recorded while the page pass paints, and the plan over them.
namespace zrv::wxml_renderer {

void WxmlPainter::set_anim_hold(bool on)
{
    // The switch lives in two places, the hold itself and the shared paint state; both are set
    // here to stay in step.
    m_hold.set_enabled(on);
    m_renderer.paint_state().anim_hold_on = on;
}

std::vector<PaintRect> WxmlPainter::anim_hold_plan(std::span<const PaintRect> rects)
{
    const wxss::StyleSheet& sheet = m_renderer.style_sheet();
    const float width = m_renderer.viewport_width();
    const float scale = m_renderer.scale();
    // The same clock stamps paint_time in record_hold(), so the two times can be subtracted.
    return m_hold.plan(rects, AnimationState::clock(m_renderer.paint_state()),
        [&](std::string_view name) { return m_animation.timeline_for(sheet, name, width, scale); });
}

// Gives the time at which a held element must be drawn to look as it did when last painted. No
// value means that it is not held.
std::optional<double> WxmlPainter::held_time(const components::RenderNode& node) const
{
    const PaintState& state = m_renderer.paint_state();
    if (!state.holding || !m_hold.enabled() || !node.style.animation || m_no_cull
        || state.painting_fixed_layer)
        return std::nullopt;
    const auto& entries = m_hold.entries();
    const auto it = entries.find(node_key(node.layout));
    // The same node may have been given another animation since it was recorded; the old time
    // would mean nothing for that one.
    if (it == entries.end() || !it->second.held
        || it->second.spec.name != node.style.animation->name)
        return std::nullopt;
    return it->second.paint_time;
}

void WxmlPainter::record_hold(const Canvas& canvas, const components::RenderNode& node,
    const ResolvedNode& resolved, const Box& box, const PaintRect& bound, Point pivot, float ink)
{
    // Except for the check on the "animation" attribute, these conditions match those in
    // held_time(), so an entry is written under the same circumstances in which it is read.
    const PaintState& state = m_renderer.paint_state();
    if (!state.holding || !m_hold.enabled() || !node.style.animation || m_no_cull
        || state.painting_fixed_layer || node.attrs.contains("animation"))
        return;
    HoldEntry e;
    e.spec = *node.style.animation;
    e.own = node.style.transform;
    e.base.opacity = node.style.opacity;
    e.base.transform = node.style.transform.value_or(components::Transform {});
    e.base.background = node.style.background_color;
    e.base.colour = node.style.color;
    const float w = std::isfinite(box.w) ? box.w : 0, h = std::isfinite(box.h) ? box.h : 0;
    e.width = w;
    e.height = h;
    e.reported = bound;
    // Without a clip the whole canvas bounds the element, so current_rect() has limits to cut to
    // in both cases.
    if (const auto& clip = canvas.clip())
        e.clip = PaintRect { clip->x, clip->y, clip->width, clip->height };
    else
        e.clip = PaintRect { 0, 0, float(canvas.width()), float(canvas.height()) };
    // The box is moved into canvas coordinates here, while `pivot` is used as given and must
    // already be in them.
    const Point at = canvas.translation();
    HoldGeometry& g = e.geometry;
    g.x0 = box.x + at.x;
    g.y0 = box.y + at.y;
    g.x1 = g.x0 + w;
    g.y1 = g.y0 + h;
    g.origin_x = pivot.x;
    g.origin_y = pivot.y;
    // The ink radius is the distance from the pivot to the farthest corner plus the extra ink. A
    // 60 x 80 box turned about its centre has corners 50 away, so an ink of 4 gives 54.
    float far = 0;
    for (const float x : { g.x0, g.x1 })
        for (const float y : { g.y0, g.y1 })
            far = std::max(far, std::hypot(x - pivot.x, y - pivot.y));
    g.ink = std::isfinite(far + ink) ? far + ink : 0;
    e.start = resolved.css_start;
    e.paint_time = AnimationState::clock(state);
    // The look is worked out from the entry itself, so its own and base values, its size and its
    // start must be filled in before this.
    e.painted = anim_hold::look_at(e, resolved.timeline, e.paint_time - e.start);
    // The element's pixels were painted only where this pass's clip meets its area.
    const bool repainted = e.clip.x < bound.x + bound.width && bound.x < e.clip.x + e.clip.width
        && e.clip.y < bound.y + bound.height && bound.y < e.clip.y + e.clip.height;
    (void)m_hold.record(node_key(node.layout), e, repainted);
}

} // namespace zrv::wxml_renderer
