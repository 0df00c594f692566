#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

namespace zrv::layout {

template<typename T>
struct Size {
    T width {};
    T height {};

    bool operator==(const Size&) const = default;
};

template<typename T>
struct Rect {
    T left {};
    T right {};
    T top {};
    T bottom {};

    bool operator==(const Rect&) const = default;
};

template<typename T>
struct Point {
    T x {};
    T y {};

    bool operator==(const Point&) const = default;
};

using OptSize = Size<std::optional<float>>;

enum class Axis : unsigned char { Horizontal, Vertical };

[[nodiscard]] inline float horizontal(const Rect<float>& r) { return r.left + r.right; }
[[nodiscard]] inline float vertical(const Rect<float>& r) { return r.top + r.bottom; }
[[nodiscard]] inline Size<float> sum_axes(const Rect<float>& r) { return { horizontal(r), vertical(r) }; }

inline Rect<float> operator+(const Rect<float>& a, const Rect<float>& b)
{
    return { a.left + b.left, a.right + b.right, a.top + b.top, a.bottom + b.bottom };
}

// Optional arithmetic: "maybe" operations leave an absent value absent, so indefinite sizes
// stay indefinite through sums and clamps.
[[nodiscard]] inline std::optional<float> maybe_sub(std::optional<float> a, float b)
{
    return a ? std::optional<float>(*a - b) : std::nullopt;
}
[[nodiscard]] inline std::optional<float> maybe_add(std::optional<float> a, float b)
{
    return a ? std::optional<float>(*a + b) : std::nullopt;
}
[[nodiscard]] inline std::optional<float> maybe_max(std::optional<float> a, float b)
{
    return a ? std::optional<float>(std::max(*a, b)) : std::nullopt;
}

// Clamps to [min, max] where either bound may be absent; min wins over max, as in CSS.
[[nodiscard]] inline float clamp_opt(float v, std::optional<float> min, std::optional<float> max)
{
    if (max && v > *max)
        v = *max;
    if (min && v < *min)
        v = *min;
    return v;
}
[[nodiscard]] inline std::optional<float> maybe_clamp(
    std::optional<float> v, std::optional<float> min, std::optional<float> max)
{
    return v ? std::optional<float>(clamp_opt(*v, min, max)) : std::nullopt;
}

[[nodiscard]] inline OptSize or_size(const OptSize& a, const OptSize& b)
{
    return { a.width ? a.width : b.width, a.height ? a.height : b.height };
}

} // namespace zrv::layout
