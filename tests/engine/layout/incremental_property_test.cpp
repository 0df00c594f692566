// Property: after any sequence of edits, recomputing the retained tree gives the same boxes
// as laying out a fresh copy of the edited tree. Catches stale cache entries and missed
// dirty marks.

#include "engine/layout/tree/layout_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace zrv::layout;

namespace {

// Every draw comes from one seeded engine, so a seed stands for a whole tree and its edits. The
// order of the draws is part of that: adding, dropping or moving one pick changes everything drawn
// after it, and a seed quoted in an old failure message then names a different case.
class StyleGen {
public:
    explicit StyleGen(std::uint32_t seed)
        : m_rng(seed)
    {
    }

    // Uniform over 0 to n - 1. n must be at least 1, because the distribution needs its lower
    // bound not to exceed its upper one.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    bool coin() { return pick(2) == 0; }

    // Without allow_auto the draw stops at 2 and the default case is out of reach, which suits
    // padding and the min and max sizes. The third case gives lengths ending in one half (7
    // becomes 7.5), so that boxes also fall between whole units and the rounded layout has
    // something to round.
    Dimension length_or_percent(bool allow_auto)
    {
        switch (pick(allow_auto ? 4 : 3)) {
        case 0:
            return Dimension::length(static_cast<float>(pick(120)));
        case 1:
            return Dimension::percent(static_cast<float>(pick(100)) / 100.0f);
        case 2:
            return Dimension::length(static_cast<float>(pick(20)) + 0.5f);
        default:
            return Dimension::automatic();
        }
    }

    // The container flag affects only the display: a node without children draws Block or Flex,
    // one with children any of the first three Display values. The enum casts here turn 0 to n - 1
    // straight into enumerators, so the pick ranges have to follow any change to those enums.
    LayoutStyle style(bool container)
    {
        LayoutStyle s;
        s.display
            = container ? static_cast<Display>(pick(3)) : (coin() ? Display::Block : Display::Flex);
        // Replaces the display drawn above, so the grid block further down, which tests s.display,
        // adds no tracks to such a node.
        if (pick(12) == 0) s.display = Display::None;
        if (pick(8) == 0) {
            s.position = Position::Absolute;
            s.inset.left = length_or_percent(true);
            s.inset.top = length_or_percent(true);
            // Left and right set together exercise an absolute box that is held from both sides.
            if (coin()) s.inset.right = length_or_percent(true);
        }
        s.box_sizing = coin() ? BoxSizing::BorderBox : BoxSizing::ContentBox;
        if (coin()) s.size.width = length_or_percent(true);
        if (coin()) s.size.height = length_or_percent(true);
        if (pick(4) == 0) s.min_size.width = length_or_percent(false);
        if (pick(4) == 0) s.max_size.height = length_or_percent(false);
        // Gives 0.5, 1, 1.5 or 2, never zero.
        if (pick(6) == 0) s.aspect_ratio = 0.5f + static_cast<float>(pick(4)) * 0.5f;
        // The length runs from -10 to 19, so negative top margins are covered as well.
        if (pick(3) == 0)
            s.margin.top = coin() ? Dimension::length(static_cast<float>(pick(30) - 10))
                                  : Dimension::automatic();
        if (pick(3) == 0)
            s.margin.left
                = coin() ? Dimension::length(static_cast<float>(pick(20))) : Dimension::automatic();
        if (pick(3) == 0) s.padding.left = length_or_percent(false);
        if (pick(3) == 0) s.border.top = Dimension::length(static_cast<float>(pick(4)));
        s.flex_direction = static_cast<FlexDirection>(pick(4));
        s.flex_wrap = static_cast<FlexWrap>(pick(3));
        s.flex_grow = static_cast<float>(pick(3));
        s.flex_shrink = static_cast<float>(pick(3));
        if (coin()) s.flex_basis = length_or_percent(true);
        if (coin()) s.align_items = static_cast<AlignItems>(pick(7));
        if (coin()) s.justify_content = static_cast<AlignContent>(pick(9));
        // Elements of a braced list are evaluated left to right, so these two draws have a fixed
        // order.
        if (coin())
            s.gap = { Dimension::length(static_cast<float>(pick(10))),
                Dimension::length(static_cast<float>(pick(10))) };
        if (pick(4) == 0) s.overflow_x = Overflow::Hidden;
        if (s.display == Display::Grid) {
            static const Track kTracks[] = {
                Track::single(TrackSizing::length(40)),
                Track::single(TrackSizing::fr(1)),
                Track::single(TrackSizing::automatic()),
                Track::minmax(TrackSizing::length(20), TrackSizing::fr(2)),
                Track::single(TrackSizing::fit_content(50)),
                Track::single(TrackSizing::percent(0.25f)),
            };
            // Adds zero to three tracks; pick runs once, in the initializer. With zero, and no
            // repetition added below, the grid has no explicit columns.
            for (int i = pick(4); i > 0; --i)
                s.grid_template_columns.push_back(TrackComponent::single(kTracks[pick(6)]));
            // At most one automatic repetition, always last. It repeats the fixed 40 track, so its
            // count can be worked out from a definite size.
            if (coin())
                s.grid_template_columns.push_back(TrackComponent::repeated(
                    coin() ? TrackComponent::Repeat::AutoFill : TrackComponent::Repeat::AutoFit, 1,
                    { kTracks[0] }));
            if (coin()) s.grid_auto_rows = { kTracks[pick(6)] };
            s.grid_auto_flow = static_cast<GridAutoFlow>(pick(4));
        }
        if (pick(5) == 0)
            s.grid_column = { GridPlacement::span(static_cast<std::int16_t>(1 + pick(2))),
                GridPlacement::automatic() };
        // Gives -1, 0 or 1, so layout order can differ from child order and ties occur.
        if (pick(8) == 0) s.order = pick(3) - 1;
        return s;
    }

