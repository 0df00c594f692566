#include "engine/layout/tree/layout_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace zrv::layout;

namespace {

LayoutStyle sized(float w, float h)
{
    LayoutStyle s;
    s.size = { Dimension::length(w), Dimension::length(h) };
    return s;
}

LayoutStyle column()
{
    LayoutStyle s;
    s.flex_direction = FlexDirection::Column;
    return s;
}

const Size<AvailableSpace> kViewport { AvailableSpace::definite(800),
    AvailableSpace::definite(600) };

TEST(LayoutTree, RemovedIdsAreNeverConfusedWithNewNodes)
{
    LayoutTree t;
    const NodeId a = t.new_leaf({});
    t.remove(a);
    EXPECT_FALSE(t.contains(a));
    const NodeId b = t.new_leaf({});
    EXPECT_EQ(b.index, a.index);
    EXPECT_NE(b.generation, a.generation);
    EXPECT_TRUE(t.contains(b));
    EXPECT_EQ(t.node_count(), 1u);
}

TEST(LayoutTree, ChildrenMoveBetweenParents)
{
    LayoutTree t;
    const NodeId c = t.new_leaf({});
    const NodeId a = t.new_with_children({}, std::vector<NodeId> { c });
    const NodeId b = t.new_leaf({});
    t.add_child(b, c);
    EXPECT_TRUE(t.children(a).empty());
    ASSERT_EQ(t.children(b).size(), 1u);
    EXPECT_EQ(*t.parent(c), b);

    // Removing a parent leaves its children parentless but alive.
    t.remove(b);
    EXPECT_TRUE(t.contains(c));
    EXPECT_FALSE(t.parent(c).has_value());
}

TEST(LayoutTree, MarkDirtyClearsTheAncestorChainOnly)
{
    LayoutTree t;
    const NodeId leaf = t.new_leaf(sized(10, 10));
    const NodeId sibling = t.new_leaf(sized(10, 10));
    const NodeId mid = t.new_with_children(column(), std::vector<NodeId> { leaf });
    const NodeId root = t.new_with_children(column(), std::vector<NodeId> { mid, sibling });
    t.compute_layout(root, kViewport);
    for (NodeId n : { leaf, sibling, mid, root })
        EXPECT_FALSE(t.is_dirty(n));

    t.set_style(leaf, sized(20, 20));
    EXPECT_TRUE(t.is_dirty(leaf));
    EXPECT_TRUE(t.is_dirty(mid));
    EXPECT_TRUE(t.is_dirty(root));
    EXPECT_FALSE(t.is_dirty(sibling));

    t.compute_layout(root, kViewport);
    EXPECT_EQ(t.layout(sibling).location.y, 20);
}

TEST(LayoutTree, RelayoutAfterOneChangeRedoesOnlyTheDirtyPath)
{
    LayoutTree t;
    std::vector<NodeId> rows;
    NodeId changed {};
    for (int r = 0; r < 100; ++r) {
        std::vector<NodeId> cells;
        for (int c = 0; c < 10; ++c) {
            LayoutStyle s = sized(0, 10);
            s.size.width = Dimension::automatic();
            s.flex_grow = 1;
            cells.push_back(t.new_leaf(s));
        }
        if (r == 50) changed = cells[3];
        rows.push_back(t.new_with_children({}, cells));
    }
    const NodeId root = t.new_with_children(column(), rows);
    t.compute_layout(root, kViewport);
    EXPECT_GT(t.last_compute_work(), 1000u);

    LayoutStyle s = t.style(changed);
    s.flex_grow = 3;
    t.set_style(changed, s);
    t.compute_layout(root, kViewport);
    // The changed row, its cells and the root; the 99 other rows come from their caches.
    EXPECT_LT(t.last_compute_work(), 40u);
    EXPECT_FLOAT_EQ(t.layout(changed).size.width, 800.0f * 3 / 12);
}

TEST(LayoutTree, SnappingKeepsEdgesTouching)
{
    LayoutTree t;
    std::vector<NodeId> kids;
    for (int i = 0; i < 3; ++i) {
        LayoutStyle s;
        s.flex_grow = 1;
        s.size.height = Dimension::length(10);
        kids.push_back(t.new_leaf(s));
    }
    LayoutStyle row;
    row.size.width = Dimension::length(100);
    row.padding.left = Dimension::length(0.4f);
    const NodeId root = t.new_with_children(row, kids);
    t.compute_layout(root, kViewport);

    float edge = 0;
    float total = 0;
    for (NodeId k : kids) {
        const Layout& l = t.layout(k);
        EXPECT_EQ(l.location.x, edge) << "no gap or overlap between neighbours";
        EXPECT_EQ(l.size.width, std::round(l.size.width));
        edge = l.location.x + l.size.width;
        total += l.size.width;
    }
    EXPECT_EQ(total, 100);
    EXPECT_NEAR(t.unrounded_layout(kids[1]).size.width, 99.6f / 3, 1e-4);

    t.set_rounding(false);
    t.compute_layout(root, kViewport);
    EXPECT_NEAR(t.layout(kids[1]).location.x, 0.4f + 99.6f / 3, 1e-4);
}

// A parent whose origin lies on a half pixel rounds up; the box at its top must round
// with it, not a pixel above it, and keep its own height.
TEST(LayoutTree, SnappingRoundsHalvesTheSameWayAtEveryDepth)
{
    LayoutTree t;
    const NodeId above = t.new_leaf(sized(100, 10.5f));
    const NodeId inner = t.new_leaf(sized(44, 44));
    const NodeId cell = t.new_with_children(column(), std::vector { inner });
    const NodeId root = t.new_with_children(column(), std::vector { above, cell });
    t.compute_layout(root, kViewport);
    EXPECT_EQ(t.layout(cell).location.y, 11);
    EXPECT_EQ(t.layout(cell).size.height, 44);
    EXPECT_EQ(t.layout(inner).location.y, 0) << "inside its parent, not a pixel above";
    EXPECT_EQ(t.layout(inner).size.height, 44);
}

// Snapped edges round halves away from zero and keep the sign of a zero, like std::round,
// from tiny fractions up to lengths too large to hold a fraction.
TEST(LayoutTree, SnappedEdgesRoundLikeStdRound)
{
    for (const float v : { 2.5f, -2.5f, 1.5f, -1.5f, 0.5f, -0.5f, -0.3f, 0.49999997f, -0.49999997f,
             3.7f, -3.7f, 8388607.5f, -8388609.0f, 1e9f }) {
        SCOPED_TRACE(v);
        LayoutTree t;
        LayoutStyle s = sized(10, 10);
        s.margin = { Dimension::length(v), Dimension::length(0), Dimension::length(-v),
            Dimension::length(0) };
        const NodeId leaf = t.new_leaf(std::move(s));
        const NodeId root = t.new_with_children(column(), std::vector { leaf });
        t.compute_layout(root, kViewport);
        const Rect<float>& m = t.layout(leaf).margin;
        const Rect<float>& u = t.unrounded_layout(leaf).margin;
        EXPECT_EQ(m.left, std::round(u.left));
        EXPECT_EQ(std::signbit(m.left), std::signbit(std::round(u.left)));
        EXPECT_EQ(m.top, std::round(u.top));
        EXPECT_EQ(std::signbit(m.top), std::signbit(std::round(u.top)));
    }
}

TEST(LayoutTree, MeasureHookSeesTheContentBox)
{
    struct Text : NodeContext {
        float area = 0;
    };
    LayoutTree t;
    LayoutStyle s;
    s.padding = { Dimension::length(5), Dimension::length(5), Dimension::length(2),
        Dimension::length(2) };
    auto ctx = std::make_unique<Text>();
    ctx->area = 2000;
    const NodeId leaf = t.new_leaf_with_context(s, std::move(ctx));
    LayoutStyle parent;
    parent.size.width = Dimension::length(110);
    parent.align_items = AlignItems::FlexStart;
    const NodeId root = t.new_with_children(parent, std::vector<NodeId> { leaf });

    std::vector<float> widths_seen;
    const MeasureFn measure = [&](const OptSize& known, const Size<AvailableSpace>& avail, NodeId,
                                  NodeContext* c, const LayoutStyle&) {
        const float area = static_cast<Text*>(c)->area;
        // Text-like: as wide as the space allows, up to 200, and tall enough for the area.
        float w = known.width ? *known.width : 200;
        if (!known.width && avail.width.is_definite()) w = std::min(w, avail.width.value);
        if (!known.width && avail.width.kind == AvailableSpace::Kind::MinContent) w = 20;
        widths_seen.push_back(w);
        return Size<float> { w, known.height ? *known.height : area / w };
    };
    t.compute_layout(root, kViewport, measure);
    const Layout& l = t.layout(leaf);
    EXPECT_EQ(l.size.width, 110); // shrunk from 210 to the row
    EXPECT_EQ(l.size.height, 2000 / 100 + 4);
    EXPECT_FALSE(widths_seen.empty());
}

TEST(LayoutTree, DeepTreesDoNotExhaustTheStack)
{
    LayoutTree t;
    NodeId n = t.new_leaf(sized(5, 5));
    const NodeId deepest = n;
    LayoutStyle block;
    block.display = Display::Block;
    for (int i = 0; i < 20000; ++i)
        n = t.new_with_children(block, std::vector<NodeId> { n });
    t.compute_layout(n, kViewport);
    EXPECT_EQ(t.layout(deepest).size.width, 0) << "too deep to lay out: left empty";
    EXPECT_EQ(t.layout(n).size.width, 800);
}

TEST(LayoutTree, DisplayNoneSubtreesAreEmpty)
{
    LayoutTree t;
    const NodeId inner = t.new_leaf(sized(30, 30));
    LayoutStyle hidden;
    hidden.display = Display::None;
    const NodeId gone = t.new_with_children(hidden, std::vector<NodeId> { inner });
    const NodeId next = t.new_leaf(sized(10, 10));
    const NodeId root = t.new_with_children({}, std::vector<NodeId> { gone, next });
    t.compute_layout(root, kViewport);
    EXPECT_EQ(t.layout(inner).size, (Size<float> { 0, 0 }));
    EXPECT_EQ(t.layout(next).location.x, 0);

    // Showing it again relayouts it.
    LayoutStyle shown;
    t.set_style(gone, shown);
    t.compute_layout(root, kViewport);
    EXPECT_EQ(t.layout(inner).size.width, 30);
    EXPECT_EQ(t.layout(next).location.x, 30);
}

TEST(LayoutTree, GridTrackCountsAreCapped)
{
    LayoutTree t;
    LayoutStyle item;
    item.grid_column = { GridPlacement::line(30000), GridPlacement::span(30000) };
    const NodeId far = t.new_leaf(item);
    LayoutStyle grid;
    grid.display = Display::Grid;
    grid.grid_template_columns = { TrackComponent::repeated(
        TrackComponent::Repeat::Count, 65535, { Track::single(TrackSizing::length(1)) }) };
    grid.grid_template_rows = { TrackComponent::repeated(
        TrackComponent::Repeat::AutoFill, 1, { Track::single(TrackSizing::length(0.001f)) }) };
    grid.size.height = Dimension::length(1e6f);
    const NodeId root = t.new_with_children(grid, std::vector<NodeId> { far });
    t.compute_layout(root, { AvailableSpace::max_content(), AvailableSpace::max_content() });
    EXPECT_LE(t.layout(root).size.width, 2000);
    EXPECT_LE(t.layout(far).location.x + t.layout(far).size.width, 2000);
}

struct RtlCase {
    size_t index;
    std::uint16_t before, explicit_count, after;
    size_t expected;
};

TEST(LayoutTree, RtlColumnOccupancyMirrorsExplicitColumns)
{
    const RtlCase cases[] = {
        { 1, 1, 3, 1, 3 },
        { 3, 1, 3, 1, 1 },
        { 2, 1, 3, 1, 2 },
        { 0, 1, 3, 1, 0 },
        { 4, 1, 3, 1, 4 },
        { 0, 1, 1, 2, 3 },
        { 1, 1, 1, 2, 2 },
        { 2, 1, 1, 2, 1 },
        { 3, 1, 1, 2, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
            << "index " << c.index << " n " << c.before << " e " << c.explicit_count);
        EXPECT_EQ(rtl_column_occupancy_index_for_initialization(
                      c.index, c.before, c.explicit_count, c.after),
            c.expected);
    }
}

} // namespace

