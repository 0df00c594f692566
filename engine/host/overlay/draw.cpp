/*
 * Measures, breaks and draws text and fills rounded rectangles straight into the 32-bit pixels of
 * a Target. Rectangles go through one coverage walk, which either blends the colour or writes out
 * the alphas. Text is first rasterised on a scratch canvas: draw_text_line takes just the canvas's
 * alpha and blends its own colour each time, while draw_text_direct turns the canvas into a Label,
 * keeps it in a per-thread cache and mixes the stored products into the frame. Without a renderer,
 * widths are estimated and text isn't drawn.
 */
#include "engine/host/overlay/draw.h"

#include "engine/base/ascii.h"
#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/text/code_points.h"
#include "engine/text/emoji_pictures.h"
#include "engine/text/ios_box.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <optional>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace zrv::overlay {

namespace {

// This is 2^27 pixels, or 512 MiB at four bytes a pixel.
constexpr uint64_t kMaxScratchPixels = 134'217'728;
constexpr std::string_view kEllipsis = "…";

bool is_ascii_space(char32_t c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

float char_width(const text::TextRenderer* fonts, std::string_view ch, bool bold, float size)
{
    // The estimate without a renderer must stay the same as in text_width, because wrap_lines adds
    // up widths from both. At size 20 an ASCII character counts 11 and any other 20.
    if (fonts) return fonts->measure_text_weighted_uncached(ch, size, bold, 0);
    return first_code_point(ch) < 0x80 ? 0.55f * size : size;
}

std::string join(std::span<const std::string> chars, size_t from, size_t to)
{
    std::string s;
    for (size_t i = from; i < to; ++i)
        s += chars[i];
    return s;
}

std::string rstrip(std::string s)
{
    while (!s.empty() && ascii::is_space(s.back()))
        s.pop_back();
    return s;
}

} // namespace

std::vector<std::string> split_chars(std::string_view text)
{
    // Each element is one code point encoded anew, so a base letter and its combining mark are
    // separate elements and a line break can fall between them. The loop ends because each decode
    // advances by its length.
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        const auto d = text::decode_utf8(text, i);
        std::string ch;
        text::append_utf8(ch, d.ch);
        out.push_back(std::move(ch));
        i += d.length;
    }
    return out;
}

char32_t first_code_point(std::string_view ch)
{
    return ch.empty() ? 0 : text::decode_utf8(ch, 0).ch;
}

void blend_pixel(uint32_t* p, uint32_t color, float a)
{
    // The negated test also turns away a NaN alpha, which a plain a <= 0 would let through.
    if (!p || !(a > 0.0f)) return;
    if (a >= 1.0f) {
        *p = color & 0x00FFFFFFu;
        return;
    }
    const uint32_t d = *p;
    auto mix = [&](int shift) {
        const float s = float((color >> shift) & 0xFF);
        const float t = float((d >> shift) & 0xFF);
        // Adding 0.5 before the cast rounds to nearest: 255 over 0 at alpha 0.5 gives 128. The top
        // byte of the result is 0, as in the opaque case above.
        return uint32_t(saturate_cast<int32_t>(a * s + (1.0f - a) * t + 0.5f)) & 0xFF;
    };
    *p = mix(16) << 16 | mix(8) << 8 | mix(0);
}

void blend_run(uint32_t* p, size_t n, uint32_t color, float a)
{
    if (!p || n == 0 || !(a > 0.0f)) return;
    if (a >= 1.0f) {
        std::fill(p, p + n, color & 0x00FFFFFFu);
        return;
    }
    // Short runs: the pixel rule as it is. Long ones: the rule tabled for every value of each
    // channel, which gives the same bytes at a lookup per channel.
    if (n < 512) {
        for (size_t i = 0; i < n; ++i)
            blend_pixel(p + i, color, a);
        return;
    }
    std::array<uint32_t, 256> red, green, blue;
    // A grey word carries v in all three channels, so one blend_pixel call yields the result for
    // each of them, and every table keeps its own byte in place. The lookups below then need only
    // be joined with OR. From 512 pixels on, the 256 calls cost less than blending each pixel.
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t word = v << 16 | v << 8 | v;
        blend_pixel(&word, color, a);
        red[v] = word & 0xFF0000u;
        green[v] = word & 0x00FF00u;
        blue[v] = word & 0x0000FFu;
    }
    for (size_t i = 0; i < n; ++i) {
        const uint32_t d = p[i];
        p[i] = red[(d >> 16) & 0xFF] | green[(d >> 8) & 0xFF] | blue[d & 0xFF];
    }
}

