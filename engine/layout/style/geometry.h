#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace zrv::layout {

// An optional length: absent means "not known" or "indefinite". One float wide (absent is
// stored as NaN, which no length may be), so it travels in a register; a NaN handed in as a
// value reads as absent rather than poisoning the layout.
class OptFloat {
public:
    constexpr OptFloat() = default;
    constexpr OptFloat(std::nullopt_t) { }
    constexpr OptFloat(float v)
        : m_value(v)
    {
    }
    OptFloat(std::optional<float> v)
        : m_value(v ? *v : kAbsent)
    {
    }

    [[nodiscard]] constexpr bool has_value() const { return m_value == m_value; }
    constexpr explicit operator bool() const { return has_value(); }
    [[nodiscard]] constexpr float operator*() const { return m_value; }
    [[nodiscard]] constexpr float& operator*() { return m_value; }
    [[nodiscard]] constexpr float value_or(float fallback) const
    {
        return has_value() ? m_value : fallback;
    }
    constexpr void reset() { m_value = kAbsent; }
    [[nodiscard]] std::optional<float> to_optional() const
    {
        return has_value() ? std::optional<float>(m_value) : std::nullopt;
    }

    constexpr bool operator==(const OptFloat& o) const
    {
        return has_value() ? m_value == o.m_value : !o.has_value();
    }

private:
    static constexpr float kAbsent = std::numeric_limits<float>::quiet_NaN();
    float m_value = kAbsent;
};

template <typename T> struct Size {
    T width {};
    T height {};

    bool operator==(const Size&) const = default;
};

template <typename T> struct Rect {
    T left {};
    T right {};
    T top {};
    T bottom {};

    bool operator==(const Rect&) const = default;
};

template <typename T> struct Point {
    T x {};
    T y {};

    bool operator==(const Point&) const = default;
};

using OptSize = Size<OptFloat>;

[[nodiscard]] inline float horizontal(const Rect<float>& r)
{
    return r.left + r.right;
}
[[nodiscard]] inline float vertical(const Rect<float>& r)
{
    return r.top + r.bottom;
}
[[nodiscard]] inline Size<float> sum_axes(const Rect<float>& r)
{
    return { horizontal(r), vertical(r) };
}

inline Rect<float> operator+(const Rect<float>& a, const Rect<float>& b)
{
    return { a.left + b.left, a.right + b.right, a.top + b.top, a.bottom + b.bottom };
}

// Optional arithmetic: "maybe" operations leave an absent value absent, so indefinite sizes
// stay indefinite through sums and clamps.
[[nodiscard]] inline OptFloat maybe_sub(OptFloat a, float b)
{
    return a ? OptFloat(*a - b) : std::nullopt;
}

// Clamps to [min, max] where either bound may be absent; min wins over max, as in CSS.
[[nodiscard]] inline float clamp_opt(float v, OptFloat min, OptFloat max)
{
    if (max && v > *max) v = *max;
    if (min && v < *min) v = *min;
    return v;
}
[[nodiscard]] inline OptFloat maybe_clamp(OptFloat v, OptFloat min, OptFloat max)
{
    return v ? OptFloat(clamp_opt(*v, min, max)) : std::nullopt;
}

[[nodiscard]] inline OptSize or_size(const OptSize& a, const OptSize& b)
{
    return { a.width ? a.width : b.width, a.height ? a.height : b.height };
}

} // namespace zrv::layout
