#pragma once

#include "engine/layout/style/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zrv::layout {

struct CalcExpr;

// A length, a percentage, a size expression or auto, in one tagged word: the low three bits
// hold the kind, the high half the number; a size expression is the address of a shared,
// immutable tree (8-byte aligned, so its low bits are free for the tag) whose reference count
// the styles that hold it share, so it goes away with the last of them. Lengths are device px;
// a percentage is a fraction (50% is 0.5).
class Dimension {
public:
    enum class Kind : std::uint8_t { Auto = 0, Length = 1, Percent = 2, Calc = 3 };

    Dimension() = default;
    Dimension(const Dimension& o)
        : m_bits(o.m_bits)
    {
        retain();
    }
    Dimension(Dimension&& o) noexcept
        : m_bits(o.m_bits)
    {
        o.m_bits = 0;
    }
    Dimension& operator=(const Dimension& o)
    {
        if (this != &o) {
            o.retain();
            release();
            m_bits = o.m_bits;
        }
        return *this;
    }
    Dimension& operator=(Dimension&& o) noexcept
    {
        if (this != &o) {
            release();
            m_bits = o.m_bits;
            o.m_bits = 0;
        }
        return *this;
    }
    ~Dimension() { release(); }

    static Dimension automatic() { return {}; }
    static Dimension length(float px) { return Dimension(Kind::Length, px); }
    static Dimension percent(float fraction) { return Dimension(Kind::Percent, fraction); }
    static Dimension expression(CalcExpr expr);

    [[nodiscard]] Kind kind() const { return static_cast<Kind>(m_bits & kTagMask); }
    [[nodiscard]] bool is_auto() const { return m_bits == 0; }
    [[nodiscard]] bool is_length() const { return kind() == Kind::Length; }
    [[nodiscard]] bool is_percent() const { return kind() == Kind::Percent; }
    [[nodiscard]] bool is_calc() const { return kind() == Kind::Calc; }
    // The number of a length or percentage.
    [[nodiscard]] float value() const
    {
        const auto bits = static_cast<std::uint32_t>(m_bits >> 32);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    [[nodiscard]] const CalcExpr* expr() const;

    // Absent for auto, and for percentages and expressions without a basis. A value that is
    // not a number or infinite is absent too, and one beyond kMaxLength is held there, so that
    // sums of boxes stay finite whatever the style holds. Always inlined, as the one below:
    // a box resolves eighteen of them, and in the unity batch GCC kept them out of line (a
    // tenth of a grid's layout went to the calls).
    [[nodiscard, gnu::always_inline]] OptFloat resolve(OptFloat basis) const
    {
        switch (kind()) {
        case Kind::Length:
            return bounded(value());
        case Kind::Percent:
            if (basis) return bounded(*basis * value());
            return std::nullopt;
        case Kind::Calc:
            if (const OptFloat v = resolve_calc(basis)) return bounded(*v);
            return std::nullopt;
        case Kind::Auto:
            break;
        }
        return std::nullopt;
    }
    [[nodiscard, gnu::always_inline]] float resolve_or_zero(OptFloat basis) const
    {
        return resolve(basis).value_or(0.0f);
    }

    bool operator==(const Dimension& o) const;

    static constexpr float kMaxLength = 1e9f;

private:
    static constexpr std::uint64_t kTagMask = 7;

    static OptFloat bounded(float v)
    {
        if (!std::isfinite(v)) return std::nullopt;
        return std::clamp(v, -kMaxLength, kMaxLength);
    }

    Dimension(Kind kind, float v)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        m_bits = (static_cast<std::uint64_t>(bits) << 32) | static_cast<std::uint64_t>(kind);
    }
    void retain() const
    {
        if (is_calc()) retain_calc();
    }
    void release()
    {
        if (is_calc()) release_calc();
        m_bits = 0;
    }
    void retain_calc() const;
    void release_calc();
    [[nodiscard]] OptFloat resolve_calc(OptFloat basis) const;

    std::uint64_t m_bits = 0;
};

enum class Display : std::uint8_t { Flex, Block, Grid, None };
// Static boxes ignore their insets; relative ones are shifted by them after placement, without
// moving their siblings; absolute ones leave the flow.
enum class Position : std::uint8_t { Relative, Absolute, Static };
enum class BoxSizing : std::uint8_t { BorderBox, ContentBox };
enum class Overflow : std::uint8_t { Visible, Clip, Hidden, Scroll };
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };
enum class Direction : std::uint8_t { Ltr, Rtl };

// align-items / align-self / justify-items / justify-self.
enum class AlignItems : std::uint8_t { Start, End, FlexStart, FlexEnd, Center, Baseline, Stretch };
// align-content / justify-content.
enum class AlignContent : std::uint8_t {
    Start,
    End,
    FlexStart,
    FlexEnd,
    Center,
    Stretch,
    SpaceBetween,
    SpaceAround,
    SpaceEvenly,
};

// One side of a grid track's sizing function.
struct TrackSizing {
    enum class Kind : std::uint8_t {
        Auto,
        MinContent,
        MaxContent,
        Length,
        Percent,
        Fr,
        FitContentLength,
        FitContentPercent
    };
    Kind kind = Kind::Auto;
    float value = 0;

