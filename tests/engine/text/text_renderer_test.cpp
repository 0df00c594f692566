#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <unordered_set>

#include "engine/text/embolden.h"
#include "engine/text/ios_box.h"
#include "engine/text/text_renderer.h"
#include "tests/engine/text/text_test_support.h"

namespace zrv::text {

using namespace zrv::text::test;

namespace {

// Subsets of Debian's Noto Sans CJK SC regular and bold (国, 中, 文, ASCII letters) and Noto
// Serif CJK SC regular and bold (国), small enough to copy into collections. Ink of 国 at
// 32 px: sans regular 0.45, sans bold 0.68, serif regular 0.29, serif bold 0.42.
const std::string kRegular = std::string(ZRV_FIXTURES_DIR) + "/text/cjk-regular-subset.otf";
const std::string kBold = std::string(ZRV_FIXTURES_DIR) + "/text/cjk-bold-subset.otf";
const std::string kSerif = std::string(ZRV_FIXTURES_DIR) + "/text/cjk-serif-regular-subset.otf";
const std::string kSerifBold = std::string(ZRV_FIXTURES_DIR) + "/text/cjk-serif-bold-subset.otf";

uint32_t be32(const std::vector<uint8_t>& b, size_t at)
{
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8)
        | b[at + 3];
}
uint16_t be16(const std::vector<uint8_t>& b, size_t at)
{
    return uint16_t((b[at] << 8) | b[at + 1]);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
}

std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

// Builds a font collection whose faces are the given faces of other collections: new table
// directories point into the original files, appended whole after them.
std::string make_collection(const std::vector<std::pair<std::string, uint32_t>>& faces)
{
    std::vector<std::vector<uint8_t>> dirs;
    std::vector<std::vector<uint8_t>> files;
    for (const auto& [path, index] : faces) {
        files.push_back(read_file(path));
        const auto& f = files.back();
        const size_t dir
            = f.size() >= 4 && std::memcmp(f.data(), "ttcf", 4) == 0 ? be32(f, 12 + 4 * index) : 0;
        const uint16_t tables = be16(f, dir + 4);
        dirs.emplace_back(f.begin() + long(dir), f.begin() + long(dir + 12 + 16 * tables));
    }
    const size_t header = 12 + 4 * faces.size();
    size_t dir_bytes = 0;
    for (const auto& d : dirs)
        dir_bytes += d.size();
    std::vector<uint8_t> out(header + dir_bytes);
    std::memcpy(out.data(), "ttcf", 4);
    put32(out, 4, 0x00010000);
    put32(out, 8, uint32_t(faces.size()));
    size_t dir_at = header;
    size_t data_at = header + dir_bytes;
    for (size_t i = 0; i < dirs.size(); ++i) {
        auto d = dirs[i];
        for (size_t t = 0; t < be16(d, 4); ++t)
            put32(d, 12 + 16 * t + 8, uint32_t(be32(d, 12 + 16 * t + 8) + data_at));
        put32(out, 12 + 4 * i, uint32_t(dir_at));
        std::memcpy(out.data() + dir_at, d.data(), d.size());
        dir_at += d.size();
        data_at += files[i].size();
    }
    for (const auto& f : files)
        out.insert(out.end(), f.begin(), f.end());
    char name[] = "/tmp/zrv-text-ttcXXXXXX";
    const int fd = mkstemp(name);
    EXPECT_EQ(write(fd, out.data(), out.size()), ssize_t(out.size()));
    close(fd);
    return name;
}

} // namespace

TEST(TextRenderer, SystemFontIsSimplifiedChineseWithSeparateBold)
{
    auto fonts = shared_fonts();
    ASSERT_TRUE(fonts);
    EXPECT_EQ(fonts->main().index(), 2u);
    EXPECT_TRUE(fonts->main().maps(0x56FD));
    EXPECT_TRUE(fonts->has_bold_face());
    const Face& bold = fonts->font_for_weight(0x56FD, true);
    EXPECT_NE(&bold, &fonts->main());
    EXPECT_NE(bold.bytes()->data(), fonts->main().bytes()->data());
}

// The fonts load on their own thread once per process; a caller meanwhile waits for that load
// and gets the same fonts, and no later call starts another.
TEST(TextRenderer, PreloadedFontsAreTheSharedOnes)
{
    std::thread preload = preload_shared_fonts();
    auto fonts = shared_fonts();
    if (preload.joinable()) preload.join();
    ASSERT_TRUE(fonts);
    EXPECT_TRUE(fonts->main().maps(0x56FD));
    std::thread again = preload_shared_fonts();
    EXPECT_FALSE(again.joinable());
    if (again.joinable()) again.join();
    EXPECT_EQ(shared_fonts(), fonts);
}