namespace {

struct NestingCase {
    const char* name;
    std::vector<Display> cycle;
    FlexWrap wrap;
    FlexDirection direction;
    bool percent_edges;
};

// Each node of a deep nesting is asked for only a bounded number of distinct sizes, and the
// cache holds them all: work grows with depth, not exponentially.
TEST(LayoutTree, NestingDepthCostsLinearWork)
{
    const NestingCase cases[] = {
        { "FlexWrapPercentPadding", { Display::Flex }, FlexWrap::Wrap, FlexDirection::Row, true },
        { "FlexColumn", { Display::Flex }, FlexWrap::NoWrap, FlexDirection::Column, true },
        { "FlexPlain", { Display::Flex }, FlexWrap::NoWrap, FlexDirection::Row, false },
        { "GridInFlex", { Display::Flex, Display::Grid }, FlexWrap::NoWrap, FlexDirection::Row,
            true },
        { "BlockFlexGrid", { Display::Block, Display::Flex, Display::Grid }, FlexWrap::Wrap,
            FlexDirection::Column, true },
    };
    constexpr int kDepth = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutTree t;
        LayoutStyle leaf;
        leaf.size = { Dimension::length(10), Dimension::length(5) };
        NodeId n = t.new_leaf(leaf);
        for (int i = 0; i < kDepth; ++i) {
            LayoutStyle s;
            s.display = c.cycle[i % c.cycle.size()];
            s.flex_wrap = c.wrap;
            s.flex_direction = c.direction;
            s.padding.left = c.percent_edges ? Dimension::percent(0.01f) : Dimension::length(1);
            s.size.width
                = c.percent_edges && i % 2 ? Dimension::percent(1) : Dimension::automatic();
            s.flex_grow = 1;
            s.grid_template_columns = { TrackComponent::single(Track::single(TrackSizing::fr(1))) };
            n = t.new_with_children(s, std::span<const NodeId>(&n, 1));
        }
        t.compute_layout(n, { AvailableSpace::max_content(), AvailableSpace::max_content() });
        EXPECT_LT(t.last_compute_work(), static_cast<size_t>(kDepth) * 40);
        t.compute_layout(n, { AvailableSpace::definite(500), AvailableSpace::definite(500) });
        EXPECT_LT(t.last_compute_work(), static_cast<size_t>(kDepth) * 40);
    }
}

} // namespace

