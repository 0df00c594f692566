#include "engine/renderer/components/image/image_component.h"

#include "engine/canvas/canvas.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/renderer/components/fade.h"
#include "engine/renderer/components/image_state.h"
#include "engine/renderer/components/registry.h"
#include "tests/engine/renderer/components/image/image_test_support.h"
#include "tests/engine/renderer/components/test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zrv::components {
namespace {

using test::FakeClock;
using test::ImageEnvironment;

wxml::WxmlNode image_element(std::string_view source)
{
    return std::move(wxml::parse(source).value().front());
}

struct BuiltImage {
    layout::LayoutTree tree;
    RenderNode node;
};

// Builds one image element (any of the three tags) as the only child of a 375 px wide page
// and lays it out.
std::unique_ptr<BuiltImage> build(
    std::string_view source, std::string_view css = "", float scale = 1)
{
    auto built = std::make_unique<BuiltImage>();
    ComponentContext ctx = test::context(scale);
    if (!css.empty()) ctx.sheet = test::sheet(css);
    ctx.tree = &built->tree;
    const wxml::WxmlNode node = image_element(source);
    auto made = registry::spec_for(node.tag).build(node, ctx);
    EXPECT_TRUE(made);
    built->node = std::move(*made);
    built->tree.compute_layout(built->node.layout,
        { layout::AvailableSpace::definite(375), layout::AvailableSpace::max_content() });
    return built;
}

std::pair<float, float> size_of(const BuiltImage& built)
{
    const auto& layout = built.tree.layout(built.node.layout);
    return { layout.size.width, layout.size.height };
}

TEST(ImageBuild, BoxesFollowModesAndNaturalSizes)
{
    ImageEnvironment env;
    env.write("wide.bmp", test::solid_bmp(400, 100, 0));
    struct Case {
        const char* name;
        const char* element;
        const char* css;
        float scale;
        float width, height;
    };
    const Case cases[] = {
        { "DefaultBox", R"(<image src="wide.bmp"/>)", "", 1, 320, 240 },
        { "DefaultBoxScaled", R"(<image/>)", "", 2, 640, 480 },
        { "WidthFix", R"(<image class="w" src="wide.bmp" mode="widthFix"/>)", ".w{width:200px}", 1,
            200, 50 },
        { "WidthFixUnknownPicture", R"(<image class="w" src="none.bmp" mode="widthFix"/>)",
            ".w{width:200px}", 1, 200, 240 },
        { "WidthFixStyledHeightWins", R"(<image class="w" src="wide.bmp" mode="widthFix"/>)",
            ".w{width:200px;height:80px}", 1, 200, 80 },
        { "HeightFix", R"(<image class="h" src="wide.bmp" mode="heightFix"/>)", ".h{height:30px}",
            1, 120, 30 },
        { "LargeImageAnyModeIsWidthFix",
            R"(<large-image class="w" src="wide.bmp" mode="aspectFill"/>)", ".w{width:100px}", 1,
            100, 25 },
        { "LargeImageHeightFixWithSpaces",
            R"(<large-image class="h" src="wide.bmp" mode=" heightFix "/>)", ".h{height:10px}", 1,
            40, 10 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = build(c.element, c.css, c.scale);
        EXPECT_EQ(built->node.tag, "image");
        const auto [w, h] = size_of(*built);
        EXPECT_FLOAT_EQ(w, c.width);
        EXPECT_FLOAT_EQ(h, c.height);
    }
}

TEST(ImageBuild, ExplicitWidthIsAlsoTheMinimum)
{
    ImageEnvironment env;
    auto built = std::make_unique<BuiltImage>();
    ComponentContext ctx = test::context();
    ctx.sheet = test::sheet(".i{width:100px;height:20px}");
    ctx.tree = &built->tree;
    auto image = ImageComponent::build(image_element(R"(<image class="i"/>)"), ctx);
    ASSERT_TRUE(image);
    layout::LayoutStyle row;
    row.display = layout::Display::Flex;
    row.size.width = layout::Dimension::length(50);
    const auto other = built->tree.new_leaf([] {
        layout::LayoutStyle s;
        s.size.width = layout::Dimension::length(200);
        return s;
    }());
    const layout::NodeId children[] = { image->layout, other };
    const auto parent = built->tree.new_with_children(row, children);
    built->tree.compute_layout(
        parent, { layout::AvailableSpace::definite(50), layout::AvailableSpace::max_content() });
    EXPECT_FLOAT_EQ(built->tree.layout(image->layout).size.width, 100);
}

TEST(ImageBuild, SourceUpgradeAndLongPressMenu)
{
    ImageEnvironment env;
    struct Case {
        const char* name;
        const char* element;
        const char* text;
        bool menu;
    };
    const Case cases[] = {
        { "ForceHttpsDash", R"(<image src="http://a/b.png" force-https="true"/>)",
            "https://a/b.png|scaleToFill", false },
        { "PresentForceHttpsDecides",
            R"(<image src="http://a/b.png" forceHttps="false" force-https="true"/>)",
            "http://a/b.png|scaleToFill", false },
        { "NotUpgradedByDefault", R"(<image src="http://a/b.png" mode="aspectFit"/>)",
            "http://a/b.png|aspectFit", false },
        { "MenuOnLongPress", R"(<image src="a.png" show-menu-by-longpress="true"/>)",
            "a.png|scaleToFill", true },
        { "NoMenuWithoutSource", R"(<image show-menu-by-longpress="true"/>)", "|scaleToFill",
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = build(c.element);
        EXPECT_EQ(built->node.text, c.text);
        const bool menu = std::any_of(
            built->node.events.begin(), built->node.events.end(), [](const EventBind& e) {
                return e.event == "longpress" && e.handler.starts_with("__imgmenu:");
            });
        EXPECT_EQ(menu, c.menu);
    }
    EXPECT_EQ(build(R"(<image src="http://a/b.png" force-https="1"/>)")->node.attrs.at("src"),
        "https://a/b.png");
}

TEST(ImageBuild, LongPressMenuCarriesTheElementsScope)
{
    ImageEnvironment env;
    struct Case {
        const char* name;
        const char* element;
        EventBind menu;
    };
    const Case cases[] = {
        { "InsideAComponent",
            R"(<image src="a.png" show-menu-by-longpress="true" __comp="c7" data-item-id="3" data-Tag="x" class="i"/>)",
            { "longpress", "__imgmenu:a.png", false, false, false, "c7",
                { { "itemId", "3" }, { "tag", "x" } } } },
        { "OnThePage", R"(<image src="a.png" show-menu-by-longpress="true"/>)",
            { "longpress", "__imgmenu:a.png", false, false, false, "", {} } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = build(c.element);
        ASSERT_EQ(built->node.events.size(), 1u);
        EXPECT_EQ(built->node.events[0], c.menu);
    }
}

TEST(ImageDraw, SplitsSourceAndModeAtTheLastBar)
{
    using image_attrs::split_source_mode;
    EXPECT_EQ(split_source_mode("a|b.png|aspectFit"),
        (std::pair<std::string_view, std::string_view> { "a|b.png", "aspectFit" }));
    EXPECT_EQ(split_source_mode("a.png"),
        (std::pair<std::string_view, std::string_view> { "a.png", "scaleToFill" }));
    EXPECT_EQ(split_source_mode("|center"),
        (std::pair<std::string_view, std::string_view> { "", "center" }));
}

TEST(ImageDraw, CropRectsAnchorTheNaturalSize)
{
    struct Case {
        const char* mode;
        std::optional<Rect> rect;
    };
    // A 10 x 10 picture at paint scale 2 in the box (0, 0, 100, 50).
    const Case cases[] = {
        { "center", Rect { 40, 15, 20, 20 } },
        { "top left", Rect { 0, 0, 20, 20 } },
        { "bottom right", Rect { 80, 30, 20, 20 } },
        { "top", Rect { 40, 0, 20, 20 } },
        { "left", Rect { 0, 15, 20, 20 } },
        { "aspectFit", std::nullopt },
        { "Center", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto rect = crop::crop_rect(c.mode, 10, 10, 0, 0, 100, 50, 2);
        ASSERT_EQ(rect.has_value(), c.rect.has_value());
        if (rect) {
            EXPECT_EQ(rect->x, c.rect->x);
            EXPECT_EQ(rect->y, c.rect->y);
            EXPECT_EQ(rect->width, c.rect->width);
            EXPECT_EQ(rect->height, c.rect->height);
        }
    }
    EXPECT_FALSE(crop::crop_rect("center", 0, 10, 0, 0, 100, 50, 2));
}

// Paint tests: a 2 x 1 picture, red on the left and blue on the right, drawn into a 40 x 20 box
// at (10, 10) on a white 60 x 40 canvas, with the pixels the mode must give checked by hand.
// Resampling filters and anti-aliased edges blend a little, so probes allow `tolerance` per
// channel; untouched pixels are probed with 0.
struct Probe {
    int x, y;
    uint32_t rgb; // 0xRRGGBB, opaque
    int tolerance { 0 };
};

uint32_t rgb_at(const Canvas& canvas, int x, int y)
{
    const uint32_t p = canvas.row(uint32_t(y))[x];
    return (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
}

void expect_probes(const Canvas& canvas, const std::vector<Probe>& probes)
{
    for (const Probe& p : probes) {
        SCOPED_TRACE(fmt::format("{},{}", p.x, p.y));
        const uint32_t got = rgb_at(canvas, p.x, p.y);
        for (int shift : { 16, 8, 0 }) {
            EXPECT_NEAR(int(got >> shift & 0xFF), int(p.rgb >> shift & 0xFF), p.tolerance)
                << fmt::format("{:06x} against {:06x}", got, p.rgb);
        }
    }
}

Canvas white_canvas()
{
    Canvas canvas = ZRV_MUST(Canvas::create(60, 40));
    canvas.fill_rect({ 0, 0, 60, 40 }, Color::rgba(255, 255, 255, 255));
    return canvas;
}

RenderNode image_node(const std::string& text)
{
    RenderNode node;
    node.tag = "image";
    node.text = text;
    return node;
}

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kGrey = 0xF5F5F5,
                   kPictogram = 0xCCCCCC, kGreen = 0x00FF00;

TEST(ImageDraw, ModesPlaceThePicture)
{
    ImageEnvironment env;
    env.write(
        "rb.bmp", test::bmp(2, 1, [](uint32_t x, uint32_t) { return x == 0 ? kRed : kBlue; }));
    struct Case {
        const char* mode;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        // Stretched over the whole box: red at its left edge, blue at its right, smoothed in
        // between.
        { "scaleToFill", { { 10, 20, kRed, 40 }, { 49, 20, kBlue, 40 }, { 9, 12, kWhite } } },
        // Scale 20: 40 x 20 fills the box exactly here, as 2:1 matches the box.
        { "aspectFit", { { 10, 12, kRed, 40 }, { 49, 27, kBlue, 40 } } },
        { "widthFix", { { 10, 12, kRed, 40 }, { 49, 27, kBlue, 40 } } },
        // Natural size at paint scale 1: 2 x 1 pixels at the anchor, the rest untouched
        // (left = round(10 + 38 / 2) = 29, top = round(10 + 19 / 2) = 20).
        { "center",
            { { 29, 20, kRed }, { 30, 20, kBlue }, { 12, 12, kWhite }, { 29, 19, kWhite } } },
        { "top left", { { 10, 10, kRed }, { 11, 10, kBlue }, { 12, 10, kWhite } } },
        { "bottom right", { { 48, 29, kRed }, { 49, 29, kBlue }, { 47, 29, kWhite } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Canvas canvas = white_canvas();
        ImageComponent::draw(
            image_node(fmt::format("rb.bmp|{}", c.mode)), canvas, 10, 10, 40, 20, 1);
        expect_probes(canvas, c.probes);
    }
}

TEST(ImageDraw, AspectModesKeepTheRatio)
{
    ImageEnvironment env;
    env.write("sq.bmp", test::solid_bmp(2, 2, kRed));
    struct Case {
        const char* mode;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        // 20 x 20 centred in 40 x 20: columns 20 to 39.
        { "aspectFit",
            { { 21, 15, kRed }, { 38, 15, kRed }, { 15, 15, kWhite }, { 45, 15, kWhite } } },
        // 40 x 40 centred and clipped to the box.
        { "aspectFill",
            { { 11, 11, kRed }, { 48, 28, kRed }, { 30, 8, kWhite }, { 30, 31, kWhite } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Canvas canvas = white_canvas();
        ImageComponent::draw(
            image_node(fmt::format("sq.bmp|{}", c.mode)), canvas, 10, 10, 40, 20, 1);
        expect_probes(canvas, c.probes);
    }
}

TEST(ImageDraw, PlaceholderBackgroundAndBorder)
{
    ImageEnvironment env;
    struct Case {
        const char* name;
        std::optional<Color> background;
        float border;
        std::vector<Probe> probes;
    };
    // The whole 60 x 40 canvas is the box: s = 14, centre (30, 20); the disc sits at
    // (26.5, 15.8) with radius 2.1, the left triangle covers (27.5, 23.5).
    const Case cases[] = {
        { "GreyFill", std::nullopt, 0,
            { { 1, 1, kGrey }, { 26, 15, kPictogram, 8 }, { 27, 23, kPictogram, 8 } } },
        { "OwnBackgroundNoGrey", Color::rgba(0, 255, 0, 255), 0,
            { { 1, 1, kGreen }, { 26, 15, kPictogram, 8 } } },
        { "BorderLast", std::nullopt, 2, { { 0, 0, kBlue }, { 1, 20, kBlue }, { 3, 3, kGrey } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas = white_canvas();
        RenderNode node = image_node("missing.png|aspectFit");
        node.style.background_color = c.background;
        node.style.border_width = c.border;
        if (c.border > 0) node.style.border_color = Color::rgba(0, 0, 255, 255);
        ImageComponent::draw(node, canvas, 0, 0, 60, 40, 1);
        expect_probes(canvas, c.probes);
    }
}

TEST(ImageDraw, BrokenSourcesPaintThePlaceholder)
{
    ImageEnvironment env;
    auto truncated = test::solid_bmp(8, 8, kRed);
    truncated.resize(truncated.size() / 2);
    // A GIF whose screen is 65535 x 65535 (16 GiB of pixels).
    const std::vector<uint8_t> bomb
        = { 'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x3B };
    env.write("truncated.bmp", truncated);
    env.write("magic.png", { 'G', 'I', 'F', '0', '0', 'x', 1, 2, 3 });
    env.write("bomb.gif", bomb);
    const char* sources[] = { "truncated.bmp", "magic.png", "bomb.gif", "missing.jpg",
        "data:image/png;base64,!!", "data:image/gif;base64,R0lGODlh" };
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        Canvas canvas = white_canvas();
        ImageComponent::draw(
            image_node(fmt::format("{}|aspectFit", source)), canvas, 0, 0, 60, 40, 1);
        expect_probes(canvas, { { 1, 1, kGrey }, { 26, 15, kPictogram, 8 } });
        EXPECT_EQ(image_state::probe_load(source).state, image_state::Probe::Failed);
    }
}

TEST(ImageDraw, RoundedCornersClipTheStretchedPicture)
{
    ImageEnvironment env;
    env.write("g.bmp", test::solid_bmp(4, 4, kGreen));
    Canvas canvas = white_canvas();
    RenderNode node = image_node("g.bmp|scaleToFill");
    node.style.border_radius = 10;
    ImageComponent::draw(node, canvas, 10, 10, 40, 20, 1);
    EXPECT_EQ(rgb_at(canvas, 10, 10), kWhite) << "outside the rounded corner";
    EXPECT_EQ(rgb_at(canvas, 30, 20), kGreen);
    expect_probes(canvas, { { 10, 20, kGreen, 8 } }); // the left edge at mid height

    // A crop mode clips to the plain box even so.
    Canvas crop = white_canvas();
    node.text = "g.bmp|top left";
    ImageComponent::draw(node, crop, 10, 10, 40, 20, 1);
    EXPECT_EQ(rgb_at(crop, 10, 10), kGreen);
}

TEST(ImageDraw, FadeInDrawsNothingFirstThenHalfThenAll)
{
    ImageEnvironment env;
    env.write("f.bmp", test::solid_bmp(2, 2, 0x000000));
    RenderNode node = image_node("f.bmp|scaleToFill");
    node.attrs["fade-in"] = "true";
    struct Step {
        int64_t at;
        uint32_t rgb;
    };
    // Black over white: at opacity 0.5 the alpha byte is 255 * 128 / 256 = 127.
    const Step steps[] = { { 0, kWhite }, { 150, 0x808080 }, { 300, 0x000000 } };
    int64_t now = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        FakeClock::advance(s.at - now);
        now = s.at;
        Canvas canvas = white_canvas();
        ImageComponent::draw(node, canvas, 10, 10, 40, 20, 1);
        const uint32_t got = rgb_at(canvas, 30, 20);
        EXPECT_NEAR(int(got & 0xFF), int(s.rgb & 0xFF), 1);
    }
}

} // namespace
} // namespace zrv::components
