#pragma once

#include "engine/parser/wxss/selector.h"

#include <string>
#include <vector>

namespace zrv::wxss::bench {

// A deterministic sheet in the shape of a large mini-program app sheet: component-library
// class names, rpx lengths, colours, custom properties, calc(), media and keyframes.
[[nodiscard]] std::string make_sheet(size_t rule_count);

// Element chains (outermost first) drawn from the same class names as the sheet.
[[nodiscard]] std::vector<std::vector<ElementDesc>> make_chains(size_t count);

}