namespace {

// Styles come from page authors: nonsense values must give finite boxes, never NaN.
TEST(LayoutTree, HostileValuesGiveFiniteBoxes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (Display display : { Display::Block, Display::Flex, Display::Grid }) {
        LayoutTree t;
        std::vector<NodeId> kids;
        LayoutStyle a;
        a.flex_grow = nan;
        a.flex_shrink = -3;
        a.size.width = Dimension::length(nan);
        a.aspect_ratio = nan;
        kids.push_back(t.new_leaf(a));
        LayoutStyle b;
        b.flex_grow = inf;
        b.margin.left = Dimension::length(-50);
        b.min_size.height = Dimension::length(-10);
        b.grid_column = { GridPlacement::line(-30000), GridPlacement::line(30000) };
        kids.push_back(t.new_leaf(b));
        LayoutStyle c;
        c.position = Position::Relative;
        c.size = { Dimension::length(inf), Dimension::percent(-inf) };
        c.margin.top = Dimension::length(inf);
        c.padding.right = Dimension::length(-inf);
        c.inset.left = Dimension::length(inf);
        c.inset.bottom = Dimension::percent(inf);
        c.flex_basis = Dimension::length(inf);
        c.aspect_ratio = inf;
        kids.push_back(t.new_leaf(c));
        LayoutStyle p;
        p.display = display;
        p.flex_wrap = FlexWrap::Wrap;
        p.padding.left = Dimension::percent(nan);
        p.gap = { Dimension::length(inf), Dimension::percent(inf) };
        p.max_size.height = Dimension::length(inf);
        p.grid_template_columns = { TrackComponent::single(Track::single(TrackSizing::length(-40))),
            TrackComponent::single(Track::single(TrackSizing::fr(-2))),
            TrackComponent::single(Track::single(TrackSizing::fr(nan))) };
        const NodeId root = t.new_with_children(p, kids);
        t.compute_layout(root, { AvailableSpace::definite(300), AvailableSpace::max_content() });
        for (NodeId n : { root, kids[0], kids[1], kids[2] }) {
            const Layout& l = t.unrounded_layout(n);
            for (float v : { l.location.x, l.location.y, l.size.width, l.size.height,
                     l.content_size.width, l.content_size.height }) {
                EXPECT_TRUE(std::isfinite(v))
                    << "display " << static_cast<int>(display) << ": " << v;
            }
        }
    }
}

TEST(LayoutTreeDeathTest, RefusesCycles)
{
    LayoutTree t;
    const NodeId child = t.new_leaf({});
    const NodeId parent = t.new_with_children({}, std::vector<NodeId> { child });
    EXPECT_DEATH(t.add_child(child, parent), "");
    EXPECT_DEATH(t.set_children(parent, std::vector<NodeId> { parent }), "");
}

} // namespace

