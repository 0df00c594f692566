/*
 * Checks the readers that turn CSS grid text into layout values: track templates, single tracks,
 * placements, alignment, areas and the order of children. The tests call the readers directly with
 * strings, and those that read lengths take a context of scale 2, so 100px is expected as 200.
 * Failure has several forms here: an empty optional for a rejected value, a present but empty list
 * for "none", and automatic placement for text that cannot be placed.
 */
#include "engine/renderer/components/grid.h"
#include "engine/renderer/components/types.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace zrv::components {
namespace {

using layout::GridPlacement;
using layout::Track;
using layout::TrackComponent;
using layout::TrackSizing;

TEST(GridReaders, Templates)
{
    auto ctx = test::context(2);
    // The repeat stays one component with a count of 3 and is not expanded into three. A bare 1fr
    // is stored as a minimum of auto and a maximum of 1fr.
    auto t = grid::template_list("repeat(3, 1fr)", ctx);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->size(), 1u);
    EXPECT_EQ((*t)[0],
        TrackComponent::repeated(TrackComponent::Repeat::Count, 3,
            { Track::minmax(TrackSizing::automatic(), TrackSizing::fr(1)) }));

    // Line names in brackets take no place in the list, so two entries remain.
    t = grid::template_list("[a] 100px [b] auto", ctx);
    ASSERT_EQ(t->size(), 2u);
    EXPECT_EQ((*t)[0].tracks[0], Track::minmax(TrackSizing::length(200), TrackSizing::length(200)));

    // For auto-fill the count is stored as 1, since the real number depends on the space available
    // at layout.
    t = grid::template_list("repeat(auto-fill, minmax(100px, 1fr))", ctx);
    EXPECT_EQ((*t)[0],
        TrackComponent::repeated(TrackComponent::Repeat::AutoFill, 1,
            { Track::minmax(TrackSizing::length(200), TrackSizing::fr(1)) }));

    // One bad word rejects the whole template, even after a good track such as 100px.
    for (const char* bad :
        { "repeat(0, 1fr)", "repeat(3 1fr)", "100px bogus", "repeat(-2, 1fr)", "repeat(, 1fr)" })
        EXPECT_FALSE(grid::template_list(bad, ctx)) << bad;
    EXPECT_TRUE(grid::template_list("none", ctx)->empty());
}

TEST(GridReaders, Tracks)
{
    auto ctx = test::context(2);
    EXPECT_EQ(grid::track("50%", ctx),
        Track::minmax(TrackSizing::percent(0.5f), TrackSizing::percent(0.5f)));
    EXPECT_EQ(grid::track("fit-content(100px)", ctx),
        Track::minmax(TrackSizing::automatic(), TrackSizing::fit_content(200)));
    EXPECT_EQ(grid::track("minmax (min-content, 2fr)", ctx),
        Track::minmax(TrackSizing::min_content(), TrackSizing::fr(2)));
    EXPECT_FALSE(grid::track("minmax(1fr)", ctx));
    // A flexible fr size is allowed only as the maximum, never as the minimum.
    EXPECT_FALSE(grid::track("minmax(1fr, 1fr)", ctx));
    // Unlike a template, this reader skips the bad word and keeps the two tracks around it.
    EXPECT_EQ(grid::auto_tracks("100px bogus 1fr", ctx).size(), 2u);
}

TEST(GridReaders, Placements)
{
    EXPECT_EQ(grid::placement("span 3"), GridPlacement::span(3));
    // A span covers at least one track, so 0 is raised to 1.
    EXPECT_EQ(grid::placement("span 0"), GridPlacement::span(1));
    EXPECT_EQ(grid::placement("span foo"), GridPlacement::automatic());
    EXPECT_EQ(grid::placement("-1"), GridPlacement::line(-1));
    // Grid lines are numbered from 1 or from -1, so 0 names no line.
    EXPECT_EQ(grid::placement("0"), GridPlacement::automatic());
    EXPECT_EQ(grid::placement("header"), GridPlacement::named("header"));
    // Too large for a line number here, so the digits are kept as a name; is_ident below agrees.
    EXPECT_EQ(grid::placement("99999"), GridPlacement::named("99999"));
    for (const char* ident : { "header", "a1", "+", "99999" })
        EXPECT_TRUE(grid::is_ident(ident)) << ident;
    for (const char* not_ident : { "3", "-1", "span 2", "auto", "" })
        EXPECT_FALSE(grid::is_ident(not_ident)) << not_ident;
}

TEST(GridReaders, AlignmentAreasAndOrder)
{
    EXPECT_EQ(grid::align_items("flex-end"), layout::AlignItems::End);
    EXPECT_FALSE(grid::align_items("space-between"));
    EXPECT_EQ(grid::areas("\"a a\" \"b .\""),
        (std::vector<std::vector<std::string>> { { "a", "a" }, { "b", "." } }));
    // The empty row is dropped, and both quote styles are accepted.
    EXPECT_EQ(grid::areas("\"a\" \"\" 'b'").size(), 2u);

    std::vector<RenderNode> children(4);
    const std::int32_t orders[] = { 0, -1, 0, 2 };
    for (std::uint32_t i = 0; i < 4; ++i) {
        children[i].style.order = orders[i];
        children[i].layout = layout::NodeId { i, 0 };
    }
    // The sort is by order and stable: -1 brings child 1 to the front, children 0 and 2 share
    // order 0 and keep their source order, and child 3 comes last.
    const auto ids = grid::flex_order_ids(children);
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[0].index, 1u);
    EXPECT_EQ(ids[1].index, 0u);
    EXPECT_EQ(ids[2].index, 2u);
    EXPECT_EQ(ids[3].index, 3u);
}

} // namespace
} // namespace zrv::components
