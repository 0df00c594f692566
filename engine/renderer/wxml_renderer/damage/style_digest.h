#pragma once

#include "engine/layout/style/layout_style.h"
#include "engine/renderer/components/types.h"

#include <cstdint>

namespace zrv::wxml_renderer::damage {

// A SipHash-1-3 digest (keys 0) of a node's computed style as built: its paint style and the
// layout style its build gave it. The damage rules compare it, so that a restyle without any
// change of the node's own text or attributes (a class toggled on an ancestor) is noticed.
[[nodiscard]] std::uint64_t style_digest(
    const components::NodeStyle& style, const layout::LayoutStyle& layout);

} // namespace zrv::wxml_renderer::damage