namespace {

TEST(LayoutTree, SubtreesMeasureAndLayOutAloneWithoutLosingTheirPlace)
{
    LayoutTree t;
    const NodeId a = t.new_leaf(sized(50, 10));
    const NodeId b = t.new_leaf(sized(70, 10));
    LayoutStyle inner;
    inner.flex_grow = 1;
    const NodeId box = t.new_with_children(inner, std::vector<NodeId> { a, b });
    const NodeId spacer = t.new_leaf(sized(30, 10));
    LayoutStyle row;
    row.size.width = Dimension::length(400);
    const NodeId root = t.new_with_children(row, std::vector<NodeId> { spacer, box });
    t.compute_layout(root, kViewport);
    const Layout placed = t.layout(box);
    EXPECT_EQ(placed.location.x, 30);
    EXPECT_EQ(placed.size.width, 370);

    // Measuring alone writes nothing.
    const auto alone
        = t.measure_size(box, { AvailableSpace::max_content(), AvailableSpace::max_content() });
    EXPECT_EQ(alone.width, 120);
    EXPECT_EQ(t.layout(box), placed);

    // Laying out alone moves the box; the next full computation puts it back.
    t.compute_layout(box, { AvailableSpace::max_content(), AvailableSpace::max_content() });
    EXPECT_EQ(t.layout(box).location.x, 0);
    EXPECT_EQ(t.layout(box).size.width, 120);
    t.compute_layout(root, kViewport);
    EXPECT_EQ(t.layout(box), placed);
}

// A growing column of text in a row is kept at least as wide as its min-content width, which
// is asked for without the text's lines there; that answer, whose height stands in, must not
// serve a later ask of the column's full min-content size.
TEST(LayoutTree, MinContentWidthAskedAloneServesNoHeightAsk)
{
    struct Text : NodeContext {
        [[nodiscard]] bool ignores_available_height() const override { return true; }
        [[nodiscard]] bool width_ignores_height() const override { return true; }
    };
    // A text of 100 px that breaks into pieces of 40 px: 10 px a line.
    int line_counts = 0;
    const MeasureFn measure = [&](const OptSize& known, const Size<AvailableSpace>& available,
                                  NodeId, NodeContext*, const LayoutStyle&) {
        float width = 100;
        if (known.width)
            width = *known.width;
        else if (available.width.is_definite())
            width = std::clamp(available.width.value, 40.0f, 100.0f);
        else if (available.width.kind == AvailableSpace::Kind::MinContent)
            width = 40;
        if (known.height) return Size<float> { width, *known.height };
        ++line_counts;
        return Size<float> { width, 10 * std::ceil(100 / width) };
    };
    struct Case {
        float row_width;
        float body_width;
        float text_height;
    };
    for (const Case& c : { Case { 300, 252, 10 }, Case { 60, 40, 30 }, Case { 20, 40, 30 } }) {
        SCOPED_TRACE(c.row_width);
        LayoutTree t;
        const NodeId text = t.new_leaf_with_context({}, std::make_unique<Text>());
        LayoutStyle grows = column();
        grows.flex_grow = 1;
        grows.flex_basis = Dimension::length(0);
        const NodeId body = t.new_with_children(grows, std::vector<NodeId> { text });
        LayoutStyle row;
        row.size.width = Dimension::length(c.row_width);
        const NodeId root
            = t.new_with_children(row, std::vector<NodeId> { t.new_leaf(sized(48, 48)), body });
        line_counts = 0;
        t.compute_layout(root, kViewport, measure);
        EXPECT_EQ(t.layout(body).size.width, c.body_width);
        EXPECT_EQ(t.layout(text).size.height, c.text_height);
        EXPECT_EQ(t.layout(root).size.height, 48);
        // Lines are counted at the widths the text is laid out at, not at its min-content one.
        EXPECT_EQ(line_counts, 1);

        const Size<float> min_content = t.measure_size(
            body, { AvailableSpace::min_content(), AvailableSpace::max_content() }, measure);
        EXPECT_EQ(min_content.width, 40);
        EXPECT_EQ(min_content.height, 30);
    }
}

// Asked at any available height, a single-line column of text answers once; when a text in
// it becomes a wrapping column, which does read the height, the answers kept above it no
// longer hold. Here the row is squeezed to its min-content height, which the wrapping column
// lowers while its max-content answers stay as they were.
TEST(LayoutTree, AnswersSharedAcrossHeightsAreDroppedOnceTheHeightIsRead)
{
    struct Text : NodeContext {
        [[nodiscard]] bool ignores_available_height() const override { return true; }
    };
    const MeasureFn measure = [](const OptSize& known, const Size<AvailableSpace>&, NodeId,
                                  NodeContext*, const LayoutStyle&) {
        return Size<float> { known.width.value_or(25), known.height.value_or(20) };
    };
    LayoutStyle wrapping = column();
    wrapping.flex_wrap = FlexWrap::Wrap;
    // The squeezing column, its row and the row's column holding the text.
    auto build = [&](LayoutTree& t, bool wrapped) {
        NodeId text;
        if (wrapped) {
            text = t.new_with_children(wrapping,
                std::vector<NodeId> { t.new_leaf(sized(25, 10)), t.new_leaf(sized(25, 10)) });
        } else {
            text = t.new_leaf_with_context({}, std::make_unique<Text>());
        }
        // The leaf above the text gives the column its baseline, which the change keeps.
        const NodeId body = t.new_with_children(
            column(), std::vector<NodeId> { t.new_leaf(sized(25, 10)), text });
        const NodeId row = t.new_with_children({}, std::vector<NodeId> { body });
        LayoutStyle outer = column();
        outer.size = { Dimension::length(100), Dimension::length(5) };
        // A wrapping sibling reads the height, so the squeezing column's own answers are kept
        // by their inputs as given.
        const NodeId sibling
            = t.new_with_children(wrapping, std::vector<NodeId> { t.new_leaf(sized(25, 10)) });
        const NodeId root = t.new_with_children(outer, std::vector<NodeId> { row, sibling });
        return std::pair { root, text };
    };

    LayoutTree fresh;
    const NodeId fresh_root = build(fresh, true).first;
    fresh.compute_layout(fresh_root, kViewport, measure);
    const NodeId fresh_row = fresh.children(fresh_root)[0];
    EXPECT_EQ(fresh.layout(fresh_row).size.height, 20);

    LayoutTree t;
    const auto [root, text] = build(t, false);
    t.compute_layout(root, kViewport, measure);
    const NodeId row = t.children(root)[0];
    EXPECT_EQ(t.layout(row).size.height, 30);
    t.set_style(text, wrapping);
    t.set_children(
        text, std::vector<NodeId> { t.new_leaf(sized(25, 10)), t.new_leaf(sized(25, 10)) });
    t.compute_layout(root, kViewport, measure);
    EXPECT_EQ(t.layout(row), fresh.layout(fresh_row));
}

} // namespace

