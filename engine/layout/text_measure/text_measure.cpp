#include "engine/layout/text_measure/text_measure.h"

#include "engine/base/env.h"
#include "engine/base/numeric.h"
#include "engine/base/unicode.h"
#include "engine/text/code_points.h"
#include "engine/text/emoji/seq.h"
#include "engine/text/emoji_pictures.h"
#include "engine/text/family.h"
#include "engine/text/graphemes.h"
#include "engine/text/text_renderer.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

namespace zrv::layout {

namespace {

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

bool is_word_char(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
        || c == '_' || c == '-';
}

// Letters and digits of the CJK scripts (ideographs, kana, hangul, full-width forms), which
// keep-all keeps together; their punctuation still breaks.
bool is_cjk_letter(char32_t c)
{
    return text::is_cjk(c) && unicode::is_alphanumeric(c);
}

// Characters that join the unit before them: emoji presentation, keycaps, skin tones and tags.
bool is_cluster_tail(char32_t c)
{
    return c == 0xFE0F || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF)
        || (c >= 0xE0020 && c <= 0xE007F);
}

std::u32string decode(std::string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto d = text::decode_utf8(s, i);
        out.push_back(d.ch);
        i += d.length;
    }
    return out;
}

std::string encode(std::u32string_view s)
{
    std::string out;
    for (char32_t c : s)
        text::append_utf8(out, c);
    return out;
}

// The shared font set used for single-line widths and natural line heights; absent when no
// font could be loaded. Looked up once.
const text::TextRenderer* measure_font()
{
    static const std::shared_ptr<text::TextRenderer> font = text::shared_fonts();
    return font.get();
}

// ZORV_TEXT_PROBE: the one text whose measuring is traced. Read once; absent when unset or
// not valid UTF-8.
const std::optional<std::string>& probe_text()
{
    static const std::optional<std::string> probe = []() -> std::optional<std::string> {
        auto v = env::get("ZORV_TEXT_PROBE");
        if (!v) return std::nullopt;
        const std::string s(*v);
        for (size_t i = 0; i < s.size();) {
            const auto d = text::decode_utf8(s, i);
            if (d.ch == 0xFFFD && d.length == 1)
                return std::nullopt; // a real U+FFFD decodes from three bytes
            i += d.length;
        }
        return s;
    }();
    return probe;
}

float estimate_width(
    std::string_view text, float font_size, float letter_spacing, float ascii_factor)
{
    float w = 0;
    for (size_t i = 0; i < text.size();) {
        const auto d = text::decode_utf8(text, i);
        w += letter_spacing + (d.ch < 0x80 ? ascii_factor * font_size : font_size);
        i += d.length;
    }
    return w;
}

std::string debug_opt(OptFloat v)
{
    return v ? fmt::format("Some({})", *v) : std::string("None");
}

// The text quoted, with quotes, backslashes and control characters escaped.
std::string debug_text(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
            else
                out += c;
        }
    }
    out += '"';
    return out;
}

std::string debug_avail(const AvailableSpace& a)
{
    switch (a.kind) {
    case AvailableSpace::Kind::Definite:
        return fmt::format("Definite({})", a.value);
    case AvailableSpace::Kind::MinContent:
        return "MinContent";
    case AvailableSpace::Kind::MaxContent:
        break;
    }
    return "MaxContent";
}

} // namespace

float CharWidths::plain_width(size_t begin, size_t end, float letter_spacing) const
{
    float w = 0;
    for (size_t i = begin; i < end; ++i) {
        if (text::is_zero_width(chars[i])) continue;
        const float kern = i > begin && !kerns.empty() ? kerns[i] : 0.0f;
        w += kern + widths[i] + letter_spacing;
    }
    return w;
}

std::optional<CharWidths> measure_chars(std::shared_ptr<const text::TextRenderer> renderer,
    std::string_view text, float font_size, bool bold)
{
    CharWidths out;
    out.font_size = font_size;
    out.bold = bold;
    out.measured = renderer->char_widths(text, font_size, bold);
    out.chars = out.measured->chars;
    out.widths = out.measured->widths;
    out.kerns = out.measured->kerns;
    bool sequences = false;
    // Only a character the picture source says may continue a sequence can start one; the
    // source may change, so it is asked each time.
    if (const auto pictures = text::emoji_pictures())
        for (size_t i = 0; i < out.chars.size() && !sequences; ++i)
            sequences = pictures->may_continue_sequence(out.chars[i]);
    out.plain = !sequences && !out.measured->rtl;
    out.renderer = std::move(renderer);
    return out;
}

