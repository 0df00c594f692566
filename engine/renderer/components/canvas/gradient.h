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
// pixel sampled at its centre mapped back through `inverse` to user space: in
// `RasterMode::Exact` as `sample` does, in `RasterMode::Fast` gradients from a table of
// kTableSize colours spaced evenly over [0, 1] (each within a level of the exact colour).
// Keeps a reference to the source.
class RowShader {
public:
    static constexpr uint32_t kTableSize = 1024;

    RowShader(const Source& source, const Matrix& inverse, RasterMode mode);
    // Writes `count` words for the pixels (x0 + i, y).
    void shade(uint32_t y, uint32_t x0, uint32_t count, uint32_t* out) const;

private:
    void shade_from_table(uint32_t y, uint32_t x0, uint32_t count, uint32_t* out) const;

    const Source& m_source;
    Matrix m_inverse;
    std::vector<uint32_t> m_table;
};

} // namespace zrv::components::canvas::gradient
