/*
 * Feeds random strings to the font XML, font spec, URL extension, UTF-8, bidi, Arabic shaping and
 * measuring code. The first three only have to return, while the others must also keep simple
 * bounds on lengths, character counts and width.
 */
#include <gtest/gtest.h>
#include <random>

#include "engine/text/arabic.h"
#include "engine/text/bidi.h"
#include "engine/text/faces.h"
#include "engine/text/system.h"
#include "engine/text/text_renderer.h"
#include "engine/wxfs/wxfile.h"

namespace zrv::text {

namespace {

// Random texts built from pieces that stress the parsers: tags, quotes, comments, "@" and
// "#" separators, right-to-left and Arabic letters, marks, surrogates' neighbours and broken
// UTF-8.
std::string random_text(std::mt19937& rng)
{
    static const char* pieces[]
        = { "<family", " name=\"sans-serif\"", " lang=\"zh-Hans\"", ">", "</family>", "<font",
              " weight=\"400\"", " index=\"", "+2", "\"", "<!--", "-->", "a.ttf", " ", "@", "#",
              "1", "0", ".5e1", "/x", "\u05D0", "\u0644", "\u0627", "\u064E", "\u0640", "(", ")",
              "\n", "\xF0\x9F", "\xE5", "\xFF", "国", "\u200D", "\U0001F600", "\u202E", "\u2067" };
    // The upper bound is inclusive, hence the minus one. The count below may be 0, so empty text
    // is tested too.
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> count(0, 24);
    std::string out;
    for (int i = count(rng); i > 0; --i)
        out += pieces[pick(rng)];
    return out;
}

} // namespace

TEST(Robustness, ParsersAcceptAnyText)
{
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    auto fonts = shared_fonts();
    ASSERT_TRUE(fonts);
    for (int i = 0; i < 3000; ++i) {
        const std::string text = random_text(rng);
        SCOPED_TRACE(text);
        (void)system::parse_fonts_xml(text, "/fonts");
        (void)system::font_spec(text);
        (void)wxfs::wxfile::ext_of_url(text);
        std::u32string chars;
        size_t utf8_chars = 0;
        for (size_t p = 0; p < text.size();) {
            const auto d = decode_utf8(text, p);
            // A length of 0 would keep this loop from ever ending, so broken bytes must also move
            // it forward by at least one.
            ASSERT_GE(d.length, 1u);
            chars += d.ch;
            ++utf8_chars;
            p += d.length;
        }
        // Reordering neither drops nor invents characters, except that Arabic letters may
        // fuse into lam-alef ligatures.
        size_t run_chars = 0;
        for (const auto& run : bidi::visual_runs(text))
            for (size_t p = 0; p < run.text.size(); p += decode_utf8(run.text, p).length)
                ++run_chars;
        // At most, not equal, because a ligature turns two characters into one.
        EXPECT_LE(run_chars, utf8_chars);
        EXPECT_LE(arabic::shape(chars).size(), chars.size());
        const float width = fonts->measure_text_weighted_uncached(text, 16, i % 2, 0.5f);
        EXPECT_GE(width, 0);
    }
}

} // namespace zrv::text