TEST(TextRenderer, BoldProbeFindsDarkerFaceOfSameFamily)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, uint32_t>> faces;
        bool has_bold;
    };
    const Case cases[] = {
        { "regular then bold", { { kRegular, 0 }, { kBold, 0 } }, true },
        // A face as dark as the main one clears the "lighter" mark between two lighter faces.
        { "lighter, same, lighter, bold",
            { { kRegular, 0 }, { kSerif, 0 }, { kRegular, 0 }, { kSerifBold, 0 }, { kBold, 0 } },
            true },
        { "lighter twice stops before bold",
            { { kRegular, 0 }, { kSerif, 0 }, { kSerifBold, 0 }, { kBold, 0 } }, false },
        { "bold at face five",
            { { kRegular, 0 }, { kRegular, 0 }, { kRegular, 0 }, { kRegular, 0 }, { kRegular, 0 },
                { kBold, 0 } },
            true },
        { "bold at face six is not looked at",
            { { kRegular, 0 }, { kRegular, 0 }, { kRegular, 0 }, { kRegular, 0 }, { kRegular, 0 },
                { kRegular, 0 }, { kBold, 0 } },
            false },
        { "single face", { { kRegular, 0 } }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = make_collection(c.faces);
        auto r = ZRV_MUST(TextRenderer::from_file_with_fallback(path));
        EXPECT_EQ(r->has_bold_face(), c.has_bold);
        unlink(path.c_str());
    }
}

TEST(TextRenderer, FontWithoutChineseFallsBackToSharedRenderer)
{
    auto latin = ZRV_MUST(TextRenderer::from_file_with_fallback(kDejaVu));
    ASSERT_TRUE(latin->fallback());
    EXPECT_EQ(&latin->font_for_weight(0x56FD, false), &shared_fonts()->main());
    EXPECT_EQ(&latin->font_for_weight(U'a', false), &latin->main());
    auto cjk = ZRV_MUST(TextRenderer::from_file_with_fallback(kCjkRegular));
    EXPECT_FALSE(cjk->fallback());
}

TEST(TextRenderer, MissingFileErrors)
{
    auto r = TextRenderer::from_file_with_fallback("/nonexistent/font.ttf");
    ASSERT_TRUE(r.is_error());
    EXPECT_EQ(r.error().message, "读取字体 /nonexistent/font.ttf 失败: No such file or directory");
    auto plain = TextRenderer::from_file("/nonexistent/font.ttf");
    ASSERT_TRUE(plain.is_error());
    EXPECT_EQ(plain.error().message, "Failed to read font file: No such file or directory");
    auto garbage = TextRenderer::from_bytes({ 1, 2, 3, 4, 5, 6, 7, 8 });
    EXPECT_TRUE(garbage.is_error());
}

TEST(TextRenderer, LatinFaceNeverServesCjkPunctuation)
{
    auto r = renderer_for(kCjkRegular, 2);
    r->set_latin(TextRenderer::LatinSpec { { kDejaVu, 0, 0, 0 }, std::nullopt });
    EXPECT_NE(r->latin_face(U'a', false), nullptr);
    EXPECT_EQ(r->latin_face(0x3002, false), nullptr);
    EXPECT_EQ(r->latin_face(0xFF01, false), nullptr);
    // The regular Latin face serves bold requests when no bold Latin face is named.
    EXPECT_EQ(r->latin_face(U'a', true), r->latin_face(U'a', false));
}