namespace draw {

float text_width(const text::TextRenderer* fonts, std::string_view text, bool bold, float size)
{
    if (fonts) return fonts->measure_text_weighted(text, size, bold, 0);
    float w = 0;
    // Two ASCII letters and one ideograph at size 20 come to 11 + 11 + 20 = 42.
    for (size_t i = 0; i < text.size();) {
        const auto d = text::decode_utf8(text, i);
        w += d.ch < 0x80 ? 0.55f * size : size;
        i += d.length;
    }
    return w;
}

std::string ellipsize(
    const text::TextRenderer* fonts, std::string_view text, bool bold, float size, float max_width)
{
    if (text_width(fonts, text, bold, size) <= max_width) return std::string(text);
    // Callers such as wrap_lines append an ellipsis before asking, and without this step
    // shortening would leave two in a row.
    while (text.ends_with(kEllipsis))
        text.remove_suffix(kEllipsis.size());
    const auto chars = split_chars(text);
    // Tries ever shorter prefixes, down to k = 0, the bare ellipsis. That is also returned when
    // nothing fits, so only then can the result be wider than max_width. Each try measures the
    // whole string, so the cost grows with the length of the text.
    for (size_t k = chars.size(); k-- > 0;) {
        std::string s = join(chars, 0, k) + std::string(kEllipsis);
        if (text_width(fonts, s, bold, size) <= max_width) return s;
    }
    return std::string(kEllipsis);
}

std::vector<std::string> wrap_lines(const text::TextRenderer* fonts, std::string_view text,
    size_t max_lines, bool bold, float size, float max_width)
{
    std::vector<std::string> lines;
    std::vector<std::string_view> paragraphs;
    // Splits at each newline and keeps empty pieces: "a\n" gives "a" and an empty paragraph, and
    // an empty text gives one empty paragraph, which later becomes one empty line.
    for (size_t start = 0;;) {
        const size_t nl = text.find('\n', start);
        paragraphs.push_back(
            text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }

    // Called when the line limit is reached with text still to come. The ellipsis goes on first
    // and ellipsize then shortens the line to fit around it.
    auto truncate = [&] {
        if (max_lines >= 1 && !lines.empty())
            lines.back()
                = ellipsize(fonts, lines.back() + std::string(kEllipsis), bold, size, max_width);
        return lines;
    };

    for (size_t p = 0; p < paragraphs.size(); ++p) {
        std::vector<std::string> cur;
        float w = 0;
        for (const std::string& c : split_chars(paragraphs[p])) {
            const float cw = char_width(fonts, c, bold, size);
            const char32_t cc = first_code_point(c);
            // An empty line accepts any character, even one wider than max_width, so the loop
            // always moves forward.
            if (!cur.empty() && w + cw > max_width) {
                // Break before c: carry the trailing ASCII word over when there is room for it.
                const char32_t last = first_code_point(cur.back());
                bool hard = last >= 0x80 || is_ascii_space(last);
                size_t word = cur.size() - 1;
                if (!hard) {
                    // Steps back to the start of the ASCII word that ends the line. A word that
                    // reaches back to index 0 fills the whole line and has to be split.
                    while (word > 0) {
                        const char32_t prev = first_code_point(cur[word - 1]);
                        if (prev >= 0x80 || is_ascii_space(prev)) break;
                        --word;
                    }
                    if (word == 0) hard = true;
                }
                // A word is carried over only if c continues it. On the last permitted line the
                // carry is also skipped, since the line should be filled before it gets its
                // ellipsis.
                if (cc >= 0x80 || is_ascii_space(cc) || lines.size() + 1 >= max_lines) hard = true;
                if (hard) {
                    lines.push_back(rstrip(join(cur, 0, cur.size())));
                    cur.clear();
                } else {
                    // With "hello wor" in the line and "l" not fitting, word is 6: "hello" goes
                    // out and "wor" starts the next line.
                    lines.push_back(rstrip(join(cur, 0, word)));
                    cur.erase(cur.begin(), cur.begin() + std::ptrdiff_t(word));
                }
                // At this point c has no place yet, so the text is certainly cut and needs the
                // ellipsis.
                if (lines.size() == max_lines) return truncate();
                // The carried part is measured as a whole; from there w grows by single character
                // widths again, so it can differ a little from the measured line.
                w = text_width(fonts, join(cur, 0, cur.size()), bold, size);
                // A space that caused the break is dropped, or the next line would begin with it.
                if (cur.empty() && cc == ' ') continue;
            }
            cur.push_back(c);
            w += cw;
        }
        lines.push_back(join(cur, 0, cur.size()));
        // Reaching the limit with the final paragraph is a complete text and gets no ellipsis.
        if (lines.size() == max_lines && p + 1 < paragraphs.size()) return truncate();
    }
    return lines;
}

void fill_rrect_aa(
    const Target& t, const Rect& rect, uint32_t color, Corners corners, float radius, float opacity)
{
    fill_rrect_aa_rows(t, rect, color, corners, 0, radius, opacity, INT64_MAX);
}

namespace {

// The pixels an anti-aliased rounded rectangle touches on a width x height target, each with
// the alpha its colour goes on with: `rows(r0, r1, piece)` names the pieces of rows wanted by
// calling `piece(py, col_from, col_to)` for rows in [r0, r1) (the rectangle's rows on the
// target); the walk hands `pixel(px, py, a)` one at a time and `run(px0, px1, py, a)` for a run
// of one alpha. An alpha of 0 or less leaves the pixel as it is. The fill and the alphas a
// compositor reads walk the same code, so both see the same floats.
template <typename Rows, typename Pixel, typename Run>
void walk_rrect_aa(int64_t width, int64_t height, const Rect& rect, Corners corners, float radius,
    float opacity, Rows&& rows, Pixel&& pixel, Run&& run)
{
    const float x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    // A rectangle with a coordinate that isn't finite, or without area, draws nothing: rows isn't
    // called at all.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return;
    if (!(w > 0) || !(h > 0) || !std::isfinite(opacity) || !std::isfinite(radius)) return;
    const int64_t r0 = std::max({ saturate_floor<int64_t>(y), int64_t(0) });
    const int64_t r1 = std::min({ height, saturate_ceil<int64_t>(y + h) });
    const int64_t left_col = std::max({ saturate_floor<int64_t>(x), int64_t(0) });
    const int64_t right_col = std::min({ width, saturate_ceil<int64_t>(x + w) });
    // The radius is held to half of the shorter side, so opposite corners can't overlap. A 66 x 30
    // box with radius 20 gets 15, and a negative radius becomes 0.
    const float r = std::max(std::min({ radius, w / 2, h / 2 }), 0.0f);
    const bool tl = corners & kTopLeft, tr = corners & kTopRight, br = corners & kBottomRight,
               bl = corners & kBottomLeft;

    auto coverage = [&](int64_t px, int64_t py, float cy) {
        const float fx = float(px);
        // The share of the pixel's column that the rectangle covers. With a left edge at 10.25,
        // column 10 gets 0.75.
        const float cx = std::clamp(std::min(fx + 1, x + w) - std::max(fx, x), 0.0f, 1.0f);
        float cov = cx * cy;
        const float mx = fx + 0.5f, my = float(py) + 0.5f;
        // The pixel's centre decides which corner square it lies in, if any.
        const bool left = mx<x + r, right = mx> x + w - r, top = my<y + r, bottom = my> y + h - r;
        auto corner = [&](bool flag, float ox, float oy) {
            if (!flag) return;
            const float d = std::sqrt((mx - ox) * (mx - ox) + (my - oy) * (my - oy));
            // The distance to the arc's centre becomes coverage over a band one pixel wide: a
            // centre exactly on the arc gets 0.5, half a pixel further in it gets 1. Taking the
            // minimum keeps a fractional straight edge from being overruled.
            cov = std::min(cov, std::clamp(r - d + 0.5f, 0.0f, 1.0f));
        };
        if (left && top)
            corner(tl, x + r, y + r);
        else if (right && top)
            corner(tr, x + w - r, y + r);
        else if (right && bottom)
            corner(br, x + w - r, y + h - r);
        else if (left && bottom)
            corner(bl, x + r, y + h - r);
        return cov;
    };

    auto piece = [&](int64_t py, int64_t col_from, int64_t col_to) {
        // Callers may name rows outside the rectangle; rrect_aa_alphas passes its pieces on
        // unchecked and relies on this test.
        if (py < r0 || py >= r1) return;
        const int64_t c0 = std::max(left_col, col_from);
        const int64_t c1 = std::min(right_col, col_to);
        const float fy = float(py);
        const float cy = std::clamp(std::min(fy + 1, y + h) - std::max(fy, y), 0.0f, 1.0f);
        const float my = fy + 0.5f;
        // Such a row has its centre between the corner bands and is covered over its full height,
        // so only its left and right ends can be partial.
        const bool middle = my >= y + r && my <= y + h - r && cy >= 1.0f;
        if (!middle) {
            // Between the two corner columns no corner applies: the coverage is the row's own.
            const int64_t run0 = std::clamp(saturate_ceil<int64_t>(x + r), c0, c1);
            // The lower bound run0 keeps the run from turning negative when the corner columns
            // meet, so no pixel is visited twice.
            const int64_t run1 = std::clamp(saturate_floor<int64_t>(x + w - r), run0, c1);
            for (int64_t px = c0; px < run0; ++px)
                pixel(px, py, opacity * coverage(px, py, cy));
            const float row_alpha = opacity * cy;
            if (row_alpha > 0 && run1 > run0) run(run0, run1, py, row_alpha);
            for (int64_t px = run1; px < c1; ++px)
                pixel(px, py, opacity * coverage(px, py, cy));
            return;
        }
        // Fast path: a row outside the corner bands is a run, partial only at its two ends.
        const int64_t full0 = std::max(c0, saturate_ceil<int64_t>(x));
        // Columns full0 up to full1 lie wholly inside. In a sliver from 10.2 to 10.7, full0 is 11
        // and full1 is 10, so there is no run.
        const int64_t full1 = std::min(c1, saturate_floor<int64_t>(x + w));
        for (int64_t px = c0; px < std::min(full0, c1); ++px)
            pixel(px, py, opacity * coverage(px, py, cy));
        if (opacity > 0 && full1 > full0) run(full0, full1, py, opacity);
        // Starting from the larger bound matters for that sliver: the first loop has already given
        // column 10 its alpha, and starting at full1 would blend it again.
        for (int64_t px = std::max(full1, full0); px < c1; ++px)
            pixel(px, py, opacity * coverage(px, py, cy));
    };
    rows(r0, r1, piece);
}

} // namespace

void fill_rrect_aa_rows(const Target& t, const Rect& rect, uint32_t color, Corners corners,
    int64_t row_from, float radius, float opacity, int64_t row_to, int64_t col_from, int64_t col_to)
{
    walk_rrect_aa(
        int64_t(t.width), int64_t(t.height), rect, corners, radius, opacity,
        [&](int64_t r0, int64_t r1, auto&& piece) {
            // Cuts the rows before the walk, so a caller that repaints a band pays for that band
            // alone.
            for (int64_t py = std::max(r0, row_from); py < std::min(r1, row_to); ++py)
                piece(py, col_from, col_to);
        },
        [&](int64_t px, int64_t py, float a) { blend_pixel(t.at(px, py), color, a); },
        [&](int64_t px0, int64_t px1, int64_t py, float a) {
            uint32_t* p = t.at(px0, py);
            // Only the start of the run has been looked up, so its length is checked against the
            // buffer as well. A run that would pass the end is left out whole.
            if (p && size_t(p - t.pixels) + size_t(px1 - px0) <= t.len)
                blend_run(p, size_t(px1 - px0), color, a);
        });
}

void rrect_aa_alphas(uint32_t width, uint32_t height, const Rect& rect, Corners corners,
    float radius, float opacity, std::span<const AlphaPiece> pieces, std::span<float> out)
{
    // Each piece's columns land in out from its `at` on.
    ptrdiff_t base = 0;
    auto put = [&](int64_t px0, int64_t px1, float a) {
        std::fill(out.begin() + (base + px0), out.begin() + (base + px1), a);
    };
    // The walk passes over pixels outside the rectangle and returns early for an invalid one, so
    // out must hold zeros beforehand. Each piece needs col_to - col_from floats from its at on.
    for (const AlphaPiece& p : pieces)
        std::fill(out.begin() + ptrdiff_t(p.at),
            out.begin() + ptrdiff_t(p.at + (p.col_to - p.col_from)), 0.0f);
    walk_rrect_aa(
        int64_t(width), int64_t(height), rect, corners, radius, opacity,
        [&](int64_t, int64_t, auto&& piece) {
            for (const AlphaPiece& p : pieces) {
                // Must be set before the piece is walked, because put reads it. With at = 100 and
                // col_from = 40, base is 60 and column 45 lands in out[105].
                base = ptrdiff_t(p.at) - p.col_from;
                piece(p.row, p.col_from, p.col_to);
            }
        },
        [&](int64_t px, int64_t, float a) { put(px, px + 1, a); },
        [&](int64_t px0, int64_t px1, int64_t, float a) { put(px0, px1, a); });
}

namespace {

// A transparent scratch canvas of at most kMaxScratchPixels.
std::optional<Canvas> scratch(uint64_t w, uint64_t h)
{
    // An oversized request keeps its width as far as possible and loses rows: 2^26 x 10 becomes
    // 2^26 x 2. Callers must therefore loop over the canvas's own width and height, and handle an
    // empty result when it can't be created.
    if (w == 0 || h == 0) return std::nullopt;
    if (w > kMaxScratchPixels) {
        w = kMaxScratchPixels;
        h = 1;
    } else if (w * h > kMaxScratchPixels) {
        h = kMaxScratchPixels / w;
    }
    auto c = Canvas::create(uint32_t(w), uint32_t(h));
    if (c.is_error()) return std::nullopt;
    return c.release_value();
}

} // namespace

void draw_text_line(const Target& t, const text::TextRenderer* fonts, std::string_view text,
    uint32_t color, float x, float y, float size, bool bold)
{
    if (text.empty() || !fonts) return;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(size) || !(size > 0)) return;
    // Extra room at the sides when bold is asked for but the renderer has no bold face; otherwise
    // 0. Size 13 gives 0.41, which is raised to 0.5.
    const float m = bold && !fonts->has_bold_face() ? std::clamp(size / 32, 0.5f, 2.0f) : 0.0f;
    const float tw = fonts->measure_text_weighted(text, size, bold, 0);
    const float asc = std::ceil(size * 1.15f);
    const int64_t full_w
        = std::max<int64_t>(saturate_ceil<int64_t>(std::ceil(m) + (m + tw) + 4), 1);
    const int64_t full_h = std::max<int64_t>(saturate_ceil<int64_t>(size * 0.45f + asc), 1);
    // The scratch origin is a whole pixel, and the fraction goes into the draw call below. With x
    // = 10.3, y = 50.6, size 20 and no margin, the origin is (10, 27) and the baseline in the
    // canvas is 23.6, which is 50.6 again on the target.
    const int64_t ox = saturate_floor<int64_t>(x) - saturate_ceil<int64_t>(m);
    const int64_t oy = saturate_floor<int64_t>(y - asc);
    // Only the columns over the target are rasterised: a very long text would otherwise ask
    // for a scratch of hundreds of megabytes. The shift is whole pixels, so the glyphs land on
    // the same pixels.
    const int64_t left = std::max<int64_t>(0, -ox);
    // Columns are counted from the scratch origin, so the target's right edge is at t.width - ox.
    const int64_t right = std::min<int64_t>(full_w, int64_t(t.width) - ox);
    if (right <= left) return;
    auto canvas = scratch(uint64_t(right - left), uint64_t(full_h));
    if (!canvas) return;
    Paint paint;
    // The paint's colour is irrelevant beyond its full alpha: the loop below reads only the
    // canvas's alpha byte and takes the colour from its own parameter.
    paint.color = Color::rgba(0, 0, 0, 255);
    fonts->draw_text_weighted(*canvas, text, bold, paint, (x - float(ox)) - float(left),
        asc + ((y - asc) - float(oy)), size, 0);
    for (uint32_t sy = 0; sy < canvas->height(); ++sy) {
        const uint32_t* row = canvas->row(sy);
        for (uint32_t sx = 0; sx < canvas->width(); ++sx) {
            const uint32_t a = row[sx] >> 24;
            if (a == 0) continue;
            blend_pixel(t.at(ox + left + sx, oy + sy), color, float(a) / 255.0f);
        }
    }
}

namespace {

// A finished label of draw_text_direct: the scratch canvas's pixels with some alpha, as runs
// along its rows.
struct Label {
    // The address is a quick comparison but could later belong to another renderer; alive tells
    // whether the one that drew the label still exists.
    const text::TextRenderer* fonts { nullptr };
    std::weak_ptr<const text::TextRenderer> alive;
    // Held as a shared pointer, so while the label is kept no other picture set can appear at the
    // same address and match by mistake.
    std::shared_ptr<const text::EmojiPictures> pictures;
    std::optional<float> line_box;
    std::string text;
    uint32_t size_bits { 0 };
    uint32_t color { 0 };
    // The columns cut off at the target's left edge belong to the key, because a label sliding off
    // that edge has different pixels at each step.
    int64_t left { 0 };
    uint32_t width { 0 };
    uint32_t height { 0 };
    struct Run {
        // Position of the run on the scratch canvas and its length, a multiple of kMixStep; at is
        // its first index in the four float vectors.
        uint32_t y, x, n;
        size_t at;
    };
    std::vector<Run> runs;
    // Per pixel of the runs, with a its alpha / 255: a times each colour byte of the frame's
    // order, and 1 - a, which the mix multiplies the frame's byte by.
    std::vector<float> red, green, blue, keep;

