#include "engine/parser/wxss/color_parse.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace zrv {
namespace {

std::string show(std::optional<Color> c)
{
    if (!c)
        return "none";
    return fmt::format("{},{},{},{}", c->r, c->g, c->b, c->a);
}

TEST(ColorParse, ReadsColourTexts)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        { "#F0A", "255,0,170,255" },
        { "#f0a8", "255,0,170,136" },
        { "#12345", "none" },
        { "#ggg", "none" },
        { "# fff", "255,255,255,255" },
        { "#11223344", "17,34,51,68" },
        { "#a1b2c3", "161,178,195,255" },
        { "#", "none" },
        { "RGB( 10%, 50%, 100% )", "26,128,255,255" },
        { "rgba(0,0,0,.5)", "0,0,0,128" },
        { "rgb(0 0 0 / 50%)", "0,0,0,128" },
        { "rgb(300,-5,0)", "255,0,0,255" },
        { "rgb(1,2)", "none" },
        { "rgb(1,2,3", "none" },
        { "rgb(a,2,3)", "none" },
        { "rgba(1,2,3,x)", "none" },
        { "rgb(255 , 0 ,, 0)", "255,0,0,255" },
        { "rgba(1,2,3,4,5)", "1,2,3,255" },
        { "rgba(1,2,3,nan)", "1,2,3,0" },
        { "hsl(120, 100%, 50%)", "0,255,0,255" },
        { "hsl(120deg 100 50)", "0,255,0,255" },
        { "hsl(0.5turn,100%,50%)", "0,255,255,255" },
        { "hsl(-120,100%,50%)", "0,0,255,255" },
        { "hsla(0, 0%, 100%, 0.5)", "255,255,255,128" },
        { "hsl(3.14159rad, 100%, 50%)", "0,255,255,255" },
        { "hsl(x, 1, 1)", "none" },
        { "Transparent", "0,0,0,0" },
        { "DarkGrey", "169,169,169,255" },
        { "  red  ", "255,0,0,255" },
        { "coral", "none" },
        { "currentcolor", "none" },
        { "var(--x)", "none" },
        { "", "none" },
        { "rgb(1,2,3)\xe3\x80\x80", "1,2,3,255" }, // ideographic space trims
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(show(color_parse::parse_color_str(c.text)), c.expected);
    }
}

TEST(ColorParse, NamedLookupIsExactButNamedColorFoldsCase)
{
    EXPECT_EQ(show(color_parse::named_lookup("Red")), "none");
    EXPECT_EQ(show(color_parse::named_lookup("whitesmoke")), "245,245,245,255");
    EXPECT_EQ(show(color_parse::parse_named_color(" LightGray ")), "211,211,211,255");
}

TEST(ColorParse, SplitArgsDropsEmptyPieces)
{
    auto pieces = color_parse::split_args("255 , 0 ,, 0 / 50%");
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0], "255");
    EXPECT_EQ(pieces[3], "50%");
}

} // namespace
} // namespace zrv
