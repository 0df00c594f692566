// Registration through the page renderer's own passes: the oracle against the registration
// walk, and the registration goldens of the fixture pages at several scroll offsets.

#include "engine/canvas/canvas.h"
#include "engine/renderer/wxml_renderer/host_regions.h"
#include "tests/engine/renderer/wxml_renderer/events/event_support.h"
#include "tests/support/page_dump/page_dump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zrv::wxml_renderer {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = ZRV_FIXTURES_DIR;

// A fixture page laid out for a 375 × 667 viewport at scale 2, with a live interaction
// manager.
struct PassPage {
    // Declared before the renderer because the constructor builds the renderer from page.sheet,
    // and members are initialised in declaration order.
    page_dump::Page page;
    std::unique_ptr<WxmlRenderer> renderer;
    interaction::InteractionManager manager;

    explicit PassPage(const fs::path& folder)
        : page(page_dump::load_page(folder).value())
        , renderer(WxmlRenderer::create(page.sheet, 375, 667, 2))
    {
        // The component templates and the native tag are in place before the single layout run
        // below, whose cached result frame() and walked() then read.
        renderer->set_component_templates(page.components);
        host_regions::set_native_components(
            renderer->paint_state(), std::vector<std::string> { "map" });
        (void)renderer->update_layout_if_needed(page.templ, page.data, Viewport { 0, 667 });
    }

    // One frame: the page layer at a scroll offset (viewport 0: nothing culled), then the
    // fixed layer.
    void frame(float scroll, float viewport)
    {
        // The canvas counts device pixels, two per layout pixel, so 375 becomes 750. Its height
        // reaches the end of the content or of the scrolled viewport, whichever is lower on the
        // page: content of 500 at scroll 300 gives max(500, 967) * 2 = 1934 rows.
        const float content = renderer->cached_layout()->content_height;
        Canvas layer
            = Canvas::create(750, static_cast<std::uint32_t>(std::max(content, scroll + 667) * 2))
                  .value();
        (void)renderer->render_with_scroll_and_viewport(
            layer, page.templ, page.data, &manager, scroll, viewport);
        Canvas fixed = Canvas::create(750, 1334).value();
        renderer->render_fixed_elements(fixed, page.templ, page.data, &manager);
    }

    // The registration walk over every root, into a fresh manager.
    std::string walked(interaction::InteractionManager& other)
    {
        // Resets the registrations that frame() filled in this same paint state, so a caller has
        // to dump the painted ones before calling this. Scale 2 and the 375 by 667 viewport repeat
        // the constructor's values, which keeps the two dumps comparable.
        PaintState& paint = renderer->paint_state();
        paint.reg = {};
        const CachedLayout& layout = *renderer->cached_layout();
        interactive::RegisterContext ctx { *layout.tree, paint, &other, 2, 375, 667 };
        for (const RenderNode& root : layout.roots)
            interactive::register_child_interactions(
                ctx, root, { 0, 0 }, interactive::whole_band());
        return interactive::registrations_json(paint.reg, &other);
    }
};

// Whether the page has what the walk cannot stand for: fixed or sticky nodes, scroll-views,
// swipers or picker-views (painted with offsets and windows of their own).
bool walk_comparable(std::span<const RenderNode> roots)
{
    // An explicit stack instead of recursion. The visiting order does not matter, since one
    // excluded node anywhere settles the answer.
    std::vector<const RenderNode*> pending;
    for (const RenderNode& r : roots)
        pending.push_back(&r);
    while (!pending.empty()) {
        const RenderNode* n = pending.back();
        pending.pop_back();
        if (n->style.fixed || n->style.sticky || n->tag == "scroll-view" || n->tag == "swiper"
            || n->tag == "picker-view")
            return false;
        for (const RenderNode& c : n->children)
            pending.push_back(&c);
    }
    return true;
}

// Directory iteration has no defined order, so the list is sorted to run the pages in the same
// order each time.
std::vector<fs::path> fixture_folders()
{
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(kFixtures / "pages"))
        if (entry.is_directory()) out.push_back(entry.path());
    out.push_back(kFixtures / "events" / "controls");
    out.push_back(kFixtures / "events" / "plain");
    std::sort(out.begin(), out.end());
    return out;
}

TEST(PassRegistration, UnculledPassRegistersWhatTheWalkDoes)
{
    // Counts the pages that get past the filter. Without the check for at least two at the end,
    // the test would also pass if every page were skipped.
    size_t compared = 0;
    for (const fs::path& folder : fixture_folders()) {
        PassPage page(folder);
        if (!walk_comparable(page.renderer->cached_layout()->roots)) continue;
        SCOPED_TRACE(folder.filename().string());
        ++compared;
        page.frame(0, 0);
        // Turned into text now because walked() empties this same record. The second manager keeps
        // the walk's elements apart from the painted ones.
        const std::string painted
            = interactive::registrations_json(page.renderer->paint_state().reg, &page.manager);
        interaction::InteractionManager other;
        EXPECT_EQ(painted, page.walked(other));
    }
    EXPECT_GE(compared, 2u);
}

