#pragma once

#include <optional>
#include <string_view>

// Lengths written in attribute texts (progress strokes, icon sizes, picker-view indicators,
// placeholder fonts). Pure; any thread.
namespace zrv::components::progress {

// The length of "20rpx", "12px" or "12" in CSS px; rpx count 750ths of `rpx_base` (the
// viewport width). None when the text is no finite number; negative values come back as
// they are, for the caller to judge.
[[nodiscard]] std::optional<float> attr_len_px(std::string_view text, float rpx_base);

} // namespace zrv::components::progress
