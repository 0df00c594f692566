#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Per-thread cache of computed gradient rows for large boxes repainted at the same place: a
// key is admitted on its second sighting, and the cached pixels stay within a budget. Painting
// thread only; every thread has its own.
namespace zrv::components::row_cache {

// The most pixels cached per thread.
inline constexpr size_t kPixelBudget = 2'000'000;
// Keys remembered as seen once.
inline constexpr size_t kSeenLimit = 64;

// Bit patterns of the box, the opacity, the angle and every stop.
struct Key {
    std::vector<uint32_t> words;
    bool operator==(const Key&) const = default;
    bool operator<(const Key& other) const { return words < other.words; }
};

// True when the key's rows may come from the cache: it is cached, or seen once before (the
// second sighting). A first sighting is remembered and answers false.
[[nodiscard]] bool admit(const Key& key);

// Fills one row of `length` pixels.
using RowFiller = std::function<void(std::vector<uint32_t>& out)>;

// The cached row `row` of the key, computed by `fill` and stored when absent. A row longer
// than `max_length` (the canvas width) or than the whole budget is never stored: the answer is
// null and the caller computes what it shows. Storing a row that would pass the budget empties
// the cache first. The pointer is valid until the next call.
[[nodiscard]] const std::vector<uint32_t>* row(
    const Key& key, int32_t row, size_t length, size_t max_length, const RowFiller& fill);

// Empties this thread's cache and its seen keys.
void clear();

// Bytes held by this thread's cached rows (4 per pixel).
[[nodiscard]] size_t bytes();

} // namespace zrv::components::row_cache