    static TrackSizing automatic() { return {}; }
    static TrackSizing length(float px) { return { Kind::Length, px }; }
    static TrackSizing percent(float f) { return { Kind::Percent, f }; }
    static TrackSizing fr(float n) { return { Kind::Fr, n }; }
    static TrackSizing min_content() { return { Kind::MinContent, 0 }; }
    static TrackSizing max_content() { return { Kind::MaxContent, 0 }; }
    static TrackSizing fit_content(float px) { return { Kind::FitContentLength, px }; }
    static TrackSizing fit_content_percent(float f) { return { Kind::FitContentPercent, f }; }

    bool operator==(const TrackSizing&) const = default;
};

// A track as minmax(min, max). A fr or fit-content() minimum is not valid CSS; it reads as auto.
struct Track {
    TrackSizing min;
    TrackSizing max;

    static Track single(TrackSizing s)
    {
        if (s.kind == TrackSizing::Kind::Fr || s.kind == TrackSizing::Kind::FitContentLength
            || s.kind == TrackSizing::Kind::FitContentPercent)
            return { TrackSizing::automatic(), s };
        return { s, s };
    }
    static Track minmax(TrackSizing min, TrackSizing max) { return { min, max }; }

    bool operator==(const Track&) const = default;
};

// One entry of grid-template-columns / -rows: a track or a repeat(), with the line names
// written before it. `count` is the repeat count for Count; auto-fill and auto-fit repeat as
// often as fits.
struct TrackComponent {
    enum class Repeat : std::uint8_t { None, Count, AutoFill, AutoFit };
    Repeat repeat = Repeat::None;
    std::uint16_t count = 1;
    std::vector<Track> tracks;
    std::vector<std::string> line_names;

    static TrackComponent single(Track t) { return { Repeat::None, 1, { t }, {} }; }
    static TrackComponent repeated(Repeat r, std::uint16_t n, std::vector<Track> ts)
    {
        return { r, n, std::move(ts), {} };
    }

    bool operator==(const TrackComponent&) const = default;
};

struct GridPlacement {
    enum class Kind : std::uint8_t { Auto, Line, Span, Named };
    Kind kind = Kind::Auto;
    std::int16_t value = 0; // line number (non-zero) or span (>= 1)
    std::string name;

    static GridPlacement automatic() { return {}; }
    static GridPlacement line(std::int16_t n) { return { Kind::Line, n, {} }; }
    static GridPlacement span(std::int16_t n) { return { Kind::Span, n, {} }; }
    static GridPlacement named(std::string n) { return { Kind::Named, 0, std::move(n) }; }

    bool operator==(const GridPlacement&) const = default;
};

struct GridLine {
    GridPlacement start;
    GridPlacement end;

    bool operator==(const GridLine&) const = default;
};

enum class GridAutoFlow : std::uint8_t { Row, Column, RowDense, ColumnDense };

// The style of one layout node, with the CSS meaning of each field. Lengths are device px.
// The defaults are those of a flex container in row direction.
struct LayoutStyle {
    Display display = Display::Flex;
    Position position = Position::Static;
    BoxSizing box_sizing = BoxSizing::BorderBox;
    Direction direction = Direction::Ltr;
    Overflow overflow_x = Overflow::Visible;
    Overflow overflow_y = Overflow::Visible;

    Rect<Dimension> inset;
    Size<Dimension> size;
    Size<Dimension> min_size;
    Size<Dimension> max_size;
    OptFloat aspect_ratio; // width / height

    Rect<Dimension> margin { Dimension::length(0), Dimension::length(0), Dimension::length(0),
        Dimension::length(0) };
    Rect<Dimension> padding { Dimension::length(0), Dimension::length(0), Dimension::length(0),
        Dimension::length(0) };
    Rect<Dimension> border { Dimension::length(0), Dimension::length(0), Dimension::length(0),
        Dimension::length(0) };

    FlexDirection flex_direction = FlexDirection::Row;
    FlexWrap flex_wrap = FlexWrap::NoWrap;
    float flex_grow = 0;
    float flex_shrink = 1;
    Dimension flex_basis;
    std::int32_t order = 0;

    std::optional<AlignItems> align_items;
    std::optional<AlignItems> align_self;
    std::optional<AlignItems> justify_items;
    std::optional<AlignItems> justify_self;
    std::optional<AlignContent> align_content;
    std::optional<AlignContent> justify_content;
    Size<Dimension> gap { Dimension::length(0), Dimension::length(0) }; // width: column gap

    std::vector<TrackComponent> grid_template_columns;
    std::vector<TrackComponent> grid_template_rows;
    std::vector<std::string> grid_template_columns_trailing_names;
    std::vector<std::string> grid_template_rows_trailing_names;
    std::vector<std::vector<std::string>> grid_template_areas; // rows of cell names; "." is empty
    std::vector<Track> grid_auto_columns;
    std::vector<Track> grid_auto_rows;
    GridAutoFlow grid_auto_flow = GridAutoFlow::Row;
    GridLine grid_column;
    GridLine grid_row;

    bool operator==(const LayoutStyle&) const = default;

    // A box that scrolls or hides its overflow on one axis does so on both: the other axis's
    // visible (or clip) then acts as auto (or hidden), so either axis makes it a scroll
    // container.
    [[nodiscard]] bool is_scroll_container() const
    {
        return overflow_x == Overflow::Hidden || overflow_x == Overflow::Scroll
            || overflow_y == Overflow::Hidden || overflow_y == Overflow::Scroll;
    }
};

} // namespace zrv::layout