    [[nodiscard]] size_t bytes() const
    {
        // Sixteen is four floats for each stored pixel. keep_label adds and later subtracts this
        // value, so it must not change once a label is kept.
        return sizeof(Label) + text.size() + runs.size() * sizeof(Run) + keep.size() * 16;
    }
};

// Labels drawn lately on this thread, newest first. A sheet or viewer redraws the same labels
// every frame; a hit skips shaping and rasterising and only mixes the stored pixels.
constexpr size_t kLabelBudget = size_t(8) << 20;
constexpr size_t kLabelEntries = 96;
thread_local std::vector<std::shared_ptr<const Label>> t_labels;
// The sum of bytes() over t_labels; whoever adds or removes a label has to update it.
thread_local size_t t_label_bytes = 0;

std::shared_ptr<const Label> find_label(const text::TextRenderer* fonts, std::string_view text,
    uint32_t size_bits, uint32_t color, int64_t left, uint32_t w, uint32_t h,
    const std::shared_ptr<const text::EmojiPictures>& pictures, std::optional<float> line_box)
{
    // Every input that shapes the pixels is compared. Labels of a vanished renderer no longer
    // match and stay until they fall off the end.
    for (size_t i = 0; i < t_labels.size(); ++i) {
        const Label& l = *t_labels[i];
        if (l.fonts != fonts || l.size_bits != size_bits || l.color != color || l.left != left
            || l.width != w || l.height != h || l.text != text || l.pictures != pictures
            || l.line_box != line_box || l.alive.expired())
            continue;
        auto hit = t_labels[i];
        // Moves the hit to the front and shifts the newer ones back by one, so the end of the list
        // holds the least recently used label. The pointer was copied before, since slot i now
        // holds another label.
        std::rotate(t_labels.begin(), t_labels.begin() + std::ptrdiff_t(i),
            t_labels.begin() + std::ptrdiff_t(i) + 1);
        return hit;
    }
    return nullptr;
}

void keep_label(std::shared_ptr<const Label> label)
{
    const size_t bytes = label->bytes();
    // A label above 2 MiB, a quarter of the budget, would push out too many others and isn't kept.
    // This also ensures that the loop below stops before it reaches the label just added.
    if (bytes > kLabelBudget / 4) return;
    t_labels.insert(t_labels.begin(), std::move(label));
    t_label_bytes += bytes;
    while (t_labels.size() > kLabelEntries || t_label_bytes > kLabelBudget) {
        t_label_bytes -= t_labels.back()->bytes();
        t_labels.pop_back();
    }
}

// Pixels a step of the mix; runs are whole steps.
constexpr uint32_t kMixStep = 8;

// One stored pixel over one frame word: trunc(a * s + (1 - a) * d) per colour byte, the
// products in floats as the scratch canvas's pixel gave them; clear pixels keep the word.
inline uint32_t mix_pixel(const Label& l, size_t i, uint32_t d)
{
    // Returning the word itself matters: a mixed pixel gets a top byte of 0xFF, while an untouched
    // one keeps whatever the frame had there.
    if (l.keep[i] == 1.0f) return d;
    auto mix = [&](float as, int shift) {
        // White at alpha 128 over a channel of 100 gives 128 + 0.498 * 100 = 177.8, which is cut
        // to 177.
        const float v = as + l.keep[i] * float((d >> shift) & 0xFF);
        return std::min<uint32_t>(255, uint32_t(saturate_cast<int32_t>(v)));
    };
    return 0xFF000000u | mix(l.red[i], 16) << 16 | mix(l.green[i], 8) << 8 | mix(l.blue[i], 0);
}

// The products of a stretch of stored pixels.
struct Terms {
    const float* red;
    const float* green;
    const float* blue;
    const float* keep;
};

#if defined(__SSE2__)
// mix_pixel over n words, four a step with the same float operations per lane (the sums stay
// below 256); returns how many it did.
int64_t mix_sse2(uint32_t* p, const Terms& l, int64_t n)
{
    const __m128i byte = _mm_set1_epi32(0xFF);
    int64_t c = 0;
    // Works in whole groups of four; the rest is left to the caller, who continues from the
    // returned count.
    for (; c + 4 <= n; c += 4) {
        auto* word = reinterpret_cast<__m128i*>(p + c);
        const __m128i d = _mm_loadu_si128(word);
        const __m128 keep = _mm_loadu_ps(l.keep + c);
        auto mix = [&](const float* as, int shift) {
            const __m128 dv = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(d, shift), byte));
            const __m128 v = _mm_add_ps(_mm_loadu_ps(as + c), _mm_mul_ps(keep, dv));
            // SSE2 has no 32-bit minimum. The 16-bit one gives the same result here, because the
            // upper half of each lane is 0 for values below 256.
            return _mm_min_epi16(_mm_cvttps_epi32(v), byte);
        };
        const __m128i mixed = _mm_or_si128(_mm_set1_epi32(int(0xFF000000u)),
            _mm_or_si128(_mm_slli_epi32(mix(l.red, 16), 16),
                _mm_or_si128(_mm_slli_epi32(mix(l.green, 8), 8), mix(l.blue, 0))));
        // All bits are set in lanes whose stored alpha is 0, and these take the old frame word
        // instead of the mixed one.
        const __m128i clear = _mm_castps_si128(_mm_cmpeq_ps(keep, _mm_set1_ps(1.0f)));
        _mm_storeu_si128(
            word, _mm_or_si128(_mm_and_si128(clear, d), _mm_andnot_si128(clear, mixed)));
    }
    return c;
}