    // Handed out by reference so that std::shuffle draws from the same stream and the seed still
    // decides the whole run.
    std::mt19937& rng() { return m_rng; }

private:
    std::mt19937 m_rng;
};

// A text-like leaf: as wide as allowed between its widest word and its one-line width, and
// tall enough for its area.
struct Paragraph : NodeContext {
    float area = 0;
    float word = 0;
    float line = 0;
};

Size<float> measure_paragraph(const OptSize& known, const Size<AvailableSpace>& avail, NodeId,
    NodeContext* c, const LayoutStyle&)
{
    const auto& p = static_cast<const Paragraph&>(*c);
    // The one-line width stands when no width is known and the available width is neither
    // min-content nor definite.
    float w = p.line;
    if (known.width)
        w = *known.width;
    else if (avail.width.kind == AvailableSpace::Kind::MinContent)
        w = p.word;
    else if (avail.width.is_definite())
        w = std::max(p.word, std::min(avail.width.value, p.line));
    // The lower bound of 1 keeps a known width of 0 from dividing by zero.
    const float lines = std::ceil(p.area / std::max(w, 1.0f) / 10.0f);
    return { w, known.height ? *known.height : lines * 10.0f };
}

// Appends each node after its children, so the root of the new subtree is the last entry of all;
// callers use back() for it. The subtree is returned unattached, and the caller links it to a
// parent.
NodeId build_random(LayoutTree& t, StyleGen& g, int depth, std::vector<NodeId>& all)
{
    // At depth 3 the test stops before drawing, so a call with depth 3 makes exactly one leaf.
    const bool container = depth < 3 && g.pick(3) != 0;
    std::vector<NodeId> kids;
    if (container) {
        for (int i = 1 + g.pick(4); i > 0; --i)
            kids.push_back(build_random(t, g, depth + 1, all));
    }
    NodeId id;
    if (!container && g.pick(3) == 0) {
        auto p = std::make_unique<Paragraph>();
        p->word = static_cast<float>(10 + g.pick(30));
        p->line = p->word + static_cast<float>(g.pick(300));
        p->area = p->line * 10.0f;
        LayoutStyle s = g.style(false);
        // Clears the drawn width and height so the paragraph's size is not simply fixed by its
        // style; the min, max and aspect ratio drawn stay in place.
        s.size = {};
        id = t.new_leaf_with_context(s, std::move(p));
    } else {
        id = t.new_with_children(g.style(container), kids);
    }
    all.push_back(id);
    return id;
}

// Copies only styles, contexts and child order, so the new tree starts without any result of the
// old one. Ids belong to their own tree; map pairs old with new for each node reachable from the
// start node, children first.
NodeId copy_tree(const LayoutTree& from, NodeId node, LayoutTree& to,
    std::vector<std::pair<NodeId, NodeId>>& map)
{
    std::vector<NodeId> kids;
    for (NodeId c : from.children(node))
        kids.push_back(copy_tree(from, c, to, map));
    const NodeId id = to.new_with_children(from.style(node), kids);
    // A null context stays null through the cast and is skipped. Each tree gets its own Paragraph,
    // and any context in these tests has to be of that type.
    if (const auto* p = static_cast<const Paragraph*>(from.context(node)))
        to.set_context(id, std::make_unique<Paragraph>(*p));
    map.push_back({ node, id });
    return id;
}

TEST(IncrementalLayout, MatchesAFreshLayoutAfterRandomEdits)
{
    const Size<AvailableSpace> space[] = {
        { AvailableSpace::definite(500), AvailableSpace::definite(400) },
        { AvailableSpace::max_content(), AvailableSpace::max_content() },
        { AvailableSpace::min_content(), AvailableSpace::definite(300) },
    };
    // Seed 1 runs with max-content space, seed 2 with min-content width, seed 3 with the definite
    // space, and so on in turn.
    for (std::uint32_t seed = 1; seed <= 1000; ++seed) {
        StyleGen g(seed);
        LayoutTree t;
        std::vector<NodeId> all;
        LayoutStyle root_style = g.style(true);
        // Overrides what the random style may have drawn, so the root is never absolute or hidden,
        // which could leave little to compare.
        root_style.position = Position::Relative;
        root_style.display = Display::Flex;
        std::vector<NodeId> top;
        for (int i = 0; i < 3; ++i)
            top.push_back(build_random(t, g, 1, all));
        // The root is not entered in all, so no edit picks it and it stays valid for the whole
        // run.
        const NodeId root = t.new_with_children(root_style, top);
        const auto avail = space[seed % 3];
        // Fills the retained tree with results before the first edit; without this the edits would
        // have nothing stale to expose.
        t.compute_layout(root, avail, measure_paragraph);

        for (int edit = 0; edit < 12; ++edit) {
            const NodeId target = all[g.pick(static_cast<int>(all.size()))];
            // Ids are never taken out of all, so a drawn one may no longer be in the tree. One
            // that is merely cut off from the root can still be edited, but copy_tree does not
            // reach it.
            if (!t.contains(target)) continue;
            switch (g.pick(4)) {
            // Shares its body with the next case, so half of the edits are style changes.
            case 0:
            case 1:
                t.set_style(target, g.style(!t.children(target).empty()));
                break;
            case 2: {
                std::vector<NodeId> fresh;
                build_random(t, g, 3, fresh);
                // The target may itself have been a leaf, even a paragraph, which turns it into a
                // parent that still has a context.
                t.add_child(target, fresh.back());
                all.insert(all.end(), fresh.begin(), fresh.end());
                break;
            }
            default: {
                // Works on a copy, so the tree learns of the new order only through set_children.
                auto kids
                    = std::vector<NodeId>(t.children(target).begin(), t.children(target).end());
                // pop_back on an empty vector is undefined. The break leaves only the switch, so a
                // computation may still follow.
                if (kids.empty()) break;
                std::shuffle(kids.begin(), kids.end(), g.rng());
                // After the shuffle the last child is a random one, so this edit both reorders and
                // drops.
                kids.pop_back();
                t.set_children(target, kids);
                break;
            }
            }
            // Now and then several edits reach one computation.
            if (g.pick(3) == 0) continue;
            t.compute_layout(root, avail, measure_paragraph);

            LayoutTree fresh;
            std::vector<std::pair<NodeId, NodeId>> map;
            const NodeId fresh_root = copy_tree(t, root, fresh, map);
            fresh.compute_layout(fresh_root, avail, measure_paragraph);
            for (const auto& [old_id, new_id] : map) {
                const Layout& a = t.unrounded_layout(old_id);
                const Layout& b = fresh.unrounded_layout(new_id);
                // Unrounded boxes may differ by less than 0.001, since the two trees can reach a
                // value by different float steps. The rounded layouts below must be equal.
                ASSERT_TRUE(std::abs(a.location.x - b.location.x) < 1e-3f
                    && std::abs(a.location.y - b.location.y) < 1e-3f
                    && std::abs(a.size.width - b.size.width) < 1e-3f
                    && std::abs(a.size.height - b.size.height) < 1e-3f)
                    << "seed " << seed << " edit " << edit << ": retained (" << a.location.x << ", "
                    << a.location.y << ", " << a.size.width << " x " << a.size.height << ") fresh ("
                    << b.location.x << ", " << b.location.y << ", " << b.size.width << " x "
                    << b.size.height << ")";
                ASSERT_EQ(t.layout(old_id), fresh.layout(new_id))
                    << "seed " << seed << " edit " << edit;
            }
        }
    }
}

// A grid laid out again after edits below its items keeps its tracks when it can and lays
// out only the changed items; the boxes must still be those of a fresh layout, whether the
// edits leave the tracks alone, resize one row or change the columns.
TEST(IncrementalLayout, GridRelayoutBelowItemsMatchesAFreshLayout)
{
    struct Case {
        const char* name;
        std::vector<TrackComponent> columns;
        // Cases that leave this out get nullopt, so the grid keeps its alignment unset.
        std::optional<AlignItems> align_items;
    };
    const Case cases[] = {
        { "auto-fill flexible columns",
            { TrackComponent::repeated(TrackComponent::Repeat::AutoFill, 1,
                { Track::minmax(TrackSizing::length(100), TrackSizing::fr(1)) }) } },
        { "content-sized columns",
            { TrackComponent::single(Track::single(TrackSizing::automatic())),
                TrackComponent::single(Track::single(TrackSizing::max_content())),
                TrackComponent::single(Track::single(TrackSizing::fr(1))) } },
        // A taller card moves the others of its row down to its baseline.
        { "baseline-aligned rows",
            { TrackComponent::repeated(
                TrackComponent::Repeat::Count, 3, { Track::single(TrackSizing::fr(1)) }) },
            AlignItems::Baseline },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint32_t seed = 1; seed <= 40; ++seed) {
            std::mt19937 rng(seed);
            auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
            LayoutTree t;
            std::vector<NodeId> cards, leaves;
            for (int i = 0; i < 30; ++i) {
                LayoutStyle leaf;
                leaf.size.height = Dimension::length(static_cast<float>(20 + pick(30)));
                if (pick(3) == 0)
                    leaf.size.width = Dimension::length(static_cast<float>(pick(160)));
                const NodeId l = t.new_leaf(leaf);
                LayoutStyle card;
                card.padding = { Dimension::length(4), Dimension::length(4), Dimension::length(4),
                    Dimension::length(4) };
                // About one card in five spans two rows, so a change below it can affect the
                // sizing of more than one row.
                if (pick(5) == 0)
                    card.grid_row = { GridPlacement::span(2), GridPlacement::automatic() };
                cards.push_back(t.new_with_children(card, std::span<const NodeId>(&l, 1)));
                leaves.push_back(l);
            }
            LayoutStyle grid;
            grid.display = Display::Grid;
            grid.gap = { Dimension::length(6), Dimension::length(6) };
            grid.grid_template_columns = c.columns;
            grid.align_items = c.align_items;
            const NodeId root = t.new_with_children(grid, cards);
            const Size<AvailableSpace> avail { AvailableSpace::definite(420),
                AvailableSpace::definite(600) };
            t.compute_layout(root, avail);

            for (int edit = 0; edit < 10; ++edit) {
                // The same leaf can be drawn twice, in which case the later style wins.
                const int n = 1 + pick(2);
                for (int k = 0; k < n; ++k) {
                    const NodeId leaf = leaves[pick(static_cast<int>(leaves.size()))];
                    // Starts from the current style, so a width set earlier survives an edit that
                    // changes only the height. Cards and grid are never restyled; all changes come
                    // from below the items.
                    LayoutStyle s = t.style(leaf);
                    s.size.height = Dimension::length(static_cast<float>(15 + pick(40)));
                    if (pick(4) == 0)
                        s.size.width = Dimension::length(static_cast<float>(pick(200)));
                    t.set_style(leaf, s);
                }
                t.compute_layout(root, avail);

                LayoutTree fresh;
                std::vector<std::pair<NodeId, NodeId>> map;
                const NodeId fresh_root = copy_tree(t, root, fresh, map);
                fresh.compute_layout(fresh_root, avail);
                for (const auto& [old_id, new_id] : map) {
                    // No tolerance here, unlike the random test: tracks that are kept must give
                    // bit for bit the boxes of a full layout.
                    ASSERT_EQ(t.unrounded_layout(old_id), fresh.unrounded_layout(new_id))
                        << "seed " << seed << " edit " << edit;
                    ASSERT_EQ(t.layout(old_id), fresh.layout(new_id))
                        << "seed " << seed << " edit " << edit;
                }
            }
        }
    }
}

} // namespace

