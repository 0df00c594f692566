#pragma once

#include <string>

#include "engine/parser/wxml/forward.h"

// The HTML element one rendered WXML element becomes: tag, classes, styles and the data
// attributes the browser runtime reads for events, data sets and hover states. Pure.
namespace zrv::compiler::html::tags {

struct OpenTag {
    std::string open;
    std::string close_name;
    bool is_void { false };
};

[[nodiscard]] OpenTag build_open_tag(const wxml::WxmlNode& element);

} // namespace zrv::compiler::html::tags
