#include "engine/base/ascii.h"
#include "engine/base/utf8.h"
#include "engine/json/json.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/renderer/components/input/auto_height.h"
#include "engine/renderer/components/input/input_component.h"
#include "engine/renderer/components/input/input_fields.h"
#include "engine/renderer/components/input/placeholder.h"
#include "engine/renderer/components/input/textarea.h"
#include "engine/renderer/components/registry.h"
#include "engine/text/text_renderer.h"
#include "fuzz/text_fields/text_fields_fuzz.h"
#include "tests/engine/renderer/components/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace zrv::components {
namespace {

std::u32string utf8_chars(std::string_view text)
{
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const utf8::Decoded d = utf8::decode(text, i);
        out.push_back(d.cp);
        i += d.length;
    }
    return out;
}

struct BuiltField {
    layout::LayoutTree tree;
    std::optional<RenderNode> node;

    BuiltField(std::string_view wxml, std::string_view wxss = "", float scale = 1)
    {
        ComponentContext ctx = test::context(scale);
        ctx.tree = &tree;
        if (!wxss.empty()) ctx.sheet = test::sheet(wxss);
        const wxml::WxmlNode element = std::move(wxml::parse(wxml).value().front());
        node = registry::spec_for(element.tag).build(element, ctx);
    }
    [[nodiscard]] const layout::LayoutStyle& layout() const { return tree.style(node->layout); }
    [[nodiscard]] std::string hint(const char* name) const
    {
        auto it = node->attrs.find(name);
        return it == node->attrs.end() ? "-" : it->second;
    }
};

