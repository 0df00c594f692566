#include "engine/canvas/canvas.h"

#include "engine/canvas/blend.h"
#include "engine/canvas/par_rows.h"

#include "canvas_test_util.h"

#include <png.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace zrv {
namespace {

using test::kOpaqueRed;
using test::kWhite;
using test::make_canvas;
using test::rgba;

TEST(CanvasCreate, CapsThePixelCount)
{
    struct Case {
        uint32_t w, h, expected_w, expected_h;
    };
    const Case cases[] = {
        { 4000, 40000, 4000, 33554 },
        { 200000000, 3, 134217728, 1 },
        { 0, 100, 0, 100 },
        { 3, 2, 3, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        auto canvas = Canvas::create(c.w, c.h);
        ASSERT_TRUE(canvas.is_ok());
        EXPECT_EQ(canvas->width(), c.expected_w);
        EXPECT_EQ(canvas->height(), c.expected_h);
        EXPECT_EQ(canvas->pixel_count(), size_t(c.expected_w) * c.expected_h);
    }
}

TEST(CanvasCreate, StartsTransparent)
{
    Canvas c = make_canvas(7, 5);
    for (uint32_t p : c.pixels())
        EXPECT_EQ(p, 0u);
}

TEST(SourceOver, TheRulesOwnTriples)
{
    struct Case {
        const char* name;
        uint32_t dst;
        uint32_t src;
        uint32_t expected;
    };
    const Case cases[] = {
        { "HalfRedOverWhite", kWhite, rgba(255, 0, 0, 128), rgba(255, 127, 127, 255) },
        { "HalfRedOverTransparent", 0, rgba(255, 0, 0, 128), rgba(255, 0, 0, 128) },
        { "HalfRedOverHalfBlue", rgba(0, 0, 255, 128), rgba(255, 0, 0, 128),
            rgba(170, 0, 84, 191) },
        { "OpaqueReplaces", rgba(1, 2, 3, 77), rgba(9, 8, 7, 255), rgba(9, 8, 7, 255) },
        { "TransparentKeeps", rgba(1, 2, 3, 77), rgba(9, 8, 7, 0), rgba(1, 2, 3, 77) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas = make_canvas(1, 1);
        canvas.clear(c.dst);
        canvas.set_pixel(0, 0, c.src);
        EXPECT_EQ(canvas.pixel(0, 0), c.expected);
    }
}

TEST(SourceOver, FastDivisionsAreExact)
{
    for (uint32_t x = 0; x <= 65025; ++x)
        ASSERT_EQ(blend::div255(x), x / 255) << x;
    for (uint32_t d = 1; d < 256; ++d) {
        for (uint32_t n = 0; n <= 255 * d; ++n)
            ASSERT_EQ(blend::div_by(n, d), n / d) << n << "/" << d;
    }
}

TEST(SourceOver, FastRuleMatchesTheLiteralRule)
{
    // Every source alpha against a spread of destinations covering all alpha bytes.
    std::mt19937 rng(7);
    for (uint32_t a = 0; a < 256; ++a) {
        for (int i = 0; i < 300; ++i) {
            const uint32_t dst = rng();
            const uint32_t src = rng();
            ASSERT_EQ(blend::over(dst, src, a), blend::over_reference(dst, src, a))
                << std::hex << dst << " " << src << " " << a;
        }
    }
}

// The vector row kernels against their scalar references, at lengths that hit both the
// four-pixel body and the tail, with opaque, translucent and transparent destinations mixed.
TEST(RowKernels, VectorAndScalarAgree)
{
    for (int forms = 0; forms < 3; ++forms) {
        const bool avx2 = forms < 2;
        SCOPED_TRACE(forms == 0 ? "avx512" : avx2 ? "avx2" : "sse2");
        par_rows::set_avx2_for_testing(avx2);
        par_rows::set_avx512_for_testing(forms == 0);
        std::mt19937 rng(11);
        auto random_word = [&](int kind) -> uint32_t {
            const uint32_t rgb = rng() & 0xFFFFFF;
            switch (kind % 4) {
            case 0:
                return rgb | 0xFF000000u;
            case 1:
                return rgb;
            default:
                return rgb | (rng() & 0xFF) << 24;
            }
        };
        for (size_t length : { 0u, 1u, 3u, 4u, 5u, 8u, 17u, 64u, 259u }) {
            for (int pattern = 0; pattern < 6; ++pattern) {
                SCOPED_TRACE(testing::Message() << length << " pattern " << pattern);
                std::vector<uint32_t> dst(length), src(length);
                for (size_t i = 0; i < length; ++i) {
                    // Patterns: all opaque destinations, then growing shares of translucent ones.
                    dst[i] = random_word(pattern == 0 ? 0 : int(rng() % uint32_t(pattern + 1)));
                    src[i] = random_word(int(rng()));
                }
                auto a = dst, b = dst;
                par_rows::blend_line(a.data(), src.data(), length);
                par_rows::blend_line_scalar(b.data(), src.data(), length);
                ASSERT_EQ(a, b);
                for (uint32_t color : { rgba(10, 200, 30, 1), rgba(255, 0, 0, 128),
                         rgba(1, 2, 3, 254), rgba(9, 9, 9, 255), 0u }) {
                    auto c = dst, d = dst, e = dst;
                    par_rows::fill_line(c, color);
                    par_rows::fill_line_scalar(d, color);
                    ASSERT_EQ(c, d) << std::hex << color;
                    par_rows::RowStart start;
                    par_rows::fill_line_layered(e, color, start);
                    ASSERT_EQ(e, d) << "layered " << std::hex << color;
                    // Three such rows a stride apart at once: each as the scalar rule leaves
                    // it, the words between them untouched.
                    const size_t stride = length + 3;
                    std::vector<uint32_t> rows(3 * stride), expected;
                    for (size_t r = 0; r < 3; ++r) {
                        std::copy(dst.begin(), dst.end(), rows.begin() + ptrdiff_t(r * stride));
                        std::fill_n(rows.begin() + ptrdiff_t(r * stride + length), 3, 0x5A5A5A5Au);
                    }
                    expected = rows;
                    for (size_t r = 0; r < 3; ++r)
                        par_rows::fill_line_scalar({ expected.data() + r * stride, length }, color);
                    par_rows::fill_rows(rows.data(), stride, 3, length, color);
                    ASSERT_EQ(rows, expected) << "rows " << std::hex << color;
                }
                // Runs of one value (blocks the layered form answers from the last run), some
                // starting and ending inside blocks of eight, some of transparent black.
                std::vector<uint32_t> runs(length);
                for (size_t i = 0, left = 0; i < length; ++i, --left) {
                    if (left == 0) {
                        left = 1 + rng() % 29;
                        runs[i] = rng() % 5 == 0 ? 0u : random_word(int(rng()));
                    } else {
                        runs[i] = runs[i - 1];
                    }
                }
                // One start carried over every row and colour, as a shape's rows carry it
                // (each row twice: the second starts with what the first left).
                par_rows::RowStart start;
                for (uint32_t color : { rgba(255, 0, 0, 128), rgba(1, 2, 3, 254), 0x01FFFFFFu })
                    for (int twice = 0; twice < 2; ++twice) {
                        auto c = runs, d = runs;
                        par_rows::fill_line_layered(c, color, start);
                        par_rows::fill_line_scalar(d, color);
                        ASSERT_EQ(c, d) << "layered runs " << std::hex << color;
                    }
                // Glyph coverage and scaled sources over the same mix of destinations.
                std::array<uint8_t, 256> table {};
                for (int i = 0; i < 256; ++i)
                    table[size_t(i)] = uint8_t(i * 180 / 255);
                std::vector<uint8_t> coverage(length);
                // Mixed bytes, or (from pattern 3 on) runs of 0, 255 and mixed bytes longer
                // than the widest block.
                for (size_t i = 0; i < length; ++i) {
                    const size_t kind = pattern >= 3 ? i / 37 % 3 : i % 5;
                    coverage[i] = kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(rng());
                }
                auto c = dst, d = dst;
                par_rows::coverage_line(
                    c.data(), coverage.data(), table.data(), length, 0x80C040F0u);
                par_rows::coverage_line_scalar(
                    d.data(), coverage.data(), table.data(), length, 0x80C040F0u);
                ASSERT_EQ(c, d) << "coverage";
                c = dst, d = dst;
                par_rows::scaled_over_line(c.data(), coverage.data(), src.data(), 0, length, 200);
                par_rows::scaled_over_line_scalar(
                    d.data(), coverage.data(), src.data(), 0, length, 200);
                ASSERT_EQ(c, d) << "scaled";
            }
        }
    }
    par_rows::set_avx2_for_testing(true);
    par_rows::set_avx512_for_testing(true);
}

// A translucent colour onto every destination alpha and colour byte: the vector kernels take
// any mix of destinations in one step, so each (source alpha, destination alpha, channel)
// must give the scalar rule's byte.
TEST(RowKernels, FillMatchesTheScalarRuleForEveryAlphaPair)
{
    std::vector<uint32_t> dst(65536);
    for (uint32_t i = 0; i < dst.size(); ++i) {
        const uint32_t da = i >> 8, d = i & 0xFF;
        dst[i] = d | (255 - d) << 8 | (d ^ da) << 16 | da << 24;
    }
    for (int forms = 0; forms < 3; ++forms) {
        const bool avx2 = forms < 2;
        par_rows::set_avx2_for_testing(avx2);
        par_rows::set_avx512_for_testing(forms == 0);
        for (uint32_t a = 1; a < 255; ++a)
            for (uint32_t s : { 0u, 255u, (a * 37) & 0xFF }) {
                const uint32_t color = s | (255 - s) << 8 | (s ^ 0x5A) << 16 | a << 24;
                auto c = dst, d = dst;
                par_rows::fill_line(c, color);
                par_rows::fill_line_scalar(d, color);
                ASSERT_EQ(c, d) << (avx2 ? "avx2 " : "sse2 ") << std::hex << color;
                c = dst;
                par_rows::RowStart start;
                par_rows::fill_line_layered(c, color, start);
                ASSERT_EQ(c, d) << (avx2 ? "avx2 " : "sse2 ") << "layered " << std::hex << color;
            }
        // Glyph coverage: a source alpha per pixel through the table, runs of all-0 and
        // all-255 alphas among them.
        std::array<uint8_t, 256> identity {}, scaled {};
        for (int i = 0; i < 256; ++i)
            identity[size_t(i)] = uint8_t(i), scaled[size_t(i)] = uint8_t(i * 200 / 255);
        std::vector<uint8_t> coverage(dst.size());
        for (uint32_t shift = 0; shift < 256; shift += 15) {
            for (size_t i = 0; i < coverage.size(); ++i)
                coverage[i] = (i / 64) % 5 == 0 ? 0
                    : (i / 64) % 5 == 1         ? 255
                                                : uint8_t(i * 131 + shift);
            for (const auto* table : { &identity, &scaled }) {
                auto c = dst, d = dst;
                par_rows::coverage_line(
                    c.data(), coverage.data(), table->data(), c.size(), 0x80C040F0u);
                par_rows::coverage_line_scalar(
                    d.data(), coverage.data(), table->data(), d.size(), 0x80C040F0u);
                ASSERT_EQ(c, d) << (avx2 ? "avx2 " : "sse2 ") << shift;
                // Short runs, which end inside a block of eight.
                for (size_t length : { 1u, 3u, 7u, 9u, 15u })
                    for (size_t at = 0; at + length <= c.size(); at += 4099) {
                        par_rows::coverage_line(c.data() + at, coverage.data() + at, table->data(),
                            length, 0x80C040F0u);
                        par_rows::coverage_line_scalar(d.data() + at, coverage.data() + at,
                            table->data(), length, 0x80C040F0u);
                    }
                ASSERT_EQ(c, d) << (avx2 ? "avx2 " : "sse2 ") << shift << " short runs";
                if (table != &identity) continue;
                // Alphas given directly: the identity table's answers, whole and in short runs.
                auto e = dst;
                par_rows::alpha_line(e.data(), coverage.data(), e.size(), 0x80C040F0u);
                for (size_t length : { 1u, 3u, 7u, 9u, 15u })
                    for (size_t at = 0; at + length <= e.size(); at += 4099)
                        par_rows::alpha_line(
                            e.data() + at, coverage.data() + at, length, 0x80C040F0u);
                ASSERT_EQ(e, d) << (avx2 ? "avx2 " : "sse2 ") << shift << " alphas";
            }
        }
        // Words of every alpha under coverage and a global alpha, per pixel or one for all;
        // among them runs of opaque and of transparent words longer than a block, as a
        // gradient's ends give.
        std::vector<uint32_t> words(dst.size());
        for (size_t i = 0; i < words.size(); ++i) {
            const size_t run = i / 48 % 4;
            const uint32_t alpha = run == 0 ? 255u : run == 1 ? 0u : uint32_t((i * 7) & 0xFF);
            words[i] = (uint32_t(i * 2654435761u) & 0x00FFFFFFu) | alpha << 24;
        }
        for (uint32_t ga : { 255u, 200u, 128u, 1u })
            for (bool per_pixel : { true, false }) {
                const uint32_t* src = per_pixel ? words.data() : nullptr;
                auto c = dst, d = dst;
                par_rows::scaled_over_line(
                    c.data(), coverage.data(), src, 0xB0306090u, c.size(), ga);
                par_rows::scaled_over_line_scalar(
                    d.data(), coverage.data(), src, 0xB0306090u, d.size(), ga);
                for (size_t length : { 1u, 5u, 8u, 13u })
                    for (size_t at = 0; at + length <= c.size(); at += 4099) {
                        par_rows::scaled_over_line(c.data() + at, coverage.data() + at,
                            src ? src + at : nullptr, 0xB0306090u, length, ga);
                        par_rows::scaled_over_line_scalar(d.data() + at, coverage.data() + at,
                            src ? src + at : nullptr, 0xB0306090u, length, ga);
                    }
                ASSERT_EQ(c, d) << (avx2 ? "avx2 " : "sse2 ") << ga << " " << per_pixel;
            }
    }
    par_rows::set_avx2_for_testing(true);
    par_rows::set_avx512_for_testing(true);
}

// A drawing kept only inside a mask: the vector form against the scalar one over every
// destination alpha, with runs of mask 0 and 255 and mixed bytes, rows that end inside a group
// of eight, and the promised stretch (mask 255, one alpha) at several places, including none,
// one ending at the row's end and one shorter than a group.
TEST(RowKernels, MaskedAlphasMatchTheScalarRule)
{
    std::vector<uint32_t> dst(4096);
    std::vector<uint8_t> alpha(dst.size()), mask(dst.size());
    for (uint32_t i = 0; i < dst.size(); ++i) {
        const uint32_t da = (i * 13) & 0xFF, d = (i * 101) & 0xFF;
        dst[i] = d | (255 - d) << 8 | (d ^ da) << 16 | da << 24;
        alpha[i] = (i / 24) % 4 == 0 ? 255 : (i / 24) % 4 == 1 ? 0 : uint8_t(i * 37 + 11);
        mask[i] = (i / 40) % 3 == 0 ? 0 : (i / 40) % 3 == 1 ? 255 : uint8_t(i * 53 + 7);
    }
    struct Case {
        const char* name;
        size_t n, flat0, flat1;
        uint8_t flat_alpha;
    } cases[] = {
        { "no stretch", 4096, 0, 0, 0 },
        { "short row", 13, 0, 0, 0 },
        { "stretch inside", 301, 37, 250, 128 },
        { "opaque stretch to the end", 299, 5, 299, 255 },
        { "stretch shorter than a group", 77, 20, 25, 90 },
        { "stretch at the start", 64, 0, 61, 200 },
    };
    std::array<uint8_t, 256> identity {};
    for (int i = 0; i < 256; ++i)
        identity[size_t(i)] = uint8_t(i);
    // Each channel between the pixel before and the drawing by the mask byte, rounded.
    auto mixed = [](uint32_t before, uint32_t drawn, uint32_t m) {
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t b = (before >> shift) & 0xFF, d = (drawn >> shift) & 0xFF;
            out |= uint32_t(std::lround((double(b) * (255 - m) + double(d) * m) / 255.0)) << shift;
        }
        return out;
    };
    for (bool avx2 : { true, false }) {
        par_rows::set_avx2_for_testing(avx2);
        for (const Case& c : cases)
            for (uint32_t color : { 0x00C040F0u, 0xFF10E020u }) {
                SCOPED_TRACE(std::string(c.name) + (avx2 ? " avx2" : " scalar"));
                auto a = alpha;
                auto m = mask;
                std::fill(a.begin() + long(c.flat0), a.begin() + long(c.flat1), c.flat_alpha);
                std::fill(m.begin() + long(c.flat0), m.begin() + long(c.flat1), uint8_t(255));
                for (size_t at : { size_t(0), size_t(3) }) {
                    if (at + c.n > dst.size()) continue;
                    auto got = dst, want = dst;
                    par_rows::alpha_line_masked(got.data() + at, a.data() + at, m.data() + at, c.n,
                        c.flat0, c.flat1, color);
                    // The reference: drawn aside by alpha_line's rule, then mixed by the mask.
                    auto drawn = dst;
                    par_rows::coverage_line_scalar(
                        drawn.data() + at, a.data() + at, identity.data(), c.n, color);
                    for (size_t i = at; i < at + c.n; ++i)
                        want[i] = mixed(dst[i], drawn[i], m[i]);
                    ASSERT_EQ(got, want) << "at " << at;
                }
            }
    }
    par_rows::set_avx2_for_testing(true);
}

// Coverage bitmaps blended a row at a time give the bytes of blending them one after another:
// overlapping bitmaps (each pixel's blends keep their order), bitmaps cut by the clip and the
// canvas edges, one whose coverage is short of its size, over a translucent background.
TEST(CanvasCoverage, RowsAtATimeEqualBitmapAfterBitmap)
{
    std::mt19937 rng(5);
    struct Bitmap {
        std::vector<uint8_t> coverage;
        uint32_t w, h;
        int32_t x, y;
    };
    std::vector<Bitmap> bitmaps;
    // Overlapping, leftward and clipped bitmaps, then a line of them left to right as text
    // places its glyphs (some abutting, some with gaps, some overlapping the previous one).
    const int32_t spots[][2] = { { 3, 2 }, { 6, 4 }, { 8, 1 }, { -3, 10 }, { 36, 20 }, { 20, -4 },
        { 10, 26 }, { 12, 3 }, { 1, 14 }, { 9, 15 }, { 19, 14 }, { 24, 14 }, { 33, 15 } };
    for (const auto& spot : spots) {
        Bitmap b { {}, uint32_t(5 + rng() % 9), uint32_t(4 + rng() % 12), spot[0], spot[1] };
        b.coverage.resize(size_t(b.w) * b.h);
        for (uint8_t& c : b.coverage)
            c = rng() % 3 == 0 ? 0 : rng() % 3 == 0 ? 255 : uint8_t(rng());
        bitmaps.push_back(b);
    }
    bitmaps.back().coverage.resize(bitmaps.back().coverage.size() - 7); // short of its size
    std::array<uint8_t, 256> table {};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = uint8_t(i * 200 / 255);
    for (bool clipped : { false, true }) {
        SCOPED_TRACE(clipped);
        Canvas rows = make_canvas(40, 30, 0x80336699u),
               one_by_one = make_canvas(40, 30, 0x80336699u);
        for (Canvas* c : { &rows, &one_by_one }) {
            for (uint32_t y = 0; y < 30; y += 3)
                c->fill_span(0, 40, int32_t(y), 0xFF102030u); // opaque and translucent rows
            if (clipped) c->clip_rect({ 4.0f, 3.0f, 30.0f, 20.0f });
        }
        std::vector<Canvas::PlacedCoverage> placed;
        for (const Bitmap& b : bitmaps) {
            placed.push_back({ b.coverage, b.w, b.h, b.x, b.y });
            std::vector<int32_t> columns(b.w), rows_at(b.h);
            for (uint32_t i = 0; i < b.w; ++i)
                columns[i] = b.x + int32_t(i);
            for (uint32_t j = 0; j < b.h; ++j)
                rows_at[j] = b.y + int32_t(j);
            one_by_one.blend_coverage(columns, rows_at, b.coverage, table, 0x00C04080u);
        }
        rows.blend_coverage_rows(placed, table, 0x00C04080u);
        size_t differ = 0, changed = 0;
        const Canvas background = make_canvas(40, 30, 0x80336699u);
        for (uint32_t y = 0; y < 30; ++y)
            for (uint32_t x = 0; x < 40; ++x) {
                differ += rows.pixel(x, y) != one_by_one.pixel(x, y);
                changed += one_by_one.pixel(x, y) != background.pixel(x, y);
            }
        EXPECT_EQ(differ, 0u);
        EXPECT_GT(changed, 100u);
    }
}

TEST(CanvasClip, BoundsFollowClipsAndRestore)
{
    Canvas c = make_canvas(100, 50);
    EXPECT_EQ(c.draw_bounds(), (DrawBounds { 0, 100, 0, 50 }));

    c.save();
    c.clip_rect({ 10.7f, -5, 5, 200 });
    EXPECT_EQ(c.draw_bounds(), (DrawBounds { 10, 15, 0, 50 }));
    c.clip_damage({ 0, 10, 100, 10 });
    EXPECT_EQ(c.draw_bounds(), (DrawBounds { 10, 15, 10, 20 }));
    EXPECT_EQ(c.structural_bounds(), (DrawBounds { 10, 15, 0, 50 }));

    c.save();
    c.clip_rect({ 60, 0, 10, 10 });
    EXPECT_EQ(c.draw_bounds(), (DrawBounds { 0, 0, 0, 0 }));
    EXPECT_TRUE(c.clip().has_value());
    c.set_pixel(0, 0, kOpaqueRed);
    EXPECT_EQ(c.pixel(0, 0), 0u);
    c.restore();
    EXPECT_EQ(c.draw_bounds(), (DrawBounds { 10, 15, 10, 20 }));
    c.restore();
    EXPECT_EQ(c.draw_bounds(), (DrawBounds { 0, 100, 0, 50 }));

    c.translate(3, 4);
    c.restore(); // nothing saved: state stays
    EXPECT_EQ(c.translation(), (Point { 3, 4 }));
}

TEST(CanvasSetPixel, HonoursCanvasAndClip)
{
    Canvas c = make_canvas(20, 20);
    c.clip_rect({ 10.7f, 0, 5, 20 });
    for (int x = -1; x <= 21; ++x)
        c.set_pixel(x, 3, kOpaqueRed);
    c.set_pixel(12, -1, kOpaqueRed);
    c.set_pixel(12, 20, kOpaqueRed);
    for (uint32_t x = 0; x < 20; ++x)
        EXPECT_EQ(c.pixel(x, 3), x >= 10 && x < 15 ? kOpaqueRed : 0u) << x;
}

TEST(CanvasClear, AreasBandsAndWholeCanvas)
{
    Canvas c = make_canvas(6, 6);
    c.clip_rect({ 0, 0, 1, 1 }); // clears ignore clips
    c.clear(kWhite);
    EXPECT_EQ(c.pixel(5, 5), kWhite);
    c.clear_area({ 0.5f, 0.5f, 1, 1 }, 7);
    EXPECT_EQ(c.pixel(0, 0), 7u);
    EXPECT_EQ(c.pixel(1, 1), 7u);
    EXPECT_EQ(c.pixel(2, 2), kWhite);
    c.clear_band(-3, 1, 9);
    c.clear_band(5, 100, 9);
    for (uint32_t x = 0; x < 6; ++x) {
        EXPECT_EQ(c.pixel(x, 0), 9u);
        EXPECT_EQ(c.pixel(x, 5), 9u);
        EXPECT_EQ(c.pixel(x, 3), kWhite);
    }
}

TEST(CanvasShiftRows, MovesContentBothWays)
{
    auto numbered = [] {
        Canvas c = make_canvas(3, 30);
        for (uint32_t y = 0; y < 30; ++y)
            for (uint32_t x = 0; x < 3; ++x)
                c.row(y)[x] = y + 1;
        return c;
    };
    {
        Canvas c = numbered();
        EXPECT_EQ(c.shift_rows({ 0, 0, 3, 30 }, 10), (IRect { 0, 10, 3, 30 }));
        EXPECT_EQ(c.pixel(0, 10), 1u);
        EXPECT_EQ(c.pixel(2, 29), 20u);
        EXPECT_EQ(c.pixel(1, 9), 10u); // rows above the destination are untouched
    }
    {
        Canvas c = numbered();
        EXPECT_EQ(c.shift_rows({ 0, 0, 3, 30 }, -10), (IRect { 0, 0, 3, 20 }));
        EXPECT_EQ(c.pixel(0, 0), 11u);
        EXPECT_EQ(c.pixel(0, 19), 30u);
        EXPECT_EQ(c.pixel(0, 20), 21u);
    }
    {
        Canvas c = numbered();
        // Only columns [1, 3) move; the area's rows pull content from outside the area.
        EXPECT_EQ(c.shift_rows({ 1, 5, 99, 8 }, 2), (IRect { 1, 5, 3, 8 }));
        EXPECT_EQ(c.pixel(1, 5), 4u);
        EXPECT_EQ(c.pixel(0, 5), 6u);
    }
    Canvas c = numbered();
    EXPECT_FALSE(c.shift_rows({ 0, 0, 3, 30 }, 0));
    EXPECT_FALSE(c.shift_rows({ 0, 0, 3, 30 }, 40));
    EXPECT_FALSE(c.shift_rows({ 5, 0, 9, 30 }, 1));
}

// Every moved row holds what its source row held before the move, whatever order the rows
// are moved in: steps that divide the area's height and steps that do not, one row, all but
// one, areas inside the canvas and areas past its edges.
TEST(CanvasShiftRows, EqualsCopyingFromAPicture)
{
    struct Case {
        const char* name;
        IRect area;
        int32_t dy;
    };
    const Case cases[] = {
        { "DownByOne", { 0, 0, 7, 40 }, 1 },
        { "DownDividingTheHeight", { 1, 4, 6, 36 }, 8 },
        { "DownNotDividingTheHeight", { 1, 3, 6, 37 }, 7 },
        { "DownAllButOne", { 0, 0, 7, 40 }, 39 },
        { "DownPastTheBottom", { 2, 20, 99, 99 }, 5 },
        { "UpByOne", { 0, 0, 7, 40 }, -1 },
        { "UpNotDividingTheHeight", { 1, 3, 6, 37 }, -7 },
        { "UpPastTheBottom", { 2, 20, 99, 99 }, -13 },
    };
    for (const bool rename : { false, true })
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (rename ? " renamed" : " copied"));
            Canvas canvas = make_canvas(7, 40);
            for (uint32_t y = 0; y < 40; ++y)
                for (uint32_t x = 0; x < 7; ++x)
                    canvas.row(y)[x] = y << 8 | x;
            const std::vector<uint32_t> before(canvas.pixels().begin(), canvas.pixels().end());
            const auto moved
                = rename ? canvas.rename_rows(c.area, c.dy) : canvas.shift_rows(c.area, c.dy);
            ASSERT_TRUE(moved);
            EXPECT_EQ(canvas.rows_renamed(), rename);
            for (uint32_t y = 0; y < 40; ++y)
                for (uint32_t x = 0; x < 7; ++x) {
                    const bool inside = x >= moved->left && x < moved->right && y >= moved->top
                        && y < moved->bottom;
                    const uint32_t from = inside ? uint32_t(int32_t(y) - c.dy) : y;
                    ASSERT_EQ(canvas.pixel(x, y), before[size_t(from) * 7 + x]) << x << "," << y;
                }
        }
}

