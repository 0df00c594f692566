/*
 * Parses a line of markup, builds a canvas render node from it and checks the node's key, laid-out
 * size, background and touch events. Built does the parsing and building and keeps the layout tree
 * beside the node, because the node stores only a handle into that tree. The test walks a table of
 * cases through it.
 */
#include "engine/layout/tree/layout_tree.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/renderer/components/canvas/canvas_component.h"
#include "tests/engine/renderer/components/test_support.h"

#include <gtest/gtest.h>

namespace zrv::components {
namespace {

struct Built {
    layout::LayoutTree tree;
    std::optional<RenderNode> node;

    Built(std::string_view wxml, std::string_view wxss = "", float scale = 1)
    {
        ComponentContext ctx = test::context(scale);
        ctx.tree = &tree;
        if (!wxss.empty()) ctx.sheet = test::sheet(wxss);
        node = CanvasComponent::build(wxml::parse(wxml).value()[0], ctx);
    }
    // Call only once node is known to be set, as the test does with ASSERT_TRUE: the optional is
    // read here without a check.
    [[nodiscard]] const layout::LayoutStyle& style() const { return tree.style(node->layout); }
};

TEST(CanvasComponent, KeysSizesBackgroundsAndScrollLock)
{
    struct Case {
        const char* name;
        const char* wxml;
        float scale;
        std::optional<std::string> key;
        float width, height;
        bool white;
        size_t events;
    } cases[] = {
        { "legacy", R"(<canvas canvas-id="c1" />)", 1, "c1", 300, 150, true, 0 },
        { "2d", R"(<canvas type="2d" id="main" />)", 2, "2d#main", 600, 300, false, 0 },
        { "2d-spaced", R"(<canvas type=" 2d " id="m" style="width: 100px" />)", 1, "2d#m", 100, 150,
            false, 0 },
        { "2d-no-id", R"(<canvas type="2d" />)", 1, std::nullopt, 300, 150, false, 0 },
        { "legacy-empty-id", R"(<canvas canvas-id="" />)", 1, std::nullopt, 300, 150, true, 0 },
        { "lock-touch", R"(<canvas canvas-id="a" disable-scroll="true" bindtouchstart="t" />)", 1,
            "a", 300, 150, true, 2 },
        { "no-lock-for-tap", R"(<canvas canvas-id="a" disable-scroll="true" bindtap="t" />)", 1,
            "a", 300, 150, true, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Built b(c.wxml, "", c.scale);
        ASSERT_TRUE(b.node);
        EXPECT_EQ(canvas_key(b.node->attrs), c.key);
        EXPECT_FLOAT_EQ(b.style().size.width.value(), c.width);
        EXPECT_FLOAT_EQ(b.style().size.height.value(), c.height);
        EXPECT_EQ(b.node->style.background_color.has_value(), c.white);
        ASSERT_EQ(b.node->events.size(), c.events);
        // disable-scroll adds a second event only beside a touch handler: bindtouchstart gives 2
        // events, bindtap stays at 1. The added one comes after the page's own handler, so it is
        // looked for at index 1.
        if (c.events == 2) {
            EXPECT_EQ(b.node->events[1].event, "__lockscroll");
            EXPECT_EQ(b.node->events[1].handler, "__canvas_lockscroll");
            EXPECT_TRUE(b.node->events[1].catch_);
        }
    }
}

} // namespace
} // namespace zrv::components
