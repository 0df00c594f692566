#pragma once

#include "engine/layout/style/geometry.h"

#include <cstdint>
#include <functional>
#include <limits>

namespace zrv::layout {

struct LayoutStyle;

// Generational key of a layout node: the slot index and the slot's version, so that the id of
// a removed node never names a newer node in the same slot.
struct NodeId {
    std::uint32_t index = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t generation = 0;

    [[nodiscard]] bool is_null() const
    {
        return index == std::numeric_limits<std::uint32_t>::max();
    }
    bool operator==(const NodeId&) const = default;
};

// Space offered to a box on one axis: a definite length, or the box's min- or max-content size.
struct AvailableSpace {
    enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };
    Kind kind = Kind::MaxContent;
    float value = 0;

    static AvailableSpace definite(float v) { return { Kind::Definite, v }; }
    static AvailableSpace min_content() { return { Kind::MinContent, 0 }; }
    static AvailableSpace max_content() { return { Kind::MaxContent, 0 }; }

    [[nodiscard]] bool is_definite() const { return kind == Kind::Definite; }
    [[nodiscard]] OptFloat as_definite() const
    {
        return kind == Kind::Definite ? OptFloat(value) : std::nullopt;
    }
    [[nodiscard]] AvailableSpace minus(float v) const
    {
        return kind == Kind::Definite ? definite(value - v) : *this;
    }
    bool operator==(const AvailableSpace&) const = default;
};

// The computed box of a node: location relative to the parent's border box, border-box size,
// the size of the content it lays out (overflow included), and the resolved edges.
struct Layout {
    Point<float> location;
    Size<float> size;
    Size<float> content_size;
    Rect<float> border;
    Rect<float> padding;
    Rect<float> margin;

    bool operator==(const Layout&) const = default;
};

// Per-node data the page tree hangs on a leaf (text measuring, replaced content); handed to
// the measure hook untouched.
struct NodeContext {
    virtual ~NodeContext() = default;
    // Whether the measure hook sizes this context without reading the available height; the
    // leaf's results then hold for any, and its cache entries are shared across them.
    [[nodiscard]] virtual bool ignores_available_height() const { return false; }
    // Whether the width the measure hook gives depends neither on the known height nor on
    // the available height, so that a width can be asked for without working out a height.
    [[nodiscard]] virtual bool width_ignores_height() const { return false; }
};

// Sizes a leaf that carries a context. Known sizes and available space are those of the
// content box (padding and border already taken off); the result is the content size, to
// which the engine adds padding and border.
using MeasureFn
    = std::function<Size<float>(const OptSize& known, const Size<AvailableSpace>& available,
        NodeId node, NodeContext* context, const LayoutStyle& style)>;

} // namespace zrv::layout
