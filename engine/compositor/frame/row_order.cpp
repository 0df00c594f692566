#include "engine/compositor/frame/row_order.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace zrv::compositor {

void RowOrder::ensure_tables(uint32_t height)
{
    if (m_to.size() == height) return;
    m_to.resize(height);
    m_from.resize(height);
    std::iota(m_to.begin(), m_to.end(), 0u);
    std::iota(m_from.begin(), m_from.end(), 0u);
    m_moved = 0;
}

void RowOrder::drop_if_identity()
{
    if (m_moved != 0) return;
    m_to.clear();
    m_from.clear();
}

void RowOrder::rotate(uint32_t height, uint32_t y0, uint32_t y1, int32_t dy)
{
    y1 = std::min(y1, height);
    if (y1 <= y0 || dy == 0) return;
    const uint32_t n = y1 - y0;
    const int64_t k = ((int64_t(dy) % n) + n) % n;
    if (k == 0) return;
    ensure_tables(height);
    for (uint32_t y = y0; y < y1; ++y)
        m_moved -= m_to[y] != y;
    // Row y takes what row y - dy held: a right rotation of the range by k.
    std::rotate(m_to.begin() + y0, m_to.begin() + (y1 - uint32_t(k)), m_to.begin() + y1);
    for (uint32_t y = y0; y < y1; ++y) {
        m_from[m_to[y]] = y;
        m_moved += m_to[y] != y;
    }
    drop_if_identity();
}

void RowOrder::claim(std::span<uint32_t> buf, uint32_t width, uint32_t y)
{
    if (m_to.empty() || m_to[y] == y) return;
    const uint32_t b = m_to[y];
    const uint32_t z = m_from[y];
    std::memcpy(&buf[size_t(b) * width], &buf[size_t(y) * width], size_t(width) * 4);
    m_to[z] = b;
    m_from[b] = z;
    m_to[y] = y;
    m_from[y] = y;
    // Row y is home now, and row z is home if it moved into its own buffer row.
    m_moved -= 1 + (b == z);
    drop_if_identity();
}

void RowOrder::linearize(std::span<uint32_t> buf, uint32_t width)
{
    if (m_to.empty()) return;
    // A buffer dropped or made anew since holds none of the rows the order names.
    if (buf.size() < m_to.size() * size_t(width)) {
        reset();
        return;
    }
    const size_t w = width;
    std::vector<uint32_t> held(w);
    // Each cycle of the permutation once: the first buffer row's words are held aside while
    // every row of the cycle takes its output row's words.
    for (uint32_t start = 0; start < m_to.size(); ++start) {
        if (m_to[start] == start) continue;
        std::memcpy(held.data(), &buf[start * w], w * 4);
        uint32_t at = start;
        for (;;) {
            const uint32_t src = m_to[at];
            m_to[at] = at;
            if (src == start) {
                std::memcpy(&buf[at * w], held.data(), w * 4);
                break;
            }
            std::memcpy(&buf[at * w], &buf[src * w], w * 4);
            at = src;
        }
    }
    m_moved = 0;
    drop_if_identity();
}

void RowOrder::reset()
{
    m_to.clear();
    m_from.clear();
    m_moved = 0;
}

} // namespace zrv::compositor
