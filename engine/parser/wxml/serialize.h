#pragma once

#include <string>
#include <vector>

#include "engine/parser/wxml/wxml_node.h"

namespace zrv::wxml::serialize {

// Writes nodes back as WXML source: texts verbatim, attributes in name order, elements
// without children self-closing. What it writes parses back to the same tree.

void write_node(const WxmlNode& node, std::string& out);
[[nodiscard]] std::string to_source(const NodeVec& nodes);

} // namespace zrv::wxml::serialize
