#pragma once

#include "engine/layout/tree/layout_types.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrv::text {
class TextRenderer;
struct MeasuredChars;
}

namespace zrv::layout {

// Where a line may break inside words, as "word-break" says: normal breaks between words and
// around CJK characters; break-all between any two grapheme clusters as well; keep-all not
// between CJK letters; break-word like normal, except that a word too wide for a line of its
// own breaks between grapheme clusters. The values are the style's codes.
enum class WordBreak : std::uint8_t { Normal = 0, BreakAll = 1, KeepAll = 2, BreakWord = 3 };

// The mode of a style code; unknown codes read as normal.
[[nodiscard]] WordBreak word_break_of(std::uint8_t code);

// A text's characters and their widths (measure_char_weighted at one size and weight) as one
// renderer measures them, made once when the text leaf is built so that its line widths,
// widest piece and every wrapping add widths up instead of measuring each character again.
// A small value over the renderer's shared measurement; held by the leaf's measure context.
struct CharWidths {
    std::shared_ptr<const text::TextRenderer> renderer;
    float font_size = 0;
    bool bold = false;
    // No right-to-left text and no emoji sequence: a whole text's width is the sum over its
    // characters, zero-width ones left out, each with its letter spacing.
    bool plain = false;
    std::shared_ptr<const text::MeasuredChars> measured;
    std::u32string_view chars; // measured's characters
    std::span<const float> widths; // measured's widths, one per character
    std::span<const float> kerns; // measured's kerning before each character, or empty

    // Whether these are the widths `renderer` gives at `font_size` and `bold`.
    [[nodiscard]] bool fits(
        const text::TextRenderer* other, float other_size, bool other_bold) const
    {
        return renderer.get() == other && font_size == other_size && bold == other_bold;
    }
    // The width of characters [begin, end) as a whole text measures it; only when plain.
    [[nodiscard]] float plain_width(size_t begin, size_t end, float letter_spacing) const;
};

[[nodiscard]] std::optional<CharWidths> measure_chars(
    std::shared_ptr<const text::TextRenderer> renderer, std::string_view text, float font_size,
    bool bold);

// The context a text leaf carries in the layout tree: what the measure hook needs to size the
// text. Lengths are device px. Built by the text components; read on the engine thread.
struct TextMeasure : NodeContext {
    std::string text;
    std::uint32_t min_lines = 0;
    std::uint32_t max_lines = 0; // 0: no limit
    std::shared_ptr<const std::string> font_family;
    float font_size = 16;
    float letter_spacing = 0;
    float line_height = 22;
    float inset_left = 0, inset_right = 0, inset_top = 0, inset_bottom = 0;
    float max_content_width = 0; // the text on one line
    float min_content_width = 0; // its widest unbreakable unit
    bool no_wrap = false;
    std::uint8_t font_weight = 0; // weight code, see is_bold_weight
    WordBreak word_break = WordBreak::Normal;
    // The characters measured when the leaf was built, if they were.
    std::optional<CharWidths> char_widths;

    // The last line counts this text answered, by renderer and wrapping width. A leaf is
    // measured several times per pass at a few widths, and each ask of the renderer's shared
    // memo hashes the whole text; the fields above do not change once the leaf is built.
    struct LineCount {
        const text::TextRenderer* renderer = nullptr;
        float width = 0;
        size_t lines = 0;
    };
    static constexpr size_t kLineCounts = 4;
    mutable std::array<LineCount, kLineCounts> line_counts {};
    mutable std::uint8_t next_line_count = 0;
    // A wrapping limit from which on every paragraph of the text stays on one line, with its
    // measured characters; none when that cannot be shown. Worked out when first asked.
    struct OneLine {
        std::optional<float> limit;
        size_t paragraphs = 1;
    };
    mutable std::optional<OneLine> one_line;

