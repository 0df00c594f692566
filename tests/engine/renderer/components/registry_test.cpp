/*
 * Pins the behaviour of the component registry, which maps a tag name to a shared row of flags and
 * build and paint hooks, and of the layout helpers that work beside it. Most tests are tables of
 * cases run in a loop, with the tag, source or case name attached to failures so that the broken
 * row can be found. The image and masonry tests go further: one parses markup and runs a row's
 * build hook, the other builds a layout tree by hand and checks positions after placement.
 * Expected values are exact, so changing a row, a default or a rounding rule means changing the
 * matching case here.
 */
#include "engine/layout/tree/layout_tree.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/renderer/components/icon.h"
#include "engine/renderer/components/inline_flow.h"
#include "engine/renderer/components/layout_profile.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/rich_text/rich_text.h"
#include "engine/renderer/components/text_component.h"
#include "engine/renderer/components/view_component.h"
#include "tests/engine/renderer/components/test_support.h"

#include <gtest/gtest.h>

namespace zrv::components {
namespace {

using registry::DrawKind;

TEST(TagTable, RowsAndFlags)
{
    struct Case {
        const char* tag;
        const char* category;
        DrawKind draw;
        bool leaf, stateful, clips, content_box;
    };
    // The flags do not follow from the category or the draw kind. "list-view" shares the category
    // "view" but has no content box, and "span" is a leaf although it draws as a ViewBox. An empty
    // tag gets the same values as "view".
    const Case cases[] = {
        { "view", "view", DrawKind::ViewBox, false, false, false, true },
        { "", "view", DrawKind::ViewBox, false, false, false, true },
        { "block", "其它", DrawKind::ViewBox, false, false, false, true },
        { "scroll-view", "scroll-view", DrawKind::ViewBox, false, false, true, true },
        { "swiper", "swiper", DrawKind::ViewBox, false, false, true, false },
        { "nested-scroll-body", "view", DrawKind::ViewBox, false, false, false, false },
        { "#text", "text", DrawKind::Text, true, false, false, false },
        { "span", "text", DrawKind::ViewBox, true, false, false, false },
        { "list-view", "view", DrawKind::ViewBox, false, false, false, false },
        { "rich-text", "其它", DrawKind::RichText, false, false, false, false },
        { "large-image", "image", DrawKind::Image, true, false, false, false },
        { "grid-builder", "view", DrawKind::ViewBox, false, false, false, false },
        { "video", "video", DrawKind::Video, true, false, false, false },
        { "textarea", "input", DrawKind::InputWithoutSelection, true, true, false, false },
        { "slider", "其它", DrawKind::Slider, true, true, false, false },
        { "progress", "其它", DrawKind::ProgressOwnPercentage, true, false, false, false },
        { "radio-group", "其它", DrawKind::ViewBox, false, false, false, false },
        { "picker-view", "其它", DrawKind::Nothing, false, false, false, false },
        { "View", "其它", DrawKind::ViewBox, false, false, false,
            true }, // case-sensitive: fallback
        { "cover-view", "其它", DrawKind::ViewBox, false, false, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const registry::TagSpec& spec = registry::spec_for(c.tag);
        EXPECT_EQ(spec.category, c.category);
        EXPECT_EQ(spec.draw, c.draw);
        EXPECT_EQ(spec.leaf, c.leaf);
        EXPECT_EQ(spec.stateful, c.stateful);
        EXPECT_EQ(spec.clips_children, c.clips);
        EXPECT_EQ(spec.content_box, c.content_box);
        // The row's content_box flag and is_view_like() must agree for each tag listed, so
        // changing one without the other fails here.
        EXPECT_EQ(layout_profile::is_view_like(c.tag), c.content_box);
    }
    // Comparing addresses shows that an unknown tag returns the one shared fallback row, not
    // merely a row with equal values.
    EXPECT_EQ(&registry::spec_for("View"), &registry::fallback_spec());
    // There are fewer rows than tags because a row can serve several tags. Adding a tag to an
    // existing row changes only the second count; adding a new row changes both.
    EXPECT_EQ(registry::rows().size(), 29u);
    EXPECT_EQ(registry::registered_tag_count(), 37u);
}

TEST(TagTable, KeepsFlexModel)
{
    // "rt-anything" shows that the "rt-" prefix is enough for a match, while plain "rt" below is
    // refused.
    for (const char* tag : { "swiper", "swiper-item", "rich-text", "list-view", "list-builder",
             "picker-view", "picker-view-column", "sticky-header", "sticky-section",
             "nested-scroll-header", "nested-scroll-body", "rt-p", "rt-anything" })
        EXPECT_TRUE(layout_profile::keeps_flex_model(tag)) << tag;
    for (const char* tag : { "grid-view", "view", "text", "scroll-view", "rt" })
        EXPECT_FALSE(layout_profile::keeps_flex_model(tag)) << tag;
}

wxml::WxmlNode parsed_element(std::string_view source)
{
    // The source must parse and yield at least one top-level node, since front() is taken without
    // a check. Returning by value moves the node out of the temporary parse result, so nothing
    // dangles.
    return std::move(wxml::parse(source).value().front());
}

TEST(TagTable, ImageRowsRenameAndSetModes)
{
    struct Case {
        const char* source;
        const char* mode;
    };
    // For large-image, "heightFix" survives, with surrounding spaces trimmed; another mode or a
    // missing one becomes "widthFix". A cover-image keeps the mode it was given.
    const Case cases[] = {
        { R"(<large-image mode="aspectFit"/>)", "widthFix" },
        { R"(<large-image mode=" heightFix "/>)", "heightFix" },
        { R"(<large-image/>)", "widthFix" },
        { R"(<cover-image mode="aspectFill"/>)", "aspectFill" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        layout::LayoutTree tree;
        ComponentContext ctx = test::context();
        // The context holds only a pointer, so the tree is declared first and outlives the build
        // call.
        ctx.tree = &tree;
        const wxml::WxmlNode node = parsed_element(c.source);
        auto built = registry::spec_for(node.tag).build(node, ctx);
        ASSERT_TRUE(built);
        EXPECT_EQ(built->tag, "image");
        EXPECT_EQ(built->attrs.at("mode"), c.mode);
    }
}

TEST(ContainerAttributes, GridColumnsAndNumbers)
{
    struct Case {
        const char* name;
        AttrMap attrs;
        float width;
        std::uint32_t columns;
    };
    // With an extent, the column count rounds up so that no column is wider than the limit: 355 /
    // 100 = 3.55 gives 4 columns, and 180 / 100 = 1.8 gives 2. An extent of zero is ignored and
    // the count attribute decides. Without either attribute the result is 2.
    const Case cases[] = {
        { "default", {}, 375, 2 },
        { "count rounds down to one", { { "cross-axis-count", "0.4" } }, 375, 1 },
        { "count clamps at 64", { { "cross-axis-count", "100" } }, 375, 64 },
        { "count in braces", { { "cross-axis-count", " {{ 3 }} " } }, 375, 3 },
        { "extent on the content width", { { "max-cross-axis-extent", "100" } }, 355, 4 },
        { "extent on a narrow grid", { { "max-cross-axis-extent", "100" } }, 180, 2 },
        { "zero extent falls back to count",
            { { "max-cross-axis-extent", "0" }, { "cross-axis-count", "5" } }, 375, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(grid_view::column_count(c.attrs, c.width), c.columns);
    }
    const AttrMap padded { { "padding", "10px 20px" } };
    // Values expand as in the CSS shorthand: two values repeat as a pair, and with three the
    // missing fourth copies the second. Commas separate as well as spaces, a fifth value is
    // dropped, and unreadable text gives zeros.
    EXPECT_EQ(grid_view::padding_of(padded), (std::array<float, 4> { 10, 20, 10, 20 }));
    EXPECT_EQ(
        grid_view::padding_of({ { "padding", "1,2,3" } }), (std::array<float, 4> { 1, 2, 3, 2 }));
    EXPECT_EQ(grid_view::padding_of({ { "padding", "1 2 3 4 5" } }),
        (std::array<float, 4> { 1, 2, 3, 4 }));
    EXPECT_EQ(
        grid_view::padding_of({ { "padding", "abc" } }), (std::array<float, 4> { 0, 0, 0, 0 }));
}

TEST(ContainerAttributes, PerItem)
{
    struct Case {
        const char* value;
        std::uint32_t expected;
    };
    // The result is at least 1, so callers can divide by it. A number too large for 32 bits falls
    // back to 1 and is not clamped to the maximum.
    const Case cases[] = { { "+3", 3 }, { "-3", 1 }, { "0", 1 }, { "", 1 }, { "abc", 1 },
        { "+", 1 }, { "1", 1 }, { "99999999999", 1 }, { "2", 2 } };
    for (const Case& c : cases)
        EXPECT_EQ(builder::per_item({ { "__per_item", c.value } }), c.expected) << c.value;
    EXPECT_EQ(builder::per_item({}), 1u);
}

TEST(ContainerAttributes, MasonryPlacesShortestColumnFirst)
{
    layout::LayoutTree tree;
    std::vector<RenderNode> items;
    std::vector<layout::NodeId> ids;
    for (float h : { 100.0f, 50.0f, 80.0f }) {
        layout::LayoutStyle s;
        s.size.height = layout::Dimension::length(h);
        RenderNode item;
        item.tag = "view";
        item.layout = tree.new_leaf(s);
        // The id must be copied before the item is moved from on the next line. Both vectors keep
        // the same order, so tree children and render children match by index.
        ids.push_back(item.layout);
        items.push_back(std::move(item));
    }
    layout::LayoutStyle grid_style;
    grid_style.size.width = layout::Dimension::length(200);
    RenderNode grid;
    grid.tag = "grid-view";
    grid.attrs = { { "type", "masonry" } };
    grid.layout = tree.new_with_children(grid_style, ids);
    grid.children = std::move(items);
    tree.compute_layout(grid.layout,
        { layout::AvailableSpace::max_content(), layout::AvailableSpace::max_content() });
    // Placement runs between two layout passes, and the second is needed before the new positions
    // can be read back.
    ASSERT_TRUE(grid_view::place(tree, grid, 1));
    tree.compute_layout(grid.layout,
        { layout::AvailableSpace::max_content(), layout::AvailableSpace::max_content() });
    // With no count set, the 200 wide grid has two columns of 100. The heights 100 and 50 fill one
    // column each; the third item goes under the shorter one, at x 100 and y 50, and ends at 50 +
    // 80 = 130, which becomes the grid height.
    EXPECT_EQ(tree.layout(grid.children[0].layout).location.x, 0);
    EXPECT_EQ(tree.layout(grid.children[1].layout).location.x, 100);
    EXPECT_EQ(tree.layout(grid.children[2].layout).location.x, 100);
    EXPECT_EQ(tree.layout(grid.children[2].layout).location.y, 50);
    EXPECT_EQ(tree.layout(grid.layout).size.height, 130);
    // Settled: a second placement changes nothing.
    EXPECT_FALSE(grid_view::place(tree, grid, 1));
}

TEST(TagTable, TextComponentRows)
{
    // The text components paint themselves; a span flows its words and paints as a view box.
    EXPECT_EQ(registry::spec_for("text").paint, &TextComponent::draw);
    EXPECT_EQ(registry::spec_for("#text").paint, &TextComponent::draw);
    EXPECT_EQ(registry::spec_for("rich-text").paint, &RichTextComponent::draw);
    EXPECT_EQ(registry::spec_for("icon").paint, &IconComponent::draw);
    // A null paint hook means the row has no painter of its own, so span differs from view by its
    // build hook.
    EXPECT_EQ(registry::spec_for("span").paint, nullptr);
    EXPECT_EQ(registry::spec_for("span").build, &inline_flow::build_span);
    EXPECT_EQ(registry::spec_for("view").paint, nullptr);
}

} // namespace
} // namespace zrv::components
