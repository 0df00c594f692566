/*
 * Breaks a textarea's value into aligned lines and computes caret positions. The text is cut at
 * line feeds, each paragraph is filled unit by unit against the width, and every finished line
 * passes through finish_line for its offset. The renderer overload only supplies advance as the
 * measure, so the breaking itself can run with any width function. Line breaking adds plain
 * advances, while caret_stops also adds kerning.
 */
#include "engine/renderer/components/input/textarea.h"

#include <algorithm>

#include "engine/text/text_renderer.h"

namespace zrv::components::input::textarea {

namespace {

// "3.14" and "a-b" stay whole because of the last three characters; an apostrophe or a comma ends
// a run.
bool is_word(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
        || c == '.' || c == '_';
}

} // namespace

bool is_space(char32_t c)
{
    // Line feed (0x0A) is left out because it ends a paragraph and is handled before the units are
    // read.
    return c == 0x09 || (c >= 0x0B && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0
        || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F
        || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c)
{
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

float advance(const text::TextRenderer& fonts, char32_t c, float size)
{
    return fonts.measure_char_weighted(is_control(c) ? U' ' : c, size, false);
}

std::vector<float> caret_stops(const text::TextRenderer& fonts, std::string_view text, float size)
{
    // Each boundary is the sum of the advances and kerning before it, never a fresh measure
    // of every prefix (a long value would cost the square of its length).
    const auto measured = fonts.char_widths(text, size, false);
    std::vector<float> stops;
    stops.reserve(measured->widths.size() + 1);
    stops.push_back(0);
    // A character's kerning is added together with its own width: widths 10 and 8 with a second
    // kern of -1 give stops 0, 10, 17. The first kern is skipped, having nothing before it.
    for (size_t i = 0; i < measured->widths.size(); ++i)
        stops.push_back(stops.back() + measured->widths[i]
            + (i > 0 && i < measured->kerns.size() ? measured->kerns[i] : 0.0f));
    return stops;
}

Line finish_line(size_t start, size_t end, std::vector<float> stops, std::u32string_view chars,
    uint8_t align, float max_width)
{
    // Trailing white space stays in the line but does not count for alignment: with a width of 100
    // and 60 of content before a space, a right-aligned line starts at 40 and a centred one at 20.
    size_t content = end;
    while (content > start && is_space(chars[content - 1]))
        --content;
    const size_t at = std::min(content - start, stops.empty() ? 0 : stops.size() - 1);
    const float d = max_width - (stops.empty() ? 0 : stops[at]);
    Line line;
    line.start = start;
    line.end = end;
    // A line wider than the box would get a negative offset; it starts at the left edge instead.
    line.x = align == 1 ? std::max(d / 2, 0.0f) : align == 2 ? std::max(d, 0.0f) : 0.0f;
    line.stops = std::move(stops);
    return line;
}

std::vector<Line> layout_textarea_lines(
    std::u32string_view chars, const Measure& measure, uint8_t align, float max_width)
{
    // A line may exceed the width by half a device px before it breaks.
    const float limit = max_width + 0.5f;
    std::vector<Line> out;
    std::vector<float> unit;
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < chars.size() && chars[end] != U'\n')
            ++end;
        size_t line_start = start;
        std::vector<float> stops { 0 };
        // Ends the line before index `at` and starts the next one there. `stops` has been moved
        // from, so it must be given its leading zero again before more is added.
        auto close = [&](size_t at) {
            out.push_back(finish_line(line_start, at, std::move(stops), chars, align, max_width));
            line_start = at;
            stops = { 0 };
        };
        for (size_t i = start; i < end;) {
            // White space is added without a width check, so it can hang past the edge; the next
            // unit is the one that wraps.
            if (is_space(chars[i])) {
                stops.push_back(stops.back() + measure(chars[i]));
                ++i;
                continue;
            }
            size_t j = i + 1;
            if (is_word(chars[i]))
                while (j < end && is_word(chars[j]))
                    ++j;
            unit.clear();
            float u = 0;
            for (size_t k = i; k < j; ++k) {
                unit.push_back(measure(chars[k]));
                u += unit.back();
            }
            // A size above 1 means the line already holds something. Without that test an
            // oversized first unit would leave an empty line before it.
            if (stops.size() > 1 && stops.back() + u > limit) close(i);
            for (size_t k = i; k < j; ++k) {
                const float a = unit[k - i];
                // Only a unit wider than a whole line is split. At width 25, five letters of 10
                // each become lines of 2, 2 and 1; a single character wider than the box still
                // gets a line.
                if (u > limit && stops.size() > 1 && stops.back() + a > limit) close(k);
                stops.push_back(stops.back() + a);
            }
            i = j;
        }
        // The paragraph is closed even when empty, so an empty text gives one line and "a\n" gives
        // two, which leaves the caret a line to stand on.
        close(end);
        if (end >= chars.size()) break;
        start = end + 1;
    }
    return out;
}

std::vector<Line> layout_textarea_lines(std::u32string_view chars, const text::TextRenderer& fonts,
    float size, uint8_t align, float max_width)
{
    return layout_textarea_lines(
        chars, [&](char32_t c) { return advance(fonts, c, size); }, align, max_width);
}

} // namespace zrv::components::input::textarea