// The tag table builds both fields: default sizes and paddings, the shown text and its
// colour, and the hints painting reads back.
TEST(InputBuild, SizesTextAndHints)
{
    struct Case {
        const char* name;
        const char* wxml;
        const char* wxss;
        float scale;
        float height; // layout px
        float padding_left; // layout px
        const char* text;
        const char* placeholder_shown;
        const char* ah_lines;
    };
    const Case cases[] = {
        { "textarea at scale 2", "<textarea/>", "", 2, 182.7456f, 24, "", "-", "-" },
        { "input at 14px", R"(<input class="f"/>)", ".f { font-size: 14px; }", 1, 16.4878f, 0, "",
            "-", "-" },
        { "value wins when present, even empty",
            R"(<input value="" model:value="m" placeholder="p"/>)", "", 1, 16 * 1.1777f, 0, "p",
            "1", "-" },
        { "model:value without value", R"(<input model:value="m" placeholder="p"/>)", "", 1,
            16 * 1.1777f, 0, "m", "-", "-" },
        { "three bullets, one astral", R"(<input password value="a😀b"/>)", "", 1, 16 * 1.1777f, 0,
            "•••", "-", "-" },
        { "password false does not mask", R"(<input password="{{false}}" value="ab"/>)", "", 1,
            16 * 1.1777f, 0, "ab", "-", "-" },
        { "safe-password masks", R"(<input type="safe-password" value="ab"/>)", "", 1, 16 * 1.1777f,
            0, "••", "-", "-" },
        { "right padding alone is dropped", R"(<input class="f"/>)", ".f { padding-right: 20px; }",
            1, 16 * 1.1777f, 0, "", "-", "-" },
        { "a left padding keeps all four", R"(<input class="f"/>)",
            ".f { padding-right: 20px; padding-left: 1px; }", 1, 16 * 1.1777f, 1, "", "-", "-" },
        { "auto-height counts line feeds", "<textarea auto-height value=\"a\nb\nc\"/>", ".x{}", 1,
            16 + 3 * 22, 12, "a\nb\nc", "-", "3" },
        { "empty value, empty placeholder", R"(<input value=""/>)", "", 1, 16 * 1.1777f, 0, "", "-",
            "-" },
        { "default padding kept off", R"(<textarea disable-default-padding/>)", "", 1,
            std::max(4 * 16 * 1.1777f, 80.0f), 0, "", "-", "-" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BuiltField f(c.wxml, c.wxss, c.scale);
        ASSERT_TRUE(f.node);
        ASSERT_TRUE(f.layout().size.height.is_length());
        EXPECT_NEAR(f.layout().size.height.value(), c.height, 1e-3);
        EXPECT_FLOAT_EQ(f.layout().padding.left.value(), c.padding_left);
        EXPECT_TRUE(f.layout().size.width.is_percent());
        EXPECT_EQ(f.node->text, c.text);
        EXPECT_EQ(f.hint("__placeholder_shown"), c.placeholder_shown);
        EXPECT_EQ(f.hint("__ah_lines"), c.ah_lines);
        EXPECT_EQ(f.hint("__placeholder_color"), "#bfbfbfff");
    }
    // 14 px is painted at 16; colours and the disabled look.
    const BuiltField small(
        R"(<input class="f" value="x"/>)", ".f { font-size: 14px; color: #123456; }");
    EXPECT_EQ(small.node->style.font_size, 16);
    EXPECT_EQ(small.hint("__value_color"), "#123456ff");
    const BuiltField off(R"(<input disabled value="x"/>)");
    EXPECT_EQ(off.node->style.color, input::kPlaceholderGrey);
    EXPECT_EQ(off.node->style.background_color, Color::rgba(0xF5, 0xF5, 0xF5));
    const BuiltField tinted(R"(<input disabled class="f"/>)", ".f { background-color: #ff0000; }");
    EXPECT_EQ(tinted.node->style.background_color, Color::rgba(255, 0, 0));
}

TEST(InputBuild, PlaceholderStyles)
{
    const char* sheet = ".input-placeholder { color: #00ff00; } .big { font-size: 20rpx; "
                        "font-weight: bold; color: #0000ff; } .tall { font-size: 18px; }";
    struct Case {
        const char* name;
        const char* wxml;
        std::optional<float> size;
        std::optional<Color> color;
        std::optional<bool> bold;
    };
    const Case cases[] = {
        { "the default class", "<input/>", std::nullopt, Color::rgba(0, 255, 0), std::nullopt },
        { "an empty class names none", R"(<input placeholder-class=""/>)", std::nullopt,
            std::nullopt, std::nullopt },
        { "rpx of the viewport", R"(<input placeholder-class="big"/>)", 10, Color::rgba(0, 0, 255),
            true },
        { "inline declarations", R"(<input placeholder-style="color: red; font-size: 20rpx"/>)", 10,
            Color::rgba(0, 255, 0), std::nullopt },
        { "inline hex wins over the class",
            R"(<input placeholder-class="big" placeholder-style="color:#f80;font-weight:550"/>)",
            10, Color::rgba(0xFF, 0x88, 0), false },
        { "quoted bold", R"(<input placeholder-style='font-weight: "bold"'/>)", std::nullopt,
            Color::rgba(0, 255, 0), true },
        { "declared size 0 is none",
            R"(<input placeholder-class="tall" placeholder-style="font-size: 0"/>)", 18,
            std::nullopt, std::nullopt },
        { "JSON size 0 is kept",
            R"(<input placeholder-class="tall" placeholder-style='{"fontSize": 0}'/>)", 0,
            std::nullopt, std::nullopt },
        { "JSON", R"x(<input placeholder-style='{"color":"rgb(1,2,3)","fontWeight":700}'/>)x",
            std::nullopt, Color::rgba(1, 2, 3), true },
        { "broken JSON leaves the class", R"(<input placeholder-style='{"color": '/>)",
            std::nullopt, Color::rgba(0, 255, 0), std::nullopt },
        { "an unparsed colour leaves the class's", R"(<input placeholder-style="color: navy"/>)",
            std::nullopt, Color::rgba(0, 255, 0), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentContext ctx = test::context();
        ctx.sheet = test::sheet(sheet);
        const wxml::WxmlNode node = std::move(wxml::parse(c.wxml).value().front());
        const PlaceholderStyle style = PlaceholderStyle::of_node(node, ctx);
        EXPECT_EQ(style.font_size, c.size);
        EXPECT_EQ(style.color, c.color);
        EXPECT_EQ(style.bold, c.bold);
    }
    // Deep JSON is refused by the reader, not walked.
    EXPECT_EQ(PlaceholderStyle::from_inline(std::string(100000, '['), 375), PlaceholderStyle {});
    struct Weight {
        const char* text;
        bool bold;
    };
    for (const Weight& w : std::initializer_list<Weight> { { "bold", true }, { " BOLDER ", true },
             { "\"bold\"", true }, { "600", true }, { "+700", true }, { "550", false },
             { "", false }, { "normal", false }, { "-700", false }, { "6OO", false } }) {
        SCOPED_TRACE(w.text);
        EXPECT_EQ(input::placeholder::weight_is_bold(w.text), w.bold);
    }
}

TEST(InputColours, ParsersAndCaret)
{
    struct Case {
        const char* text;
        std::optional<Color> value;
    };
    const Case values[] = {
        { "#f80", Color::rgba(0xFF, 0x88, 0) },
        { " ##00ff00 ", Color::rgba(0, 255, 0) },
        { "#12345", std::nullopt },
        { "#ggg", std::nullopt },
        { "rgb(1, +2, 3)", Color::rgba(1, 2, 3) },
        { "rgb(1,2,256)", std::nullopt },
        { "rgb(1,2)", std::nullopt },
        { "rgba(1,2,3,0.5)", Color::rgba(1, 2, 3, 127) },
        { "rgba(1,2,3,7)", Color::rgba(1, 2, 3, 255) },
        { "rgba(1,2,3,-1)", Color::rgba(1, 2, 3, 0) },
        { "rgba(1,2,3)", std::nullopt },
        { "red", std::nullopt },
        { "", std::nullopt },
        { "rgb(1.5,2,3)", std::nullopt },
    };
    for (const Case& c : values) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(input::parse_color_value(c.text), c.value);
    }
    EXPECT_EQ(input::parse_color_attr("#bfbfbfff"), Color::rgba(0xBF, 0xBF, 0xBF));
    EXPECT_EQ(input::parse_color_attr("#bfbfbf"), std::nullopt);
    EXPECT_EQ(input::parse_color_attr("#bfbfbfzz"), std::nullopt);
    EXPECT_EQ(input::hint_color(Color::rgba(1, 2, 0xAB, 0xFF)), "#0102abff");
    // Masking counts characters; a stray byte is one character, not the end of the walk.
    EXPECT_EQ(input::masked_value("a\xff"
                                  "b"),
        "•••");
    EXPECT_EQ(input::masked_value("😀中"), "••");
    const Case carets[] = {
        { "green", input::kDefaultCaret },
        { " default ", input::kDefaultCaret },
        { "GREEN", Color::rgba(0, 128, 0) },
        { "#f00", Color::rgba(255, 0, 0) },
        { "blue", Color::rgba(0, 0, 255) },
        { "nonsense", input::kDefaultCaret },
    };
    for (const Case& c : carets) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(input::caret_color(AttrMap { { "cursor-color", c.text } }), c.value);
    }
}

