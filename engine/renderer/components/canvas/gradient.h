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
    // Whether row y from column x0 takes the words row `earlier` took from it, whatever the
    // count (a gradient that does not change down the device's columns); false when unknown.
    [[nodiscard]] bool repeats(uint32_t y, uint32_t earlier, uint32_t x0) const;

private:
    void shade_from_table(uint32_t y, uint32_t x0, uint32_t count, uint32_t* out) const;
    [[nodiscard]] double linear_start(uint32_t y, uint32_t x0) const;

    // What the table rows of a linear or radial gradient share, worked out once.
    struct Along {
        // Linear: the direction, its squared length (0: nothing painted), t's step right and
        // whether a step down leaves t where it was (rows may then repeat).
        float dx { 0 }, dy { 0 }, len2 { 0 };
        double dt { 0 };
        bool flat_down { false };
        // Radial: the quadratic's terms in single precision, whether a < 0, and whether the
        // circles share a centre and grow from radius 0; `nearly_linear` where a is about 0.
        float fa { 0 }, inv_a { 0 }, fcdx { 0 }, fcdy { 0 }, fdr { 0 }, r0 { 0 }, r0dr { 0 },
            r0sq { 0 };
        bool negative_a { false }, concentric { false }, nearly_linear { false };
    };

    const Source& m_source;
    Matrix m_inverse;
    std::vector<uint32_t> m_table;
    Along m_along;
};

} // namespace zrv::components::canvas::gradient
