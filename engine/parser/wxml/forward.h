#pragma once

#include <vector>

#include "engine/parser/wxml/tree_memory.h"

namespace zrv::wxml {

class WxmlAttrs;
struct WxmlNode;
class WxmlParser;

// The children of a node, and any run of sibling nodes.
using NodeVec = std::vector<WxmlNode, tree_memory::Allocator<WxmlNode>>;

} // namespace zrv::wxml
