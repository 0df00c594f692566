/*
 * Runs page frames through the renderer with a painter that records its calls instead of drawing,
 * then checks what the renderer asked for and what it left in its paint state. Driven ties a page,
 * that painter and a small canvas together; a test plants state or marks, calls frame(), and reads
 * the painter's vectors and paint_state() afterwards. The renderer passes the same paint state to
 * the painter's hooks, which add entries to it as real drawing would. The pixel signature and draw
 * profile tests work without the recorder, and the last test goes through the two other render
 * calls.
 */
#include "engine/base/fnv1a.h"
#include "engine/canvas/canvas.h"
#include "engine/compositor/draw_profile.h"
#include "tests/engine/renderer/wxml_renderer/page_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace zrv::wxml_renderer {
namespace {

using test::Page;

// Records what the drivers ask of painting and interaction.
class RecordingPainter final : public PagePainter {
public:
    // One root handed over for drawing, with the clip in force on the canvas at that moment.
    // Scroll and viewport stay 0 when it came through draw_plain, which is not given them.
    struct Draw {
        std::string tag;
        std::optional<Rect> clip;
        float scroll = 0, viewport = 0;
    };
    std::vector<Draw> draws;
    // Names of the hooks in the order they ran. Draws, registrations and region reports are not
    // logged here, so an exact comparison of this list says nothing about where they fell.
    std::vector<std::string> calls;
    std::vector<std::pair<float, float>> registered_offsets;
    std::vector<bool> registered_fixed_marks;
    // Filled by the test, and added to the frame's animated images on each interactive draw.
    std::vector<AnimatedImageMark> new_marks;
    std::vector<WatchedRegion> regions;
    std::vector<WatchedRegion> changed;
    // Stays at -1 until draw_plain meets a root that has a child.
    float abs_child_height = -1;
    size_t sticky_entries = 0;

    void draw_underlay(Canvas&, const layout::LayoutTree&, std::span<const RenderNode>, float,
        float, InteractionManager*) override
    {
        calls.push_back("draw_underlay");
    }
    void register_child_interactions(const layout::LayoutTree&, const RenderNode& node, float dx,
        float dy, InteractionManager*, PaintState& state) override
    {
        registered_offsets.emplace_back(dx, dy);
        registered_fixed_marks.push_back(node.style.fixed);
        // Leaves an entry marked as fixed, the counterpart of the page entry that
        // draw_with_interaction adds.
        state.reg.input_regions.push_back({ .id = "fixed-input", .in_fixed = true });
    }
    void draw_with_interaction(Canvas& canvas, const layout::LayoutTree&, const RenderNode& root,
        float scroll, float viewport, InteractionManager*, PaintState& state) override
    {
        draws.push_back({ root.tag, canvas.clip(), scroll, viewport });
        state.reg.input_regions.push_back({ .id = "page-input", .in_fixed = false });
        for (const auto& mark : new_marks)
            state.frame_animated_images.push_back(mark);
    }
    void draw_plain(Canvas& canvas, const layout::LayoutTree& tree, const RenderNode& root) override
    {
        draws.push_back({ root.tag, canvas.clip(), 0, 0 });
        // The height is read from the layout tree during the draw, so it shows the sizes as they
        // stand after any adjustment made before painting.
        if (!root.children.empty())
            abs_child_height = tree.layout(root.children[0].layout).size.height;
    }
    void draw_fixed_layer(
        Canvas&, const layout::LayoutTree&, std::span<const RenderNode>, float) override
    {
        calls.push_back("draw_fixed_layer");
    }
    void draw_page_stickies(Canvas&, const layout::LayoutTree&, std::span<const RenderNode>,
        const StickyIndex& index, float, float, float) override
    {
        calls.push_back("draw_page_stickies");
        sticky_entries = index.entries().size();
    }
    void keep_fixed_interactive_elements(InteractionManager*) override
    {
        calls.push_back("keep_fixed");
    }
    bool keep_animated_image(const AnimatedImageMark& mark, std::pair<float, float>) override
    {
        // A mark whose source is "gone" is the one kind refused, which lets a test choose by name
        // which images drop out.
        return mark.phase.source != "gone";
    }
    void prepare_underlay(
        Canvas&, const layout::LayoutTree&, std::span<const RenderNode>, float, float) override
    {
        calls.push_back("prepare_underlay");
    }
    void composite_underlay(Canvas&, float, float) override
    {
        calls.push_back("composite_underlay");
    }
    void drop_underlay() override { calls.push_back("drop_underlay"); }
    std::vector<WatchedRegion> watched_regions() override { return regions; }
    void region_changed(const WatchedRegion& region) override { changed.push_back(region); }
};

// The painter is shared with the renderer, so the test can read its records after each frame. They
// pile up over frames: the second frame's draw is draws[1].
struct Driven {
    Page page;
    std::shared_ptr<RecordingPainter> painter = std::make_shared<RecordingPainter>();
    Canvas canvas = Canvas::create(100, 100).value();

