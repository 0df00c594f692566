/*
 * Checks the colour reader in two ways: against tables of texts with known answers, and against a
 * reference reader kept for the tests. Results are turned into short strings first, so a refused
 * text and a colour compare in the same manner. The large test gathers hand-picked and generated
 * texts in one list and runs both readers over it, then feeds parts of each text straight to the
 * helper functions. The generator has a fixed seed and its draws follow one another, so a change
 * to one group of texts alters the groups after it.
 */
#include "engine/parser/wxss/color_parse.h"

#include "tests/engine/parser/wxss/color_parse_reference.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>
#include <string>
#include <vector>

namespace zrv {
namespace {

// Gives a refused text its own word, which keeps it apart from transparent, a real colour shown as
// "0,0,0,0".
std::string show(std::optional<Color> c)
{
    if (!c) return "none";
    return fmt::format("{},{},{},{}", c->r, c->g, c->b, c->a);
}

TEST(ColorParse, ReadsColourTexts)
{
    // Short hex digits are doubled, so #f0a8 has alpha 0x88 = 136. Halves round up: 10% of 255 is
    // 25.5 and gives 26, and an alpha of .5 is 127.5 and gives 128. Channels out of range are
    // clamped, as in rgb(300,-5,0), and so is alpha 4, which becomes 255. Hues wrap round the
    // circle, so -120 is 240, blue. A missing closing parenthesis or too few arguments gives no
    // colour, while a fifth argument is ignored.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        { "#F0A", "255,0,170,255" }, { "#f0a8", "255,0,170,136" }, { "#12345", "none" },
        { "#ggg", "none" }, { "# fff", "255,255,255,255" }, { "#11223344", "17,34,51,68" },
        { "#a1b2c3", "161,178,195,255" }, { "#", "none" },
        { "RGB( 10%, 50%, 100% )", "26,128,255,255" }, { "rgba(0,0,0,.5)", "0,0,0,128" },
        { "rgb(0 0 0 / 50%)", "0,0,0,128" }, { "rgb(300,-5,0)", "255,0,0,255" },
        { "rgb(1,2)", "none" }, { "rgb(1,2,3", "none" }, { "rgb(a,2,3)", "none" },
        { "rgba(1,2,3,x)", "none" }, { "rgb(255 , 0 ,, 0)", "255,0,0,255" },
        { "rgba(1,2,3,4,5)", "1,2,3,255" }, { "rgba(1,2,3,nan)", "1,2,3,0" },
        { "hsl(120, 100%, 50%)", "0,255,0,255" }, { "hsl(120deg 100 50)", "0,255,0,255" },
        { "hsl(0.5turn,100%,50%)", "0,255,255,255" }, { "hsl(-120,100%,50%)", "0,0,255,255" },
        { "hsla(0, 0%, 100%, 0.5)", "255,255,255,128" },
        { "hsl(3.14159rad, 100%, 50%)", "0,255,255,255" }, { "hsl(x, 1, 1)", "none" },
        { "Transparent", "0,0,0,0" }, { "DarkGrey", "169,169,169,255" },
        { "  red  ", "255,0,0,255" }, { "coral", "none" }, { "currentcolor", "none" },
        { "var(--x)", "none" }, { "", "none" },
        { "rgb(1,2,3)\xe3\x80\x80", "1,2,3,255" }, // ideographic space trims
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(show(color_parse::parse_color_str(c.text)), c.expected);
    }
}

TEST(ColorParse, NamedLookupIsExactButNamedColorFoldsCase)
{
    // The bare lookup takes lower-case names without surrounding space; trimming and case folding
    // belong to parse_named_color().
    EXPECT_EQ(show(color_parse::named_lookup("Red")), "none");
    EXPECT_EQ(show(color_parse::named_lookup("whitesmoke")), "245,245,245,255");
    EXPECT_EQ(show(color_parse::parse_named_color(" LightGray ")), "211,211,211,255");
}

TEST(ColorParse, SplitArgsDropsEmptyPieces)
{
    // Commas, spaces and the slash all separate, and runs of them leave no empty piece, so this
    // text gives 255, 0, 0 and 50%.
    auto pieces = color_parse::split_args("255 , 0 ,, 0 / 50%");
    // Fatal on a wrong count, because the lines below index into the pieces.
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0], "255");
    EXPECT_EQ(pieces[3], "50%");
}

