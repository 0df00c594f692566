/*
 * Turns a keyframes rule into frames sorted by offset, samples them at a progress value, and
 * bounds how far their transforms reach outside a box. from_rule converts each step once, leaving
 * properties it does not declare empty. Sampling then treats each property on its own, blending
 * between the nearest steps that declare it, or toward a base value where one side has none. The
 * bounding methods visit the stored transforms plus an optional one belonging to the element.
 */
#include "engine/renderer/anim/timeline.h"

#include "engine/parser/wxss/color_parse.h"
#include "engine/parser/wxss/style_sheet.h"
#include "engine/parser/wxss/style_value.h"
#include "engine/renderer/components/css_text.h"

#include <algorithm>
#include <cmath>

namespace zrv::anim {

using components::Transform;

// The percentage fields are fractions of the box: 0.5 on a width of 200 adds 100 to the plain
// offset. When both are zero the size is not used.
std::pair<float, float> resolved_translation(const Transform& t, float width, float height)
{
    if (t.translate_x_pct == 0 && t.translate_y_pct == 0) return { t.translate_x, t.translate_y };
    return { t.translate_x + width * t.translate_x_pct,
        t.translate_y + height * t.translate_y_pct };
}

namespace {

std::optional<Color> colour_of(const wxss::StyleValue& value)
{
    if (value.kind() == wxss::StyleValue::Kind::Color) return value.color_value();
    if (value.is_text()) return color_parse::parse_color_str(value.text_value());
    return std::nullopt;
}

} // namespace

// A percentage becomes a fraction, so 50 Percent gives 0.5. Other lengths drop their unit without
// conversion, so 10 Rpx gives 10. Colours, auto and none give no value.
std::optional<float> value_to_f32(const wxss::StyleValue& value)
{
    switch (value.kind()) {
    case wxss::StyleValue::Kind::Number:
        return value.number_value();
    case wxss::StyleValue::Kind::Length:
        return value.unit() == wxss::LengthUnit::Percent ? value.number_value() / 100.0f
                                                         : value.number_value();
    case wxss::StyleValue::Kind::Text:
        return components::css_text::number(components::css_text::trim(value.text_value()));
    default:
        return std::nullopt;
    }
}

Color lerp_color(Color a, Color b, float t)
{
    const auto channel = [t](uint8_t from, uint8_t to) {
        // Computed in float because to - from can be negative. From 0 to 255 at 0.5 this gives
        // 127.5, which rounds to 128.
        const float v = float(from) + (float(to) - float(from)) * t;
        // Written as a negated test so that NaN also ends up as 0; converting NaN or a negative
        // float to uint8_t would be undefined.
        if (!(v > 0)) return uint8_t(0);
        return uint8_t(std::min(std::round(v), 255.0f));
    };
    return Color::rgba(channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a));
}

// Blends each component separately, so rotation runs linearly between the two angles. t is not
// clamped here.
Transform lerp_transform(const Transform& a, const Transform& b, float t)
{
    const auto mix = [t](float x, float y) { return x + (y - x) * t; };
    Transform out;
    out.translate_x = mix(a.translate_x, b.translate_x);
    out.translate_y = mix(a.translate_y, b.translate_y);
    out.translate_x_pct = mix(a.translate_x_pct, b.translate_x_pct);
    out.translate_y_pct = mix(a.translate_y_pct, b.translate_y_pct);
    out.scale_x = mix(a.scale_x, b.scale_x);
    out.scale_y = mix(a.scale_y, b.scale_y);
    out.rotate = mix(a.rotate, b.rotate);
    out.skew_x = mix(a.skew_x, b.skew_x);
    out.skew_y = mix(a.skew_y, b.skew_y);
    return out;
}

Timeline Timeline::from_rule(const wxss::KeyframesRule& rule, float viewport_width, float scale)
{
    Timeline timeline;
    timeline.m_frames.reserve(rule.steps.size());
    for (const wxss::KeyframeStep& step : rule.steps) {
        FrameValues frame;
        frame.offset = step.offset;
        if (const wxss::StyleValue* value = step.declarations.find("opacity"))
            frame.opacity = value_to_f32(*value);
        // Only a text value can be a transform list; anything else declares none.
        if (const wxss::StyleValue* value = step.declarations.find("transform");
            value && value->is_text())
            frame.transform
                = components::anim::parse_transform_px(value->text_value(), viewport_width, scale);
        if (const wxss::StyleValue* value = step.declarations.find("color"))
            frame.colour = colour_of(*value);
        // A step that declares both takes "background-color".
        for (std::string_view name : { "background", "background-color" })
            if (const wxss::StyleValue* value = step.declarations.find(name))
                if (auto c = colour_of(*value)) frame.background = c;
        timeline.m_frames.push_back(std::move(frame));
    }
    // sample_one relies on ascending offsets. Stability keeps steps with equal offsets in rule
    // order, so at that offset the last of them applies.
    std::stable_sort(timeline.m_frames.begin(), timeline.m_frames.end(),
        [](const FrameValues& a, const FrameValues& b) { return a.offset < b.offset; });
    return timeline;
}

