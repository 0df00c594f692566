#include "engine/text/wrap_memo.h"

#include <bit>

namespace zrv::text {

namespace {

// Multiplies two words into 128 bits and folds the halves together, mixing both words in one
// step.
uint64_t fold(uint64_t a, uint64_t b)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

uint64_t load(const char* p)
{
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

constexpr uint64_t kK0 = 0xa0761d6478bd642fULL;
constexpr uint64_t kK1 = 0xe7037ed1a0b428dbULL;
constexpr uint64_t kK2 = 0x8ebc6af09c88c6e3ULL;
constexpr uint64_t kK3 = 0x589965cc75374cc3ULL;

} // namespace

uint64_t memo_key(std::string_view text, float width, float size, float spacing, uint8_t flag)
{
    // The memos compare the whole key on every hit, so the hash only has to spread keys well
    // and be quick on the short texts of a page; a collision costs one recomputation.
    const char* p = text.data();
    size_t n = text.size();
    uint64_t h = fold(text.size() ^ kK0, kK1);
    for (; n >= 16; p += 16, n -= 16)
        h = fold(load(p) ^ kK1, load(p + 8) ^ h);
    if (n >= 8) {
        h = fold(load(p) ^ kK2, h ^ kK1);
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        uint64_t tail = 0;
        std::memcpy(&tail, p, n);
        h = fold(tail ^ kK3, h ^ kK2);
    }
    const uint64_t w = std::bit_cast<uint32_t>(width)
        | static_cast<uint64_t>(std::bit_cast<uint32_t>(size)) << 32;
    const uint64_t s = std::bit_cast<uint32_t>(spacing) | static_cast<uint64_t>(flag) << 32;
    h = fold(w ^ kK1, h ^ kK0);
    h = fold(s ^ kK2, h ^ kK3);
    return fold(h ^ kK0, kK1);
}

} // namespace zrv::text
