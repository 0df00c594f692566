/*
 * Works out how wide and tall text is and where it sits in a line, without drawing it. Widths
 * build up from char_width, which picks an emoji picture, a cached face advance or an advance
 * adjusted for the iOS line box; pair_kerning adds the correction between neighbours.
 * each_char_width feeds both to the run and per-character measurers, while measure_plain walks the
 * text itself so that an emoji sequence counts as one picture. Memos keep results for whole texts,
 * and threads share the table of single widths through atomics.
 */
#include <array>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>

#include <unicode/uchar.h>

#include "engine/text/bidi.h"
#include "engine/text/emoji/seq.h"
#include "engine/text/emoji_pictures.h"
#include "engine/text/ios_box.h"
#include "engine/text/shaping.h"
#include "engine/text/text_renderer.h"

namespace zrv::text {

namespace {

// One row of a tracking table: k is a font size, v the tracking there. Rows must ascend in k for
// interpolate to find its pair.
struct Point {
    float k;
    float v;
};

constexpr Point kLatinTracking[]
    = { { 6, 82 }, { 9, 38 }, { 10, 24 }, { 11, 12 }, { 12, 0 }, { 13, -12 }, { 14, -22 },
          { 15, -32 }, { 16, -40 }, { 17, -52 }, { 20, -46 }, { 22, -24 }, { 24, 6 }, { 28, 28 },
          { 32, 26 }, { 36, 21 }, { 50, 14 }, { 64, 7 }, { 80, 0 }, { 100, 0 }, { 138, 0 } };

constexpr Point kCjkTracking[]
    = { { 10, 22 }, { 11, 22 }, { 12, 21 }, { 13, 20 }, { 14, 20 }, { 15, 20 }, { 16, 20 },
          { 17, 19 }, { 20, 19 }, { 22, 13 }, { 28, 13 }, { 32, 9 }, { 36, 8 }, { 50, 4 } };

// Linear between the two rows around s: 18.5 in the Latin table lies halfway from 17 to 20, giving
// -52 + 6 * 1.5 / 3 = -49. A size outside the table gets the first row's value, so callers must
// handle sizes past the last row themselves.
template <size_t N> float interpolate(const Point (&table)[N], float s)
{
    for (size_t i = 0; i + 1 < N; ++i)
        if (s > table[i].k && s <= table[i + 1].k)
            return table[i].v
                + (table[i + 1].v - table[i].v) * (s - table[i].k) / (table[i + 1].k - table[i].k);
    return table[0].v;
}

} // namespace

float TextRenderer::advance_of(char32_t ch, float size, bool bold, float advance) const
{
    return advance_with(ch, size, bold, advance, ios_box::ios_dpr());
}

// The divided size serves the table lookup; the advance stays in the caller's pixels. At factor 2,
// a Latin character of size 34 looks up 17 and changes by 34 * -52 / 2048, about -0.86.
float TextRenderer::advance_with(
    char32_t ch, float size, bool bold, float advance, std::optional<float> d) const
{
    if (!d) return advance;
    const float s = size / *d;
    if (is_cjk(ch)) {
        const float t = s <= 10 ? 22 : (s > 50 ? 4 : interpolate(kCjkTracking, s));
        return advance * (1000 + t) / 1028;
    }
    if (m_latin && latin_face(ch, bold)) {
        const float u = s <= 6 ? 82 : (s > 138 ? 0 : interpolate(kLatinTracking, s));
        return advance + size * u / 2048;
    }
    return advance;
}

// `b` must already take has_bold_face() into account. An emoji for which no picture is found is
// measured as a glyph of its font.
float TextRenderer::char_width(
    char32_t ch, float size, bool b, std::optional<float> dpr, const EmojiPictures* pictures) const
{
    if (is_zero_width(ch)) return 0;
    if (is_emoji(ch)) {
        if (pictures) {
            const auto em = ios_box::emoji_metrics(size);
            if (auto picture = pictures->single(ch, em.size)) return picture->advance + em.extra;
        }
    } else if (!dpr && ch < 0x10000) {
        // The table holds plain face advances, so no width adjusted for the line box may enter it.
        return known_width(ch, size, b);
    }
    const FaceChoice choice = face_and_glyph(ch, b);
    return advance_with(ch, size, b, choice.face->advance(choice.glyph, size), dpr);
}

float TextRenderer::measure_char_weighted(char32_t ch, float size, bool bold) const
{
    if (is_zero_width(ch)) return 0;
    std::shared_ptr<const EmojiPictures> pictures;
    if (is_emoji(ch)) pictures = emoji_pictures();
    return char_width(ch, size, bold && has_bold_face(), ios_box::ios_dpr(), pictures.get());
}

// Each character and weight has a small set of slots, one size to a slot, and a miss fills one.
// `ch` must be below 0x10000: bold 'A' uses set 0x10041, and a larger regular character would land
// in the bold half.
float TextRenderer::known_width(char32_t ch, float size, bool b) const
{
    uint64_t* ways
        = m_widths ? &m_widths[((b ? 0x10000 : 0) + size_t { ch }) * kWidthWays] : nullptr;
    const uint32_t size_bits = std::bit_cast<uint32_t>(size);
    // Size 0 has bits 0 and measures 0 wide; it is never stored, so an empty way never
    // matches.
    size_t empty = kWidthWays;
    if (ways)
        for (size_t i = 0; i < kWidthWays; ++i) {
            // Size bits sit in the upper half and width bits in the lower, so one atomic load
            // yields a matching pair and relaxed order is enough.
            const uint64_t known
                = std::atomic_ref<uint64_t>(ways[i]).load(std::memory_order_relaxed);
            if (known == 0) {
                empty = std::min(empty, i);
                continue;
            }
            if (static_cast<uint32_t>(known >> 32) == size_bits)
                return std::bit_cast<float>(static_cast<uint32_t>(known));
        }
    // What char_width gives without the line box: the face's advance as it stands.
    const FaceChoice choice = face_and_glyph(ch, b);
    const float w = choice.face->advance(choice.glyph, size);
    if (ways && size_bits != 0) {
        // The first free way, else one picked by the size, so that a page's few sizes settle
        // in ways of their own.
        const size_t way = empty < kWidthWays
            ? empty
            : static_cast<size_t>((size_bits * uint64_t { 0x9E3779B97F4A7C15 }) >> 62);
        // The hashed choice is the top two bits, 0 to 3, so kWidthWays may not be less than 4.
        // Threads that race here replace whole entries, which costs a later lookup at worst.
        std::atomic_ref<uint64_t>(ways[way]).store(
            uint64_t { size_bits } << 32 | std::bit_cast<uint32_t>(w), std::memory_order_relaxed);
    }
    return w;
}

namespace {

// Letters, marks, digits, punctuation and symbols of the scripts fonts kern; controls,
// format characters, spaces, ideographs and emoji never take part in a pair.
bool kerns(char32_t c)
{
    if (c < 0x80) return c > 0x20 && c < 0x7F;
    if (c == 0xA0 || is_cjk(c) || is_emoji(c) || is_zero_width(c)) return false;
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_UNASSIGNED:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return false;
    default:
        return true;
    }
}

} // namespace