// Walks over a retained tree skip what did not change after a mark, so every change a walk
// reads must show: styles set, boxes moved, and rounded boxes shifted by a parent's
// fractional move although their own unrounded box stayed.
TEST(LayoutTree, ChangeMarksShowWhatChanged)
{
    struct Expect {
        bool a, b, c, d; // own change of each node
        bool b_subtree, root_subtree;
    };
    struct Case {
        const char* name;
        void (*change)(LayoutTree&, NodeId a, NodeId c);
        Expect expect;
    };
    const Case cases[] = {
        { "nothing", [](LayoutTree&, NodeId, NodeId) {},
            { false, false, false, false, false, false } },
        // b moves by whole pixels: c keeps both its boxes.
        { "whole-pixel move",
            [](LayoutTree& t, NodeId a, NodeId) { t.set_style(a, sized(100, 20)); },
            { true, true, false, true, true, true } },
        // b moves by half a pixel: c's rounded bottom edge moves against its top.
        { "fractional move",
            [](LayoutTree& t, NodeId a, NodeId) { t.set_style(a, sized(100, 10.5f)); },
            { true, true, true, true, true, true } },
        // A style set deep down counts even when nothing moves.
        { "same style set again",
            [](LayoutTree& t, NodeId, NodeId c) { t.set_style(c, t.style(c)); },
            { false, false, true, false, true, true } },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LayoutTree t;
        const NodeId a = t.new_leaf(sized(100, 10));
        const NodeId c = t.new_leaf(sized(50, 10.5f));
        const NodeId b = t.new_with_children({}, std::vector { c });
        const NodeId d = t.new_leaf(sized(30, 30));
        const NodeId root = t.new_with_children(column(), std::vector { a, b, d });
        t.compute_layout(root, kViewport);
        const std::uint64_t mark = t.take_change_mark();
        k.change(t, a, c);
        t.compute_layout(root, kViewport);
        EXPECT_EQ(t.changed_since(a, mark), k.expect.a);
        EXPECT_EQ(t.changed_since(b, mark), k.expect.b);
        EXPECT_EQ(t.changed_since(c, mark), k.expect.c);
        EXPECT_EQ(t.changed_since(d, mark), k.expect.d);
        EXPECT_EQ(t.subtree_changed_since(b, mark), k.expect.b_subtree);
        EXPECT_EQ(t.subtree_changed_since(root, mark), k.expect.root_subtree);
    }
}

