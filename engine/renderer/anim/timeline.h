#pragma once

#include "engine/gfx/color.h"
#include "engine/renderer/components/types.h"

#include <optional>
#include <tuple>
#include <vector>

namespace zrv::wxss {
struct KeyframesRule;
class StyleValue;
}

namespace zrv::anim {

// One step of a keyframes rule in the form painting and damage read: its offset and the
// properties it animates, parsed (opacity is not clamped here).
struct FrameValues {
    float offset = 0;
    std::optional<float> opacity;
    std::optional<components::Transform> transform;
    std::optional<Color> background;
    std::optional<Color> colour;
};

// What a timeline gives at one progress: each property only when some step (or the base)
// has it.
struct AnimatedValues {
    std::optional<float> opacity;
    std::optional<components::Transform> transform;
    std::optional<Color> background;
    std::optional<Color> colour;

    [[nodiscard]] bool empty() const { return !opacity && !transform && !background && !colour; }
};

// The paintable form of one @keyframes rule: its steps sorted by offset (stable, so equal
// offsets keep the rule's order). Plain value; engine thread.
class Timeline {
public:
    // `viewport_width` in logical px; translations come out in device px (`scale`).
    [[nodiscard]] static Timeline from_rule(
        const wxss::KeyframesRule& rule, float viewport_width, float scale);

    [[nodiscard]] const std::vector<FrameValues>& frames() const { return m_frames; }
    [[nodiscard]] bool empty() const { return m_frames.empty(); }

    // The values at progress `p` (0 to 1, already eased), each property over its own steps;
    // with a base, a missing first or last step starts from or returns to the base's value.
    [[nodiscard]] AnimatedValues sample(float p) const;
    [[nodiscard]] AnimatedValues sample_with_base(const FrameValues& base, float p) const;

    // Pixels of room an offscreen raster of the element needs on each side for scaling or
    // turning at any step; translation does not count. 0 when no transform exists at all.
    [[nodiscard]] float max_padding(
        const std::optional<components::Transform>& own, float width, float height) const;

    // How far the element's pixels can travel beyond its box of `width` x `height` over its
    // own transform and every step's: the resolved translation plus the scale or turn margin.
    // 0 when no transform exists at all.
    [[nodiscard]] float paint_reach(
        const std::optional<components::Transform>& own, float width, float height) const;

    struct Extrema {
        float translation = 0; // largest |dx| or |dy|
        float scale = 1; // largest |sx| or |sy|, at least 1
        bool skewed = false;
    };
    [[nodiscard]] Extrema transform_extrema(
        const std::optional<components::Transform>& own, float width, float height) const;

private:
    std::vector<FrameValues> m_frames;
};

// Straight channels (alpha too) interpolated and rounded half away from zero.
[[nodiscard]] Color lerp_color(Color a, Color b, float t);
// Each of the nine parts linearly: a turn from 0 to 360 degrees passes 180 at the midpoint.
[[nodiscard]] components::Transform lerp_transform(
    const components::Transform& a, const components::Transform& b, float t);
// A number as is, a length as its value (a percentage / 100), a text read as a number.
[[nodiscard]] std::optional<float> value_to_f32(const wxss::StyleValue& value);

// The translation of a transform on a box: the px parts, plus the fractions of the box when
// either fraction is set.
[[nodiscard]] std::pair<float, float> resolved_translation(
    const components::Transform& t, float width, float height);

} // namespace zrv::anim