TEST(Measure, CharactersFollowTheFacesSetAfterMeasuring)
{
    // Face choices and widths are remembered per character: setting a Latin face or a
    // fallback after characters were measured must move them to the new face, and a width
    // remembered at one size must not answer for another. No iOS tracking here.
    ios_box::override_for_testing(std::nullopt);
    auto r = renderer_for(kCjkRegular, 2);
    const auto dejavu = load_face_spec({ kDejaVu, 0, 0, 0 }).value();
    const char32_t chars[] = { U'a', U'Q', 0x0416 /* Ж */, 0x56FD /* 国 */ };
    for (const char32_t ch : chars)
        for (const bool bold : { false, true })
            (void)r->measure_char_weighted(ch, 20, bold);

    r->set_latin(TextRenderer::LatinSpec { { kDejaVu, 0, 0, 0 }, std::nullopt });
    for (const char32_t ch : chars) {
        for (const bool bold : { false, true }) {
            SCOPED_TRACE(testing::Message() << std::hex << uint32_t(ch) << " bold " << bold);
            const Face& face = r->font_for_weight(ch, bold && r->has_bold_face());
            // 20 twice: the second answer comes from the remembered choice and width.
            for (const float size : { 20.0f, 20.0f, 13.5f, 20.0f })
                EXPECT_EQ(r->measure_char_weighted(ch, size, bold),
                    face.advance(face.glyph_index(ch), size))
                    << size;
        }
    }
    EXPECT_FLOAT_EQ(r->measure_char(U'a', 20), dejavu->advance(dejavu->glyph_index(U'a'), 20));
    EXPECT_FLOAT_EQ(
        r->measure_char(0x56FD, 20), r->main().advance(r->main().glyph_index(0x56FD), 20));
}

TEST(Measure, SumsAdvancesSpacingAndSkipsZeroWidth)
{
    auto r = renderer_for(kLiberationSans);
    const float a = r->measure_char(U'a', 20), b = r->measure_char(U'b', 20);
    EXPECT_GT(a, 0);
    EXPECT_FLOAT_EQ(r->measure_text_with_spacing("ab", 20, 2), a + b + 4);
    EXPECT_FLOAT_EQ(r->measure_text_with_spacing("a\u200Db", 20, 2), a + b + 4);
    EXPECT_FLOAT_EQ(r->measure_text_with_spacing("a\uFE0Fb\U000E0041", 20, 2), a + b + 4);
    EXPECT_EQ(r->measure_text("", 20), 0);
    // Advances scale linearly with the size (outlines are not hinted).
    EXPECT_FLOAT_EQ(r->measure_char(U'a', 40), 2 * a);
}

TEST(Measure, CharWidthsAreEachCharacterMeasuredAlone)
{
    // Widths of a text's characters, repeated ASCII among them, are what each character
    // measures on its own: with and without the iOS tracking, plain and bold, measured afresh
    // or remembered. The characters come with what they hold.
    const std::string text = "aa\u56FDb a\u200Db\u56FD\u56FDQ~a";
    const std::u32string chars = U"aa\u56FDb a\u200Db\u56FD\u56FDQ~a";
    for (const std::optional<float> dpr : { std::optional<float>(), std::optional<float>(3) }) {
        // The line box is read once per process: a renderer of its own for each setting.
        ios_box::override_for_testing(dpr);
        auto r = renderer_for(kCjkRegular, 2);
        r->set_latin(TextRenderer::LatinSpec { { kDejaVu, 0, 0, 0 }, std::nullopt });
        for (const bool bold : { false, true }) {
            SCOPED_TRACE(testing::Message() << "dpr " << dpr.value_or(0) << " bold " << bold);
            const float size = bold ? 27 : 14;
            const auto fresh = r->char_widths(text, size, bold);
            const auto remembered = r->char_widths(text, size, bold);
            EXPECT_EQ(fresh, remembered);
            EXPECT_EQ(fresh->chars, chars);
            EXPECT_TRUE(fresh->cjk);
            EXPECT_FALSE(fresh->rtl);
            EXPECT_TRUE(fresh->joins); // the zero-width joiner
            ASSERT_EQ(fresh->widths.size(), chars.size());
            for (size_t i = 0; i < chars.size(); ++i)
                EXPECT_EQ(fresh->widths[i], r->measure_char_weighted(chars[i], size, bold)) << i;
        }
    }
    ios_box::override_for_testing(std::nullopt);
}

TEST(Measure, MemoKeepsTextsOfFiveBytesAndMore)
{
    auto r = renderer_for(kLiberationSans);
    auto& memo = r->width_memo();
    (void)r->measure_text("abcd", 16);
    (void)r->measure_text("国", 16);
    EXPECT_EQ(memo.size(), 0u);
    const float w = r->measure_text("abcde", 16);
    EXPECT_EQ(memo.size(), 1u);
    EXPECT_EQ(r->measure_text("abcde", 16), w);
    EXPECT_EQ(memo.size(), 1u);
    (void)r->measure_text_with_spacing("abcde", 16, 0.0f);
    (void)r->measure_text_with_spacing("abcde", 16, -0.0f);
    EXPECT_EQ(memo.size(), 2u);
    (void)r->measure_text_weighted("abcde", 16, true, 0.0f);
    EXPECT_EQ(memo.size(), 3u);
}

