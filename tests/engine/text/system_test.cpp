/*
 * Tests how font spec strings and a font configuration in XML turn into faces to load, and which
 * faces are discovered on the running system. The parsing tests work on literal strings alone, but
 * the last test needs the Noto Sans CJK regular and bold collections installed.
 */
#include <gtest/gtest.h>

#include "engine/text/system.h"

namespace zrv::text::system {

TEST(FontSpec, ParsesWeightOpticalSizeAndIndex)
{
    struct Case {
        const char* text;
        FaceSpec expected;
    };
    // Suffixes that do not parse, or a weight of 0, stay part of the path. In "/f.ttf@0@17" the 0
    // is refused, so 17 is the single number left and becomes the weight, not the optical size.
    const Case cases[] = {
        { "/f.ttf", { "/f.ttf", 0, 0, 0 } },
        { "/f.ttf@400", { "/f.ttf", 0, 400, 0 } },
        { "/f.ttf@400@17", { "/f.ttf", 0, 400, 17 } },
        { "/f.ttf@700.5@1.7e1", { "/f.ttf", 0, 700.5f, 17 } },
        { "/f.ttf@0", { "/f.ttf@0", 0, 0, 0 } },
        { "/dir@x/f.ttf", { "/dir@x/f.ttf", 0, 0, 0 } },
        { "/f.ttf@abc", { "/f.ttf@abc", 0, 0, 0 } },
        { "/f.ttf@0@17", { "/f.ttf@0", 0, 17, 0 } },
        { "/f.ttc#2", { "/f.ttc", 2, 0, 0 } },
        { "/f.ttc#2@700", { "/f.ttc", 2, 700, 0 } },
        { "/a#b.ttf", { "/a#b.ttf", 0, 0, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(font_spec(c.text), c.expected);
    }
}

TEST(FontsXml, PicksRegularFacesOfSansAndSimplifiedChinese)
{
    // Comments, other weights, italics, fallbackFor faces and the longer tag name familyx must all
    // be passed over. Blanks around file names and language list items are trimmed, and "+2" reads
    // as 2. The last family repeats a path and index already found, which the result holds once.
    const char* xml = R"(
<familyset>
  <!-- <family name="sans-serif"><font weight="400">Commented.ttf</font></family> -->
  <family name="sans-serif">
    <font weight="100" style="normal">Roboto-Thin.ttf</font>
    <font weight="400" style="italic">Roboto-Italic.ttf</font>
    <font weight="400" style="normal" fallbackFor="serif">Roboto-Fb.ttf</font>
    <font weight="400" style="normal">  Roboto-Regular.ttf  </font>
  </family>
  <family lang="ja, zh-Hans ,ko">
    <font weight="400" style="normal" index="+2">NotoSansCJK-Regular.ttc</font>
  </family>
  <family lang="zh-Hant">
    <font weight="400">Ignored.ttc</font>
  </family>
  <family lang="zh-Hans">
    <font weight="700" index="x">OnlyBold.ttc</font>
    <font weight="400" index="2">NotoSansCJK-Regular.ttc</font>
  </family>
  <familyx lang="zh-Hans"><font weight="400">NotAFamily.ttf</font></familyx>
</familyset>)";
    const auto got = parse_fonts_xml(xml, "/fonts");
    const std::vector<Candidate> expected = {
        { "/fonts/Roboto-Regular.ttf", 0, 0, true },
        { "/fonts/NotoSansCJK-Regular.ttc", 2, 0, false },
    };
    EXPECT_EQ(got, expected);
}

TEST(FontsXml, UnclosedCommentDropsTheRest)
{
    EXPECT_TRUE(parse_fonts_xml("<!-- <family name=\"sans-serif\"><font>A.ttf</font></family>", "/f").empty());
}

TEST(FontsXml, AttrNeedsLeadingBlankAndQuotes)
{
    EXPECT_EQ(attr("<font weight=\"400\"", "weight"), std::optional<std::string>("400"));
    // The text weight="400" does occur inside xweight="400", so a plain search would match; the
    // blank before the name rules it out.
    EXPECT_EQ(attr("<font xweight=\"400\"", "weight"), std::nullopt);
    EXPECT_EQ(attr("<font weight=400", "weight"), std::nullopt);
    EXPECT_EQ(attr("<font weight=\"400", "weight"), std::nullopt);
}

TEST(SystemFonts, DiscoversSimplifiedChineseFaceAndItsBold)
{
    const auto candidates = main_font_candidates();
    // Stops here on an empty list, since front() below needs an element.
    ASSERT_FALSE(candidates.empty());
    EXPECT_NE(candidates.front().path.find("NotoSansCJK-Regular.ttc"), std::string::npos);
    EXPECT_EQ(candidates.front().index, 2u);
    EXPECT_TRUE(candidates.front().require_cjk);
    const auto bold = discovered_bold_font();
    ASSERT_TRUE(bold);
    EXPECT_NE(bold->path.find("NotoSansCJK-Bold.ttc"), std::string::npos);
    // Regular and bold are separate files, but the Simplified Chinese face has index 2 in both.
    EXPECT_EQ(bold->index, 2u);
}

} // namespace zrv::text::system
