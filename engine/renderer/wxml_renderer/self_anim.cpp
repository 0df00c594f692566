#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/renderer/components/button.h"
#include "engine/renderer/components/progress_anim.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <cmath>

namespace zrv::wxml_renderer {

// Keeps a moving element's box (grown by a pixel) repainting on the following frames.
void WxmlPainter::note_self_anim(const Canvas& canvas, const Box& box)
{
    PaintState& state = m_renderer.paint_state();
    ++state.animating_count;
    if (box.w > 0 && box.h > 0 && !m_no_cull && !state.painting_fixed_layer) {
        const Point at = canvas.translation();
        state.page_animated_bounds.push_back(
            PaintRect { box.x + at.x - 1, box.y + at.y - 1, box.w + 2, box.h + 2 });
    }
}

WxmlPainter::SelfAnim WxmlPainter::self_anim(
    const Canvas& canvas, const components::RenderNode& node, std::string_view id, const Box& box)
{
    SelfAnim out;
    PaintState& state = m_renderer.paint_state();
    const double now = AnimationState::clock(state);
    if (node.tag == "progress" && node.attrs.find("active") != node.attrs.end()) {
        // Under a pinned time the bar shows its target; otherwise every paint of it (groups,
        // transformed subtrees and pictures of the page included) reads the same fill.
        const components::progress_anim::Shown shown = components::progress_anim::frame(
            id, node.attrs, !state.pinned_anim_time, node.style.control_value, now);
        out.progress_percent = shown.percent;
        if (shown.running) {
            state.wants_frame = true;
            note_self_anim(canvas, box);
        }
        return out;
    }
    if (node.tag != "button" || !components::button::is_loading(node)) return out;
    // Twelve spokes a second.
    out.spinner_phase = std::uint32_t(saturate_floor<std::int64_t>(std::max(now * 12.0, 0.0)) % 12);
    // Under a pinned time the spinner stands still: no further frame is needed.
    if (!state.pinned_anim_time) state.wants_frame = true;
    note_self_anim(canvas, box);
    return out;
}

} // namespace zrv::wxml_renderer
