#include "engine/text/emoji/cbdt.h"
#include "engine/text/emoji/cmap.h"
#include "engine/text/emoji/picture.h"
#include "engine/text/emoji/seq.h"
#include "engine/text/emoji/system_pictures.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace zrv::text::emoji {
namespace {

const char* const kNoto = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

std::shared_ptr<CbdtFont> noto()
{
    static std::shared_ptr<CbdtFont> font = [] {
        if (!std::filesystem::exists(kNoto)) return std::shared_ptr<CbdtFont>();
        auto f = CbdtFont::open(kNoto);
        return f ? f.value() : std::shared_ptr<CbdtFont>();
    }();
    return font;
}

std::string utf8(std::u32string_view cps)
{
    std::string out;
    for (char32_t c : cps) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

TEST(EmojiSequences, ClusterLengthTable)
{
    struct Case {
        std::u32string text;
        size_t expected;
    };
    const std::u32string ten_joined = [] {
        std::u32string s = U"\U0001F468";
        for (int i = 0; i < 8; ++i)
            s += U"\u200D\U0001F469";
        return s;
    }();
    const Case cases[] = {
        { U"\U0001F44D\U0001F3FD", 8 },
        { U"\U0001F44D", 0 },
        { U"1\uFE0F\u20E3", 7 },
        { U"1\uFE0F", 0 },
        { U"#\u20E3", 4 },
        { U"12", 0 },
        { U"\U0001F1E8\U0001F1F3", 8 },
        { U"\U0001F1E8a", 0 },
        { U"\U0001F468\u200D\U0001F469\u200D\U0001F467", 18 },
        { U"\u00A9\uFE0F", 5 },
        { U"\U0001F600\u200D", 0 },
        { U"\U0001F44D\U0001F3FD\u200D", 11 },
        { U"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F", 28 },
        { U"a\u200Db", 0 },
        { U"", 0 },
        // Longer than 16 code points: never looked up as one.
        { ten_joined, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(seq::cluster_len(utf8(c.text)), c.expected) << utf8(c.text);
    // Measuring skips the sequence lookup in texts where may_continue answers false for every
    // character, so every sequence found must hold one it answers true for after its start.
    for (const Case& c : cases) {
        if (c.expected == 0) continue;
        const std::u32string rest = c.text.substr(1);
        EXPECT_TRUE(std::any_of(rest.begin(), rest.end(), seq::may_continue)) << utf8(c.text);
    }
    for (char32_t ch : { U'a', U'1', U'#', U'\U0001F44D', U'\u4E2D', U' ', U'\u00A9' })
        EXPECT_FALSE(seq::may_continue(ch)) << static_cast<uint32_t>(ch);
}

TEST(EmojiCmap, MalformedTablesTable)
{
    struct Case {
        std::vector<uint8_t> bytes;
        bool maps;
    };
    // Format 4 with one segment 0x41..0x43 -> delta 1, then the 0xFFFF end segment.
    const std::vector<uint8_t> format4 { 0, 0, 0, 1, 0, 3, 0, 1, 0, 0, 0, 12, // header, record
        0, 4, 0, 32, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, // format, length, lang, segX2, search fields
        0, 0x43, 0xFF, 0xFF, 0, 0, 0, 0x41, 0xFF, 0xFF, 0, 1, 0, 1, 0, 0, 0, 0 };
    std::vector<uint8_t> huge12 { 0, 0, 0, 1, 0, 3, 0, 10, 0, 0, 0, 12, 0, 12, 0, 0, 0, 0, 0, 28, 0,
        0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0, 1 }; // 0..0x10002: too many
    const Case cases[] = {
        { {}, false },
        { { 0, 0, 0, 0 }, false },
        { { 0, 0, 0, 1, 0, 3, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF }, false },
        { { 0, 0, 0xFF, 0xFF, 0, 3, 0, 1, 0, 0, 0, 12, 0, 99 }, false },
        { huge12, false },
        { format4, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_cmap(c.bytes).has_value(), c.maps) << c.bytes.size();
    // Many overlapping full-range format 4 segments stop after a bounded amount of work.
    std::vector<uint8_t> overlapping { 0, 0, 0, 1, 0, 3, 0, 1, 0, 0, 0, 12, 0, 4, 0, 0, 0, 0 };
    const uint16_t segments = 30000;
    overlapping.push_back(uint8_t((2 * segments) >> 8));
    overlapping.push_back(uint8_t(2 * segments));
    overlapping.resize(overlapping.size() + 6, 0);
    for (int part = 0; part < 4; ++part) {
        if (part == 1) overlapping.insert(overlapping.end(), { 0, 0 }); // reserved pad
        for (uint16_t k = 0; k < segments; ++k) {
            const uint16_t v = part == 0 ? 0xFFFE : part == 1 ? 1 : part == 2 ? 1 : 0;
            overlapping.push_back(uint8_t(v >> 8));
            overlapping.push_back(uint8_t(v));
        }
    }
    const auto bounded = parse_cmap(overlapping);
    ASSERT_TRUE(bounded);
    EXPECT_LE(bounded->size(), 65536u);

    const auto map = parse_cmap(format4);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->at(0x41), 0x42);
    EXPECT_EQ(map->at(0x43), 0x44);
    EXPECT_FALSE(map->contains(0xFFFF));
}

TEST(EmojiPicture, ScalingKeepsEdgesFromDarkening)
{
    // One white opaque pixel among transparent black ones.
    Rgba p { 4, 4, std::vector<uint8_t>(64, 0) };
    for (size_t i : { 5u, 6u, 9u, 10u })
        for (size_t c = 0; c < 4; ++c)
            p.pixels[4 * i + c] = 255;
    const Rgba half = scale(p, 2, 2);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_GT(half.pixels[4 * i + 3], 0);
        EXPECT_EQ(half.pixels[4 * i], 255); // white, not grey
    }
    // A strong reduction averages every source pixel (tent widening with the reduction).
    Rgba stripes { 100, 1, std::vector<uint8_t>(400, 255) };
    for (size_t x = 0; x < 100; x += 2)
        stripes.pixels[4 * x] = stripes.pixels[4 * x + 1] = stripes.pixels[4 * x + 2] = 0;
    const Rgba one = scale(stripes, 10, 1);
    for (size_t x = 2; x < 8; ++x)
        EXPECT_NEAR(one.pixels[4 * x], 128, 12) << x;
}

TEST(EmojiCbdt, StrikePicturesEqualFreeTypes)
{
    auto font = noto();
    if (!font) GTEST_SKIP() << "Noto Color Emoji is not installed";
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(lib, kNoto, 0, &face), 0);
    ASSERT_GT(face->num_fixed_sizes, 0);
    ASSERT_EQ(FT_Select_Size(face, 0), 0);
    const uint16_t ppem = uint16_t(face->available_sizes[0].y_ppem >> 6);
    for (char32_t ch : { U'\U0001F600', U'\U0001F44D', U'\u2764', U'\U0001F1E8' }) {
        const auto glyph = font->glyph(ch);
        ASSERT_TRUE(glyph) << uint32_t(ch);
        const auto ours = font->strike_picture(*glyph, ppem);
        ASSERT_TRUE(ours) << uint32_t(ch);
        ASSERT_EQ(FT_Load_Glyph(face, *glyph, FT_LOAD_COLOR), 0);
        const FT_Bitmap& bm = face->glyph->bitmap;
        ASSERT_EQ(bm.pixel_mode, FT_PIXEL_MODE_BGRA);
        ASSERT_EQ(bm.width, ours->width);
        ASSERT_EQ(bm.rows, ours->height);
        int worst = 0;
        for (uint32_t y = 0; y < bm.rows; ++y)
            for (uint32_t x = 0; x < bm.width; ++x) {
                const uint8_t* f = bm.buffer + int64_t(y) * bm.pitch + 4 * x; // premultiplied BGRA
                const uint8_t* o = &ours->pixels[(size_t(y) * ours->width + x) * 4];
                const int a = o[3];
                const int pre[3]
                    = { (o[2] * a + 127) / 255, (o[1] * a + 127) / 255, (o[0] * a + 127) / 255 };
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(pre[c] - f[c]));
                worst = std::max(worst, std::abs(a - f[3]));
            }
        EXPECT_LE(worst, 1) << uint32_t(ch);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

TEST(EmojiCbdt, SequencesShapeToOnePicture)
{
    auto font = noto();
    if (!font) GTEST_SKIP() << "Noto Color Emoji is not installed";
    const auto pictures = pictures_over(font);
    const std::u32string sequences[] = {
        U"\U0001F44D\U0001F3FB", U"\U0001F44D\U0001F3FF", // skin tones
        U"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", // family
        U"\U0001F469\u200D\U0001F4BB", // profession
        U"\U0001F1E8\U0001F1F3", U"\U0001F1EF\U0001F1F5", // flags
        U"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F", // Scotland
        U"1\uFE0F\u20E3", U"#\uFE0F\u20E3", // keycaps
        U"\u2764\uFE0F", // VS16 symbol
    };
    for (const auto& s : sequences) {
        const std::string text = utf8(s);
        ASSERT_EQ(pictures->cluster_len(text), text.size()) << text;
        for (float size : { 16.0f, 32.0f, 64.0f }) {
            const auto picture = pictures->sequence(text, size);
            ASSERT_TRUE(picture) << text << " at " << size;
            EXPECT_NEAR(float(picture->width), size * 1.17f, size * 0.2f) << text;
            EXPECT_GT(picture->advance, size * 0.9f) << text;
            EXPECT_EQ(picture->rgba->size(), size_t(picture->width) * picture->height * 4);
        }
    }
    // A single emoji through the character map; sizes a quarter pixel apart share the picture.
    const auto a = pictures->single(U'\U0001F600', 20.1f),
               b = pictures->single(U'\U0001F600', 20.12f);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->rgba, b->rgba);
    EXPECT_FALSE(pictures->single(U'a', 20));
    // Absurd sizes give no picture instead of a giant one.
    EXPECT_FALSE(pictures->single(U'\U0001F600', 5000));
    EXPECT_FALSE(pictures->single(U'\U0001F600', -3));
}

TEST(EmojiCbdt, ShaperRemembersABoundedNumberOfSequences)
{
    auto font = noto();
    if (!font) GTEST_SKIP() << "Noto Color Emoji is not installed";
    auto shaper = seq::Shaper::over(&font->file());
    for (uint32_t i = 0; i < seq::kCacheEntries + 100; ++i)
        (void)shaper->lookup(
            utf8(std::u32string { U'\U0001F600' + (i % 64), U'\u200D', char32_t(0x4E00 + i) }));
    EXPECT_EQ(shaper->cached(), seq::kCacheEntries);
}

// Damaged copies of the font open or fail cleanly, and reading pictures from them never reads
// outside the file.
TEST(EmojiCbdt, MutatedFontsReadSafely)
{
    if (!std::filesystem::exists(kNoto)) GTEST_SKIP() << "Noto Color Emoji is not installed";
    std::ifstream in(kNoto, std::ios::binary);
    std::vector<char> original((std::istreambuf_iterator<char>(in)), {});
    auto good = noto();
    ASSERT_TRUE(good);
    std::mt19937 rng(7);
    const std::string path = testing::TempDir() + "/mutated_emoji.ttf";
    for (int round = 0; round < 12; ++round) {
        std::vector<char> bytes = original;
        // Flip bytes in the table directory and the first kilobytes of every table region.
        std::uniform_int_distribution<size_t> head(0, 4096), any(0, bytes.size() - 1);
        for (int k = 0; k < 40; ++k) {
            bytes[head(rng)] = char(rng());
            bytes[any(rng)] = char(rng());
        }
        if (round % 3 == 2) bytes.resize(bytes.size() / (round + 1));
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        auto font = CbdtFont::open(path);
        if (!font) continue;
        for (uint16_t g = 1; g < 400; g += 7)
            (void)font.value()->bitmap(g, 24);
    }
    std::filesystem::remove(path);
}

} // namespace
} // namespace zrv::text::emoji
