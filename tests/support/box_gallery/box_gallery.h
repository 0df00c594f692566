#pragma once

#include "engine/base/result.h"
#include "engine/canvas/canvas.h"

#include <cstddef>
#include <string>
#include <string_view>

// The engine side of the box painting fixtures. A gallery is JSON:
//   { "height": css px, "items": [ { "box": [x, y, w, h], "style": "inline css" },
//                                  { "path": "svg path data", "at": [x, y], "fill": "#rgb" } ] }
// painted at device scale 2 on a white page 375 css px wide, in item order.
namespace zrv::box_gallery {

inline constexpr float kScale = 2;
inline constexpr float kViewportWidth = 375;

[[nodiscard]] Result<Canvas> render(std::string_view json_text);

// An RGBA PNG as a canvas (white under any transparency is the caller's business).
[[nodiscard]] Result<Canvas> load_png(const std::string& path);

// Pixels whose channels differ by more than `tolerance` in any channel; `diff` (when given)
// becomes a picture of them: red where they differ, a faded copy of `a` elsewhere. Canvases of
// different sizes differ everywhere.
struct Difference {
    size_t differing = 0;
    size_t total = 0;
};
[[nodiscard]] Difference compare(const Canvas& a, const Canvas& b, int tolerance, Canvas* diff);

} // namespace zrv::box_gallery