// The reader stopped allocating (fixed argument slots, case-blind comparisons instead of
// lower-cased copies); its answers must stay those of the reader before, byte for byte.
TEST(ColorParse, AnswersAsTheAllocatingReaderDid)
{
    namespace before = colour_reference;
    // Some literals are split after a \x escape because such an escape takes in every hex digit
    // that follows: the b of "blue" or the digit 2 would become part of the byte. Keep the split
    // when editing them. Several entries hold cut-off or invalid UTF-8, on which the two readers
    // must agree as well.
    std::vector<std::string> texts = {
        "red",
        "RED",
        "Red",
        " rEd\t",
        "transparent",
        "TRANSPARENT",
        "TransParent ",
        "whitesmoke",
        "WhiteSmoke",
        "lightgrey",
        "LIGHTGRAY",
        "redd",
        "re d",
        "",
        " ",
        "\t\n",
        "\xe3\x80\x80"
        "blue\xe3\x80\x80",
        "\xc2\xa0navy",
        "gr\xc3\xa9y",
        "\xff",
        "\xe3\x80",
        "#fff",
        "#FFF",
        "#ffff",
        "#fFfFfF",
        "#ffffff00",
        "#fffff",
        "#fffffff",
        "#fffffffff",
        "#",
        "#-12",
        "#+12",
        "# 1 2 3",
        "#12 3",
        "#\xe3\x80\x80"
        "abc",
        "##abc",
        "rgb(0,0,0)",
        "RGB(1,2,3)",
        "Rgba(1,2,3,0.5)",
        " rgb ( 1 , 2 , 3 ) ",
        "rgb(1 2 3)",
        "rgb(1 2 3 / 0.25)",
        "rgb(1,2,3,)",
        "rgb(,1,2,3)",
        "rgb(1,2,3) x",
        "rgb(1,2,3))",
        "rgb((1,2,3)",
        "rgb1,2,3)",
        "rgb(1,2,3",
        "rgb()",
        "rgb( )",
        "rgb(1)",
        "rgb(1,2)",
        "rgba(1,2,3,4,5,6,7)",
        "rgba(1,2,3,x,5)",
        "rgba(1,2,3,4,x)",
        "rgbx(1,2,3)",
        "rg(1,2,3)",
        "(1,2,3)",
        "rgb\xe3\x80\x80(1,2,3)",
        "rgb(1\xe3\x80\x80"
        "2\xe3\x80\x80"
        "3)",
        "rgb(1\xc2\xa0"
        "2,3)",
        "rgb(1\xff,2,3)",
        "rgb(1,2,3\xe3\x80)",
        "rgb(255.5,127.5,0.4999)",
        "rgb(0.5,1.5,2.5)",
        "rgb(-0.5,-1,254.5)",
        "rgb(1e2,1E2,1e-2)",
        "rgb(1e40,-1e40,1e-40)",
        "rgb(inf,-inf,nan)",
        "rgb(INF,Infinity,NaN)",
        "rgb(+1,+2,+3)",
        "rgb(.5,5.,0)",
        "rgb(1..2,3,4)",
        "rgb(0x10,1,2)",
        "rgb(1f,2,3)",
        "rgb(--1,2,3)",
        "rgb(50%,50%,50%)",
        "rgb(0%,100%,101%)",
        "rgb(-1%,33.3%,66.7%)",
        "rgb(%,1,2)",
        "rgb(50%%,1,2)",
        "rgb(50 %,1,2)",
        "rgb(1e2%,1e40%,nan%)",
        "rgba(1,2,3,50%)",
        "rgba(1,2,3,-0.1)",
        "rgba(1,2,3,1.1)",
        "rgba(1,2,3,0.998)",
        "rgba(1,2,3,0.002)",
        "rgba(1,2,3,inf)",
        "rgba(1,2,3,-inf)",
        "rgba(1,2,3,NAN)",
        "rgba(1,2,3,150%)",
        "rgba(1,2,3,-5%)",
        "rgba(1,2,3,%)",
        "rgba(1,2,3,0.5%)",
        "rgba(1,2,3 / 0.5)",
        "rgba(1//2//3//0.5)",
        "rgba(1,/2,/3,/0.5)",
        "hsl(0,100%,50%)",
        "HSL(120,100%,50%)",
        "hsla(240,100%,50%,0.5)",
        "hsl(360,100%,50%)",
        "hsl(720.5,50%,50%)",
        "hsl(-0.0001,100%,50%)",
        "hsl(-360,100%,50%)",
        "hsl(1e9,100%,50%)",
        "hsl(inf,100%,50%)",
        "hsl(nan,100%,50%)",
        "hsl(90DEG,100%,50%)",
        "hsl(90Deg,100%,50%)",
        "hsl(0.25TURN,100%,50%)",
        "hsl(1.5Rad,100%,50%)",
        "hsl(1RAD,100%,50%)",
        "hsl(deg,1,1)",
        "hsl(turn,1,1)",
        "hsl(1grad,1,1)",
        "hsl(1 deg,1,1)",
        "hsl(1degg,1,1)",
        "hsl(1e1deg,1,1)",
        "hsl(1E1DEG,50%,50%)",
        "hsl(INFdeg,1,1)",
        "hsl(nanturn,1,1)",
        "hsl(0,50,50)",
        "hsl(0,50%%,50%%%)",
        "hsl(0,150%,-50%)",
        "hsl(0,%,50%)",
        "hsl(0,x%,50%)",
        "hsl(30,100%,25%)",
        "hsl(30,100%,75%)",
        "hsl(200,37%,61%,0.3)",
        "hsla(200 37% 61% / 30%)",
        "hsl(200,37%,61%,x)",
        "hsl(1,2)",
        "hsl()",
        "hsl(1,2,3,4,5)",
        "hsla(0,0%,0%,nan)",
    };
    // Named colours in scattered case, and random spellings built from the pieces that
    // matter: function names, numbers with and without units and signs, separators.
    std::mt19937 rng(59);
    // Returns a copy, since the deduced return type is not a reference; that matters because some
    // calls below pass a temporary vector.
    auto pick = [&](const auto& from) { return from[rng() % std::size(from)]; };
    const char* names[] = { "red", "blue", "pink", "gray", "grey", "cyan", "aqua", "navy", "teal",
        "lime", "gold", "black", "white", "green", "brown", "olive", "yellow", "orange", "purple",
        "maroon", "silver", "magenta", "fuchsia", "darkgray", "darkgrey", "lightgray", "lightgrey",
        "whitesmoke", "transparent", "coral", "currentcolor" };
    for (int i = 0; i < 400; ++i) {
        std::string n = pick(names);
        // Raises about half of the letters. The arithmetic holds only for a to z, so names in the
        // list must be plain lower-case letters.
        for (char& ch : n)
            if (rng() % 2) ch = static_cast<char>(ch - 'a' + 'A');
        texts.push_back(pick(std::vector<std::string> { "", " ", "\t" }) + n
            + pick(std::vector<std::string> { "", " ", "\n", "x" }));
    }
    // The g, the x and the space are there to spoil some of the texts. The 25 used below is the
    // number of characters in this string and has to change with it.
    const char* hex = "0123456789abcdefABCDEFgx ";
    for (int i = 0; i < 400; ++i) {
        std::string t = "#";
        // Draws zero to nine characters, which takes in the accepted lengths 3, 4, 6 and 8 and the
        // refused ones around them.
        for (size_t k = rng() % 10; k > 0; --k)
            t += hex[rng() % 25];
        texts.push_back(t);
    }
    const char* funcs[]
        = { "rgb", "rgba", "RGB", "rGbA", "hsl", "hsla", "HSL", "HslA", "rgbx", "", "hs l" };
    const char* args[] = { "0", "255", "256", "300", "-5", "0.5", ".5", "5.", "1e2", "1E2", "1e-3",
        "1e40", "-1e40", "nan", "NaN", "inf", "-Inf", "infinity", "50%", "100%", "-10%", "150%",
        "12.5%", "0.5%", "%", "50%%", "x", "1x", "120deg", "120DEG", "-90Deg", "0.5turn", "0.5TURN",
        "3.14rad", "3RAD", "deg", "1e1deg", "+7", "--7", "127.5", "254.5", "0000255", "1234567",
        "12345678", "0.002", "0.998", "1", "\xc2\xa0" };
    const char* seps[] = { ",", " ", " , ", "/", " / ", ",,", "\t", ", ", "\xe3\x80\x80" };
    for (int i = 0; i < 20000; ++i) {
        std::string t = pick(funcs);
        t += rng() % 8 ? "(" : " (";
        // The argument count, zero to five, is drawn once per text, so it falls both short of and
        // beyond the three or four a colour takes.
        for (size_t k = 0, n = rng() % 6; k < n; ++k) {
            if (k > 0) t += pick(seps);
            t += pick(args);
        }
        // Nine texts in ten are closed plainly; the rest are split between a parenthesis with
        // spaces around it and none at all.
        t += rng() % 10 ? ")" : rng() % 2 ? " ) " : "";
        texts.push_back(t);
    }
    // Plain decimals of up to eight characters, read without the general number reader: as
    // alphas, percentages and hues, where a float a step off would move a byte.
    for (int i = 0; i < 20000; ++i) {
        // The point falls before digit number point, counted from zero. Three digits with point 1
        // give a text like 4.27, while 0 or 3 give a whole number, as no point is written at the
        // start or the end.
        const int digits = 1 + int(rng() % 8), point = int(rng() % (digits + 1));
        std::string d;
        for (int k = 0; k < digits; ++k) {
            if (k == point && k > 0) d += '.';
            d += char('0' + rng() % 10);
        }
        // Takes the four uses in turn, 5000 texts each: alpha, alpha in percent, a percentage
        // beside plain channels, and hue with saturation.
        switch (i % 4) {
        case 0:
            texts.push_back("rgba(1,2,3," + d + ")");
            break;
        case 1:
            texts.push_back("rgba(1,2,3," + d + "%)");
            break;
        case 2:
            texts.push_back("rgb(" + d + "%," + d + "," + d + ")");
            break;
        default:
            texts.push_back("hsl(" + d + "," + d + "%,50%)");
        }
    }
    size_t differing = 0;
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        const std::string now = show(color_parse::parse_color_str(t));
        const std::string was = show(before::parse_color_str(t));
        EXPECT_EQ(now, was);
        differing += now != was;
        // Stops after the 21st differing text, so that a broad change in the reader does not flood
        // the log.
        if (differing > 20) break;
        const size_t paren = t.find('(');
        if (paren != std::string::npos) {
            // Keeps the closing parenthesis, so "rgb(1,2,3)" passes on "1,2,3)". Both function
            // readers get it whatever the name in front says, which tries them on arguments meant
            // for the other.
            const std::string_view inner = std::string_view(t).substr(paren + 1);
            EXPECT_EQ(
                show(color_parse::parse_rgb_func(inner)), show(before::parse_rgb_func(inner)));
            EXPECT_EQ(
                show(color_parse::parse_hsl_func(inner)), show(before::parse_hsl_func(inner)));
            // Compares the pieces themselves, which can reveal a difference in splitting that
            // leaves the colour unchanged.
            EXPECT_EQ(color_parse::split_args(inner), before::split_args(inner));
        } else {
            EXPECT_EQ(show(color_parse::parse_named_color(t)), show(before::parse_named_color(t)));
            EXPECT_EQ(show(color_parse::named_lookup(t)), show(before::named_lookup(t)));
            // substr(1) throws on an empty text. The first character is dropped whether or not it
            // is a '#', so "red" reaches the hex reader as "ed".
            if (!t.empty()) {
                const std::string_view digits = std::string_view(t).substr(1);
                EXPECT_EQ(show(color_parse::parse_hex_color(digits)),
                    show(before::parse_hex_color(digits)));
            }
        }
    }
}

} // namespace
} // namespace zrv
