/*
 * Checks the navigation bar, the window background and the tab bar, from JSON requests and
 * configuration through to drawn pixels. Requests to the window and tab bar change state that
 * outlives a test, so tests that use it clear it first and again afterwards. Taps are resolved to
 * a page through custom regions first and equal columns second. Pictures are compared with stored
 * goldens by a shared helper, using a font from the fixtures.
 */
#include "engine/host/chrome/navbar.h"
#include "engine/host/chrome/tabbar.h"

#include "engine/host/overlay/icons.h"
#include "engine/json/json.h"
#include "engine/package/assets.h"
#include "engine/renderer/components/image/load.h"
#include "engine/text/text_renderer.h"
#include "tests/support/frame_dump/frame_dump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace zrv::chrome {
namespace {

namespace fs = std::filesystem;

JsonValue json_of(const char* text)
{
    return json::parse(text).release_value();
}

// Compares a canvas with its PNG golden, checked by eye once (ZORV_UPDATE_GOLDENS=1 writes it).
void expect_golden(const Canvas& canvas, const std::string& name)
{
    // The file name is the only link between a canvas and its golden, so each caller needs a name
    // of its own.
    const fs::path png = fs::path(ZRV_FIXTURES_DIR) / "compositor" / "chrome" / (name + ".png");
    frame_dump::Frame frame { canvas.width(), canvas.height(), {}, {} };
    for (uint32_t px : canvas.pixels())
        frame.pixels.push_back((px & 0xFF) << 16 | (px & 0xFF00) | ((px >> 16) & 0xFF));
    if (std::getenv("ZORV_UPDATE_GOLDENS")) {
        ASSERT_TRUE(frame_dump::write_png(frame, png.string()).is_ok());
        return;
    }
    auto golden = frame_dump::read_png(png.string());
    // A failed ASSERT leaves only this helper; the calling test goes on, so a loop over cases
    // still reaches the later pictures.
    ASSERT_TRUE(golden.is_ok()) << name;
    // The loop below indexes the golden by the frame's length, so the two sizes must agree before
    // it runs.
    ASSERT_EQ(golden->pixels.size(), frame.pixels.size());
    size_t differing = 0;
    for (size_t i = 0; i < frame.pixels.size(); ++i)
        differing += (golden->pixels[i] & 0xFFFFFF) != frame.pixels[i];
    EXPECT_EQ(differing, 0u) << name;
}

std::shared_ptr<text::TextRenderer> pinned_font()
{
    // Reading the font from the fixtures keeps glyph shapes the same on every machine; a system
    // font would change the goldens.
    return text::TextRenderer::from_file(
        std::string(ZRV_FIXTURES_DIR) + "/text/cjk-regular-subset.otf")
        .release_value();
}

TEST(NavBar, FromWindowAndColours)
{
    // The colour is padded with spaces and has eight digits, the last two being alpha, 0x80 = 128.
    // The text style is compared with its case, so "Black" does not count as "black". Depth 2
    // brings the back button.
    const NavBar bar = NavBar::from_window(
        json_of(
            R"({"navigationBarTitleText":"T","navigationBarBackgroundColor":" #ABCDEF80 ","navigationBarTextStyle":"Black","navigationBarLoading":true})"),
        2);
    EXPECT_EQ(bar.title, "T");
    EXPECT_EQ(bar.background, Color::rgba(0xAB, 0xCD, 0xEF, 128));
    EXPECT_TRUE(bar.white_text) << "only \"black\" gives black text";
    EXPECT_TRUE(bar.loading);
    EXPECT_TRUE(bar.show_back);
    // Each digit of the short form is doubled, so a becomes 0xAA = 170. Without the leading # the
    // text is refused.
    EXPECT_EQ(navbar::parse_hex("#abc"), Color::rgba(170, 187, 204));
    EXPECT_FALSE(navbar::parse_hex("abcdef"));
    // The last step is 11, and at 3.0 the count wraps to 0. Negative time stays at 0 instead of
    // giving an index out of range.
    EXPECT_EQ(navbar::spin_step(2.99), 11u);
    EXPECT_EQ(navbar::spin_step(3.0), 0u);
    EXPECT_EQ(navbar::spin_step(-1), 0u);
    EXPECT_EQ(navbar::bar_height("ANDROID"), 48);
}

TEST(WindowApi, BackgroundRequests)
{
    // The background lives outside the test, so it is put back to its default before the first
    // check and after the last.
    window_api::clear();
    EXPECT_EQ(window_api::background_rgb(), 0xF5F5F5u);
    const JsonValue requests[]
        = { json_of(R"({"backgroundColor":5,"backgroundColorTop":"#00ff00"})"),
              json_of(R"({"backgroundColorTop":"#ff0000"})") };
    // A backgroundColor that is not a string spoils the whole request, even though its
    // backgroundColorTop is valid. The spans pass one request at a time to tell the two results
    // apart.
    EXPECT_FALSE(window_api::take_background_requests(std::span(requests, 1)));
    EXPECT_TRUE(window_api::take_background_requests(std::span(requests + 1, 1)));
    EXPECT_EQ(window_api::background_rgb(), 0xFF0000u);
    window_api::clear();

    struct Focus final : window_api::InputFocus {
        bool focused { false };
        // Reports whether an input had focus and takes the focus away in one step, so a second
        // call returns false.
        bool blur_input() override { return std::exchange(focused, false); }
    } focus;
    EXPECT_EQ(window_api::take_requests({}, 1, &focus), (window_api::RequestFlags { false, false }))
        << "no focused input: neither flag";
    focus.focused = true;
    // The call is the same as before; only the focus differs, and that alone sets both flags.
    EXPECT_EQ(window_api::take_requests({}, 1, &focus), (window_api::RequestFlags { true, true }));
}

TEST(NavBar, Goldens)
{
    const auto fonts = pinned_font();
    struct Case {
        const char* name;
        const char* window;
        size_t depth;
        bool pressed;
        float title_width;
    };
    // The third case limits the title to 180 points, which the long text exceeds, so it is cut
    // with an ellipsis.
    const Case cases[] = {
        { "navbar_back_pressed",
            R"({"navigationBarTitleText":"Title 国","navigationBarBackgroundColor":"#07c160"})", 2,
            true, 0 },
        { "navbar_spinner",
            R"({"navigationBarTitleText":"Loading 中文","navigationBarTextStyle":"black","navigationBarBackgroundColor":"#f7f7f7","navigationBarLoading":true})",
            2, false, 0 },
        { "navbar_ellipsis",
            R"({"navigationBarTitleText":"A very long title that does not fit","navigationBarBackgroundColor":"#3b7dd8"})",
            1, false, 180 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At scale 2 the canvas holds a width of 375 points and two heights of 44, (44 + 44) * 2 =
        // 176.
        Canvas canvas = Canvas::create(750, 176).release_value();
        navbar::draw(canvas, NavBar::from_window(json_of(c.window), c.depth), fonts.get(),
            c.pressed, 3, 375, 44, 44, 2, c.title_width);
        expect_golden(canvas, c.name);
    }
}

TabBarConfig config()
{
    // The four tabs differ on purpose: icon and text, text alone, an icon whose file is missing,
    // and neither. Tests refer to them by index, so their order matters.
    TabBarConfig cfg;
    cfg.color = "#666666";
    cfg.selected_color = "#07c160";
    cfg.list = { {
                     "pages/home/home",
                     "Home",
                     "icon.png",
                     "",
                 },
        { "pages/list/list", "中文", "", "" }, { "pages/cart/cart", "Cart", "missing.png", "" },
        { "pages/me/me", "", "", "" } };
    return cfg;
}

TEST(TabBarApi, Requests)
{
    tabbar_api::reset();
    const TabBarConfig cfg = config();
    overlay::RecordingScripts scripts;
    const JsonValue requests[] = {
        json_of(R"({"id":1,"op":"setTabBarBadge","index":1,"text":"12345"})"),
        json_of(R"({"id":2,"op":"setTabBarBadge","index":4,"text":"1"})"),
        json_of(R"({"id":3,"op":"setTabBarBadge","index":null})"),
        json_of(R"({"id":4,"op":"showTabBarRedDot","index":1})"),
        json_of(R"({"id":5,"op":"showTabBarRedDot","index":2})"),
        json_of(R"({"id":6,"op":"bogus"})"),
        json_of(R"({"id":7,"op":"setTabBarStyle","color":"#f00"})"),
        json_of(R"({"id":8,"op":"hideTabBar"})"),
    };
    EXPECT_TRUE(tabbar_api::take_requests(requests, &cfg, scripts));
    // Every request gets an answer under its own id and in order, and a failed one does not stop
    // those after it. Index 4 is one past the four tabs, and a null index counts as missing.
    EXPECT_EQ(scripts.scripts(),
        (std::vector<std::string> { "__resolveTabBar(1, true, \"\")",
            "__resolveTabBar(2, false, \"tabbar item not found: index 4\")",
            "__resolveTabBar(3, false, \"parameter error: index is required\")",
            "__resolveTabBar(4, true, \"\")", "__resolveTabBar(5, true, \"\")",
            "__resolveTabBar(6, false, \"unknown op bogus\")", "__resolveTabBar(7, true, \"\")",
            "__resolveTabBar(8, true, \"\")" }));
    // Five characters are too many for a badge: "12345" becomes its first three and an ellipsis,
    // while "1234" below fits. The dot was asked for later, yet the badge wins.
    EXPECT_EQ(tabbar_api::mark(1), tabbar_api::Mark { std::string("123…") })
        << "the badge hides the dot";
    EXPECT_EQ(tabbar_api::mark(2), tabbar_api::Mark { tabbar_api::RedDot {} });
    EXPECT_TRUE(tabbar_api::hidden());
    EXPECT_EQ(tabbar_api::badge_text("1234"), "1234");
    const JsonValue remove = json_of(R"({"id":9,"op":"removeTabBarBadge","index":1})");
    tabbar_api::take_requests(std::span(&remove, 1), &cfg, scripts);
    // The dot was kept underneath and shows again once the badge is gone.
    EXPECT_EQ(tabbar_api::mark(1), tabbar_api::Mark { tabbar_api::RedDot {} });
    TabBarConfig custom = cfg;
    custom.custom = true;
    // The index is still valid here; the request is refused only because the configuration now
    // says the bar is custom.
    tabbar_api::take_requests(std::span(&remove, 1), &custom, scripts);
    EXPECT_EQ(scripts.scripts().back(), "__resolveTabBar(9, false, \"not TabBar page\")");
    tabbar_api::reset();

    // Heights are clamped to the range 24 to 200, not rejected.
    tabbar::set_tabbar_height(10);
    EXPECT_EQ(tabbar::tabbar_height(), 24u);
    tabbar::set_tabbar_height(500);
    EXPECT_EQ(tabbar::tabbar_height(), 200u);
    tabbar::set_tabbar_height(50);
    EXPECT_FALSE(tabbar::nav_at_w(&cfg, "pages/home/home", 10, 10, 375)) << "the current tab";
    EXPECT_FALSE(tabbar::nav_at_w(&cfg, "pages/home/home", 375, 10, 375)) << "the right edge";
    // Four tabs share 375 points, 93.75 each, so x = 100 falls in the second column.
    EXPECT_EQ(
        tabbar::nav_at_w(&cfg, "pages/home/home", 100, 10, 375), TabSwitch { "pages/list/list" });
    // The tab bar refuses the three-digit form that navbar::parse_hex accepts.
    EXPECT_FALSE(tabbar::parse_color("#f00"));
}

TEST(TabBar, CustomRegionsComeBeforeColumns)
{
    const TabBarConfig cfg = config(); // four columns of 93.75 points
    // Regions overlap, and the last one containing the point decides. The first covers the whole
    // bar without a target, so it sends a tap to the columns unless a later region covers the same
    // spot.
    const std::vector<TabRegion> regions = {
        { { 0, 0, 375, 50 }, {} },
        { { 0, 0, 100, 50 }, { { "url", "/pages/cart/cart" } } },
        { { 100, 0, 100, 50 }, { { "index", " +3 " } } },
        { { 200, 0, 25, 50 }, { { "index", "4" } } },
        { { 225, 0, 25, 50 }, { { "index", "-1" } } },
        { { 250, 0, 50, 50 }, { { "path", "" }, { "url", "pages/x/x" }, { "index", "1" } } },
        { { 300, 0, 75, 50 }, { { "pagePath", "//pages/home/home" } } },
        { { 150, 0, 20, 20 }, { { "class", "dot" } } },
    };
    struct Case {
        const char* what;
        float x, y;
        std::optional<std::string> expected;
    };
    // X = 100 touches two regions, and the later one's index 3 is the "me" tab. At 160 the "dot"
    // region lies on top and has no target, so the column decides: 160 / 93.75 gives column 1. At
    // 260 the empty path leads to index 1, and the url beside it is not tried.
    const Case cases[] = {
        { "url, leading slash dropped", 50, 10, "pages/cart/cart" },
        { "bottom edge belongs to the region", 50, 50, "pages/cart/cart" },
        { "a shared edge goes to the later region", 100, 10, "pages/me/me" },
        { "index with white space and plus", 120, 40, "pages/me/me" },
        { "index past the tabs falls back to the columns", 210, 10, "pages/cart/cart" },
        { "a negative index falls back", 230, 10, "pages/cart/cart" },
        { "an empty path goes to the index, not to the next key", 260, 10, "pages/list/list" },
        { "the current page", 310, 10, std::nullopt },
        { "a region without a target stops the search", 160, 10, "pages/list/list" },
        { "below every region", 200, 60, "pages/cart/cart" },
    };
    for (const Case& c : cases) {
        const auto hit = tabbar::nav_at_w(&regions, &cfg, "pages/home/home", c.x, c.y, 375);
        EXPECT_EQ(hit ? std::optional(hit->page_path) : std::nullopt, c.expected) << c.what;
    }
    EXPECT_EQ(tabbar::nav_at_w(&regions, nullptr, "", 50, 10, 375), TabSwitch { "pages/cart/cart" })
        << "a named page needs no configuration";
    // An index means nothing without the list of tabs it points into, and there are no columns to
    // fall back on either.
    EXPECT_FALSE(tabbar::nav_at_w(&regions, nullptr, "", 120, 10, 375)) << "an index does";
    EXPECT_FALSE(tabbar::nav_at_w(&regions, &cfg, "", NAN, 10, 375));
}

TEST(TabBar, Golden)
{
    // Marks left by another test would be drawn into this picture, so the state is cleared before
    // the requests are applied.
    tabbar_api::reset();
    const TabBarConfig cfg = config();
    overlay::RecordingScripts scripts;
    const JsonValue requests[]
        = { json_of(R"({"id":1,"op":"setTabBarBadge","index":1,"text":"12345"})"),
              json_of(R"({"id":2,"op":"showTabBarRedDot","index":3})") };
    tabbar_api::take_requests(requests, &cfg, scripts);
    package::assets::set_app_root(fs::path(ZRV_FIXTURES_DIR) / "compositor");
    // config() names icon.png, which lies in the directory just set as the app root.
    components::image::reset_image_state();
    const auto fonts = pinned_font();
    // 750 by 100 pixels is 375 by 50 points at scale 2.
    Canvas canvas = Canvas::create(750, 100).release_value();
    tabbar::render_native_tabbar_w(canvas, fonts.get(), cfg, "pages/home/home", 2, 375);
    tabbar_api::reset();
    expect_golden(canvas, "tabbar");
}

} // namespace
} // namespace zrv::chrome