// A box that does not depend on its containing block is resolved once per pass: the next pass
// sees a changed style, and a slot handed to a new node, as they are then.
TEST(LayoutTree, ResolvedBoxesFollowStylesFromPassToPass)
{
    auto padded = [](Dimension left) {
        LayoutStyle s;
        s.padding.left = left;
        s.size.height = Dimension::length(10);
        return s;
    };
    LayoutTree t;
    LayoutStyle row;
    row.size.width = Dimension::length(200);
    row.align_items = AlignItems::FlexStart;
    const NodeId a = t.new_leaf(padded(Dimension::length(10)));
    const NodeId b = t.new_leaf(padded(Dimension::percent(0.1f)));
    const NodeId root = t.new_with_children(row, std::vector { a, b });
    t.compute_layout(root, kViewport);
    EXPECT_EQ(t.layout(a).padding.left, 10);
    EXPECT_EQ(t.layout(b).padding.left, 20);

    t.set_style(a, padded(Dimension::length(30)));
    t.compute_layout(root, kViewport);
    EXPECT_EQ(t.layout(a).padding.left, 30);
    EXPECT_EQ(t.layout(a).size.width, 30);

    t.remove(a);
    const NodeId c = t.new_leaf(padded(Dimension::length(5)));
    ASSERT_EQ(c.index, a.index);
    t.set_children(root, std::vector { c, b });
    t.compute_layout(root, kViewport);
    EXPECT_EQ(t.layout(c).padding.left, 5);
    EXPECT_EQ(t.layout(c).size.width, 5);

    // Measuring is a pass of its own too.
    t.set_style(c, padded(Dimension::length(7)));
    EXPECT_EQ(t.measure_size(c, kViewport).width, 7);
}