    // Text leaves are measured by measure_text_node, which wraps at the width alone.
    [[nodiscard]] bool ignores_available_height() const override { return true; }
    // Its width follows the known width, the available width and the text alone.
    [[nodiscard]] bool width_ignores_height() const override { return true; }
};

// Weights travel as one-byte codes: 0 normal (400), 1 bold (700), otherwise weight / 100 + 1
// (2 for 100 up to 10 for 900). Text measures with the bold face at 600 and heavier.
[[nodiscard]] bool is_bold_weight(std::uint32_t code);

namespace wrap {

[[nodiscard]] bool is_regional(char32_t c);

// One breaking unit of a paragraph: a white-space run, a word, or a single other character
// with the emoji modifiers, joiners and tags that follow it. Indexes are characters. Under
// break-all every grapheme cluster is a unit of its own; under keep-all a word also runs over
// CJK letters.
struct Unit {
    size_t begin = 0;
    size_t end = 0;
    bool space = false;
};
[[nodiscard]] std::vector<Unit> breaking_units(
    std::u32string_view chars, WordBreak word_break = WordBreak::Normal);

// A unit's width: emoji sequences are measured whole, anything else character by character.
[[nodiscard]] float measure_unit(const text::TextRenderer& renderer, std::u32string_view chars,
    std::uint32_t weight, float font_size, float letter_spacing);

struct MeasureContext {
    const text::TextRenderer* renderer = nullptr;
    float font_size = 16;
    float letter_spacing = 0;
    std::uint32_t weight = 0;
    WordBreak word_break = WordBreak::Normal;
    // The widths of the paragraph's characters as the renderer measures them, when known,
    // and the kerning before each (null when nothing kerns).
    const float* widths = nullptr;
    const float* kerns = nullptr;
};

// The lines of one paragraph (no line feeds) as [start, end) character ranges.
[[nodiscard]] std::vector<std::pair<size_t, size_t>> wrap_paragraph_lines(
    std::u32string_view chars, const MeasureContext& context, float max_width);

// Lines of a text wrapped at `max_width` (paragraphs split at line feeds), at least 1;
// memoised in the renderer.
// `widths`, when given, are the text's characters measured by this renderer at this size and
// weight.
[[nodiscard]] size_t count_wrapped_text_lines(const text::TextRenderer& renderer,
    std::string_view text, std::uint32_t weight, float max_width, float font_size,
    float letter_spacing, WordBreak word_break = WordBreak::Normal,
    const CharWidths* widths = nullptr);
[[nodiscard]] size_t count_wrapped_text_lines_uncached(const text::TextRenderer& renderer,
    std::string_view text, std::uint32_t weight, float max_width, float font_size,
    float letter_spacing, WordBreak word_break = WordBreak::Normal);

} // namespace wrap

namespace text_metrics {

// Single-line widths; without fonts, 0.6 em per ASCII character and 1 em for others.
[[nodiscard]] float intrinsic_text_width(
    std::string_view text, float font_size, float letter_spacing);
[[nodiscard]] float intrinsic_text_width_weighted(
    std::string_view text, std::uint32_t weight, float font_size, float letter_spacing);
[[nodiscard]] float natural_line_height_px(float font_size);
[[nodiscard]] float natural_line_height_px_for(std::string_view text, float font_size);

} // namespace text_metrics

namespace measure {

// The widest unbreakable piece (a word or a single other character), at least the font size.
// Under break-all and break-word the pieces are grapheme clusters, under keep-all the words
// that run over CJK letters. `widths`, when given, are the text's characters measured by this
// renderer at this size and weight.
[[nodiscard]] float min_unit_width(std::string_view text, const text::TextRenderer* renderer,
    std::uint32_t weight, float font_size, float letter_spacing,
    WordBreak word_break = WordBreak::Normal, const CharWidths* widths = nullptr);

// The layout engine's measure function for text leaves: the box size for the known sizes and
// the available space. `fallback` is the renderer used when the text's family has none.
[[nodiscard]] Size<float> measure_text_node(const OptSize& known,
    const Size<AvailableSpace>& available, const TextMeasure& text,
    const text::TextRenderer* fallback);

// The probe line for a text, as written to standard error when ZORV_TEXT_PROBE names it.
[[nodiscard]] std::string probe_line(const TextMeasure& text, const OptSize& known,
    const Size<AvailableSpace>& available, float box_width);

} // namespace measure

} // namespace zrv::layout