// The breaker over a fake measure: every character 10 px wide.
TEST(TextareaLines, BreakerRows)
{
    namespace ta = input::textarea;
    const ta::Measure ten = [](char32_t) { return 10.0f; };
    struct Row {
        const char* name;
        const char32_t* text;
        float width;
        uint8_t align;
        std::vector<std::pair<size_t, size_t>> lines;
        float first_x;
    };
    const Row rows[] = {
        { "empty", U"", 100, 0, { { 0, 0 } }, 0 },
        { "a and a line feed", U"a\n", 100, 0, { { 0, 1 }, { 2, 2 } }, 0 },
        { "two line feeds", U"\n\n", 100, 0, { { 0, 0 }, { 1, 1 }, { 2, 2 } }, 0 },
        { "the space stays on the first line", U"abc defg", 45, 0, { { 0, 4 }, { 4, 8 } }, 0 },
        { "centred without the space", U"abc defg", 45, 1, { { 0, 4 }, { 4, 8 } }, 7.5f },
        { "right", U"ab", 45, 2, { { 0, 2 } }, 25 },
        { "an over-wide word moves, then splits", U"a bcdefgh", 45, 0,
            { { 0, 2 }, { 2, 6 }, { 6, 9 } }, 0 },
        { "a version string is one unit", U"x v1.2-rc_3", 100, 0, { { 0, 2 }, { 2, 11 } }, 0 },
        { "a slash breaks", U"ab/cd", 30, 0, { { 0, 3 }, { 3, 5 } }, 0 },
        { "CJK breaks anywhere", U"一二三四五", 30, 0, { { 0, 3 }, { 3, 5 } }, 0 },
        { "a tab is a space", U"ab\tcd", 30, 0, { { 0, 3 }, { 3, 5 } }, 0 },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto lines = ta::layout_textarea_lines(r.text, ten, r.align, r.width);
        std::vector<std::pair<size_t, size_t>> got;
        for (const auto& l : lines)
            got.emplace_back(l.start, l.end);
        EXPECT_EQ(got, r.lines);
        ASSERT_FALSE(lines.empty());
        EXPECT_FLOAT_EQ(lines.front().x, r.first_x);
    }
}