// The target attribute permits AVX2 instructions in this function without enabling them for the
// rest of the file. It may therefore run only after the processor check in s_avx2.
__attribute__((target("avx2"), always_inline)) inline __m256i mix_channel_avx2(
    const float* as, __m256 keep, __m256i d, int shift)
{
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256 dv = _mm256_cvtepi32_ps(
        _mm256_and_si256(_mm256_srlv_epi32(d, _mm256_set1_epi32(shift)), byte));
    const __m256 v = _mm256_add_ps(_mm256_loadu_ps(as), _mm256_mul_ps(keep, dv));
    return _mm256_min_epi16(_mm256_cvttps_epi32(v), byte);
}

// The same, eight a step.
__attribute__((target("avx2"))) int64_t mix_avx2(uint32_t* p, const Terms& l, int64_t n)
{
    int64_t c = 0;
    // Needs no aligned pointers, as both loads and stores are the unaligned kind.
    for (; c + 8 <= n; c += 8) {
        auto* word = reinterpret_cast<__m256i*>(p + c);
        const __m256i d = _mm256_loadu_si256(word);
        const __m256 keep = _mm256_loadu_ps(l.keep + c);
        const __m256i mixed = _mm256_or_si256(_mm256_set1_epi32(int(0xFF000000u)),
            _mm256_or_si256(_mm256_slli_epi32(mix_channel_avx2(l.red + c, keep, d, 16), 16),
                _mm256_or_si256(_mm256_slli_epi32(mix_channel_avx2(l.green + c, keep, d, 8), 8),
                    mix_channel_avx2(l.blue + c, keep, d, 0))));
        const __m256i clear
            = _mm256_castps_si256(_mm256_cmp_ps(keep, _mm256_set1_ps(1.0f), _CMP_EQ_OQ));
        _mm256_storeu_si256(word, _mm256_blendv_epi8(mixed, d, clear));
    }
    return c;
}