// Renamed rows against rows moved by copying, through moves and writes in random order: every
// reader sees the same words, rows_in_sequence never claims a row that is elsewhere, and only
// the readers of whole memory put the rows back in order.
TEST(CanvasShiftRows, RenamedRowsReadAsMovedOnes)
{
    std::mt19937 rng(51);
    auto pick = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    constexpr uint32_t kW = 23, kH = 70;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        Canvas copied = make_canvas(kW, kH);
        Canvas renamed = make_canvas(kW, kH);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x)
                copied.row(y)[x] = renamed.row(y)[x] = y << 8 | x | 0xFF000000u;
        for (int step = 0; step < 30; ++step) {
            switch (pick(0, 5)) {
            case 0:
            case 1:
            case 2: {
                const uint32_t left = uint32_t(pick(0, kW / 2));
                const uint32_t top = uint32_t(pick(0, kH - 1));
                const IRect area { left, top, uint32_t(pick(int32_t(left) + 1, kW + 3)),
                    uint32_t(pick(int32_t(top) + 1, kH + 5)) };
                const int32_t dy = pick(-30, 30);
                ASSERT_EQ(renamed.rename_rows(area, dy), copied.shift_rows(area, dy));
                break;
            }
            case 3: {
                const uint32_t y = uint32_t(pick(0, kH - 1));
                const uint32_t word = uint32_t(pick(0, 1 << 20)) | 0xFF000000u;
                copied.row(y)[y % kW] = renamed.row(y)[y % kW] = word;
                const int32_t b0 = pick(0, kH), b1 = pick(0, kH + 4);
                copied.clear_band(b0, b1, word ^ 1);
                renamed.clear_band(b0, b1, word ^ 1);
                break;
            }
            case 4: {
                const Rect r { float(pick(0, kW)), float(pick(0, kH)), float(pick(1, 9)),
                    float(pick(1, 30)) };
                copied.clear_area(r, 0xFF00FF00u);
                renamed.clear_area(r, 0xFF00FF00u);
                const int32_t x = pick(0, kW), y = pick(0, kH);
                copied.set_pixel(x, y, 0x80102030u);
                renamed.set_pixel(x, y, 0x80102030u);
                break;
            }
            default: {
                const Color c = Color::from_word(0xC0336699u);
                const Rect r { float(pick(0, kW)), float(pick(0, kH)), float(pick(1, 9)),
                    float(pick(1, 30)) };
                copied.fill_rect(r, c);
                renamed.fill_rect(r, c);
                break;
            }
            }
            for (uint32_t y = 0; y < kH; ++y) {
                const uint32_t run = renamed.rows_in_sequence(y, kH);
                ASSERT_GE(run, 1u);
                for (uint32_t k = 0; k < run; ++k)
                    ASSERT_TRUE(std::equal(
                        copied.row(y + k), copied.row(y + k) + kW, renamed.row(y) + size_t(k) * kW))
                        << "row " << y + k << " of a run from " << y << " after step " << step;
            }
        }
        ASSERT_EQ(renamed.to_rgba(), copied.to_rgba());
        const uint64_t before = renamed.linearizations();
        const bool was_renamed = renamed.rows_renamed();
        ASSERT_TRUE(std::equal(copied.pixels().begin(), copied.pixels().end(),
            renamed.pixels().begin(), renamed.pixels().end()));
        EXPECT_FALSE(renamed.rows_renamed());
        EXPECT_EQ(renamed.linearizations(), before + (was_renamed ? 1 : 0));
    }
}

