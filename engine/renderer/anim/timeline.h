#pragma once

#include "engine/renderer/components/types.h"

#include <optional>
#include <tuple>
#include <vector>

namespace zrv::wxss {
struct KeyframesRule;
}

namespace zrv::anim {

// One step of a keyframes rule in the form painting and damage read: its offset and the
// transform it declares, parsed into parts.
struct FrameValues {
    float offset = 0;
    std::optional<components::Transform> transform;
};

// The paintable form of one @keyframes rule: its steps sorted by offset (stable, so equal
// offsets keep the rule's order). Plain value; engine thread.
class Timeline {
public:
    // `viewport_width` in logical px; translations come out in device px (`scale`).
    [[nodiscard]] static Timeline from_rule(
        const wxss::KeyframesRule& rule, float viewport_width, float scale);

    [[nodiscard]] const std::vector<FrameValues>& frames() const { return m_frames; }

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

// The translation of a transform on a box: the px parts, plus the fractions of the box when
// either fraction is set.
[[nodiscard]] std::pair<float, float> resolved_translation(
    const components::Transform& t, float width, float height);

} // namespace zrv::anim
