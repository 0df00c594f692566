/*
 * Draws a scroll view's thumb over its box and fades it out once scrolling stops. Each call
 * compares the controller's offset with the one remembered in the view's state, restarts the fade
 * clock on a change, and derives the thumb from the offset. A frame is requested only when a thumb
 * was drawn, so the requests made here end with the fade.
 */
#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/renderer/components/swiper/motion.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <algorithm>
#include <cmath>

namespace zrv::wxml_renderer {

namespace scrollbar {

// Seconds of the animation clock: the host's frame time when it gives one.
float now_secs()
{
    return static_cast<float>(static_cast<double>(components::swiper::motion::now_ms()) / 1000.0);
}

} // namespace scrollbar

void WxmlPainter::draw_scrollbar(
    Canvas& canvas, const std::string& key, const Box& box, InteractionManager* manager)
{
    PaintState& paint = m_renderer.paint_state();
    const auto& views = paint.reg.scroll_views;
    auto info = std::find_if(views.begin(), views.end(),
        [&](const ScrollViewInfo& v) { return v.key == key && v.show_scrollbar; });
    // Snapshot drawing sets m_no_cull, so snapshots carry no scrollbars.
    if (info == views.end() || m_no_cull) return;
    if (!manager) return;
    const interaction::ScrollController* c = manager->scroll_controller(key);
    if (!c) return;
    const float s = m_renderer.scale();
    const float o = c->offset, m = std::max(c->max_offset, 0.0f);
    const float lo = c->min_offset - c->top_inset;
    const bool moving = c->dragging || c->flinging || c->bouncing || c->tween.has_value()
        || o < lo - 0.01f || o > m + 0.01f;
    // The negated test also turns away a NaN range, and it keeps the division by m below away from
    // zero.
    if (!(m > 0.5f) || !std::isfinite(o)) return;
    const float now = scrollbar::now_secs();
    // The bar keeps its fade in the view's state, made here when nothing else made it.
    interaction::ScrollViewState* state = &manager->ensure_scroll_view_state(key);
    if (moving || std::abs(o - state->bar_seen_offset) > 0.01f) {
        state->bar_seen_offset = o;
        state->bar_moved_at = now;
    } else if (state->bar_seen_offset == 0 && state->bar_moved_at == 0) {
        return;
    }
    const float e = std::max(now - state->bar_moved_at, 0.0f);
    float fade = 1;
    if (e >= 0.5f) {
        // Full strength for 0.5 s, then a linear fade over 0.3 s: at 0.65 s fade is 0.5 and alpha
        // 45, and from 0.8 s nothing is drawn.
        fade = 1 - (e - 0.5f) / 0.3f;
        if (fade <= 0) return;
    }
    fade = std::min(fade, 1.0f);

    const float track = info->horizontal ? box.w : box.h;
    const float content = track + m * s;
    const float usable = track - 4 * s;
    // A box too short for the insets has no track to put a thumb in.
    if (!(usable > 0) || !(content > 0)) return;
    const float over = o < 0 ? -o : std::max(o - m, 0.0f);
    // With scale 1, a track of 400 and a range of 600, content is 1000 and the thumb 160. Pulling
    // 50 past an end shrinks it to 110. The outer min comes last so that usable - thumb below
    // cannot go negative.
    const float thumb = std::min(std::max(track * track / content - over * s, 20 * s), usable);
    const float progress = std::clamp(o / m, 0.0f, 1.0f);
    // In the same example the thumb runs from 2 to 238, which leaves 2 free at either end.
    const float at = 2 * s + progress * (usable - thumb);
    const Rect rect = info->horizontal ? Rect { box.x + at, box.y + box.h - 5 * s, thumb, 3 * s }
                                       : Rect { box.x + box.w - 5 * s, box.y + at, 3 * s, thumb };
    const auto alpha
        = static_cast<std::uint8_t>(std::min(saturate_round<int>(fade * 0.35f * 255), 255));
    canvas.save();
    canvas.clip_rect(Rect { box.x, box.y, box.w, box.h });
    canvas.fill_round_rect(
        Color::rgba(0, 0, 0, alpha).word(), rect.x, rect.y, rect.width, rect.height, 1.5f * s);
    canvas.restore();
    paint.wants_frame = true;
    ++paint.animating_count;
    paint.page_animated_bounds.push_back(
        { rect.x - 1, rect.y - 1, rect.width + 2, rect.height + 2 });
}

} // namespace zrv::wxml_renderer
