#include "engine/json/json.h"
#include "tests/support/box_gallery/box_gallery.h"
#include "tests/support/page_paint/page_paint.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include "engine/base/sanitizers.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/renderer/wxml_renderer/interactive.h"
#include "engine/renderer/wxml_renderer/page_painter.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <sys/resource.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace zrv {
namespace {

namespace fs = std::filesystem;

constexpr int kTolerance = 8;
constexpr double kBoxShare = 0.005;
constexpr double kTextShare = 0.04;

struct Shot {
    std::string fixture;
    float offset = 0;
    bool text = false;
    [[nodiscard]] std::string name() const
    {
        return fixture + "_" + std::to_string(static_cast<int>(offset)) + (text ? "_text" : "_box");
    }
    [[nodiscard]] fs::path png() const
    {
        const fs::path dir = fs::path(ZRV_FIXTURES_DIR) / "paint" / fixture;
        const std::string at = std::to_string(static_cast<int>(offset));
        const fs::path chromium = dir / ("chromium-" + at + (text ? "" : "-box") + ".png");
        // Painting CSS has no peer for (sticky-header stacking) is held to our own golden.
        return fs::exists(chromium) || !text ? chromium : dir / ("golden-" + at + ".png");
    }
};

std::vector<Shot> shots()
{
    std::vector<Shot> out;
    for (const auto& e : fs::directory_iterator(fs::path(ZRV_FIXTURES_DIR) / "paint")) {
        if (!e.is_directory()) continue;
        std::ifstream in(e.path() / "offsets.json");
        std::stringstream text;
        text << in.rdbuf();
        auto offsets = json::parse(text.str());
        if (!offsets || !offsets->is_array()) continue;
        for (const auto& o : *offsets)
            for (bool with_text : { false, true }) {
                Shot shot { e.path().filename().string(), o.get<float>(), with_text };
                if (fs::exists(shot.png())) out.push_back(shot);
            }
    }
    std::sort(
        out.begin(), out.end(), [](const Shot& a, const Shot& b) { return a.name() < b.name(); });
    return out;
}

class PaintCompare : public testing::TestWithParam<Shot> { };

// The viewport our painter shows against Chromium's screenshot of the same page: the box
// variant (text transparent) within 0.5 % of pixels, the page with its text within 4 %.
TEST_P(PaintCompare, MatchesChromium)
{
    const Shot& shot = GetParam();
    page_paint::Options options;
    options.folder = fs::path(ZRV_FIXTURES_DIR) / "paint" / shot.fixture;
    options.offsets = { shot.offset };
    options.text = shot.text;
    auto frames = page_paint::paint_folder(options);
    ASSERT_FALSE(frames.is_error()) << frames.error().message;
    const Canvas& ours = frames.value().front();
    auto theirs = box_gallery::load_png(shot.png().string());
    ASSERT_TRUE(theirs.is_ok()) << theirs.error().message;
    Canvas diff;
    const auto d = box_gallery::compare(ours, theirs.value(), kTolerance, &diff);
    const double share = d.total ? double(d.differing) / double(d.total) : 1.0;
    const double limit = shot.text ? kTextShare : kBoxShare;
    if (share > limit) {
        const fs::path out = fs::path(testing::TempDir()) / (shot.name() + ".diff.png");
        const fs::path mine = fs::path(testing::TempDir()) / (shot.name() + ".ours.png");
        (void)diff.save_png(out.string());
        (void)ours.save_png(mine.string());
        ADD_FAILURE() << shot.name() << ": " << d.differing << " of " << d.total
                      << " pixels differ (" << share * 100 << " %), diff in " << out << ", ours in "
                      << mine;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PaintCompare, testing::ValuesIn(shots()),
    [](const auto& info) { return info.param.name(); });

const fs::path kPages = fs::path(ZRV_FIXTURES_DIR) / "pages";

Color pixel_at(const Canvas& canvas, float x, float y, float scale)
{
    return canvas.color_at(
        static_cast<std::uint32_t>(x * scale), static_cast<std::uint32_t>(y * scale));
}

// The box fixture painted as the screen shows it, read at logical points: nested opacities
// multiply at every level, and a fixed box's margins move it off its insets as an absolute
// box's do.
TEST(PagePaint, OpacitiesMultiplyAndFixedMarginsCount)
{
    page_paint::Options options;
    options.folder = kPages / "box_faults";
    auto frames = page_paint::paint_folder(options);
    ASSERT_FALSE(frames.is_error()) << frames.error().message;
    const Canvas& frame = frames.value().front();
    struct Case {
        const char* what;
        float x, y;
        Color expected;
    };
    // The black box under three halves shows an eighth of black over white; the red box
    // lies at left 40 - 30 and top 200 + 10.
    const Case cases[] = {
        { "innermost of three opacities", 100, 80, Color::rgba(223, 223, 223) },
        { "fixed box after its negative margin", 12, 212, Color::rgba(255, 0, 0) },
        { "fixed box's far corner", 58, 258, Color::rgba(255, 0, 0) },
        { "left of the fixed box", 8, 230, Color::rgba(255, 255, 255) },
        { "above the fixed box", 30, 205, Color::rgba(255, 255, 255) },
    };
    for (const Case& c : cases) {
        const Color got = pixel_at(frame, c.x, c.y, options.scale);
        EXPECT_NEAR(got.r, c.expected.r, 2) << c.what;
        EXPECT_NEAR(got.g, c.expected.g, 2) << c.what;
        EXPECT_NEAR(got.b, c.expected.b, 2) << c.what;
    }
}

// The page as HTML for the browser that records the oracles: a count the sheet reads as a px
// length (a line clamp, a grid line) is written as the number CSS wants, or the browser drops
// it and the recorded picture shows the whole text; real lengths keep their unit; a negation
// stays in its selector, or the rule reaches the elements it leaves out.
TEST(PagePaint, HtmlForTheBrowserKeepsWhatCssReads)
{
    test_support::TempFolder folder("zrv-page-html");
    std::ofstream(folder.path() / "page.wxml") << "<view class=\"a\">x</view>";
    std::ofstream(folder.path() / "page.wxss")
        << ".a { -webkit-line-clamp: 2; grid-column: 3; grid-row-start: 1; width: 20rpx; "
           "height: 10px; } .a:not(:first-child) { color: red; } .a:not(.b, #c) { top: 1px; }";
    std::ofstream(folder.path() / "data.json") << "{}";
    page_paint::Options options;
    options.folder = folder.path();
    auto loaded = page_paint::load(options);
    ASSERT_FALSE(loaded.is_error()) << loaded.error().message;
    const std::string html = page_dump::html_of(loaded.value().page, *loaded.value().renderer);
    for (const char* written : { "-webkit-line-clamp: 2;", "grid-column: 3;", "grid-row-start: 1;",
             "width: 10px;", "height: 10px;", ".a:not(:first-child) {", ".a:not(.b):not(#c) {" })
        EXPECT_NE(html.find(written), std::string::npos) << written << " in\n" << html;
}

// Paints the veil fixture once, caps the address space just above what the process holds
// and paints it again; the exit code says what went wrong (0: painted and registered).
[[noreturn]] void paint_veil_under_a_ceiling()
{
    page_paint::Options options;
    options.folder = kPages / "opacity_veil";
    auto loaded = page_paint::load(options);
    if (loaded.is_error()) std::_Exit(2);
    page_paint::PaintedPage page = loaded.release_value();
    auto& renderer = *page.renderer;
    auto canvas = Canvas::create(750, 1334);
    if (canvas.is_error()) std::_Exit(3);
    auto paint = [&] {
        canvas->clear(0xFFFFFFFF);
        (void)renderer.render_with_scroll_and_viewport(
            *canvas, page.page.templ, page.page.data, nullptr, 0, 667);
    };
    paint(); // fonts, caches and a first group raster, before the ceiling
    std::size_t pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%zu %zu", &pages, &resident) != 2) pages = 0;
        std::fclose(f);
    }
    if (pages == 0) std::_Exit(4);
    // Room for small allocations, not for the 3.6 MB raster the group needs.
    const rlim_t ceiling = pages * 4096 + (1u << 20);
    const rlimit limit { ceiling, ceiling };
    if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(5);
    paint();
    // Painted straight on, each box at its own opacity: the panel's full blue.
    const Color c = canvas->color_at(100, 100);
    if (c.b != 255 || c.r != 0) std::_Exit(6);
    if (renderer.paint_state().reg.event_bindings.empty()) std::_Exit(7);
    std::_Exit(0);
}

// An opacity group whose raster cannot be had (here: an address-space ceiling just above
// what the process holds) paints its subtree directly and still registers its elements.
// Runs in a child process, where the ceiling cannot hurt the other tests.
TEST(PagePaint, OpacityGroupWithoutARasterPaintsDirectly)
{
    if (ZRV_ADDRESS_SANITIZER) GTEST_SKIP() << "an address-space ceiling cannot hold under ASan";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(paint_veil_under_a_ceiling(), testing::ExitedWithCode(0), "");
}

// Text in a line box sits on the baseline Chromium gives it (recorded once by
// tests/text_recorder/record_baselines.py), whether it is a text element or text written
// straight into a view: the bottom of the "H" of each 60 px row lies within half a pixel of it.
TEST(PagePaint, TextSitsOnTheBrowsersBaseline)
{
    std::ifstream in(kPages / "baselines" / "chromium.baselines.json");
    std::stringstream text;
    text << in.rdbuf();
    const auto recorded = json::parse(text.str());
    ASSERT_TRUE(recorded && recorded->is_array());
    page_paint::Options options;
    options.folder = kPages / "baselines";
    auto frames = page_paint::paint_folder(options);
    ASSERT_FALSE(frames.is_error()) << frames.error().message;
    const Canvas& frame = frames.value().front();
    const float s = options.scale;
    for (size_t row = 0; row < recorded->size(); ++row) {
        const auto& r = (*recorded)[row];
        SCOPED_TRACE(fmt::format("row {}: {} px text in a {} px line", row, r["size"].get<double>(),
            r["line"].get<double>()));
        // The lowest device row with dark ink inside the row's box.
        const auto top = static_cast<std::uint32_t>(static_cast<float>(row) * 60 * s);
        std::optional<std::uint32_t> lowest;
        for (std::uint32_t y = top; y < top + static_cast<std::uint32_t>(60 * s); ++y)
            for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(40 * s); ++x)
                if (frame.color_at(x, y).r < 128) lowest = y;
        ASSERT_TRUE(lowest.has_value()) << "no ink";
        const double ours = static_cast<double>(*lowest + 1 - top) / s;
        EXPECT_NEAR(ours, r["baseline"].get<double>(), 0.5);
    }
}

