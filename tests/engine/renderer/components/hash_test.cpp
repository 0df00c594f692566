/*
 * Compares the SipHash-1-3 and FNV-1a functions with fixed answers and checks that hashing in
 * pieces equals hashing at once. The counting helper supplies bytes 0, 1, 2 and so on, so that a
 * swapped or skipped byte changes the input.
 */
#include "engine/base/fnv1a.h"
#include "engine/base/siphash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zrv {
namespace {

std::vector<std::uint8_t> counting(size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i);
    return v;
}

// Known answers of SipHash-1-3 with both keys 0 (CPython's bytes hash with hashing
// randomisation off, reinterpreted as unsigned).
TEST(SipHash13, KnownAnswers)
{
    EXPECT_EQ(siphash13(std::vector<std::uint8_t> { 'a', 'b', 'c' }),
        static_cast<std::uint64_t>(-4594863902769663758LL));
    // SipHash reads 8-byte words: 15 bytes are one word and a tail of 7, and 37 are four words and
    // a tail of 5.
    EXPECT_EQ(siphash13(counting(15)), static_cast<std::uint64_t>(-932606700130547222LL));
    EXPECT_EQ(siphash13(counting(37)), 4767789530095809126ull);
}

TEST(SipHash13, StreamingMatchesOneShot)
{
    const auto data = counting(37);
    // The bound is inclusive, so the first and last rounds also cover an empty write on either
    // side.
    for (size_t split = 0; split <= data.size(); ++split) {
        SipHasher13 h;
        h.write(std::span<const std::uint8_t>(data.data(), split));
        h.write(std::span<const std::uint8_t>(data.data() + split, data.size() - split));
        EXPECT_EQ(h.finish(), siphash13(data)) << split;
    }
}

TEST(Fnv1a, KnownAnswers)
{
    // Empty input returns the 64-bit FNV offset basis unchanged.
    EXPECT_EQ(fnv1a(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a("foobar"), 0x85944171f73967e8ull);
}

} // namespace
} // namespace zrv