// Kerning is defined within one font, so both characters must come from the same face, and glyph 0
// is the missing glyph. `prev` 0 means no left neighbour. The character tests come first to spare
// the face lookups.
float TextRenderer::pair_kerning(char32_t prev, char32_t ch, float size, bool b) const
{
    if (prev == 0 || !kerns(prev) || !kerns(ch)) return 0;
    const FaceChoice left = face_and_glyph(prev, b);
    const FaceChoice right = face_and_glyph(ch, b);
    if (left.face != right.face || !left.face || left.glyph == 0 || right.glyph == 0) return 0;
    return left.face->kerning(prev, ch, size);
}

// Calls `use` once per character, in order and zero-width ones included, so that collected results
// line up with `chars` by index. With a zero-width character between A and V, the kerning of that
// pair arrives with V.
template <class Use>
void TextRenderer::each_char_width(
    std::u32string_view chars, float size, bool bold, Use&& use) const
{
    const bool b = bold && has_bold_face();
    const auto dpr = ios_box::ios_dpr();
    // The picture source only once a character could be drawn as one.
    std::shared_ptr<const EmojiPictures> pictures;
    bool asked = false;
    // ASCII is never an emoji nor zero-width, so its width follows the character alone here:
    // each is worked out once per call. Bit c of `known` says ascii[c] holds it.
    // Each character comes with the kerning between it and the one before.
    std::array<float, 0x80> ascii;
    uint64_t known[2] = { 0, 0 };
    char32_t prev = 0;
    for (char32_t c : chars) {
        // Zero-width characters stand between no pair, as when a whole text is measured.
        const float kern = pair_kerning(prev, c, size, b);
        if (!is_zero_width(c)) prev = c;
        if (c < 0x80) {
            // 'A' (65) is bit 1 of known[1]. `ascii` starts uninitialised, so a slot may be read
            // only once its bit is set.
            const uint64_t bit = uint64_t { 1 } << (c & 63);
            if (!(known[c >> 6] & bit)) {
                ascii[c] = char_width(c, size, b, dpr, nullptr);
                known[c >> 6] |= bit;
            }
            use(ascii[c], kern);
            continue;
        }
        if (!asked && is_emoji(c)) {
            pictures = emoji_pictures();
            asked = true;
        }
        use(char_width(c, size, b, dpr, pictures.get()), kern);
    }
}