// Whatever the text and width, every character lands on exactly one line, lines follow each
// other, and each line's positions count its characters.
TEST(TextareaLines, EveryCharacterOnOneLine)
{
    namespace ta = input::textarea;
    std::mt19937 rng(54);
    const char32_t alphabet[] = U"ab.-_ \t\n一😀/\x01";
    for (int round = 0; round < 2000; ++round) {
        std::u32string text(rng() % 40, U' ');
        for (char32_t& c : text)
            c = alphabet[rng() % (std::size(alphabet) - 1)];
        const float width = float(rng() % 80);
        const auto lines = ta::layout_textarea_lines(
            text, [](char32_t c) { return c == U'一' ? 25.0f : 7.0f; }, 0, width);
        size_t at = 0;
        for (const auto& l : lines) {
            ASSERT_EQ(l.start, at);
            ASSERT_GE(l.end, l.start);
            ASSERT_EQ(l.stops.size(), l.end - l.start + 1);
            at = l.end;
            if (at < text.size() && text[at] == U'\n') ++at;
        }
        ASSERT_EQ(at, text.size());
    }
}

// Random texts built from the pieces the readers look for: no crash, a colour hint reads back
// to the text it came from, and an inline style's size is finite.
TEST(InputColours, RandomTextsKeepTheReadersSound)
{
    std::mt19937 rng(5454);
    const char* pieces[] = { "#", "rgb(", "rgba(", ")", ",", "+", "-", ".", "0", "9", "255", "256",
        "f", "G", " ", "1e309", "nan", "{", "}", "\"", ":", ";", "color", "fontSize", "font-size",
        "font-weight", "rpx", "px", "bold", "[", "]", "\xff", "\xe2\x80" };
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (size_t n = rng() % 12; n > 0; --n)
            text += pieces[rng() % std::size(pieces)];
        (void)input::parse_color_value(text);
        if (const auto c = input::parse_color_attr(text)) {
            ASSERT_EQ(input::hint_color(*c), ascii::lower(text)) << text;
        }
        const PlaceholderStyle style = PlaceholderStyle::from_inline(text, 375);
        if (style.font_size) {
            ASSERT_TRUE(std::isfinite(*style.font_size)) << text;
        }
        (void)input::placeholder::weight_is_bold(text);
    }
}

