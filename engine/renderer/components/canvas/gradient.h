#pragma once

#include "engine/renderer/components/canvas/state.h"

#include <cstdint>
#include <vector>

// Paint sources: gradient stops, the colour a source paints at a point, and whole rows of
// device pixels shaded at once for the compositor.
namespace zrv::components::canvas::gradient {

// The colour of the stops at t (clamped to [0, 1]) with straight-alpha interpolation;
// transparent for NaN or no stops.
[[nodiscard]] Color stop_color(const std::vector<GradientStop>& stops, float t);

// The colour a source paints at user-space point p.
[[nodiscard]] Color sample(const Source& source, Point p);

// Shades runs of device pixels in a source's straight colour words (red in the low byte), each
// pixel sampled at its centre mapped back through `inverse` to user space, as `sample` does.
// Keeps a reference to the source.
class RowShader {
public:
    RowShader(const Source& source, const Matrix& inverse);
    // Writes `count` words for the pixels (x0 + i, y).
    void shade(uint32_t y, uint32_t x0, uint32_t count, uint32_t* out) const;

private:
    const Source& m_source;
    Matrix m_inverse;
};

} // namespace zrv::components::canvas::gradient
