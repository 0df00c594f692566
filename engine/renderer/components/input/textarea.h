#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace zrv::text {
class TextRenderer;
}

// The textarea's own line breaker: characters measured one by one, runs of ASCII word
// characters kept together and split only when wider than a whole line, a break allowed
// before any other character, white space never breaking. Pure; any thread.
namespace zrv::components::input::textarea {

// One laid-out line in device px. `stops[k]` is the sum of the advances of the line's first
// k characters; `end` counts trailing white space; `x` is the alignment offset.
struct Line {
    size_t start = 0, end = 0;
    std::vector<float> stops;
    float x = 0;
    bool operator==(const Line&) const = default;
};

// Text alignment codes as NodeStyle keeps them: 1 centre, 2 right, anything else left.
using Measure = std::function<float(char32_t)>;

// A character's advance at `size`, regular weight; control characters measure as a space.
[[nodiscard]] float advance(const text::TextRenderer& fonts, char32_t c, float size);
[[nodiscard]] bool is_space(char32_t c);
[[nodiscard]] bool is_control(char32_t c);

[[nodiscard]] std::vector<Line> layout_textarea_lines(
    std::u32string_view chars, const Measure& measure, uint8_t align, float max_width);
[[nodiscard]] std::vector<Line> layout_textarea_lines(std::u32string_view chars,
    const text::TextRenderer& fonts, float size, uint8_t align, float max_width);
// The caret positions of a single line of text at `size` device px, regular weight, from one
// measuring pass: entry k is the width of the first k characters (kerning included).
[[nodiscard]] std::vector<float> caret_stops(
    const text::TextRenderer& fonts, std::string_view text, float size);
[[nodiscard]] Line finish_line(size_t start, size_t end, std::vector<float> stops,
    std::u32string_view chars, uint8_t align, float max_width);

} // namespace zrv::components::input::textarea
