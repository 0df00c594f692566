#pragma once

#include "engine/text/emoji/colr_raster.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The painter of one colour glyph at one size: a stack of float layers composited with the
// font's composite modes, a stack of coverage clips and a stack of transforms, driven by the
// COLR walker through nine callbacks. One rendering on one thread; not shared.
namespace zrv::text::emoji {

// Premultiplied r, g, b, a in 0..1.
using Colour = std::array<float, 4>;

enum class Extend : uint8_t {
    Pad,
    Repeat,
    Reflect,
};

struct GradientStop {
    float offset = 0;
    Colour colour {};
};

// One fill: a solid colour or a gradient, geometry in glyph units.
struct ColrFill {
    enum class Kind : uint8_t {
        Solid,
        Linear, // x0, y0, x1, y1, x2, y2
        Radial, // x0, y0, r0, x1, y1, r1
        Sweep, // cx, cy, start, end (1.0 = 180 degrees)
    };
    Kind kind = Kind::Solid;
    Colour colour {};
    std::array<float, 6> geometry {};
    Extend extend = Extend::Pad;
    // Sorted by offset, equal offsets in the font's order.
    std::vector<GradientStop> stops;
};

// The colour at t along sorted stops, after the extend mode.
[[nodiscard]] Colour gradient_colour(
    const std::vector<GradientStop>& stops, Extend extend, float t);

class ColrPainter {
public:
    // Layers and clip masks held at once, in bytes; a rendering that needs more has no picture.
    static constexpr size_t kMaxBytes = size_t(256) << 20;

    // Feeds the outline of a glyph (in glyph units) to the flattener; false for none.
    using Outlines = std::function<bool(uint16_t glyph, Flatten&)>;

    // None when one layer of that size already passes the byte bound.
    [[nodiscard]] static std::optional<ColrPainter> create(uint32_t width, uint32_t height,
        const Affine& base, Outlines outlines, size_t max_bytes = kMaxBytes);

    // The nine callbacks.
    void outline_glyph(uint16_t glyph);
    void paint(const ColrFill& fill);
    void push_clip();
    void push_clip_box(float x_min, float y_min, float x_max, float y_max);
    void pop_clip();
    void push_layer(uint8_t mode);
    void pop_layer();
    void push_transform(const Affine& t);
    void pop_transform();

    // Whether a push passed the byte bound (the rendering then has no picture).
    [[nodiscard]] bool failed() const { return m_failed; }
    [[nodiscard]] const Affine& transform() const { return m_transform; }
    // Composites what is left and gives straight RGBA8 rows.
    [[nodiscard]] std::vector<uint8_t> finish();

private:
    struct Layer {
        std::vector<float> pixels; // premultiplied RGBA
        uint8_t mode = 3;
    };
    ColrPainter() = default;
    [[nodiscard]] std::vector<float> mask(std::span<const Polyline> paths) const;
    [[nodiscard]] bool reserve(size_t bytes);

    uint32_t m_width = 0, m_height = 0;
    Outlines m_outlines;
    Affine m_transform;
    std::vector<Affine> m_transforms;
    std::vector<Polyline> m_outline;
    // Past a clip, until the next glyph outline, paints fill all that the clip lets through.
    bool m_fill_clip = true;
    std::vector<std::vector<float>> m_clips;
    std::vector<Layer> m_layers;
    size_t m_bytes = 0;
    size_t m_max_bytes = kMaxBytes;
    bool m_failed = false;
};

} // namespace zrv::text::emoji