// While a tree records old boxes, each node answers the box it had when recording began,
// whatever edits, removals, slot reuse and computations came since; nodes made since answer
// none. After recording stops, live nodes answer their current box.
TEST(IncrementalLayout, RecordedOldBoxesAreTheBoxesBeforeTheEdits)
{
    const Size<AvailableSpace> avail { AvailableSpace::definite(500),
        AvailableSpace::definite(400) };
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        StyleGen g(seed);
        LayoutTree t;
        std::vector<NodeId> all;
        std::vector<NodeId> top;
        for (int i = 0; i < 3; ++i)
            top.push_back(build_random(t, g, 1, all));
        LayoutStyle root_style = g.style(true);
        root_style.display = Display::Flex;
        const NodeId root = t.new_with_children(root_style, top);
        t.compute_layout(root, avail, measure_paragraph);

        std::vector<std::pair<NodeId, Layout>> before;
        // Holds copies of the boxes, taken after the computation and before recording starts, so
        // later edits cannot alter the expected values. The root is not among them.
        for (NodeId n : all)
            before.emplace_back(n, t.layout(n));
        t.record_old_boxes();
        // Kept apart from all, so these nodes are never drawn as targets, though they can vanish
        // along with an ancestor that is removed.
        std::vector<NodeId> made;
        for (int edit = 0; edit < 10; ++edit) {
            const NodeId target = all[g.pick(static_cast<int>(all.size()))];
            if (!t.contains(target)) continue;
            switch (g.pick(4)) {
            case 0:
                t.set_style(target, g.style(!t.children(target).empty()));
                break;
            case 1: {
                // Removed with everything below it; the slots are free for new nodes.
                std::vector<NodeId> pending { target };
                while (!pending.empty()) {
                    const NodeId n = pending.back();
                    pending.pop_back();
                    // The children are collected before their parent is removed, since its list
                    // cannot be read afterwards.
                    for (NodeId c : t.children(n))
                        pending.push_back(c);
                    t.remove(n);
                }
                break;
            }
            case 2: {
                std::vector<NodeId> fresh;
                build_random(t, g, 3, fresh);
                t.add_child(target, fresh.back());
                made.insert(made.end(), fresh.begin(), fresh.end());
                break;
            }
            default: {
                // Only the order changes here, no child is dropped, so an empty list needs no
                // special case.
                auto kids
                    = std::vector<NodeId>(t.children(target).begin(), t.children(target).end());
                std::shuffle(kids.begin(), kids.end(), g.rng());
                t.set_children(target, kids);
                break;
            }
            }
            // Computing after about half of the edits mixes changes already laid out with pending
            // ones within a single recording.
            if (g.coin()) t.compute_layout(root, avail, measure_paragraph);
        }
        // Brings every live box up to date, so the recorded answers are checked against a tree
        // whose current boxes may have moved on.
        t.compute_layout(root, avail, measure_paragraph);
        // Includes nodes removed since; their old boxes must still be answered while recording
        // lasts.
        for (const auto& [n, box] : before)
            ASSERT_EQ(t.old_box(n), std::optional<Layout>(box)) << "seed " << seed;
        for (NodeId n : made)
            ASSERT_EQ(t.old_box(n), std::nullopt) << "seed " << seed;

        t.stop_recording_old_boxes();
        // layout is asked only for nodes still in the tree. With recording over, a removed node
        // has neither an old nor a current box to answer.
        for (const auto& [n, box] : before) {
            if (t.contains(n)) {
                ASSERT_EQ(t.old_box(n), std::optional<Layout>(t.layout(n))) << "seed " << seed;
            } else {
                ASSERT_EQ(t.old_box(n), std::nullopt) << "seed " << seed;
            }
        }
    }
}