size_t resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

TEST(CanvasMemory, TallCanvasCommitsOnlyWhatIsWrittenAndReleaseRowsGivesItBack)
{
    const size_t before = resident_bytes();
    Canvas c = make_canvas(1000, 16000); // 64 MB of address space
    EXPECT_LT(resident_bytes(), before + (8u << 20));

    c.clear(kWhite);
    const size_t painted = resident_bytes();
    EXPECT_GT(painted, before + (56u << 20));

    const size_t released = c.release_rows(0, 15000);
    EXPECT_GT(released, 59'000'000u);
    EXPECT_LT(resident_bytes(), painted - (50u << 20));
    // The rows stay usable.
    c.set_pixel(5, 5, kOpaqueRed);
    EXPECT_EQ(c.pixel(5, 5), kOpaqueRed);

    EXPECT_EQ(c.release_rows(3, 3), 0u);
    EXPECT_EQ(c.release_rows(10, 11), 0u); // smaller than a page
    EXPECT_EQ(c.release_rows(20000, 30000), 0u);
}

// Memory goes back by address: rows a renaming left in place are given back as they are, and
// rows it moved are first put back in order, so no row that stays shown loses its words.
TEST(CanvasMemory, ReleasingRowsBesideRenamedOnesKeepsEveryShownRow)
{
    constexpr uint32_t kW = 1024, kH = 96; // a row is one 4 KiB page
    Canvas renamed = make_canvas(kW, kH);
    Canvas copied = make_canvas(kW, kH);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
            renamed.row(y)[x] = copied.row(y)[x] = (y << 12 | x) | 0xFF000000u;
    for (const int32_t dy : { -5, -5, 9 }) {
        ASSERT_TRUE(renamed.rename_rows({ 10, 30, 1000, 60 }, dy));
        ASSERT_TRUE(copied.shift_rows({ 10, 30, 1000, 60 }, dy));
    }
    auto same_rows = [&](uint32_t y0, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y)
            if (!std::equal(copied.row(y), copied.row(y) + kW, renamed.row(y))) return false;
        return true;
    };
    // Below and above the renamed rows: given back without moving a row.
    EXPECT_GT(renamed.release_rows(0, 20), 0u);
    EXPECT_GT(renamed.release_rows(70, kH), 0u);
    EXPECT_TRUE(renamed.rows_renamed());
    EXPECT_EQ(renamed.linearizations(), 0u);
    EXPECT_TRUE(same_rows(20, 70));
    // Over renamed rows: they go back in order first.
    EXPECT_GT(renamed.release_rows(40, kH), 0u);
    EXPECT_FALSE(renamed.rows_renamed());
    EXPECT_EQ(renamed.linearizations(), 1u);
    EXPECT_TRUE(same_rows(20, 40));
}

