#pragma once

#include "engine/layout/tree/layout_tree.h"

#include <string>
#include <string_view>
#include <vector>

namespace zrv::layout::testing {

// Reads the small HTML subset of the layout fixtures (nested <div>s with inline styles) into
// layout styles, with the initial values a browser gives a div: display block, content-box.
// Test-only; the real style application lives elsewhere.
struct FixtureNode {
    LayoutStyle style;
    std::string id;
    std::vector<FixtureNode> children;
};

[[nodiscard]] LayoutStyle default_div_style();
// Applies one "prop: value; ..." list; unknown properties are ignored.
void apply_inline_style(LayoutStyle& style, std::string_view css);
[[nodiscard]] std::vector<FixtureNode> parse_fixture_html(std::string_view html);

// Builds the nodes into a tree; `out` receives the ids in document (pre-)order.
NodeId build_fixture(LayoutTree& tree, const FixtureNode& node, std::vector<NodeId>& out);

} // namespace zrv::layout::testing