// The refresher fixture's views pulled past their tops, read at logical points: the gap
// shows the refresher background, the default dots at the pulled share of their threshold
// (alpha 170 for 30 of 45 px, 191 for 45 of 60), none for the "none" style, and a view at
// rest shows its first row at its top.
TEST(PagePaint, PulledRefreshersShowTheirGapAndDots)
{
    page_paint::Options options;
    options.folder = fs::path(ZRV_FIXTURES_DIR) / "paint" / "refresher";
    auto frames = page_paint::paint_folder(options);
    ASSERT_FALSE(frames.is_error()) << frames.error().message;
    const Canvas& frame = frames.value().front();
    const auto over = [](int dot, int under, int alpha) {
        return std::uint8_t((dot * alpha + under * (255 - alpha) + 127) / 255);
    };
    struct Case {
        const char* what;
        float x, y;
        std::uint8_t r, g, b;
    };
    const Case cases[] = {
        { "grey dot, 30 px pulled", 96.75f, 23, over(0x99, 0xee, 170), over(0x99, 0xee, 170),
            over(0x99, 0xee, 170) },
        { "left grey dot", 86.75f, 23, over(0x99, 0xee, 170), over(0x99, 0xee, 170),
            over(0x99, 0xee, 170) },
        { "between the dots", 91.75f, 23, 0xee, 0xee, 0xee },
        { "white dot, 45 of 60 px", 278.25f, 30.5f, over(0xff, 0x37, 191), over(0xff, 0x47, 191),
            over(0xff, 0x4f, 191) },
        { "no dots in the none style", 96.75f, 246, 0xd0, 0xe8, 0xff },
        { "a view at rest", 278.25f, 237, 0xff, 0xff, 0xff },
    };
    for (const Case& c : cases) {
        const Color got = pixel_at(frame, c.x, c.y, options.scale);
        EXPECT_NEAR(got.r, c.r, 1) << c.what;
        EXPECT_NEAR(got.g, c.g, 1) << c.what;
        EXPECT_NEAR(got.b, c.b, 1) << c.what;
    }
}