TEST(AutoHeight, LineChangesAndRemembering)
{
    namespace ah = input::auto_height;
    ah::clear();
    struct Detail {
        uint32_t lines;
        float lh, scale, vw;
        const char* json;
    };
    for (const Detail& d : std::initializer_list<Detail> {
             { 3, 40, 2, 375, R"({"height":60,"heightRpx":120,"lineCount":3})" },
             { 3, 40, 2, 0, R"({"height":60,"heightRpx":120,"lineCount":3})" },
             { 1, 20.5f, 3, 375,
                 R"({"height":6.829999923706055,"heightRpx":13.65999984741211,"lineCount":1})" },
             { 1, 20, 0, 375, R"({"height":null,"heightRpx":null,"lineCount":1})" } }) {
        EXPECT_EQ(ah::line_change_detail(d.lines, d.lh, d.scale, d.vw), d.json);
    }

    RenderNode area;
    area.tag = "textarea";
    area.attrs = { { "__key", "7" }, { "auto-height", "true" }, { "__ah_lines", "1" } };
    area.events.push_back(EventBind { "linechange", "onLines", false, false, false, "", {} });
    EXPECT_EQ(ah::key_of("textarea", area.attrs), "textarea#7");
    // The template key comes before an id, which the rows of a list may share.
    EXPECT_EQ(ah::key_of("textarea", AttrMap { { "id", "c" }, { "__key", "7" } }), "textarea#7");
    EXPECT_EQ(ah::key_of("textarea", AttrMap { { "id", "c" } }), "c");
    EXPECT_EQ(ah::key_of("textarea", AttrMap { { "name", "n" } }), std::nullopt);

    // The first paint queues nothing; 0 lines count as 1, matching the built count.
    ah::after_draw(area, "textarea#7", false, 0, 0, 20, 1, 375);
    EXPECT_TRUE(ah::take_events().empty());
    EXPECT_FALSE(ah::take_relayout());
    // Three lines: one event, the count remembered, one relayout; the same again asks nothing.
    ah::after_draw(area, "textarea#7", true, 1, 3, 20, 1, 375);
    ASSERT_EQ(ah::take_events().size(), 1u);
    EXPECT_TRUE(ah::take_relayout());
    EXPECT_EQ(ah::lines_for_build("textarea#7"), 3u);
    ah::after_draw(area, "textarea#7", true, 3, 3, 20, 1, 375);
    EXPECT_TRUE(ah::take_events().empty());
    EXPECT_FALSE(ah::take_relayout());
    // A field without auto-height hears its line changes but never asks for a layout.
    RenderNode plain = area;
    plain.attrs.erase("auto-height");
    ah::after_draw(plain, "textarea#8", true, 1, 2, 20, 1, 375);
    EXPECT_EQ(ah::take_events().size(), 1u);
    EXPECT_FALSE(ah::take_relayout());
    ah::clear();
    EXPECT_EQ(ah::lines_for_build("textarea#7"), std::nullopt);
}

// Caret positions from one measuring pass stay within half a pixel of measuring each prefix.
TEST(InputPainting, CaretStopsFromOnePass)
{
    const auto fonts = text::shared_fonts();
    if (!fonts) GTEST_SKIP() << "no fonts";
    for (const char* text : { "Hello, World", "AVAWAV To.", "中文和English混排", "a😀b", "" }) {
        SCOPED_TRACE(text);
        const std::vector<float> stops = input::textarea::caret_stops(*fonts, text, 32);
        const std::u32string chars = utf8_chars(text);
        ASSERT_EQ(stops.size(), chars.size() + 1);
        std::string prefix;
        for (size_t k = 1; k <= chars.size(); ++k) {
            utf8::append(prefix, chars[k - 1]);
            EXPECT_NEAR(stops[k], fonts->measure_text(prefix, 32), 0.5f) << prefix;
        }
    }
}