    explicit Driven(std::string_view wxss = ".a{height:30px}",
        std::string_view wxml = R"(<view class="a"/>)", float scale = 1)
        : page(wxss, wxml, "{}", scale)
    {
        page.renderer->set_painter(painter);
    }
    // Passes no interaction manager. The default viewport of 667 is far taller than the canvas of
    // 100.
    float frame(float scroll = 0, float viewport = 667)
    {
        return page.renderer->render_with_scroll_and_viewport(
            canvas, page.templ, page.page_data, nullptr, scroll, viewport);
    }
};

TEST(PagePass, ClipIsRestoredEvenWhenEmpty)
{
    Driven d;
    d.page.renderer->set_paint_clip(PaintRect { 500, 500, 10, 10 }); // outside the canvas
    d.frame();
    // The page is still drawn once although the clip leaves no pixel of the canvas. An empty clip
    // is a clip that is set, which differs from having none, and the canvas must be back to none
    // after the frame.
    ASSERT_EQ(d.painter->draws.size(), 1u);
    ASSERT_TRUE(d.painter->draws[0].clip.has_value());
    EXPECT_FALSE(d.canvas.clip().has_value());
    // The damage clip lasts one frame.
    d.frame();
    EXPECT_FALSE(d.painter->draws[1].clip.has_value());
}

TEST(PagePass, CullBand)
{
    struct Case {
        const char* name;
        float scroll, viewport, scale;
        std::pair<float, float> band;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The band is in scaled pixels: scroll 10 and viewport 100 at scale 2 become 20 and 200, and a
    // margin of 400 on both sides gives -380 to 620. A viewport of zero or NaN gives an endless
    // band, so nothing is culled. Infinities compare equal to themselves, which a NaN band would
    // not.
    const Case cases[] = {
        { "visible band with margins", 10, 100, 2, { 20 - 400, 20 + 200 + 400 } },
        { "zero viewport", 10, 0, 1, { -inf, inf } },
        { "not a number", 0, std::nanf(""), 1, { -inf, inf } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driven d(".a{height:30px}", R"(<view class="a"/>)", c.scale);
        d.frame(c.scroll, c.viewport);
        EXPECT_EQ(d.page.renderer->paint_state().cull_band, c.band);
    }
}

TEST(PagePass, FixedLayerEntriesSurvivePageRepaints)
{
    Driven d;
    PaintState& state = d.page.renderer->paint_state();
    // Planted before the frame as if left by an earlier one, with page and fixed entries side by
    // side, so that the frame has something to drop and something to keep.
    state.reg.picker_bindings
        = { { .id = "page", .in_fixed = false }, { .id = "fixed", .in_fixed = true } };
    state.reg.input_regions
        = { { .id = "old-page", .in_fixed = false }, { .id = "old-fixed", .in_fixed = true } };
    // Marked as fixed too, yet expected to go: event bindings are emptied whole, unlike pickers
    // and input regions.
    state.reg.event_bindings = { { .handler = "any", .in_fixed = true } };
    const float height = d.frame();
    // The content is only 30 px high, so the returned height is that of the viewport.
    EXPECT_EQ(height, 667);
    ASSERT_EQ(state.reg.picker_bindings.size(), 1u);
    EXPECT_EQ(state.reg.picker_bindings[0].id, "fixed");
    ASSERT_EQ(state.reg.input_regions.size(), 2u);
    // The kept fixed entry comes first and the one added by this frame's draw follows it; the old
    // page entry is gone.
    EXPECT_EQ(state.reg.input_regions[0].id, "old-fixed");
    EXPECT_EQ(state.reg.input_regions[1].id, "page-input");
    EXPECT_TRUE(state.reg.event_bindings.empty());
    EXPECT_EQ(d.painter->calls.front(), "keep_fixed");
}

TEST(PagePass, UnderlayAndFixedRoots)
{
    // A fixed bar stacked under the in-flow content: painted with the underlay, registered
    // where it lands.
    Driven d(".bar{position:fixed;left:0;bottom:0;height:20px;width:100px}.under{z-index:-1}"
             ".a{height:30px}",
        R"(<view class="a"/><view class="{{cls}}"><view/></view>)");
    d.page.page_data = test::data(R"({"cls":"bar under"})");
    d.frame(30, 667);
    // The under layer is painted once (its signature then holds), the flow over it.
    EXPECT_EQ(d.painter->calls,
        (std::vector<std::string> {
            "keep_fixed", "draw_underlay", "prepare_underlay", "composite_underlay" }));
    const auto& cached = *d.page.renderer->cached_layout();
    const layout::Layout& box = cached.tree->layout(cached.roots[1].layout);
    const auto& positions = d.page.renderer->paint_state().fixed_root_positions;
    ASSERT_EQ(positions.size(), 1u);
    // What is stored is the shift from the box's place in the layout tree to its place in the
    // window, not the place itself. The window place is x 0 and y 667 - 20 = 647.
    EXPECT_EQ(positions.begin()->second, (std::pair { 0 - box.location.x, 647 - box.location.y }));
    ASSERT_EQ(d.painter->registered_offsets.size(), 1u);
    // The registered shift adds the scroll of 30 to the painted one, putting the bar's region at
    // 677 in page terms while it shows at 647 in the window.
    EXPECT_EQ(d.painter->registered_offsets[0].second, 647 - box.location.y + 30);
    EXPECT_FALSE(d.painter->registered_fixed_marks[0]);

    // Positions are kept per layout generation: a new layout empties and re-stamps them.
    const std::uint64_t generation = d.page.renderer->layout_generation();
    // A stale entry that only the new layout can clear; if it survived, the count below would be
    // 2.
    d.page.renderer->paint_state().fixed_root_positions[12345] = { 1, 1 };
    // The template does not use x, but the changed data still leads to a new layout generation,
    // which the next check confirms.
    d.page.page_data = test::data(R"({"cls":"bar under","x":1})");
    d.frame(30, 667);
    EXPECT_GT(d.page.renderer->layout_generation(), generation);
    EXPECT_EQ(d.page.renderer->paint_state().fixed_positions_generation,
        d.page.renderer->layout_generation());
    EXPECT_EQ(d.page.renderer->paint_state().fixed_root_positions.size(), 1u);

    // Above the page, the bar is painted with the fixed layer.
    Driven above(".bar{position:fixed;left:0;bottom:0;height:20px;width:100px}.a{height:30px}",
        R"(<view class="a"/><view class="bar"><view/></view>)");
    above.frame(30, 667);
    // With nothing stacked under the flow the underlay is dropped, and neither prepared nor
    // composited. The draw_fixed_layer hook is not called by this entry point, in contrast to
    // render() in the last test.
    EXPECT_EQ(above.painter->calls,
        (std::vector<std::string> { "keep_fixed", "drop_underlay", "draw_underlay" }));
}

TEST(PagePass, AnimatedImagesKeepSurvivorsThenThisFrame)
{
    Driven d;
    auto mark = [](const char* source) { return AnimatedImageMark { {}, { source, {}, {} } }; };
    // The painter refuses "gone", so "a" and "b" stay in their order and "c", added during the
    // frame, comes after them.
    d.page.renderer->paint_state().animated_images = { mark("a"), mark("gone"), mark("b") };
    d.painter->new_marks = { mark("c") };
    d.frame();
    const auto& marks = d.page.renderer->paint_state().animated_images;
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].phase.source, "a");
    EXPECT_EQ(marks[1].phase.source, "b");
    EXPECT_EQ(marks[2].phase.source, "c");
    // The frame's own list is emptied once merged, or "c" would be added again by the next frame.
    EXPECT_TRUE(d.page.renderer->paint_state().frame_animated_images.empty());
}

TEST(PagePass, PageStickiesAndChangedWatchRegions)
{
    Driven d("",
        R"(<sticky-header><view style="height:10px"/></sticky-header><scroll-view><sticky-header/></scroll-view>)");
    d.frame();
    // There are two sticky headers, one of them inside a scroll-view, yet the hook runs once for
    // the frame.
    EXPECT_EQ(
        std::count(d.painter->calls.begin(), d.painter->calls.end(), "draw_page_stickies"), 1);
    // The painter gets the page's sticky index, built for this layout.
    EXPECT_EQ(d.painter->sticky_entries, d.page.renderer->sticky_index().entries().size());

    Driven w;
    // The first region carries the signature of the canvas as it is, the second a number that does
    // not match. The recorder puts down no pixels, so only the second, node 2, may be reported.
    w.painter->regions
        = { { 0, 0, 4, 4, pixel_signature(w.canvas, 0, 0, 4, 4), 1 }, { 0, 0, 4, 4, 12345, 2 } };
    w.frame();
    ASSERT_EQ(w.painter->changed.size(), 1u);
    EXPECT_EQ(w.painter->changed[0].node, 2u);
}

TEST(PagePass, PixelSignature)
{
    // Regions are given as left, top, right and bottom, with the right and bottom ends left out. A
    // region of 0, 0, 3, 2 thus covers columns 0 to 2 of rows 0 and 1.
    Canvas canvas = Canvas::create(5, 3).value();
    // A row without pixels only folds its index in.
    EXPECT_EQ(pixel_signature(canvas, 2, 2, 2, 3), 2 ^ std::rotr(kFnv1aOffset, 47));
    EXPECT_EQ(pixel_signature(canvas, 0, 5, 5, 9), kFnv1aOffset); // no rows
    // Bounds beyond the canvas are cut to it, so this is the whole 5 by 3 area.
    EXPECT_EQ(pixel_signature(canvas, -4, -4, 99, 99), pixel_signature(canvas, 0, 0, 5, 3));
    const std::uint64_t before = pixel_signature(canvas, 0, 0, 3, 2);
    canvas.row(2)[4] = 0xff00ff00; // outside the region
    EXPECT_EQ(pixel_signature(canvas, 0, 0, 3, 2), before);
    canvas.row(1)[2] = 0xff0000ff; // the odd last pixel of a row
    EXPECT_NE(pixel_signature(canvas, 0, 0, 3, 2), before);
    // Taken afresh because the last write already changed the signature; comparing with the
    // earlier value would pass whatever the next write did.
    const std::uint64_t odd = pixel_signature(canvas, 0, 0, 3, 2);
    canvas.row(0)[1] = 1; // inside a whole word
    EXPECT_NE(pixel_signature(canvas, 0, 0, 3, 2), odd);
}

// With draw profiling on, each component's drawing adds up under its row's category.
TEST(PagePass, ComponentDrawsAddUpUnderTheirCategory)
{
    draw_profile::set_enabled_for_testing(true);
    (void)draw_profile::take_totals();
    // This page keeps its usual painter, since the recorder draws nothing and would leave no
    // totals.
    Page page(".box{height:20px;background:#f00}",
        R"(<view class="box"/><text>hi</text><switch/><view class="box"/>)");
    Canvas canvas = Canvas::create(100, 100).value();
    page.renderer->render_with_scroll_and_viewport(
        canvas, page.templ, page.page_data, nullptr, 0, 100);
    // A label without draws reads as 0 through the map's operator[], so a missing category fails
    // its check below instead of throwing.
    std::map<std::string, uint64_t> counts;
    for (const draw_profile::Total& total : draw_profile::take_totals())
        counts[total.label] = total.count;
    draw_profile::set_enabled_for_testing(std::nullopt);
    EXPECT_GE(counts["view"], 2u);
    EXPECT_GE(counts["text"], 1u);
    EXPECT_GE(counts["其它"], 1u) << "the switch";
}

TEST(RenderEntryPoints, FullRenderRunsTheCorrections)
{
    // The filled box has no height of its own: it follows from its parent's 200 less 10 at the top
    // and 10 at the bottom, the 180 expected below.
    Driven d(".pos{position:relative;height:200px}.fill{position:absolute;top:10px;bottom:10px;"
             "width:5px}",
        R"(<view class="pos"><view class="fill"/></view><view style="position:fixed"/>)");
    d.page.renderer->render(d.canvas, d.page.templ, d.page.page_data);
    EXPECT_EQ(d.painter->draws.size(), 1u); // the fixed root is the fixed layer's
    EXPECT_EQ(d.painter->abs_child_height, 180);
    EXPECT_EQ(d.painter->calls, (std::vector<std::string> { "draw_underlay", "draw_fixed_layer" }));
    // The flag must be down again after the fixed layer, or a later paint would still take itself
    // for that layer.
    EXPECT_FALSE(d.page.renderer->paint_state().painting_fixed_layer);
    EXPECT_FALSE(d.page.renderer->cached_layout().has_value());

    Driven i;
    i.page.renderer->render_with_interaction(i.canvas, i.page.templ, i.page.page_data, nullptr);
    ASSERT_EQ(i.painter->draws.size(), 1u);
    // This entry point takes no scroll or viewport, so the draw gets a scroll of 0 and a height of
    // 667, not the canvas's 100.
    EXPECT_EQ(i.painter->draws[0].scroll, 0);
    EXPECT_EQ(i.painter->draws[0].viewport, 667);
}

} // namespace
} // namespace zrv::wxml_renderer