bool is_bold_weight(std::uint32_t code)
{
    return code == 1 || code >= 7;
}

WordBreak word_break_of(std::uint8_t code)
{
    return code <= static_cast<std::uint8_t>(WordBreak::BreakWord) ? static_cast<WordBreak>(code)
                                                                   : WordBreak::Normal;
}

namespace wrap {

bool is_regional(char32_t c)
{
    return text::is_regional_indicator(c);
}

std::vector<Unit> breaking_units(std::u32string_view chars, WordBreak word_break)
{
    std::vector<Unit> units;
    const size_t n = chars.size();
    const bool keep_all = word_break == WordBreak::KeepAll;
    const auto in_word
        = [keep_all](char32_t c) { return is_word_char(c) || (keep_all && is_cjk_letter(c)); };
    // The end of the word, cluster or single character that starts at `i`.
    const auto core_end = [&](size_t i) {
        if (word_break == WordBreak::BreakAll) return text::grapheme_end(chars, i);
        const size_t begin = i;
        if (in_word(chars[i])) {
            while (i < n && in_word(chars[i]))
                ++i;
        } else {
            ++i;
        }
        for (;;) {
            if (i >= n) break;
            if (is_cluster_tail(chars[i])) {
                ++i;
            } else if (chars[i] == 0x200D) {
                i += i + 1 < n ? 2 : 1;
            } else if (i - begin == 1 && is_regional(chars[begin]) && is_regional(chars[i])) {
                ++i;
            } else {
                break;
            }
        }
        return i;
    };
    // Punctuation decides what remains of a break: an opening mark stays with what follows,
    // a closing one with what precedes, and a number keeps the signs written before or after
    // it ("+86", "99+", "12%").
    const auto holds_next = [&](size_t at) {
        return at + 1 < n && !is_white_space(chars[at + 1])
            && (text::no_break_after(chars[at])
                || (text::is_numeric_affix(chars[at]) && text::is_numeric(chars[at + 1])));
    };
    size_t i = 0;
    while (i < n) {
        const size_t begin = i;
        if (is_white_space(chars[i])) {
            while (i < n && is_white_space(chars[i]))
                ++i;
            units.push_back({ begin, i, true });
            continue;
        }
        while (holds_next(i))
            i = text::grapheme_end(chars, i);
        if (i < n && !is_white_space(chars[i])) i = core_end(i);
        while (i < n
            && (text::no_break_before(chars[i])
                || (text::is_numeric_affix(chars[i]) && text::is_numeric(chars[i - 1])))) {
            i = text::grapheme_end(chars, i);
        }
        units.push_back({ begin, i, false });
    }
    return units;
}

namespace {

// Whether a unit of more than one character may hold an emoji sequence, which is measured as
// a whole.
bool may_hold_sequence(std::u32string_view chars)
{
    for (size_t i = 1; i < chars.size(); ++i)
        if (text::emoji::seq::may_continue(chars[i])) return true;
    return false;
}

} // namespace

float measure_unit(const text::TextRenderer& renderer, std::u32string_view chars,
    std::uint32_t weight, float font_size, float letter_spacing)
{
    const bool bold = is_bold_weight(weight);
    if (may_hold_sequence(chars))
        return renderer.measure_text_weighted(encode(chars), font_size, bold, letter_spacing);
    return renderer.measure_run(chars, font_size, bold, letter_spacing);
}

namespace {

// Greedy wrapping of one paragraph; `band`, when given, gathers the runs compared with the
// limit, so that the caller learns which other widths wrap alike.
std::vector<std::pair<size_t, size_t>> wrap_paragraph(
    std::u32string_view chars, const MeasureContext& context, float max_width, text::LineBand* band)
{
    std::vector<std::pair<size_t, size_t>> lines;
    if (chars.empty()) {
        lines.push_back({ 0, 0 });
        return lines;
    }
    auto width_of = [&](size_t begin, size_t end) {
        const auto piece = chars.substr(begin, end - begin);
        if (!context.renderer)
            return estimate_width(encode(piece), context.font_size, context.letter_spacing, 0.6f);
        if (context.widths && !may_hold_sequence(piece)) {
            // What measure_run adds up, from the widths measured before.
            float w = 0;
            for (size_t i = begin; i < end; ++i) {
                const float kern = i > begin && context.kerns ? context.kerns[i] : 0.0f;
                w += kern + context.widths[i] + context.letter_spacing;
            }
            return w;
        }
        return measure_unit(
            *context.renderer, piece, context.weight, context.font_size, context.letter_spacing);
    };
    auto record = [band](float run, bool broke) {
        if (!band) return;
        if (broke)
            band->broken(run);
        else
            band->kept(run);
    };
    const float limit = max_width + 0.5f;
    size_t line_start = 0;
    float line_width = 0;
    float gap = 0;
    size_t space_start = std::u32string_view::npos;
    // Ends the line before the white space in front of the piece at `begin`, which starts the
    // next one.
    auto end_line = [&](size_t begin) {
        lines.push_back(
            { line_start, space_start != std::u32string_view::npos ? space_start : begin });
        line_start = begin;
        line_width = 0;
        gap = 0;
        space_start = std::u32string_view::npos;
    };
    // Places a piece of width `w` at `begin` after what the line holds, or at the start of a
    // new line when the run no longer fits; a line that holds nothing yet takes any piece.
    auto place = [&](size_t begin, float w) {
        const float run = line_width + gap + w;
        const bool breaks = line_width > 0 && run > limit;
        if (line_width > 0) record(run, breaks);
        if (breaks) end_line(begin);
        line_width += gap + w;
        gap = 0;
        space_start = std::u32string_view::npos;
    };
    const bool emergency = context.word_break == WordBreak::BreakWord;
    for (const Unit& u : breaking_units(chars, context.word_break)) {
        if (u.space) {
            gap += width_of(u.begin, u.end);
            if (space_start == std::u32string_view::npos) space_start = u.begin;
            continue;
        }
        const float w = width_of(u.begin, u.end);
        if (emergency && u.end - u.begin > 1) {
            // A word too wide for a line of its own still starts a new line, and breaks
            // between grapheme clusters there.
            const float run = line_width + gap + w;
            const bool moves = line_width > 0 && run > limit;
            if (line_width > 0) record(run, moves);
            if (line_width == 0 || moves) {
                const float alone = moves ? w : run;
                const bool too_wide = alone > limit;
                record(alone, too_wide);
                if (too_wide) {
                    if (moves) end_line(u.begin);
                    for (size_t g = u.begin; g < u.end;) {
                        const size_t next = std::min(text::grapheme_end(chars, g), u.end);
                        place(g, width_of(g, next));
                        g = next;
                    }
                    continue;
                }
            }
        }
        place(u.begin, w);
    }
    size_t end = space_start != std::u32string_view::npos ? space_start : chars.size();
    if (end < line_start) end = line_start;
    lines.push_back({ line_start, end });
    return lines;
}

text::LineBand wrap_text_band(const text::TextRenderer& renderer, std::string_view text,
    std::uint32_t weight, float max_width, float font_size, float letter_spacing,
    WordBreak word_break, const CharWidths* widths)
{
    MeasureContext context { &renderer, font_size, letter_spacing, weight, word_break };
    text::LineBand band;
    if (widths) {
        // The characters decoded before, split at the same line feeds.
        const std::u32string_view chars = widths->chars;
        size_t from = 0;
        for (;;) {
            const size_t nl = chars.find(U'\n', from);
            const size_t to = nl == std::u32string_view::npos ? chars.size() : nl;
            context.widths = widths->widths.data() + from;
            context.kerns = widths->kerns.empty() ? nullptr : widths->kerns.data() + from;
            band.lines
                += wrap_paragraph(chars.substr(from, to - from), context, max_width, &band).size();
            if (nl == std::u32string_view::npos) break;
            from = nl + 1;
        }
        band.lines = std::max<size_t>(band.lines, 1);
        return band;
    }
    size_t start = 0;
    for (;;) {
        const size_t nl = text.find('\n', start);
        const auto paragraph = text.substr(
            start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        band.lines += wrap_paragraph(decode(paragraph), context, max_width, &band).size();
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    band.lines = std::max<size_t>(band.lines, 1);
    return band;
}

// Keyed by the bold flag rather than the weight: measuring tells only bold from regular.
// The breaking mode sits in the bits above it.
std::uint8_t line_band_flag(std::uint32_t weight, WordBreak word_break)
{
    return static_cast<std::uint8_t>(
        (is_bold_weight(weight) ? 1 : 0) | (static_cast<std::uint8_t>(word_break) << 1));
}

// Answers `paragraphs` for a text known to break no line from `widest` on, and leaves that
// band in the renderer's memo, where other measuring of the text at nearby widths (the box
// corrections) finds it instead of wrapping.
size_t remember_unbroken(const text::TextRenderer& renderer, std::string_view text,
    std::uint32_t weight, float max_width, float font_size, float letter_spacing,
    WordBreak word_break, size_t paragraphs, float widest)
{
    return renderer.line_bands().lines(
        text, max_width + 0.5f, font_size, letter_spacing, line_band_flag(weight, word_break), [&] {
            text::LineBand band;
            band.lines = std::max<size_t>(paragraphs, 1);
            band.kept(widest);
            return band;
        });
}

} // namespace

std::vector<std::pair<size_t, size_t>> wrap_paragraph_lines(
    std::u32string_view chars, const MeasureContext& context, float max_width)
{
    return wrap_paragraph(chars, context, max_width, nullptr);
}

size_t count_wrapped_text_lines_uncached(const text::TextRenderer& renderer, std::string_view text,
    std::uint32_t weight, float max_width, float font_size, float letter_spacing,
    WordBreak word_break)
{
    return wrap_text_band(
        renderer, text, weight, max_width, font_size, letter_spacing, word_break, nullptr)
        .lines;
}

size_t count_wrapped_text_lines(const text::TextRenderer& renderer, std::string_view text,
    std::uint32_t weight, float max_width, float font_size, float letter_spacing,
    WordBreak word_break, const CharWidths* widths)
{
    if (widths && !widths->fits(&renderer, font_size, is_bold_weight(weight))) widths = nullptr;
    if (!(max_width > 0)) {
        size_t paragraphs = 1;
        for (char c : text)
            paragraphs += c == '\n' ? 1 : 0;
        return paragraphs;
    }
    const std::uint8_t flag = line_band_flag(weight, word_break);
    // Asked by the limit the wrapping compares runs with, so that any width wrapping alike
    // (the layout's width and a correction's width a pixel wider, say) shares one count.
    const float limit = max_width + 0.5f;
    return renderer.line_bands().lines(text, limit, font_size, letter_spacing, flag, [&] {
        return wrap_text_band(
            renderer, text, weight, max_width, font_size, letter_spacing, word_break, widths);
    });
}

} // namespace wrap

namespace text_metrics {

float intrinsic_text_width(std::string_view text, float font_size, float letter_spacing)
{
    return intrinsic_text_width_weighted(text, 0, font_size, letter_spacing);
}

float intrinsic_text_width_weighted(
    std::string_view text, std::uint32_t weight, float font_size, float letter_spacing)
{
    if (const auto* font = measure_font())
        return font->measure_text_weighted(text, font_size, is_bold_weight(weight), letter_spacing);
    return estimate_width(text, font_size, letter_spacing, 0.6f);
}

float natural_line_height_px(float font_size)
{
    if (!measure_font()) return std::max(1.375f * font_size, font_size);
    return text::TextRenderer::natural_line_height(font_size);
}

float natural_line_height_px_for(std::string_view text, float font_size)
{
    if (!measure_font())
        return std::max((text::text_has_cjk(text) ? 1.375f : 1.1777f) * font_size, font_size);
    return text::TextRenderer::natural_line_height_for(text, font_size);
}

} // namespace text_metrics

namespace measure {

namespace {

// Whether the unbreakable pieces of `chars` are plainly its runs of word characters and each
// other character alone: no character binds to a neighbour (opening or closing punctuation,
// numeric signs, cluster tails, joiners, flags). Most texts are like that, and their widest
// piece is then found in one walk without the unit list.
bool plain_pieces(std::u32string_view chars)
{
    for (const char32_t c : chars) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' '
            || c == '-' || c == '_')
            continue;
        if (c == 0x200D || is_cluster_tail(c) || wrap::is_regional(c) || text::no_break_after(c)
            || text::no_break_before(c) || text::is_numeric_affix(c))
            return false;
    }
    return true;
}

} // namespace

float min_unit_width(std::string_view text, const text::TextRenderer* renderer,
    std::uint32_t weight, float font_size, float letter_spacing, WordBreak word_break,
    const CharWidths* widths)
{
    const bool bold = is_bold_weight(weight);
    if (widths && widths->plain && word_break == WordBreak::Normal
        && widths->fits(renderer, font_size, bold)) {
        // The same pieces as below, added up from the widths measured before: each piece's
        // width is its characters' terms added in order from 0, as plain_width adds them.
        const std::u32string_view chars = widths->chars;
        const std::span<const float> w = widths->widths;
        float widest = font_size;
        if (plain_pieces(chars)) {
            // The pieces breaking_units gives such a text, walked in place.
            const bool kerned = !widths->kerns.empty();
            for (size_t i = 0; i < chars.size();) {
                const char32_t c = chars[i];
                if (is_white_space(c)) {
                    ++i;
                    continue;
                }
                float piece = 0;
                if (is_word_char(c)) {
                    for (const size_t begin = i; i < chars.size() && is_word_char(chars[i]); ++i) {
                        const float kern = i > begin && kerned ? widths->kerns[i] : 0.0f;
                        piece += kern + w[i] + letter_spacing;
                    }
                } else {
                    if (!text::is_zero_width(c)) piece += 0.0f + w[i] + letter_spacing;
                    ++i;
                }
                widest = std::max(widest, piece);
            }
            return widest;
        }
        for (const wrap::Unit& u : wrap::breaking_units(chars, WordBreak::Normal)) {
            if (u.space) continue;
            float piece = 0;
            for (size_t i = u.begin; i < u.end; ++i) {
                if (text::is_zero_width(chars[i])) continue;
                const float kern = i > u.begin && !widths->kerns.empty() ? widths->kerns[i] : 0.0f;
                piece += kern + w[i] + letter_spacing;
            }
            widest = std::max(widest, piece);
        }
        return widest;
    }
    auto piece_width = [&](std::string_view piece) {
        if (renderer)
            return renderer->measure_text_weighted(piece, font_size, bold, letter_spacing);
        return estimate_width(piece, font_size, letter_spacing, 0.62f);
    };
    // The narrowest a line can be is the widest piece it cannot break inside: a grapheme
    // cluster where words may break, a keep-all word, or a word with the punctuation and
    // signs that stay with it.
    float widest = font_size;
    const std::u32string chars = decode(text);
    const WordBreak pieces = word_break == WordBreak::KeepAll ? WordBreak::KeepAll
        : word_break == WordBreak::Normal                     ? WordBreak::Normal
                                                              : WordBreak::BreakAll;
    for (const wrap::Unit& u : wrap::breaking_units(chars, pieces))
        if (!u.space)
            widest = std::max(widest,
                piece_width(encode(std::u32string_view(chars).substr(u.begin, u.end - u.begin))));
    return widest;
}

std::string probe_line(const TextMeasure& t, const OptSize& known,
    const Size<AvailableSpace>& available, float box_width)
{
    return fmt::format(
        "🔎 度量 {}: known=Size {{ width: {}, height: {} }} avail=Size {{ width: {}, height: {} }} "
        "→ "
        "box_w={:.2f}（max_line={:.2f} min_unit={:.2f} pad_h={:.2f} font_px={:.1f}）\n",
        debug_text(t.text), debug_opt(known.width), debug_opt(known.height),
        debug_avail(available.width), debug_avail(available.height), box_width, t.max_content_width,
        t.min_content_width, t.inset_left + t.inset_right, t.font_size);
}

namespace {

// Every run the wrapping compares with its limit adds up characters' widths, each with the
// letter spacing, and leaves the line feeds out. When none of those terms is negative, no run
// exceeds the sum over the widest paragraph, which the float additions can raise by at most a
// relative 2^-24 each (the bound allows twice that per character and more). Texts holding
// emoji sequences are measured whole by the wrapping, so they get no bound.
TextMeasure::OneLine one_line_bound(const CharWidths& cw, float letter_spacing)
{
    TextMeasure::OneLine out;
    const std::u32string_view chars = cw.chars;
    if (chars.size() > (size_t { 1 } << 20) || cw.measured->joins) return out;
    double widest = 0;
    double sum = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        if (chars[i] == U'\n') {
            ++out.paragraphs;
            sum = 0;
            continue;
        }
        const float term = (cw.kerns.empty() ? 0.0f : cw.kerns[i]) + cw.widths[i] + letter_spacing;
        if (!(term >= 0) || !std::isfinite(term)) return out;
        sum += term;
        widest = std::max(widest, sum);
    }
    const double slack = 4.0 * static_cast<double>(chars.size() + 2) / double(1 << 23);
    const double limit = widest * (1 + slack);
    float rounded = static_cast<float>(limit);
    if (static_cast<double>(rounded) < limit)
        rounded = std::nextafter(rounded, std::numeric_limits<float>::infinity());
    out.limit = rounded;
    return out;
}

// The text's line count at `wrap_width`, from the leaf's own last answers when it has this one.
// Only counts made with the renderer its characters were measured by are kept: their widths
// hold that renderer alive, so its address cannot come back as another renderer's.
size_t remembered_line_count(
    const TextMeasure& t, const text::TextRenderer& renderer, float wrap_width)
{
    const bool keeps = t.char_widths && t.char_widths->renderer.get() == &renderer;
    if (keeps && t.char_widths->fits(&renderer, t.font_size, is_bold_weight(t.font_weight))) {
        // Wide enough for each paragraph on a line of its own: the wrapping would break none.
        if (!t.one_line) t.one_line = one_line_bound(*t.char_widths, t.letter_spacing);
        if (t.one_line->limit && *t.one_line->limit <= wrap_width + 0.5f)
            return wrap::remember_unbroken(renderer, t.text, t.font_weight, wrap_width, t.font_size,
                t.letter_spacing, t.word_break, t.one_line->paragraphs, *t.one_line->limit);
    }
    if (keeps)
        for (const TextMeasure::LineCount& c : t.line_counts)
            if (c.renderer == &renderer && c.width == wrap_width) return c.lines;
    const size_t lines = wrap::count_wrapped_text_lines(renderer, t.text, t.font_weight, wrap_width,
        t.font_size, t.letter_spacing, t.word_break, t.char_widths ? &*t.char_widths : nullptr);
    if (!keeps) return lines;
    t.line_counts[t.next_line_count] = { &renderer, wrap_width, lines };
    t.next_line_count
        = static_cast<std::uint8_t>((t.next_line_count + 1) % TextMeasure::kLineCounts);
    return lines;
}

} // namespace

