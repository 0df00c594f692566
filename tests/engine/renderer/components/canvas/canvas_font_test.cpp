/*
 * Checks how a CSS font shorthand is read into a FontSpec and written back, first with a table of
 * rejected and accepted spellings, then by replaying the fuzz target's stored inputs through its
 * own check. A rejected text ends at the missing value; an accepted one is compared field by field
 * and by its normalized to_css() text.
 */
#include "engine/renderer/components/canvas/text_font.h"
#include "fuzz/canvas_font/canvas_font_fuzz.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace zrv::components::canvas {
namespace {

TEST(FontSpec, ShorthandTable)
{
    // Relative sizes count from 10px and a point is 4/3 of a pixel: 150% gives 15, 2em and 2rem
    // give 20, 9pt gives 12. Rows that must fail leave the later fields zeroed, as the loop stops
    // before reading them.
    struct Case {
        const char* text;
        bool ok;
        float size;
        uint16_t weight;
        bool italic;
        const char* family;
        const char* css;
    } cases[] = {
        { "", false },
        { "   ", false },
        { "12px", false },
        { "bold 12px", false },
        { "12px   ", false },
        { "12 serif", false },
        { "0px serif", false },
        { "-5px serif", false },
        { "NaNpx serif", false },
        { "450 12px serif", false },
        { "1e40em serif", false },
        { "/2 serif", false },
        { "BOLD 12PX Serif", true, 12, 700, false, "Serif", "bold 12px Serif" },
        { "12px/1.5 sans-serif", true, 12, 400, false, "sans-serif", "12px sans-serif" },
        { "bolder 10px a", true, 10, 700, false, "a", "bold 10px a" },
        { "lighter 10px a", true, 10, 300, false, "a", "300 10px a" },
        { "small-caps ultra-condensed 20px mono", true, 20, 400, false, "mono", "20px mono" },
        { "150% serif", true, 15, 400, false, "serif", "15px serif" },
        { "2rem serif", true, 20, 400, false, "serif", "20px serif" },
        { "2em serif", true, 20, 400, false, "serif", "20px serif" },
        { "9pt serif", true, 12, 400, false, "serif", "12px serif" },
        { "bold 12pt Arial", true, 16, 700, false, "Arial", "bold 16px Arial" },
        { "Italic 600 1.5em/2 'My Font', serif", true, 15, 600, true, "'My Font', serif",
            "italic 600 15px 'My Font', serif" },
        { "oblique bold italic 12.5px  x ,  y ", true, 12.5f, 700, true, "x ,  y",
            "italic bold 12.5px x ,  y" },
        { "\xE3\x80\x80"
          "16px serif\xC2\xA0",
            true, 16, 400, false, "serif", "16px serif" },
        { "+3px a", true, 3, 400, false, "a", "3px a" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto spec = FontSpec::parse(c.text);
        ASSERT_EQ(spec.has_value(), c.ok);
        if (!spec) continue;
        EXPECT_EQ(spec->size, c.size);
        EXPECT_EQ(spec->weight, c.weight);
        EXPECT_EQ(spec->style != 0, c.italic);
        EXPECT_EQ(spec->family, c.family);
        EXPECT_EQ(spec->to_css(), c.css);
    }
    // A default spec has the 10px that the relative sizes above are worked out from, and a normal
    // style and weight are left out of the text.
    EXPECT_EQ(FontSpec {}.to_css(), "10px sans-serif");
}

TEST(FontSpec, FuzzCorpusHolds)
{
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(ZRV_SOURCE_DIR) / "fuzz/canvas_font/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes { std::istreambuf_iterator<char>(in), {} };
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::canvas_font_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    // The count guards against an empty folder, which would otherwise pass with nothing checked; a
    // missing folder makes directory_iterator throw.
    EXPECT_GT(checked, 5);
}

} // namespace
} // namespace zrv::components::canvas
