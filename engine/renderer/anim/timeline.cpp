#include "engine/renderer/anim/timeline.h"

#include "engine/parser/wxss/style_sheet.h"
#include "engine/parser/wxss/style_value.h"

#include <algorithm>
#include <cmath>

namespace zrv::anim {

using components::Transform;

std::pair<float, float> resolved_translation(const Transform& t, float width, float height)
{
    if (t.translate_x_pct == 0 && t.translate_y_pct == 0) return { t.translate_x, t.translate_y };
    return { t.translate_x + width * t.translate_x_pct,
        t.translate_y + height * t.translate_y_pct };
}

Timeline Timeline::from_rule(const wxss::KeyframesRule& rule, float viewport_width, float scale)
{
    Timeline timeline;
    timeline.m_frames.reserve(rule.steps.size());
    for (const wxss::KeyframeStep& step : rule.steps) {
        FrameValues frame;
        frame.offset = step.offset;
        // Only a text value can be a transform list; anything else declares none.
        if (const wxss::StyleValue* value = step.declarations.find("transform");
            value && value->is_text())
            frame.transform
                = components::anim::parse_transform_px(value->text_value(), viewport_width, scale);
        timeline.m_frames.push_back(std::move(frame));
    }
    std::stable_sort(timeline.m_frames.begin(), timeline.m_frames.end(),
        [](const FrameValues& a, const FrameValues& b) { return a.offset < b.offset; });
    return timeline;
}

namespace {

// The room a transform needs beyond the box for scaling or turning, before rounding up.
float margin_of(const Transform& t, float w, float h)
{
    const float scale_margin = std::max(w, h)
        * std::max(std::max(std::abs(t.scale_x), std::abs(t.scale_y)) - 1.0f, 0.0f) * 0.5f;
    const bool turns
        = std::abs(t.rotate) > 0.001f || std::abs(t.skew_x) > 0.001f || std::abs(t.skew_y) > 0.001f;
    const float turn_margin = turns ? (std::sqrt(w * w + h * h) - std::min(w, h)) * 0.5f : 0.0f;
    return std::max(scale_margin, turn_margin);
}

template <typename Visit>
void for_each_transform(
    const std::vector<FrameValues>& frames, const std::optional<Transform>& own, Visit visit)
{
    for (const FrameValues& f : frames)
        if (f.transform) visit(*f.transform);
    if (own) visit(*own);
}

} // namespace

float Timeline::paint_reach(const std::optional<Transform>& own, float width, float height) const
{
    float reach = 0;
    for_each_transform(m_frames, own, [&](const Transform& t) {
        const auto [dx, dy] = resolved_translation(t, width, height);
        const float r
            = std::max(std::abs(dx), std::abs(dy)) + std::ceil(margin_of(t, width, height) + 2.0f);
        reach = std::max(reach, r);
    });
    return reach;
}

Timeline::Extrema Timeline::transform_extrema(
    const std::optional<Transform>& own, float width, float height) const
{
    Extrema e;
    for_each_transform(m_frames, own, [&](const Transform& t) {
        const auto [dx, dy] = resolved_translation(t, width, height);
        e.translation = std::max({ e.translation, std::abs(dx), std::abs(dy) });
        e.scale = std::max({ e.scale, std::abs(t.scale_x), std::abs(t.scale_y) });
        if (std::abs(t.skew_x) > 0.001f || std::abs(t.skew_y) > 0.001f) e.skewed = true;
    });
    return e;
}

} // namespace zrv::anim