TEST(Measure, MemoEmptiesAtCapacity)
{
    Memo<size_t> memo;
    for (size_t i = 0; i < Memo<size_t>::kCapacity; ++i)
        memo.lines("text " + std::to_string(i), 100, 16, 0, 0, [&] { return i; });
    EXPECT_EQ(memo.size(), 4096u);
    int computed = 0;
    EXPECT_EQ(memo.lines("text 7", 100, 16, 0, 0,
                  [&] {
                      ++computed;
                      return size_t(99);
                  }),
        7u);
    EXPECT_EQ(computed, 0);
    memo.lines("one more", 100, 16, 0, 0, [] { return size_t(1); });
    EXPECT_EQ(memo.size(), 1u);
}

TEST(Measure, MemoComparesWholeEntryNotJustHash)
{
    // Equal inputs give equal keys; differing widths, sizes or flags are separate entries.
    EXPECT_EQ(memo_key("abc", 1, 2, 3, 0), memo_key("abc", 1, 2, 3, 0));
    EXPECT_NE(memo_key("abc", 1, 2, 3, 0), memo_key("abc", 1, 2, 3, 1));
    EXPECT_NE(memo_key("abc", 0.0f, 2, 3, 0), memo_key("abc", -0.0f, 2, 3, 0));
    Memo<float> memo;
    EXPECT_EQ(memo.lines("same", 10, 16, 0, 0, [] { return 1.0f; }), 1.0f);
    EXPECT_EQ(memo.lines("same", 11, 16, 0, 0, [] { return 2.0f; }), 2.0f);
    EXPECT_EQ(memo.lines("same", 10, 16, 0, 0, [] { return 3.0f; }), 1.0f);
}

TEST(Measure, MemoKeysSpreadNearbyTextsAndParameters)
{
    // Page texts differ in one byte; every byte and every parameter must reach the key, at
    // each length around the hash's 8- and 16-byte steps.
    std::set<std::string> texts;
    for (size_t length = 0; length <= 40; ++length) {
        texts.insert(std::string(length, '\0'));
        for (size_t at = 0; at < length; ++at)
            for (int byte : { 1, int { 'b' }, 0x80, 0xff })
                texts.insert(std::string(length, 'a').replace(at, 1, 1, static_cast<char>(byte)));
    }
    std::unordered_set<uint64_t> keys;
    for (const std::string& text : texts)
        keys.insert(memo_key(text, 0, 16, 0, 0));
    for (int i = 1; i <= 1000; ++i) {
        const float v = static_cast<float>(i) * 0.25f;
        keys.insert(memo_key("Item number 1 of the list", v, 16, 0, 0));
        keys.insert(memo_key("Item number 1 of the list", 0, 16 + v, 0, 0));
        keys.insert(memo_key("Item number 1 of the list", 0, 16, v, 0));
        keys.insert(memo_key("Item number 1 of the list", 0, 16, 0, static_cast<uint8_t>(i)));
    }
    // The flag is a byte: its 1000 values wrap onto 256 keys.
    EXPECT_EQ(keys.size(), texts.size() + 3000 + 256);
}

