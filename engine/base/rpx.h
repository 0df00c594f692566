#pragma once

namespace zrv::rpx {

// The responsive pixel: the screen is 750rpx wide, whatever its width in CSS px.
inline constexpr float kScreenWidth = 750.0f;

[[nodiscard]] constexpr float to_px(float rpx, float viewport_width)
{
    return rpx * viewport_width / kScreenWidth;
}
[[nodiscard]] constexpr double to_px(double rpx, double viewport_width)
{
    return rpx * viewport_width / double(kScreenWidth);
}

// `viewport_width` must not be 0.
[[nodiscard]] constexpr float from_px(float px, float viewport_width)
{
    return px * kScreenWidth / viewport_width;
}

} // namespace zrv::rpx