// What the scrolled and swiped fixtures register as they paint: each scroll-view's record
// (box, content size, axes) and each swiper's region, compared with the reviewed records.txt
// beside the fixture (ZRV_UPDATE_GOLDENS rewrites it).
TEST(PagePaint, ScrollRecordsAndSwiperRegions)
{
    for (const char* fixture : { "scroll_views", "swiper_tracks" }) {
        SCOPED_TRACE(fixture);
        page_paint::Options options;
        options.folder = fs::path(ZRV_FIXTURES_DIR) / "paint" / fixture;
        auto loaded = page_paint::load(options);
        ASSERT_FALSE(loaded.is_error()) << loaded.error().message;
        page_paint::PaintedPage page = loaded.release_value();
        ASSERT_FALSE(page_paint::paint_frame(page, options, 0).is_error());
        const auto& paint = page.renderer->paint_state();
        auto all = json::parse(
            wxml_renderer::interactive::registrations_json(paint.reg, page.interaction.get()));
        ASSERT_TRUE(all);
        JsonValue swipers = JsonValue::array();
        for (const wxml_renderer::Registration& r : paint.swiper_regions)
            swipers.push_back({ { "id", r.id },
                { "rect", JsonValue::array({ r.rect.x, r.rect.y, r.rect.width, r.rect.height }) },
                { "fixed", r.fixed_layer }, { "vertical", r.vertical } });
        // One record a line, for review.
        std::string text;
        for (const auto& [name, list] :
            { std::pair<const char*, const JsonValue*> { "scroll_views", &(*all)["scroll_views"] },
                { "swiper_regions", &swipers } }) {
            text += std::string(name) + ":\n";
            for (const JsonValue& item : *list)
                text += json::write(item, json::Floats::WholeAsIntegers) + "\n";
        }
        const fs::path golden = options.folder / "records.txt";
        if (std::getenv("ZRV_UPDATE_GOLDENS")) std::ofstream(golden) << text;
        std::ifstream in(golden);
        std::stringstream want;
        want << in.rdbuf();
        EXPECT_EQ(text, want.str());
    }
}

} // namespace
} // namespace zrv
