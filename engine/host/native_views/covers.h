#pragma once

#include "engine/gfx/geometry.h"

#include <vector>

// What of a host-drawn view the host may show: the part inside its area that nothing of the
// engine's own (overlays, bars, fixed layers) covers whole along an edge, the holes the other
// covers punch into it, and the dimming laid over the page. Pure; any thread.
namespace zrv::host::native_views {

// Sizes at or below this are nothing.
inline constexpr float kNothing = 0.01f;

struct Visibility {
    std::vector<Rect> holes;
    Rect clip;
    float mask = 0;

    // Moved right by `shift` and cut to the band [0, band_width): what a page sliding in or
    // out still shows of the view. A shift of 0 changes nothing.
    [[nodiscard]] Visibility shifted(float shift, float band_width) const;
    bool operator==(const Visibility&) const = default;
};

struct Covers {
    std::vector<Rect> always; // over every view
    std::vector<Rect> scrolling; // over views that scroll with the page only (fixed layers)
    float mask = 0; // the dimming of the overlays, 0 to 1

    // The visibility of `view` that must lie in `area`.
    [[nodiscard]] Visibility visibility(const Rect& view, const Rect& area, bool fixed) const;
};

} // namespace zrv::host::native_views