// Spacing follows every character, the last and zero-width ones included: widths 5 and 6, kerning
// -1 and spacing 2 give 14.
float TextRenderer::measure_run(
    std::u32string_view chars, float size, bool bold, float spacing) const
{
    float width = 0;
    each_char_width(chars, size, bold, [&](float w, float kern) { width += kern + w + spacing; });
    return width;
}

std::vector<float> TextRenderer::measure_each(
    std::u32string_view chars, float size, bool bold) const
{
    std::vector<float> widths;
    widths.reserve(chars.size());
    each_char_width(chars, size, bold, [&](float w, float) { widths.push_back(w); });
    return widths;
}

// Keeps characters, widths and script flags together in one memo entry. `kerns` stays empty when
// all kerning is 0, so a reader must check before indexing it.
std::shared_ptr<const MeasuredChars> TextRenderer::char_widths(
    std::string_view text, float size, bool bold) const
{
    return m_char_widths.lines(text, 0, size, 0, bold ? 1 : 0, [&] {
        auto out = std::make_shared<MeasuredChars>();
        out->chars = to_chars(text);
        for (const char32_t c : out->chars) {
            out->cjk |= is_cjk(c);
            out->rtl |= is_rtl_trigger(c);
            out->joins |= emoji::seq::may_continue(c);
        }
        out->widths.reserve(out->chars.size());
        bool kerned = false;
        std::vector<float> kerns;
        kerns.reserve(out->chars.size());
        each_char_width(out->chars, size, bold, [&](float w, float kern) {
            out->widths.push_back(w);
            kerns.push_back(kern);
            kerned |= kern != 0;
        });
        if (kerned) out->kerns = std::move(kerns);
        return std::shared_ptr<const MeasuredChars>(std::move(out));
    });
}

// Zero-width characters add neither width nor spacing here, and `prev` survives them, so the
// letters on both sides still kern.
float TextRenderer::measure_plain(std::string_view text, float size, bool bold, float spacing) const
{
    const bool b = bold && has_bold_face();
    const auto dpr = ios_box::ios_dpr();
    const auto pictures = emoji_pictures();
    // Sequences count as one picture exactly when drawing would draw one; a text without a
    // character that can continue one holds none.
    bool sequences = false;
    if (pictures)
        for (size_t i = 0; i < text.size() && !sequences;) {
            const auto d = decode_utf8(text, i);
            sequences = pictures->may_continue_sequence(d.ch);
            i += d.length;
        }
    float width = 0;
    char32_t prev = 0;
    for (size_t i = 0; i < text.size();) {
        const auto d = decode_utf8(text, i);
        if (is_zero_width(d.ch)) {
            i += d.length;
            continue;
        }
        if (sequences) {
            // A cluster for which no picture is found falls through, and its first character is
            // measured alone.
            if (const size_t n = pictures->cluster_len(text.substr(i)); n > 0) {
                const auto em = ios_box::emoji_metrics(size);
                if (auto picture = pictures->sequence(text.substr(i, n), em.size)) {
                    width += em.extra + picture->advance + spacing;
                    i += n;
                    // The next character starts without a left neighbour, as a picture takes part
                    // in no pair.
                    prev = 0;
                    continue;
                }
            }
        }
        width += pair_kerning(prev, d.ch, size, b) + char_width(d.ch, size, b, dpr, pictures.get())
            + spacing;
        prev = d.ch;
        i += d.length;
    }
    return width;
}

