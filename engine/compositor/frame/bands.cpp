/*
 * Splits a row range into fixed-height bands that pool participants claim from a shared counter,
 * or makes one direct call when the area is small.
 */
#include "engine/compositor/frame/bands.h"

#include "engine/compositor/blit_pool.h"

#include <algorithm>
#include <atomic>

namespace zrv::compositor {

void for_row_bands(
    uint32_t y0, uint32_t y1, uint32_t width, const std::function<void(uint32_t, uint32_t)>& rows)
{
    if (y1 <= y0) return;
    const uint64_t area = uint64_t(y1 - y0) * width;
    const size_t threads = area >= kParallelFramePixels ? compose::blit_thread_count() : 1;
    if (threads <= 1) {
        rows(y0, y1);
        return;
    }
    // Rounds up so a short last band is kept: rows 10 to 80 give (70 + 31) / 32 = 3 bands,
    // starting at 10, 42 and 74.
    const uint32_t count = (y1 - y0 + kFrameBandRows - 1) / kFrameBandRows;
    std::atomic<uint32_t> next { 0 };
    blit_pool::run(threads, [&] {
        for (;;) {
            const uint32_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) return;
            const uint32_t a = y0 + i * kFrameBandRows;
            rows(a, std::min(y1, a + kFrameBandRows));
        }
    });
}

} // namespace zrv::compositor