TEST(CanvasMemory, LargePageRastersStartOnALargePageAndBehaveAlike)
{
    struct Case {
        uint32_t w, h;
        CanvasBacking backing;
        bool aligned;
    };
    const Case cases[] = {
        { 750, 176, CanvasBacking::LargePages, true }, // a navigation bar: 516 KiB
        { 750, 3000, CanvasBacking::LargePages, true }, // a page raster: 8.6 MiB
        { 200, 200, CanvasBacking::LargePages, false }, // under 256 KiB: the heap
        { 750, 3000, CanvasBacking::Default, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        auto made = Canvas::create(c.w, c.h, c.backing);
        ASSERT_TRUE(made.is_ok());
        Canvas canvas = made.release_value();
        const auto address = reinterpret_cast<uintptr_t>(canvas.row(0));
        if (c.aligned) {
            EXPECT_EQ(address % (2u << 20), 0u);
        }
        EXPECT_EQ(canvas.pixel(0, 0), 0u);
        EXPECT_EQ(canvas.pixel(c.w - 1, c.h - 1), 0u);
        canvas.clear(kWhite);
        canvas.set_pixel(int32_t(c.w) - 1, int32_t(c.h) - 1, kOpaqueRed);
        // Moved, and moved over another raster of the same kind, the pixels stay.
        Canvas moved(std::move(canvas));
        Canvas target = ZRV_MUST(Canvas::create(c.w, c.h, c.backing));
        target = std::move(moved);
        EXPECT_EQ(target.pixel(0, 0), kWhite);
        EXPECT_EQ(target.pixel(c.w - 1, c.h - 1), kOpaqueRed);
        (void)target.release_rows(0, c.h);
        target.set_pixel(1, 1, kOpaqueRed);
        EXPECT_EQ(target.pixel(1, 1), kOpaqueRed);
    }
}

TEST(CanvasExport, RgbaBytesAndPngRoundTrip)
{
    Canvas c = make_canvas(3, 2);
    c.set_pixel(0, 0, rgba(1, 2, 3, 4));
    c.set_pixel(2, 1, rgba(250, 251, 252, 255));
    const auto bytes = c.to_rgba();
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4)),
        (std::vector<uint8_t> { 1, 2, 3, 4 }));
    EXPECT_EQ(bytes[20], 250);

    const auto dir
        = std::filesystem::temp_directory_path() / ("zrv_canvas_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "out.png").string();
    ASSERT_TRUE(c.save_png(path).is_ok());

    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> read(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, read.data(), 0, nullptr));
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(read, bytes);

    EXPECT_TRUE(c.save_png((dir / "out.unknownext").string()).is_error());
    const auto missing = c.save_png((dir / "no/such/dir/out.png").string());
    ASSERT_TRUE(missing.is_error());
    EXPECT_FALSE(missing.error().message.empty());
    std::filesystem::remove_all(dir);
}

TEST(CanvasCopy, CopiesTheCommonPrefix)
{
    Canvas a = make_canvas(4, 4, kWhite);
    Canvas b = make_canvas(2, 2);
    b.copy_from(a);
    EXPECT_EQ(b.pixel(1, 1), kWhite);
    Canvas d = make_canvas(4, 4);
    d.copy_from(b);
    EXPECT_EQ(d.pixel(3, 0), kWhite);
    EXPECT_EQ(d.pixel(0, 1), 0u);
}

} // namespace
} // namespace zrv