// A file that cannot be opened gives an empty string here. The golden comparison still fails for a
// missing file, because each dump ends in a newline and so is never empty.
std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PassRegistration, FixtureGoldens)
{
    // Only the presence of the variable counts: an empty value or 0 also switches to writing.
    const bool update = std::getenv("ZRV_UPDATE_GOLDENS") != nullptr;
    for (const fs::path& folder : fixture_folders()) {
        PassPage page(folder);
        // Both offsets share one page object, so the renderer and the manager pass from the frame
        // at 0 into the frame at 300. The elements are cleared before each.
        for (const int offset : { 0, 300 }) {
            const std::string name = folder.filename().string() + "-" + std::to_string(offset);
            SCOPED_TRACE(name);
            page.manager.clear_elements();
            page.frame(static_cast<float>(offset), 667);
            const std::string dump
                = interactive::registrations_json(page.renderer->paint_state().reg, &page.manager)
                + "\n";
            // The folder "controls" at offset 300 is kept as controls-300.json. Only the last path
            // component enters the name, so fixture folders need distinct names even under
            // different parents.
            const fs::path golden = kFixtures / "events" / "goldens" / (name + ".json");
            if (update) {
                fs::create_directories(golden.parent_path());
                std::ofstream(golden, std::ios::binary) << dump;
                continue;
            }
            EXPECT_EQ(dump, read_text(golden)) << "rerun with ZRV_UPDATE_GOLDENS=1 to update";
        }
    }
}

} // namespace
} // namespace zrv::wxml_renderer

namespace zrv::wxml_renderer {
namespace {

// Hit transcripts through the painter's own passes.
struct LivePage {
    test::Page page;
    interaction::InteractionManager manager;

    LivePage(std::string_view wxss, std::string_view wxml)
        : page(wxss, wxml)
    {
        page.layout();
    }
    // Paints at one pixel per layout pixel, the page layer before the fixed one. The result refers
    // to the renderer's live registrations, so a later call changes what an earlier result reads.
    const Registrations& frame(float scroll)
    {
        Canvas layer = Canvas::create(375, static_cast<std::uint32_t>(scroll + 667)).value();
        (void)page.renderer->render_with_scroll_and_viewport(
            layer, page.templ, page.page_data, &manager, scroll, 667);
        Canvas fixed = Canvas::create(375, 667).value();
        page.renderer->render_fixed_elements(fixed, page.templ, page.page_data, &manager);
        return page.renderer->paint_state().reg;
    }
};

TEST(PassRegistration, TapUnderAStuckHeader)
{
    // After the 50 px header the items start at 50, 150, 250 and 350, and the 1000 px section
    // leaves the header room to stay stuck at scroll 200. The two taps lie on either side of the
    // header's lower edge at 250; in both chains the section follows as the enclosing handler.
    LivePage live(".sec{height:1000px}.h{position:sticky;top:0;height:50px;background:#fff}"
                  ".item{height:100px}",
        R"(<view class="sec" bindtap="section"><view class="h" bindtap="header"/>)"
        R"(<view class="item" bindtap="item1"/><view class="item" bindtap="item2"/>)"
        R"(<view class="item" bindtap="item3"/><view class="item" bindtap="item4"/></view>)");
    const Registrations& reg = live.frame(200);
    ASSERT_FALSE(reg.occluders.empty());
    // The header shows at page y 200..250 over item2 (150..250).
    EXPECT_EQ(test::handlers(hit_test::dispatch_chain(reg, "tap", false, 10, 220)),
        (std::vector<std::string> { "header", "section" }));
    EXPECT_EQ(test::handlers(hit_test::dispatch_chain(reg, "tap", false, 10, 260)),
        (std::vector<std::string> { "item3", "section" }));
}

TEST(PassRegistration, RepaintsReplaceThePageElements)
{
    LivePage live(".bar{position:fixed;bottom:0;height:40px;width:375px}",
        R"(<button>A</button><checkbox/><view class="bar"><switch/></view>)");
    live.frame(0);
    // The button and the checkbox come from the page layer and the switch from the fixed layer.
    // Further frames, at the same or another scroll, must leave the count at three instead of
    // adding to it.
    const size_t first = live.manager.elements().size();
    EXPECT_EQ(first, 3u);
    live.frame(0);
    live.frame(10);
    EXPECT_EQ(live.manager.elements().size(), first);
}

TEST(PassRegistration, NestedFixedRoots)
{
    LivePage live(".outer{position:fixed;top:0;left:0;width:375px;height:100px}"
                  ".inner{position:fixed;top:20px;left:0;width:100px;height:40px}"
                  ".other{position:fixed;top:0;left:0;width:375px;height:100px}",
        R"(<view class="other" bindtap="other"/>)"
        R"(<view class="outer" bindtap="outer"><view class="inner" bindtap="inner"/></view>)");
    // The point (10, 30) lies in all three boxes, since the inner one spans x 0..100 and y 20..60.
    // At x 200 the inner box is left and outer, later in the markup than other, comes first.
    const Registrations& reg = live.frame(0);
    ASSERT_EQ(reg.fixed_rects.size(), 3u);
    // Inside the inner root: it and its enclosing root; the unrelated root under both is not
    // reached although it covers the point.
    EXPECT_EQ(test::handlers(hit_test::dispatch_chain(reg, "tap", true, 10, 30)),
        (std::vector<std::string> { "inner", "outer" }));
    // Beside the inner root the outer root is on top.
    EXPECT_EQ(test::handlers(hit_test::dispatch_chain(reg, "tap", true, 200, 30)),
        std::vector<std::string> { "outer" });
}

} // namespace
} // namespace zrv::wxml_renderer
