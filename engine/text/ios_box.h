#pragma once

#include <optional>
#include <string_view>

namespace zrv::text::ios_box {

// The iOS line box: heights, advances and emoji sizes that follow iOS text metrics, turned
// on by ZORV_LINE_BOX="ios" or "ios@<device pixel ratio>". Read once per process.
[[nodiscard]] std::optional<float> ios_dpr();
[[nodiscard]] std::optional<float> parse_line_box(std::string_view value);

// Baseline offset inside a line box of the given height; none when the box is off.
[[nodiscard]] std::optional<float> ios_baseline(float size, float line_height);

// Emoji size and extra advance for a font size (the extra is 0 without the box).
struct EmojiMetrics {
    float size;
    float extra;
    float shift;
};
[[nodiscard]] EmojiMetrics emoji_metrics(float size);

// Tests only: pretend ZORV_LINE_BOX said this.
void override_for_testing(std::optional<float> factor);

} // namespace zrv::text::ios_box
