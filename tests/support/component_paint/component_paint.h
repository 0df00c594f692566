#pragma once

#include "engine/base/result.h"
#include "engine/canvas/canvas.h"

#include <string_view>

// Paints a WXML page the way page painting will: the page renderer builds and lays it out,
// then every node is drawn by its tag's draw function at its box (views and other boxes by
// the box painter), parents before children, inside the clips of hidden-overflow ancestors.
// A white page of the given CSS width at the given device scale, as tall as its content.
namespace zrv::component_paint {

struct Options {
    float width = 375; // CSS px
    float height = 667;
    float scale = 2;
};

[[nodiscard]] Result<Canvas> paint(std::string_view wxss, std::string_view wxml,
    std::string_view data = "{}", Options options = {});

} // namespace zrv::component_paint
