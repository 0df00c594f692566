#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/parser/expr/wxs.h"
#include "engine/parser/wxml/wxml_node.h"

namespace zrv::expr::wxs_scope {

// Finds the <wxs> modules a node list defines (anywhere in its own tree, not inside
// <include> or <import>) and registers their code. Stateless apart from the
// per-thread code registry.

// The scope of the list, or none when it defines no module. The first <wxs> of a name wins.
[[nodiscard]] std::shared_ptr<const WxsScope> scan(const wxml::NodeVec& nodes);
void collect(const wxml::NodeVec& nodes, WxsScope& map);

// The module code of a <wxs> node: its bundle document when load-time bundling made
// one, else its inline body wrapped in a one-file bundle keyed "inline:<name>".
[[nodiscard]] std::string bundle_of(const wxml::WxmlNode& node, std::string_view name);

} // namespace zrv::expr::wxs_scope