namespace {

// One property sampled over the steps that declare it.
template <typename T, typename Get, typename Mix>
std::optional<T> sample_one(
    const std::vector<FrameValues>& frames, const FrameValues* base, float p, Get get, Mix mix)
{
    // prev ends as the last declaring step at or before p, and next as the first one after it.
    // Steps that lack the property are passed over, so blending spans them.
    const FrameValues* prev = nullptr;
    const FrameValues* next = nullptr;
    for (const FrameValues& f : frames) {
        if (!get(f)) continue;
        if (f.offset <= p)
            prev = &f;
        else if (!next)
            next = &f;
    }
    // A base that lacks this property counts as no base.
    const std::optional<T> from_base = base ? get(*base) : std::nullopt;
    if (prev && next) {
        const float span = next->offset - prev->offset;
        // With steps at 0.2 and 0.6, p = 0.4 gives u = 0.5. A nearly zero span takes the earlier
        // step instead of dividing by it.
        const float u = span > 0.000001f ? std::clamp((p - prev->offset) / span, 0.0f, 1.0f) : 0;
        return mix(*get(*prev), *get(*next), u);
    }
    if (prev) {
        // With no later step, the base acts as a step at 1: from a last step at 0.5, p = 0.75 is
        // halfway to the base. Without a base, or with the step already at the end, its value
        // holds. The offset test also avoids a division by zero.
        if (prev->offset < 0.999999f && from_base) {
            const float u = std::clamp((p - prev->offset) / (1 - prev->offset), 0.0f, 1.0f);
            return mix(*get(*prev), *from_base, u);
        }
        return get(*prev);
    }
    if (next) {
        // The mirror case, where the base acts as a step at 0: with the first step at 0.5, p =
        // 0.25 is halfway from the base to it.
        if (next->offset > 0.000001f && from_base) {
            const float u = std::clamp(p / next->offset, 0.0f, 1.0f);
            return mix(*from_base, *get(*next), u);
        }
        return get(*next);
    }
    return std::nullopt;
}

AnimatedValues sample_frames(
    const std::vector<FrameValues>& frames, const FrameValues* base, float p)
{
    // NaN fails every offset comparison and would pass through the clamps into the blended values.
    if (std::isnan(p)) p = 0;
    AnimatedValues out;
    out.opacity = sample_one<float>(
        frames, base, p, [](const FrameValues& f) { return f.opacity; },
        [](float a, float b, float u) { return a + (b - a) * u; });
    out.transform = sample_one<Transform>(
        frames, base, p, [](const FrameValues& f) { return f.transform; }, lerp_transform);
    out.background = sample_one<Color>(
        frames, base, p, [](const FrameValues& f) { return f.background; }, lerp_color);
    out.colour = sample_one<Color>(
        frames, base, p, [](const FrameValues& f) { return f.colour; }, lerp_color);
    return out;
}

// The room a transform needs beyond the box for scaling or turning, before rounding up.
float margin_of(const Transform& t, float w, float h)
{
    // Growth is split between two opposite sides, hence the half: a 100 by 50 box at scale 1.5
    // needs 100 * 0.5 * 0.5 = 25. Shrinking needs none.
    const float scale_margin = std::max(w, h)
        * std::max(std::max(std::abs(t.scale_x), std::abs(t.scale_y)) - 1.0f, 0.0f) * 0.5f;
    const bool turns
        = std::abs(t.rotate) > 0.001f || std::abs(t.skew_x) > 0.001f || std::abs(t.skew_y) > 0.001f;
    // A turned box stays within its diagonal. For 30 by 40 the diagonal is 50, so the shorter side
    // needs (50 - 30) / 2 = 10 on each end.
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

AnimatedValues Timeline::sample(float p) const
{
    return sample_frames(m_frames, nullptr, p);
}

AnimatedValues Timeline::sample_with_base(const FrameValues& base, float p) const
{
    return sample_frames(m_frames, &base, p);
}

// Gives one padding that suits the stored transforms and the element's own. A margin of 10 gives
// 12, an identity transform still gives 2, and no transform at all gives 0. Translation is left
// out.
float Timeline::max_padding(const std::optional<Transform>& own, float width, float height) const
{
    float padding = 0;
    for_each_transform(m_frames, own, [&](const Transform& t) {
        padding = std::max(padding, std::ceil(margin_of(t, width, height) + 2.0f));
    });
    return padding;
}

// Adds the translation to the same padding for each transform before taking the maximum, because a
// large shift and a large margin may belong to different steps. A shift of 5 with a padding of 12
// reaches 17.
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

// Each extreme is gathered independently, so the largest translation and the largest scale may
// come from different transforms. Absolute values make a mirrored scale of -2 count as 2. Rotation
// is not reported.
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
