#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zrv::compositor {

// Which buffer row holds each row of a composed output frame. Rows a scroll moved are moved by
// renaming buffer rows rather than copying their words; everything that reads or writes the
// buffer by output row goes through `at`, or asks for `linearize` first. Owned beside its
// buffer; engine thread.
class RowOrder {
public:
    [[nodiscard]] bool identity() const { return m_to.empty(); }
    // The buffer row holding output row `y`.
    [[nodiscard]] uint32_t at(uint32_t y) const { return m_to.empty() ? y : m_to[y]; }
    [[nodiscard]] const uint32_t* row(const uint32_t* buf, uint32_t width, uint32_t y) const
    {
        return buf + size_t(at(y)) * width;
    }

    // Output rows [y0, y1) of a frame `height` rows tall move down by `dy` (up when negative),
    // cyclically: row y then holds what row y - dy held, and the |dy| rows that wrap round
    // hold what left the other end, for the caller to write anew.
    void rotate(uint32_t height, uint32_t y0, uint32_t y1, int32_t dy);
    // Makes buffer row `y` hold output row `y`, whose words the caller is about to write in
    // full: what buffer row `y` held moves to the row output row `y` had.
    void claim(std::span<uint32_t> buf, uint32_t width, uint32_t y);
    // Puts every output row into its own buffer row, so the buffer reads in order; a buffer
    // shorter than the rows the order names is left alone and the order forgotten.
    void linearize(std::span<uint32_t> buf, uint32_t width);
    // Forgets the order, for a buffer whose words are all written anew.
    void reset();

private:
    void ensure_tables(uint32_t height);
    // Drops the tables once every row is back in its own buffer row.
    void drop_if_identity();

    std::vector<uint32_t> m_to; // output row → buffer row
    std::vector<uint32_t> m_from; // buffer row → output row
    uint32_t m_moved { 0 }; // output rows not in their own buffer row
};

} // namespace zrv::compositor
