#pragma once

#include "engine/text/emoji/colr_paint.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// The version 1 paint graphs of a COLR table, read by us (the system's FreeType does not hand
// them out): base glyph paints, the layer list and clip boxes, walked into a ColrPainter at the
// default instance (variable paints take their default values). Every offset and count is
// checked against the table before it is read; a cycle, nesting past kMaxDepth or more than
// kMaxPaints visited paints stops the walk. Immutable after parse; any thread.
namespace zrv::text::emoji {

class ColrGraph {
public:
    static constexpr int kMaxDepth = 64;
    static constexpr size_t kMaxPaints = 4096;

    // Palette 0's colour of an index (0xFFFF: the text colour) times alpha, or none for an
    // index past the palette.
    using Palette = std::function<std::optional<Colour>(uint16_t index, float alpha)>;

    // None when the table is not version 1 or its lists do not fit inside it.
    [[nodiscard]] static std::optional<ColrGraph> parse(std::vector<uint8_t> table);

    [[nodiscard]] bool has(uint16_t glyph) const { return paint_of(glyph).has_value(); }
    // Walks the glyph's graph (inside its clip box, if any) into the painter; false when the
    // glyph has none, the graph is damaged or a bound is passed.
    [[nodiscard]] bool paint(uint16_t glyph, ColrPainter& painter, const Palette& palette) const;

private:
    struct Walk;
    ColrGraph() = default;
    [[nodiscard]] std::optional<uint32_t> paint_of(uint16_t glyph) const;
    [[nodiscard]] bool clip_box(uint16_t glyph, std::array<float, 4>& box) const;
    [[nodiscard]] bool walk(Walk& w, uint64_t at, int depth) const;
    [[nodiscard]] bool walk_glyph(Walk& w, uint16_t glyph, int depth) const;
    [[nodiscard]] bool read_line(Walk& w, uint64_t at, bool variable, ColrFill& fill) const;

    std::vector<uint8_t> m_table;
    uint32_t m_base_list = 0, m_base_count = 0;
    uint32_t m_layer_list = 0, m_layer_count = 0;
    uint32_t m_clip_list = 0;
};

} // namespace zrv::text::emoji