TEST(Measure, LineBandsAnswerTheLimitsThatWrapAlike)
{
    // A text wrapped at limit 100.5 kept runs up to 80 and broke one of 120: limits in
    // [80, 120) are answered from it, others are wrapped again.
    LineBandMemo memo;
    int computed = 0;
    auto band = [&](size_t lines, float kept, std::optional<float> broken) {
        return [&computed, lines, kept, broken] {
            ++computed;
            LineBand b;
            b.lines = lines;
            b.kept(kept);
            if (broken) b.broken(*broken);
            return b;
        };
    };
    EXPECT_EQ(memo.lines("t", 100.5f, 16, 0, 0, band(2, 80, 120)), 2u);
    struct Case {
        float limit;
        size_t lines;
        int computed;
    };
    const Case cases[] = {
        { 80, 2, 1 }, // the widest kept run still fits
        { 119.9f, 2, 1 },
        { 120, 1, 2 }, // the broken run would fit here
        { 79.9f, 3, 3 },
        { 101.5f, 2, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        // Wrapped again: one line at 120 and wider, three below 80.
        const bool wide = c.limit >= 120;
        const size_t answer = memo.lines(
            "t", c.limit, 16, 0, 0, wide ? band(1, 110, std::nullopt) : band(3, 50, 79.95f));
        EXPECT_EQ(answer, c.lines);
        EXPECT_EQ(computed, c.computed);
    }
    // A band without broken runs holds for any wider limit, infinity included.
    EXPECT_EQ(
        memo.lines("t", std::numeric_limits<float>::infinity(), 16, 0, 0, band(9, 0, {})), 1u);
    // Other sizes, spacings and flags are other texts; a NaN run keeps nothing.
    EXPECT_EQ(memo.lines("t", 100.5f, 16, 0, 1, band(4, 80, 120)), 4u);
    EXPECT_EQ(memo.lines("t", 100.5f, 16, -0.0f, 0, band(5, 80, 120)), 5u);
    EXPECT_EQ(memo.lines("n", 100.5f, 16, 0, 0, band(6, std::nanf(""), {})), 6u);
    EXPECT_EQ(memo.lines("n", 100.5f, 16, 0, 0, band(7, 80, 120)), 7u);
    EXPECT_EQ(memo.size(), 4u);
}

TEST(Measure, LineHeightsAndInkBounds)
{
    ios_box::override_for_testing(std::nullopt);
    EXPECT_FLOAT_EQ(TextRenderer::natural_line_height_for("abc", 20), 20 * 1.1777f);
    EXPECT_FLOAT_EQ(TextRenderer::natural_line_height_for("a国", 20), 20 * 1.375f);
    EXPECT_FLOAT_EQ(TextRenderer::natural_line_height(16), 22);
    auto r = renderer_for(kLiberationSans);
    EXPECT_EQ(r->ink_bounds("", 20, false), InkBounds {});
    EXPECT_EQ(r->ink_bounds("   ", 20, false), InkBounds {});
    const auto ink = r->ink_bounds("Ag", 40, false);
    EXPECT_GT(ink.right, r->measure_char(U'A', 40));
    EXPECT_GT(ink.ascent, 20);
    EXPECT_GT(ink.descent, 5);
    // 'j' reaches left of the pen in a sans face.
    EXPECT_GT(r->ink_bounds("j", 80, false).left, 0);
    EXPECT_GT(r->measure_height(40), 20);
}

TEST(IosBox, ParsesLineBoxValue)
{
    struct Case {
        const char* value;
        std::optional<float> factor;
    };
    const Case cases[] = { { "ios", 1 }, { "ios@2", 2 }, { "ios@0", 1 }, { "ios@x", 1 },
        { "iosx", 1 }, { "IOS", std::nullopt }, { " ios", std::nullopt },
        { "android", std::nullopt }, { "", std::nullopt } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ios_box::parse_line_box(c.value), c.factor);
    }
}

TEST(IosBox, TrackingAndHeightsAtFactorTwo)
{
    ios_box::override_for_testing(2.0f);
    auto r = renderer_for(kCjkRegular, 2);
    r->set_latin(TextRenderer::LatinSpec { { kLiberationSans, 0, 0, 0 }, std::nullopt });
    EXPECT_FLOAT_EQ(r->advance_of(0x56FD, 28, false, 28), 28.0f * 1020 / 1028);
    EXPECT_FLOAT_EQ(r->advance_of(U'a', 34, false, 10), 10 - 34.0f * 52 / 2048);
    EXPECT_FLOAT_EQ(r->advance_of(U'a', 300, false, 10), 10);
    EXPECT_FLOAT_EQ(TextRenderer::natural_line_height(32), 40);
    EXPECT_FLOAT_EQ(*ios_box::ios_baseline(32, 40), 32);
    const auto em = ios_box::emoji_metrics(32);
    EXPECT_NEAR(em.size, 2 * 20.368f, 1e-4);
    EXPECT_NEAR(em.shift, 2 * 4.368f * 0.3f, 1e-4);
    EXPECT_FLOAT_EQ(em.extra, 4);
    ios_box::override_for_testing(std::nullopt);
}

