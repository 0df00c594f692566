#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace zrv::compositor {

// A dimming table: entry v is the new value of a colour channel whose old value is v. A
// translucent black mask maps red, green and blue alike, so one table carries it.
using DimTable = std::array<uint8_t, 256>;

// v * k rounded to nearest (halves up) and v * k rounded down, in 32-bit floats; k is the
// light that remains (0..1).
[[nodiscard]] DimTable lut_round(float k);
[[nodiscard]] DimTable lut_trunc(float k);

// An exact integer linear form of a table: entry v == (add + mul * v) >> 16 in wrapping
// 32-bit arithmetic, for all 256 values. Lets a table run as multiply-adds over several
// pixels at once.
struct LinearLut {
    uint32_t mul { 0 };
    uint32_t add { 0 };

    [[nodiscard]] static std::optional<LinearLut> fit(const DimTable& table);
    // Over the shorter of the two: each colour channel through the form, top byte set.
    void apply_from(std::span<const uint32_t> src, std::span<uint32_t> dst, uint8_t top) const;
    [[nodiscard]] uint32_t at(uint32_t v) const { return (add + mul * v) >> 16; }
    bool operator==(const LinearLut&) const = default;
};

// What the overlays of one composition wrote: their rows, whether the whole frame counts as
// overlay, and the combined table of every mask painted so far.
struct Footprint {
    std::optional<std::pair<uint32_t, uint32_t>> rows;
    bool full { false };
    std::optional<DimTable> lut;

    [[nodiscard]] static Footprint none() { return {}; }
    [[nodiscard]] static Footprint whole() { return { std::nullopt, true, std::nullopt }; }
    [[nodiscard]] bool is_empty() const { return !rows && !full && !lut; }

    // Merges a later overlay's footprint: its masks lie over ours.
    void then(const Footprint& later);
    // A mask with table `g` was painted over everything so far.
    void dim(const DimTable& g);
    // Adds rows a..b with one row of margin each side, clamped to [0, h].
    void touch(float a, float b, uint32_t h);
    void add_rows(uint32_t start, uint32_t end);

    // Applies a table to the words of rows [y0, y1); each becomes
    // top << 24 | t[red] << 16 | t[green] << 8 | t[blue].
    static void apply_lut(std::span<uint32_t> buf, uint32_t width, uint32_t y0, uint32_t y1,
        const DimTable& table, uint8_t top);
    // The same, reading from `src` and writing `dst` at the same positions.
    static void apply_lut_from(std::span<const uint32_t> src, std::span<uint32_t> dst,
        uint32_t width, uint32_t y0, uint32_t y1, const DimTable& table, uint8_t top);

    // Marks rows [y0, y1) of `buf` as already passed through `table` with top byte `top`: the
    // next apply_lut over exactly those rows of that buffer with the same table and top byte
    // leaves them as they are. One mark per thread; take_applied answers whether that call
    // came, and drops the mark.
    static void mark_applied(const uint32_t* buf, uint32_t width, uint32_t y0, uint32_t y1,
        const DimTable& table, uint8_t top);
    [[nodiscard]] static bool take_applied();

    bool operator==(const Footprint&) const = default;
};

// A table made ready for rows: a rounding multiply or its linear form when it has one, else
// lookup. The same words as apply_table_lookup.
class RowTable {
public:
    explicit RowTable(const DimTable& table);
    void apply(uint32_t* row, size_t count, uint8_t top) const;
    void apply_from(std::span<const uint32_t> src, std::span<uint32_t> dst, uint8_t top) const;
    [[nodiscard]] const DimTable& table() const { return m_table; }
    // The multiplier m < 32768 with entry v == (v * m + 16384) >> 15 for all 256 values, when
    // there is one: a rounding multiply per channel, cheaper than the linear form.
    [[nodiscard]] static std::optional<uint32_t> fit_rounding(const DimTable& table);

private:
    DimTable m_table;
    std::optional<uint32_t> m_rounding;
    std::optional<LinearLut> m_fit;
};

// Lookup of a table over words, the form every faster path is checked against.
void apply_table_lookup(
    std::span<const uint32_t> src, std::span<uint32_t> dst, const DimTable& table, uint8_t top);

} // namespace zrv::compositor
