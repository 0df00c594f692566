#include "engine/interaction/interaction_manager.h"
#include "engine/renderer/components/anim_values.h"
#include "engine/renderer/wxml_renderer/animation.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <algorithm>
#include <cmath>

// The pressed look of nodes with a hover class, eased by their own transition, and the short
// toggle animation of checkboxes and switches. Times are on the page animation clock (or the
// pinned time), the clock the manager stamps press changes and toggles with.
namespace zrv::wxml_renderer {

namespace {

using components::NodeStyle;
using components::Transform;

constexpr float kToggleSeconds = 0.3f;
// A toggle stamped slightly after the frame's instant (the tap came in between) still eases.
constexpr float kToggleEarly = -0.25f;

std::uint8_t mix_channel(std::uint8_t a, std::uint8_t b, float p)
{
    const float v = std::round(float(a) + (float(b) - float(a)) * p);
    return std::uint8_t(std::clamp(v, 0.0f, 255.0f));
}

std::optional<Color> mix_colour(std::optional<Color> own, std::optional<Color> pressed, float p)
{
    if (own && pressed)
        return Color::rgba(mix_channel(own->r, pressed->r, p), mix_channel(own->g, pressed->g, p),
            mix_channel(own->b, pressed->b, p), mix_channel(own->a, pressed->a, p));
    // A colour only one side has fades through its alpha.
    if (own) return own->with_alpha(mix_channel(own->a, 0, p));
    if (pressed) return pressed->with_alpha(mix_channel(0, pressed->a, p));
    return std::nullopt;
}

float lerp(float a, float b, float p)
{
    return a + (b - a) * p;
}

} // namespace

float WxmlRenderer::pressed_progress(const InteractionManager& manager, std::string_view id,
    const std::optional<components::Transition>& transition)
{
    const bool shown = manager.is_button_pressed(id);
    if (transition && transition->duration > 0) {
        const auto& times = manager.press_times();
        if (auto it = times.find(std::string(id)); it != times.end()) {
            const double clock = AnimationState::clock(m_paint);
            const double elapsed = clock - double(it->second) - double(transition->delay);
            const double duration = double(transition->duration);
            const float t = float(std::clamp(elapsed / duration, 0.0, 1.0));
            const float e = components::anim::cubic_bezier(
                t, transition->x1, transition->y1, transition->x2, transition->y2);
            if (elapsed < duration) {
                m_paint.wants_frame = true;
                ++m_paint.animating_count;
            }
            return shown ? e : 1 - e;
        }
    }
    return shown ? 1.0f : 0.0f;
}

void WxmlRenderer::bake_pressed_style(RenderNode& node, const NodeStyle& pressed, float p)
{
    if (!(p > 0.001f)) return;
    NodeStyle& style = node.style;
    if (p >= 0.999f) {
        // The node keeps what describes its pressing: its own hover style and transition.
        components::DeepBox<NodeStyle> hover = std::move(style.hover);
        std::optional<components::Transition> transition = std::move(style.transition);
        style = pressed;
        style.hover = std::move(hover);
        style.transition = std::move(transition);
        return;
    }
    style.background_color = mix_colour(style.background_color, pressed.background_color, p);
    style.color = mix_colour(style.color, pressed.color, p);
    style.border_color = mix_colour(style.border_color, pressed.border_color, p);
    style.opacity = lerp(style.opacity, pressed.opacity, p);
    if (style.transform || pressed.transform) {
        const Transform a = style.transform.value_or(Transform {});
        const Transform b = pressed.transform.value_or(Transform {});
        style.transform = Transform { lerp(a.translate_x, b.translate_x, p),
            lerp(a.translate_y, b.translate_y, p), lerp(a.translate_x_pct, b.translate_x_pct, p),
            lerp(a.translate_y_pct, b.translate_y_pct, p), lerp(a.scale_x, b.scale_x, p),
            lerp(a.scale_y, b.scale_y, p), lerp(a.rotate, b.rotate, p), lerp(a.skew_x, b.skew_x, p),
            lerp(a.skew_y, b.skew_y, p) };
    }
}

void WxmlRenderer::apply_pressed_style(RenderNode& node, const InteractionManager& manager,
    std::string_view id, std::optional<PaintRect> rect)
{
    if (!node.style.hover) return;
    // The pressed style lives inside the node being changed.
    const NodeStyle pressed = *node.style.hover;
    const std::uint64_t running = m_paint.animating_count;
    const float p = pressed_progress(manager, id, node.style.transition);
    // While the blend moves, the node's box repaints on the following frames.
    if (rect && m_paint.animating_count != running) m_paint.page_animated_bounds.push_back(*rect);
    bake_pressed_style(node, pressed, p);
}

float WxmlRenderer::toggle_progress(const InteractionManager& manager, std::string_view id,
    bool checked, std::optional<PaintRect> rect)
{
    const float resting = checked ? 1.0f : 0.0f;
    const auto& times = manager.toggle_times();
    const auto it = times.find(std::string(id));
    if (it == times.end()) return resting;
    const bool live = !m_paint.pinned_anim_time;
    const double elapsed = AnimationState::clock(m_paint) - double(it->second);
    if (!(elapsed < double(kToggleSeconds))) return resting;
    if (elapsed < 0 && !(live && elapsed > double(kToggleEarly))) return resting;
    m_paint.wants_frame = true;
    ++m_paint.animating_count;
    if (rect) {
        const float grow = 6 * m_scale;
        m_paint.page_animated_bounds.push_back(PaintRect {
            rect->x - grow, rect->y - grow, rect->width + 2 * grow, rect->height + 2 * grow });
    }
    const float t = float(std::max(elapsed, 0.0) / double(kToggleSeconds));
    const float e = components::anim::cubic_bezier(t, 0.4f, 0.4f, 0.25f, 1.35f);
    return std::clamp(checked ? e : 1 - e, 0.0f, 1.0f);
}

} // namespace zrv::wxml_renderer
