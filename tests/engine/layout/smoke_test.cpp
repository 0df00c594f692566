/*
 * Builds a root over one 100 by 50 leaf and checks that layout in a 500 px square keeps the leaf's
 * set width.
 */
#include "engine/layout/tree/layout_tree.h"

#include <gtest/gtest.h>

using namespace zrv::layout;

TEST(LayoutSmoke, Builds)
{
    LayoutTree t;
    LayoutStyle s;
    s.size = { Dimension::length(100), Dimension::length(50) };
    auto a = t.new_leaf(s);
    auto root = t.new_with_children(LayoutStyle {}, std::span<const NodeId>(&a, 1));
    t.compute_layout(root, { AvailableSpace::definite(500), AvailableSpace::definite(500) });
    EXPECT_EQ(t.layout(a).size.width, 100);
}
