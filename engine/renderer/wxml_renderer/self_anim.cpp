#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/renderer/components/button.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <cmath>

namespace zrv::wxml_renderer {

WxmlPainter::SelfAnim WxmlPainter::self_anim(
    const Canvas& canvas, const components::RenderNode& node, const Box& box)
{
    SelfAnim out;
    if (node.tag != "button" || !components::button::is_loading(node)) return out;
    PaintState& state = m_renderer.paint_state();
    const double now = AnimationState::clock(state);
    // Twelve spokes a second.
    out.spinner_phase = std::uint32_t(saturate_floor<std::int64_t>(std::max(now * 12.0, 0.0)) % 12);
    // Under a pinned time the spinner stands still: no further frame is needed.
    if (!state.pinned_anim_time) state.wants_frame = true;
    ++state.animating_count;
    if (box.w > 0 && box.h > 0 && !m_no_cull && !state.painting_fixed_layer) {
        const Point at = canvas.translation();
        state.page_animated_bounds.push_back(
            PaintRect { box.x + at.x - 1, box.y + at.y - 1, box.w + 2, box.h + 2 });
    }
    return out;
}

} // namespace zrv::wxml_renderer
