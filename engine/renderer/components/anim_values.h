#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::components {

struct Transform;

// An easing function of a CSS animation: linear, a cubic Bézier curve or a staircase.
struct Timing {
    enum class Kind : std::uint8_t { Linear, CubicBezier, Steps };
    Kind kind = Kind::CubicBezier;
    float x1 = 0.25f, y1 = 0.1f, x2 = 0.25f, y2 = 1.0f;
    std::uint32_t count = 1;
    bool jump_start = false;

    static Timing ease() { return {}; }
    static Timing linear() { return { Kind::Linear, 0, 0, 1, 1, 1, false }; }
    static Timing bezier(float x1, float y1, float x2, float y2)
    {
        return { Kind::CubicBezier, x1, y1, x2, y2, 1, false };
    }
    static Timing steps(std::uint32_t n, bool start)
    {
        return { Kind::Steps, 0, 0, 0, 0, n, start };
    }

    // One timing-function keyword or function; nothing when the text is not one.
    [[nodiscard]] static std::optional<Timing> parse(std::string_view text);
    // The eased value at `t`, clamped to [0, 1] first; NaN counts as 0.
    [[nodiscard]] float apply(float t) const;

    bool operator==(const Timing&) const = default;
};

// One CSS animation of an element, as the "animation" properties describe it.
struct AnimationSpec {
    std::string name;
    Timing timing;
    float duration = 0;
    float delay = 0;
    float iterations = 1;
    std::uint8_t direction = 0; // 0 normal, 1 reverse, 2 alternate, 3 alternate-reverse
    std::uint8_t fill = 0; // 0 none, 1 forwards, 2 backwards, 3 both

    // The first animation of an "animation" value; nothing for "none", an empty text or no name.
    [[nodiscard]] static std::optional<AnimationSpec> parse_shorthand(std::string_view text);
    // Every animation of the list that reads, in order.
    [[nodiscard]] static std::vector<AnimationSpec> parse_list(std::string_view text);

    // The eased progress `elapsed` seconds after the element started animating; nothing when
    // the animation does not apply then. Non-finite or huge durations, delays and counts
    // saturate instead of producing NaN.
    [[nodiscard]] std::optional<float> progress_at(double elapsed) const;
    // Whether the animation still moves at `elapsed` (an infinite one always does).
    [[nodiscard]] bool running_at(double elapsed) const;

    bool operator==(const AnimationSpec&) const = default;
};

namespace anim {

// The y of the CSS cubic Bezier curve through (0,0), (x1,y1), (x2,y2), (1,1) where its x is t:
// exactly 0 for t <= 0 and 1 for t >= 1.
[[nodiscard]] float cubic_bezier(float t, float x1, float y1, float x2, float y2);

// A number followed by "ms" or "s", in seconds; a bare number is no time.
[[nodiscard]] std::optional<float> parse_time(std::string_view text);

// A CSS transform list with translations in device px (rpx and vw against the viewport
// width); nothing when no known function changed anything.
[[nodiscard]] std::optional<Transform> parse_transform_px(
    std::string_view text, float viewport_width, float scale);

} // namespace anim

} // namespace zrv::components