Size<float> measure_text_node(const OptSize& known, const Size<AvailableSpace>& available,
    const TextMeasure& t, const text::TextRenderer* fallback)
{
    // The renderer of the text's own family when it has one, else the caller's.
    std::shared_ptr<text::TextRenderer> family;
    if (t.font_family) family = text::family::renderer_for_family(std::string_view(*t.font_family));
    const text::TextRenderer* renderer = family ? family.get() : fallback;

    const float inset_h = t.inset_left + t.inset_right;
    const float max_content = inset_h + t.max_content_width;
    const float min_content = std::min(inset_h + t.min_content_width, max_content);
    float width;
    if (known.width) {
        width = *known.width;
    } else if (available.width.is_definite()) {
        width = std::max(min_content, std::min(available.width.value, max_content));
    } else if (available.width.kind == AvailableSpace::Kind::MinContent) {
        width = min_content;
    } else {
        width = max_content;
    }

    if (const auto& probe = probe_text(); probe && *probe == t.text)
        std::fputs(probe_line(t, known, available, width).c_str(), stderr);

    // A known height is the answer: the line count would only be thrown away.
    if (known.height) return { width, *known.height };

    size_t count;
    if (t.no_wrap) {
        count = t.min_lines;
    } else {
        const float wrap_width = std::max(width - inset_h, 1.0f);
        if (renderer) {
            count = remembered_line_count(t, *renderer, wrap_width);
        } else if (wrap_width + 0.5f >= t.max_content_width) {
            count = 1;
        } else {
            count = saturate_ceil<size_t>(t.max_content_width / wrap_width);
        }
        count = std::max<size_t>(count, t.min_lines);
    }
    size_t lines = std::max<size_t>(count, 1);
    if (t.max_lines != 0) lines = std::min<size_t>(t.max_lines, lines);

    return { width, static_cast<float>(lines) * t.line_height + t.inset_top + t.inset_bottom };
}

} // namespace measure

} // namespace zrv::layout
