#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace zrv {

// The one checked float-to-integer conversion: NaN becomes 0, values beyond the target
// range clamp to its ends, everything else truncates toward zero like a cast. A bare cast
// of NaN or an out-of-range value is undefined behaviour in C++.
template <std::integral To, std::floating_point From>
[[nodiscard]] constexpr To saturate_cast(From value)
{
    if (value != value) return 0;
    // Compare in long double so the limits of 64-bit integers are exact.
    const long double v = static_cast<long double>(value);
    if (v <= static_cast<long double>(std::numeric_limits<To>::min()))
        return std::numeric_limits<To>::min();
    if (v >= static_cast<long double>(std::numeric_limits<To>::max()))
        return std::numeric_limits<To>::max();
    return static_cast<To>(value);
}

// A length or inset from outside: NaN and negatives are 0.
[[nodiscard]] inline float non_negative(float v)
{
    return std::isnan(v) || v < 0 ? 0.0f : v;
}

// Rounds half away from zero (2.5 → 3, -2.5 → -3).
[[nodiscard]] inline double round_half_away(double v)
{
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

// Rounds half away from zero, then saturates.
template <std::integral To, std::floating_point From> [[nodiscard]] To saturate_round(From value)
{
    return saturate_cast<To>(std::round(value));
}

template <std::integral To, std::floating_point From> [[nodiscard]] To saturate_floor(From value)
{
    return saturate_cast<To>(std::floor(value));
}

template <std::integral To, std::floating_point From> [[nodiscard]] To saturate_ceil(From value)
{
    return saturate_cast<To>(std::ceil(value));
}

// Saturating conversion between integer types.
template <std::integral To, std::integral From> [[nodiscard]] constexpr To clamp_int(From value)
{
    if constexpr (std::is_signed_v<From> && !std::is_signed_v<To>) {
        if (value < 0) return 0;
    }
    if constexpr (std::is_signed_v<From> && std::is_signed_v<To>) {
        if (value < static_cast<From>(std::numeric_limits<To>::min()) && sizeof(From) > sizeof(To))
            return std::numeric_limits<To>::min();
    }
    using Wide = std::make_unsigned_t<std::common_type_t<From, To>>;
    if (value > 0 && static_cast<Wide>(value) > static_cast<Wide>(std::numeric_limits<To>::max()))
        return std::numeric_limits<To>::max();
    return static_cast<To>(value);
}

} // namespace zrv
