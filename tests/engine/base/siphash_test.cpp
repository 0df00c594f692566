#include "engine/base/siphash.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace zrv {
namespace {

// Known answers of the reference SipHash-1-3 with both keys 0, for the messages 00 01 02 ...
// of each length.
TEST(SipHash13, MatchesReferenceAnswers)
{
    struct Case {
        size_t length;
        uint64_t hash;
    };
    const Case cases[] = {
        { 0, 0xd1fba762150c532cull },
        { 1, 0x68a914128e01e473ull },
        { 2, 0x010bac45c41e3669ull },
        { 7, 0x2f098ab0c751325aull },
        { 8, 0xead411e67ebe2eeaull },
        { 15, 0xf30eb725bb91c9eaull },
        { 16, 0x8972188433a5c5b7ull },
        { 63, 0x385d3e39e5f37359ull },
    };
    std::vector<uint8_t> message(64);
    std::iota(message.begin(), message.end(), uint8_t(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::span<const uint8_t> bytes(message.data(), c.length);
        EXPECT_EQ(siphash13(bytes), c.hash);
        // Fed in pieces of every size, the streaming hasher gives the same answer.
        for (size_t piece = 1; piece <= 9; ++piece) {
            SipHasher13 h;
            for (size_t at = 0; at < c.length; at += piece)
                h.write(bytes.subspan(at, std::min(piece, c.length - at)));
            EXPECT_EQ(h.finish(), c.hash) << "pieces of " << piece;
        }
    }
    // The keys take part.
    EXPECT_NE(siphash13(std::span<const uint8_t>(message.data(), 8), 1, 0), 0xead411e67ebe2eeaull);
}

// Numbers written at every offset of the pending word hash as their little-endian bytes.
TEST(SipHash13, NumbersHashAsTheirLittleEndianBytes)
{
    const uint64_t value = 0x0807060504030201ull;
    for (size_t lead = 0; lead < 9; ++lead) {
        for (size_t width : { 1u, 4u, 8u }) {
            SCOPED_TRACE(testing::Message() << "lead " << lead << ", width " << width);
            std::vector<uint8_t> bytes(lead, 0xAA);
            for (size_t i = 0; i < width; ++i)
                bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
            bytes.push_back(0x55); // and a byte after it
            SipHasher13 h;
            for (size_t i = 0; i < lead; ++i)
                h.write_u8(0xAA);
            if (width == 1) h.write_u8(static_cast<uint8_t>(value));
            if (width == 4) h.write_u32(static_cast<uint32_t>(value));
            if (width == 8) h.write_u64(value);
            h.write_u8(0x55);
            EXPECT_EQ(h.finish(), siphash13(bytes));
        }
    }
}

} // namespace
} // namespace zrv