// Asked once at start-up and then only read.
const bool s_avx2 = __builtin_cpu_supports("avx2");
#endif

void mix_label(const Target& t, const Label& label, int64_t x0, int64_t y0)
{
    for (const Label::Run& run : label.runs) {
        const int64_t y = y0 + run.y;
        if (y < 0 || y >= int64_t(t.height)) continue;
        // The run's part inside the target's row and its buffer.
        const int64_t from = std::max<int64_t>(x0 + run.x, 0);
        int64_t to = std::min<int64_t>(x0 + run.x + run.n, t.width);
        const uint64_t row = uint64_t(y) * t.width;
        if (row >= t.len) continue;
        // The buffer may end inside this row, so the run is also cut to the pixels that are really
        // there.
        to = std::min<int64_t>(to, int64_t(std::min<uint64_t>(t.len - row, t.width)));
        if (from >= to) continue;
        uint32_t* p = t.pixels + row + from;
        // Skips the stored pixels that fall left of the target: a run starting at column -3 is
        // read from its fourth pixel on.
        const size_t at = run.at + size_t(from - (x0 + run.x));
        const int64_t n = to - from;
        int64_t c = 0;
#if defined(__SSE2__)
        const Terms terms { label.red.data() + at, label.green.data() + at, label.blue.data() + at,
            label.keep.data() + at };
        // Each stage takes over where the one before stopped. A run cut to 15 pixels is done as 8,
        // then 4, then 3 single ones.
        if (s_avx2) c = mix_avx2(p, terms, n);
        c += mix_sse2(
            p + c, { terms.red + c, terms.green + c, terms.blue + c, terms.keep + c }, n - c);
#endif
        for (; c < n; ++c)
            p[c] = mix_pixel(label, at + size_t(c), p[c]);
    }
}

} // namespace