TEST(GlyphCache, BudgetFromEnvironmentText)
{
    struct Case {
        const char* value;
        size_t bytes;
    };
    const Case cases[] = { { " 8 ", 8u << 20 }, { "+8", 8u << 20 }, { "0", 24u << 20 },
        { "-1", 24u << 20 }, { "8MB", 24u << 20 }, { "", 24u << 20 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(TextRenderer::parse_glyph_cache_mb(c.value), c.bytes);
    }
}

TEST(GlyphCache, SizeKeysAreExactSizes)
{
    EXPECT_NE(GlyphCache::size_key(16.04f), GlyphCache::size_key(16.06f));
    EXPECT_NE(GlyphCache::size_key(16.0f), GlyphCache::size_key(std::nextafter(16.0f, 17.0f)));
    EXPECT_EQ(GlyphCache::size_key(16.04f), GlyphCache::size_key(16.04f));
    EXPECT_EQ(GlyphCache::size_key(-0.0f), GlyphCache::size_key(0.0f));
}

TEST(GlyphCache, NeverExceedsBudgetAndSkipsHugeRasters)
{
    GlyphCache cache(4096);
    auto glyph_of = [](size_t bytes) {
        return RasterGlyph { {}, std::make_shared<const std::vector<uint8_t>>(bytes, 1) };
    };
    for (char32_t c = 0; c < 100; ++c) {
        cache.insert({ c, 160, false }, glyph_of(300));
        EXPECT_LE(cache.bytes(), cache.budget());
    }
    EXPECT_GT(cache.entries(), 0u);
    // Replacing an entry does not count it twice.
    const size_t before = cache.bytes();
    cache.insert({ 99, 160, false }, glyph_of(300));
    EXPECT_EQ(cache.bytes(), before);
    cache.insert({ 1000, 160, false }, glyph_of(2000));
    EXPECT_FALSE(cache.find({ 1000, 160, false }));
    cache.clear();
    EXPECT_EQ(cache.entries(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
}

TEST(GlyphCache, RendererCachesPerSizeAndBoldChoice)
{
    auto r = renderer_for(kLiberationSans);
    const auto a = r->glyph(U'a', 20, false);
    EXPECT_EQ(r->glyph(U'a', 20, false).coverage, a.coverage);
    EXPECT_NE(r->glyph(U'a', 20.04f, false).coverage, a.coverage);
    (void)r->glyph(U'a', 20, true);
    EXPECT_EQ(r->font_memory().cache_entries, 3u);
    EXPECT_GT(r->font_memory().cache_bytes, 128u);
    EXPECT_EQ(r->font_memory().faces, 1u);
    r->clear_glyph_bitmaps();
    EXPECT_EQ(r->font_memory().cache_entries, 0u);
    // The cleared bitmap stays valid for whoever still holds it.
    EXPECT_EQ(a.coverage->size(), size_t(a.metrics.width) * a.metrics.height);
}

TEST(Embolden, StrengthAndGrowth)
{
    EXPECT_FLOAT_EQ(embolden::strength(8), 0.5f);
    EXPECT_FLOAT_EQ(embolden::strength(48), 1.5f);
    EXPECT_FLOAT_EQ(embolden::strength(200), 2.0f);

    const RasterGlyph empty { {}, std::make_shared<const std::vector<uint8_t>>() };
    EXPECT_EQ(embolden::embolden(empty, 48).metrics.width, 0u);

    RasterGlyph box { { 7, 10, 12, 3, -2 },
        std::make_shared<const std::vector<uint8_t>>(120, 200) };
    const auto bold = embolden::embolden(box, 48);
    EXPECT_EQ(bold.metrics.width, 12u);
    EXPECT_EQ(bold.metrics.height, 14u);
    EXPECT_EQ(bold.metrics.left, 2);
    EXPECT_EQ(bold.metrics.bottom, -3);
    EXPECT_EQ(bold.metrics.advance, 7);
}

TEST(Embolden, SpreadsInkRightAndUp)
{
    // One pixel of 100 at size 16: taps 1 and 0.5, so A = 1.
    RasterGlyph dot { { 1, 1, 1, 0, 0 }, std::make_shared<const std::vector<uint8_t>>(1, 100) };
    const auto bold = embolden::embolden(dot, 16);
    ASSERT_EQ(bold.metrics.width, 2u);
    ASSERT_EQ(bold.metrics.height, 2u);
    // Rows top to bottom: the original pixel is now at row 1, column 0.
    const std::vector<uint8_t> expected = { 50, 25, 100, 50 };
    EXPECT_EQ(*bold.coverage, expected);
}

TEST(TextRenderer, SyntheticBoldKeepsAdvances)
{
    auto r = renderer_for(kLiberationSans);
    EXPECT_FALSE(r->has_bold_face());
    const auto regular = r->glyph(U'H', 32, false);
    const auto bold = r->glyph(U'H', 32, true);
    EXPECT_EQ(bold.metrics.width, regular.metrics.width + 1);
    EXPECT_EQ(bold.metrics.advance, regular.metrics.advance);
    EXPECT_FLOAT_EQ(r->measure_text_weighted("HHHHH", 32, true, 0), r->measure_text("HHHHH", 32));
}

} // namespace zrv::text
