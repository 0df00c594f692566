#pragma once

#include "engine/parser/wxss/selector.h"

#include <string>
#include <vector>

namespace zrv::wxss::bench {

// A deterministic sheet in the shape of a large mini-program app sheet: component-library
// class names, rpx lengths, colours, custom properties, calc(), media and keyframes.
[[nodiscard]] std::string make_sheet(size_t rule_count);

// The sheet of one component, number `index` of a package: a few KB of small rules (one to
// four declarations under short selectors), as component libraries write them.
[[nodiscard]] std::string make_component_sheet(size_t index);

// Element chains (outermost first) drawn from the same class names as the sheet.
[[nodiscard]] std::vector<std::vector<ElementDesc>> make_chains(size_t count);

}