void draw_text_direct(const Target& t, const text::TextRenderer* fonts, std::string_view text,
    int32_t x, int32_t y, float size, Color color)
{
    if (text.empty() || !fonts || !std::isfinite(size)) return;
    const float tw = fonts->measure_text_weighted(text, size, false, 0);
    // The width has 10 spare columns for glyphs that reach past their advance, and the height is
    // one and a half times the size.
    const int64_t full_w = saturate_cast<int64_t>(tw + 10);
    const int64_t h = saturate_cast<int64_t>(size * 1.5f);
    if (full_w <= 0 || h <= 0) return;
    // With x = -30 the first 30 columns are hidden and left out of the canvas, which keeps a long
    // label's scratch no wider than the target.
    const int64_t left = std::max<int64_t>(0, -int64_t(x));
    const int64_t right = std::min<int64_t>(full_w, int64_t(t.width) - x);
    if (right <= left) return;
    uint64_t cw = uint64_t(right - left), ch = uint64_t(h);
    // The same limits as in scratch, applied beforehand so that the sizes in the key are those of
    // the canvas and fit 32 bits.
    if (cw > kMaxScratchPixels) {
        cw = kMaxScratchPixels;
        ch = 1;
    } else if (cw * ch > kMaxScratchPixels) {
        ch = kMaxScratchPixels / cw;
    }
    const uint32_t size_bits = std::bit_cast<uint32_t>(size);
    const uint32_t rgba = uint32_t(color.r) | uint32_t(color.g) << 8 | uint32_t(color.b) << 16
        | uint32_t(color.a) << 24;
    // Both settings affect how text is drawn and are part of the key, so a change leads to a new
    // label and not to an outdated picture.
    const auto pictures = text::emoji_pictures();
    const std::optional<float> line_box = text::ios_box::ios_dpr();
    std::shared_ptr<const Label> label = find_label(
        fonts, text, size_bits, rgba, left, uint32_t(cw), uint32_t(ch), pictures, line_box);
    if (!label) {
        auto canvas = scratch(cw, ch);
        if (!canvas) return;
        Paint paint;
        paint.color = color;
        // The shift by -left puts the hidden columns outside the canvas. The baseline lies 0.85 of
        // the size below y, or 17 pixels at size 20.
        fonts->draw_text_weighted(*canvas, text, false, paint, -float(left), size * 0.85f, size, 0);
        auto made = std::make_shared<Label>();
        made->fonts = fonts;
        made->alive = fonts->weak_from_this();
        made->pictures = pictures;
        made->line_box = line_box;
        made->text = std::string(text);
        made->size_bits = size_bits;
        made->color = rgba;
        made->left = left;
        made->width = uint32_t(cw);
        made->height = uint32_t(ch);
        // Runs along each row from a pixel with some alpha to the last one before a gap of a
        // whole step or more, padded with clear pixels (which the mix leaves alone) to whole
        // steps.
        for (uint32_t sy = 0; sy < canvas->height(); ++sy) {
            const uint32_t* row = canvas->row(sy);
            const uint32_t w = canvas->width();
            for (uint32_t first = 0; first < w;) {
                if ((row[first] >> 24) == 0) {
                    ++first;
                    continue;
                }
                uint32_t last = first + 1, gap = 0;
                // Short gaps stay inside a run; eight clear pixels in a row end it, and last
                // remains just behind the final pixel with alpha.
                for (uint32_t sx = last; sx < w && gap < kMixStep; ++sx) {
                    if ((row[sx] >> 24) == 0) {
                        ++gap;
                    } else {
                        gap = 0;
                        last = sx + 1;
                    }
                }
                // Rounds up to whole steps: 10 pixels become 16. The padding is at most 7 pixels
                // and the gap behind a run at least 8, so it can't reach the next run in that row.
                const uint32_t n = (last - first + kMixStep - 1) / kMixStep * kMixStep;
                made->runs.push_back({ sy, first, n, made->keep.size() });
                for (uint32_t sx = first; sx < first + n; ++sx) {
                    // Padding can extend past the canvas's row, so pixels from last on are taken
                    // as 0 and not read.
                    const uint32_t px = sx < last ? row[sx] : 0;
                    const float a = float(px >> 24) / 255.0f;
                    // The canvas word has red in its low byte, whereas the frame has it in bits 16
                    // to 23; storing the channels apart settles the order once.
                    made->red.push_back(a * float(px & 0xFF));
                    made->green.push_back(a * float((px >> 8) & 0xFF));
                    made->blue.push_back(a * float((px >> 16) & 0xFF));
                    made->keep.push_back(1 - a);
                }
                first = last;
            }
        }
        // This second reference keeps the label alive for the mix below, whether or not the cache
        // accepts it.
        label = made;
        // A renderer not held by a shared pointer could be replaced at the same address.
        if (!made->alive.expired()) keep_label(std::move(made));
    }
    mix_label(t, *label, int64_t(x) + left, int64_t(y));
}