float TextRenderer::measure_text_weighted_uncached(
    std::string_view text, float size, bool bold, float spacing) const
{
    if (!has_rtl(text)) return measure_plain(text, size, bold, spacing);
    float width = 0;
    for (const auto& run : bidi::visual_runs(text)) {
        if (run.shaped) {
            // Glyphs without a positive advance get no spacing: advances 10, 0 and 8 with spacing
            // 1 make 20.
            if (const ShapeFont* shaper = shaping::arabic_font())
                for (const auto& g : shaper->shape(run.text, size))
                    width += g.advance > 0 ? g.advance + spacing : g.advance;
        } else {
            width += measure_plain(run.text, size, bold, spacing);
        }
    }
    return width;
}

// The limit counts bytes, so two three-byte CJK characters already go to the memo.
float TextRenderer::measure_text_weighted(
    std::string_view text, float size, bool bold, float spacing) const
{
    // Short texts are cheaper to measure than to hash.
    if (text.size() < 5) return measure_text_weighted_uncached(text, size, bold, spacing);
    return m_width_memo.lines(text, 0, size, spacing, bold ? 1 : 0,
        [&] { return measure_text_weighted_uncached(text, size, bold, spacing); });
}

// Both extents are rounded first, then the leftover space is halved and floored: ascent 15 and
// descent 4 in a line of 24 give floor(2.5) + 15 = 17. In a line shorter than the face the
// leftover is negative and moves the baseline up.
float TextRenderer::baseline_in_line(float size, float line) const
{
    const Face& face = *m_main;
    const float em = std::max(face.units_per_em(), 1.0f);
    const float ascent = std::round(face.ascent_units() * size / em);
    const float descent = std::round(face.descent_units() * size / em);
    return std::floor((line - (ascent + descent)) / 2) + ascent;
}

// With the box on, this is the sum of ascent_descent in ios_box.cpp and must stay in step with it,
// so that ios_baseline finds no leftover space in a line of this height. Size 32 at factor 2 gives
// 32 + 8 = 40; without the box it is 44.
float TextRenderer::natural_line_height(float size)
{
    if (const auto d = ios_box::ios_dpr()) {
        const float s = size / *d;
        const float h
            = std::ceil(1950.0f * s / 2048.0f) * *d + std::ceil(494.0f * s / 2048.0f) * *d;
        return std::max(h, size);
    }
    return std::max(size * 1.375f, size);
}

float TextRenderer::natural_line_height_for(std::string_view text, float size)
{
    if (ios_box::ios_dpr()) return natural_line_height(size);
    return natural_line_height_for_cjk(text_has_cjk(text), size);
}

float TextRenderer::natural_line_height_for_cjk(bool cjk, float size)
{
    if (ios_box::ios_dpr()) return natural_line_height(size);
    const float h = cjk ? size * 1.375f : size * 1.1777f;
    return std::max(h, size);
}

// The results are distances from the pen's start on the baseline, positive outwards: a lone glyph
// with left -1, width 8, bottom -3 and height 12 gives 1, 7, 9 and 3. Kerning and letter spacing
// are not counted.
InkBounds TextRenderer::ink_bounds(std::string_view text, float size, bool bold) const
{
    float pen = 0;
    float min_x = FLT_MAX, max_x = -FLT_MAX, top = -FLT_MAX, bottom = -FLT_MAX;
    const bool b = bold && has_bold_face();
    for (size_t i = 0; i < text.size();) {
        const auto d = decode_utf8(text, i);
        i += d.length;
        if (is_zero_width(d.ch)) continue;
        const Face& face = font_for_weight(d.ch, b);
        const auto m = face.metrics(face.glyph_index(d.ch), size);
        if (m.width != 0 && m.height != 0) {
            const float x0 = pen + static_cast<float>(m.left);
            min_x = std::min(min_x, x0);
            max_x = std::max(max_x, x0 + static_cast<float>(m.width));
            top = std::max(top, static_cast<float>(m.bottom) + static_cast<float>(m.height));
            bottom = std::max(bottom, -static_cast<float>(m.bottom));
        }
        pen += measure_char_weighted(d.ch, size, bold);
    }
    // No glyph had ink, as in a text of spaces; the FLT_MAX start values must not get out.
    if (min_x == FLT_MAX) return {};
    return { -min_x, max_x, top, bottom };
}

// Ink height of the main face's M, not a line height.
float TextRenderer::measure_height(float size) const
{
    return static_cast<float>(m_main->metrics(m_main->glyph_index(U'M'), size).height);
}

} // namespace zrv::text