// Where Chromium's textarea parts from our breaker, each with our starts; every other
// recorded case agrees exactly. The field's breaker breaks before any character outside a run
// of ASCII word characters, so a line may start with "，" or "。" where Chromium carries the
// character before it down; it lets a line run 0.5 px over the width; and it keeps "-" inside
// a word, where Chromium may break after it.
struct TextareaDifference {
    std::string_view text_start;
    int width;
    std::vector<size_t> ours;
};

TEST(TextareaLines, StartsMatchChromium)
{
    auto fonts = text::TextRenderer::load_system_font();
    if (!fonts) GTEST_SKIP() << "no system font";
    const TextareaDifference known[] = {
        { "春眠不觉晓", 80, { 0, 5, 10, 15, 20 } },
        { "春眠不觉晓", 280, { 0, 17 } },
        { "床前明月光", 80, { 0, 5, 10, 15, 20 } },
        { "床前明月光", 280, { 0, 17 } },
        { "中文和English", 150, { 0, 13, 22 } }, // 150.35 px on the first line
        { "Release v1.2.3-rc_4", 80, { 0, 8, 18, 26 } },
    };
    // Recorded once from Chromium by tests/text_recorder/record_textarea.py.
    std::ifstream in(std::string(ZRV_FIXTURES_DIR) + "/component_paint/textarea_line_starts.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const JsonValue cases = json::parse(text).value();
    ASSERT_GE(cases.size(), 30u);
    for (const JsonValue& c : cases) {
        const std::string t = c["text"].get<std::string>();
        const int width = c["width"].get<int>();
        SCOPED_TRACE(t + " in " + std::to_string(width) + "px");
        std::vector<size_t> expected = c["starts"].get<std::vector<size_t>>();
        for (const TextareaDifference& d : known)
            if (t.starts_with(d.text_start) && d.width == width) expected = d.ours;
        std::u32string chars;
        for (size_t i = 0; i < t.size(); i += utf8::decode(t, i).length)
            chars.push_back(utf8::decode(t, i).cp);
        std::vector<size_t> starts;
        for (const auto& line :
            input::textarea::layout_textarea_lines(chars, *fonts.value(), 16, 0, float(width)))
            starts.push_back(line.start);
        EXPECT_EQ(starts, expected);
    }
}

// The corpus, then its seeds with bytes flipped, inserted and cut, as a fuzzer would start.
template <typename Holds>
void replay_text_fields_corpus(
    const char* folder, Holds&& holds, std::string_view alphabet, unsigned seed)
{
    std::vector<std::string> seeds;
    for (const auto& entry :
        std::filesystem::directory_iterator(std::filesystem::path(ZRV_SOURCE_DIR) / folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(
            holds(reinterpret_cast<const std::uint8_t*>(seeds.back().data()), seeds.back().size()));
    }
    ASSERT_GE(seeds.size(), 6u);
    std::mt19937 rng(seed);
    for (int i = 0; i < 20'000; ++i) {
        std::string s = seeds[rng() % seeds.size()];
        for (int k = int(rng() % 4); k >= 0; --k) {
            const size_t at = s.empty() ? 0 : 1 + rng() % s.size();
            switch (rng() % 3) {
            case 0:
                s.insert(std::min(at, s.size()), 1, alphabet[rng() % alphabet.size()]);
                break;
            case 1:
                if (at < s.size()) s.erase(at, 1);
                break;
            default:
                if (at < s.size()) s[at] = char(rng());
                break;
            }
        }
        ASSERT_TRUE(holds(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()))
            << testing::PrintToString(s);
    }
}

TEST(TextFieldsFuzzReplay, CorpusAndMutationsHold)
{
    replay_text_fields_corpus("fuzz/text_fields/corpus", fuzz::text_fields_input_holds,
        "abc .-_{}:;#()0123456789px\n\t\x01\xe4\xb8\x80", 54);
}

} // namespace
} // namespace zrv::components