compositor::DimTable dim(const Target& t, uint32_t row_from, uint32_t row_to, float factor)
{
    const compositor::DimTable table = compositor::lut_round(factor);
    // A row_to before row_from is raised to it, which makes the range empty. The table is returned
    // so that the caller can describe the same dimming elsewhere.
    compositor::Footprint::apply_lut(
        { t.pixels, t.len }, t.width, row_from, std::max(row_to, row_from), table, 0);
    return table;
}

} // namespace draw

Color hex_color(std::string_view text, uint32_t fallback)
{
    std::string_view s = ascii::trim(text);
    // Any number of leading # signs is accepted, including none.
    while (!s.empty() && s.front() == '#')
        s.remove_prefix(1);
    std::string digits(s);
    // The short form doubles each digit: "f80" becomes "ff8800".
    if (digits.size() == 3) digits = { s[0], s[0], s[1], s[1], s[2], s[2] };
    auto parse = [](std::string_view d) -> std::optional<uint32_t> {
        // The length is checked before a plus sign is removed, so "+12345" passes and reads as
        // 0x012345.
        if (d.size() != 6) return std::nullopt;
        if (d.front() == '+') d.remove_prefix(1);
        if (d.empty()) return std::nullopt;
        uint32_t v = 0;
        for (char c : d) {
            uint32_t n;
            if (c >= '0' && c <= '9')
                n = uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                n = uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                n = uint32_t(c - 'A' + 10);
            else
                return std::nullopt;
            v = v << 4 | n;
        }
        return v;
    };
    // Anything that doesn't parse gives the fallback, read as 0xRRGGBB. The result is opaque in
    // either case, as the top byte of the fallback is ignored.
    const uint32_t v = parse(digits).value_or(fallback);
    return Color::rgba(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255);
}

} // namespace zrv::overlay
