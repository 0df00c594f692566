#include "engine/text/emoji/emjc.h"
#include "engine/text/emoji/lzfse.h"
#include "tests/engine/text/emoji/lzfse_test_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace zrv::text::emoji {
namespace {

using lzfse_test::Kind;

constexpr Kind kKinds[] = { Kind::Raw, Kind::Lzvn, Kind::FseV1, Kind::FseV2 };

const char* name(Kind k)
{
    switch (k) {
    case Kind::Raw:
        return "raw";
    case Kind::Lzvn:
        return "lzvn";
    case Kind::FseV1:
        return "fse v1";
    case Kind::FseV2:
        return "fse v2";
    }
    return "";
}

// Text-like bytes with repeats at short, medium (past 2 KiB) and long (past 16 KiB) distances,
// a run of one byte (an overlapping copy) and noise.
std::vector<uint8_t> sample()
{
    std::mt19937 rng(16);
    std::vector<uint8_t> noise(1500);
    for (uint8_t& b : noise)
        b = uint8_t(rng() % 40 + 'a');
    std::vector<uint8_t> out;
    const auto add
        = [&](const std::vector<uint8_t>& v) { out.insert(out.end(), v.begin(), v.end()); };
    add(noise);
    out.insert(out.end(), 600, 'z');
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> copy(noise.begin() + 100 * i, noise.begin() + 100 * i + 400);
        copy[50] ^= 1;
        add(copy);
        std::vector<uint8_t> more(3000);
        for (uint8_t& b : more)
            b = uint8_t(rng());
        add(more);
    }
    add(noise); // about 15 KiB back
    std::vector<uint8_t> tail(6000);
    for (uint8_t& b : tail)
        b = uint8_t(rng() % 7);
    add(tail);
    add(noise); // more than 16 KiB back
    return out;
}

TEST(EmojiLzfse, EachBlockKindDecodesExactly)
{
    const auto data = sample();
    for (const Kind kind : kKinds) {
        const auto stream = lzfse_test::encode(data, kind);
        std::vector<uint8_t> out(data.size() + 1);
        EXPECT_EQ(lzfse::decode(stream, out), data.size()) << name(kind);
        out.pop_back();
        EXPECT_EQ(out, data) << name(kind);
        if (kind != Kind::Raw) {
            EXPECT_LT(stream.size(), data.size()) << name(kind);
        }
    }
    // Blocks of several kinds follow one another, later ones copying from earlier output.
    const std::vector<uint8_t> half(data.begin(), data.begin() + 4000);
    auto stream = lzfse_test::encode(half, Kind::Lzvn);
    stream.resize(stream.size() - 4);
    const auto second = lzfse_test::encode(half, Kind::FseV2);
    stream.insert(stream.end(), second.begin(), second.end());
    std::vector<uint8_t> out(8000);
    EXPECT_EQ(lzfse::decode(stream, out), 8000u);
    EXPECT_TRUE(std::equal(half.begin(), half.end(), out.begin() + 4000));
}

TEST(EmojiLzfse, NeverWritesPastTheCapacity)
{
    const auto data = sample();
    for (const Kind kind : kKinds) {
        const auto stream = lzfse_test::encode(data, kind);
        // A guard region after the capacity the decoder is given.
        std::vector<uint8_t> buffer(data.size(), 0xAB);
        const size_t capacity = data.size() / 3;
        EXPECT_EQ(lzfse::decode(stream, std::span(buffer).first(capacity)), capacity) << name(kind);
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + long(capacity), buffer.begin()))
            << name(kind);
        EXPECT_TRUE(std::all_of(buffer.begin() + long(capacity), buffer.end(), [](uint8_t b) {
            return b == 0xAB;
        })) << name(kind);
    }
}

TEST(EmojiLzfse, DamagedStreamsGiveZero)
{
    const auto data = sample();
    std::vector<uint8_t> out(data.size() + 1);
    for (const Kind kind : kKinds) {
        const auto stream = lzfse_test::encode(data, kind);
        // Cut anywhere: the end-of-stream block goes missing, or a block runs short.
        for (const size_t cut :
            { size_t(0), size_t(3), size_t(20), stream.size() / 2, stream.size() - 1 })
            EXPECT_EQ(lzfse::decode(std::span(stream).first(cut), out), 0u)
                << name(kind) << " " << cut;
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
    };
    const Case cases[] = {
        { "unknown block", { 'b', 'v', 'x', '?', 0, 0, 0, 0 } },
        // LZVN: one literal, then a match reaching before the start.
        { "lzvn distance before the start",
            { 'b', 'v', 'x', 'n', 5, 0, 0, 0, 11, 0, 0, 0, 0xe1, 'a', 0x00, 0x05, 0x06, 0, 0, 0, 0,
                0, 0, 0, 'b', 'v', 'x', '$' } },
        { "lzvn undefined opcode",
            { 'b', 'v', 'x', 'n', 1, 0, 0, 0, 9, 0, 0, 0, 0x70, 0x06, 0, 0, 0, 0, 0, 0, 0, 'b', 'v',
                'x', '$' } },
        // Raw block claiming more bytes than follow.
        { "raw block past the end", { 'b', 'v', 'x', '-', 200, 0, 0, 0, 1, 2, 3 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(lzfse::decode(c.stream, out), 0u) << c.what;

    // FSE: initial states past their tables, and frequencies past the state count.
    auto fse = lzfse_test::encode(data, Kind::FseV1);
    auto bad_state = fse;
    bad_state[44] = 0xff; // L state 255 of 64
    EXPECT_EQ(lzfse::decode(bad_state, out), 0u);
    auto bad_freq = fse;
    bad_freq[50] = 0xff; // first L frequency 255 of 64 states
    EXPECT_EQ(lzfse::decode(bad_freq, out), 0u);
}

// An "emj1" payload around the planes, compressed as one block kind.
std::vector<uint8_t> payload(uint16_t w, uint16_t h, const std::vector<uint8_t>& planes,
    uint16_t extra, Kind kind = Kind::FseV2)
{
    std::vector<uint8_t> out { 'e', 'm', 'j', '1', 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8),
        uint8_t(h), uint8_t(h >> 8), uint8_t(extra), uint8_t(extra >> 8), 0, 0 };
    const auto block = lzfse_test::encode(planes, kind);
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

// Alpha plane, filter per row, residuals (three per pixel), high bits.
std::vector<uint8_t> planes(const std::vector<uint8_t>& alpha, const std::vector<uint8_t>& filters,
    const std::vector<uint8_t>& residuals, const std::vector<uint8_t>& high = {})
{
    std::vector<uint8_t> out = alpha;
    out.insert(out.end(), filters.begin(), filters.end());
    out.insert(out.end(), residuals.begin(), residuals.end());
    out.insert(out.end(), high.begin(), high.end());
    return out;
}

std::vector<int> rgba_of(const emjc::Picture& p, uint32_t x, uint32_t y)
{
    const uint8_t* v = p.rgba.data() + 4 * (size_t(y) * p.width + x);
    return { v[0], v[1], v[2], v[3] };
}

TEST(EmojiEmjc, OnePixelTable)
{
    // The low bit of a residual is its sign; high bits extend the magnitude by 128s.
    struct Case {
        const char* what;
        std::vector<uint8_t> residuals, high;
        std::vector<int> rgba;
    };
    const Case cases[] = {
        { "plain", { 20, 5, 0 }, {}, { 9, 10, 10, 200 } },
        { "high bit on channel 2", { 0, 0, 0 }, { 0x09 }, { 193, 64, 193, 200 } },
        { "high bit, then the sign", { 0, 0, 1 }, { 0x09 }, { 63, 193, 63, 200 } },
        { "zeros set positions 0 and 1", { 2, 0, 0 }, { 0x00, 0x00 }, { 1, 1, 1, 200 } },
        { "-1 is stored as 0", { 3, 0, 0 }, {}, { 0, 0, 0, 200 } },
        { "257 is stored as 0", { 2, 0, 0 }, { 0x02 }, { 0, 0, 0, 200 } },
        { "258 is stored as 1", { 4, 0, 0 }, { 0x02 }, { 1, 1, 1, 200 } },
        // A position past the pixel's three values ends the list.
        { "high bits past the end", { 0, 0, 0 }, { 0x0d, 0x01 }, { 0, 0, 0, 200 } },
    };
    for (const Case& c : cases) {
        for (const uint8_t filter : { 0, 1, 4 }) {
            const auto p = emjc::decode(payload(
                1, 1, planes({ 200 }, { filter }, c.residuals, c.high), uint16_t(c.high.size())));
            ASSERT_TRUE(p) << c.what;
            EXPECT_EQ(rgba_of(*p, 0, 0), c.rgba) << c.what << " filter " << int(filter);
        }
    }
}

TEST(EmojiEmjc, RowPredictionTable)
{
    // Two columns, one filter per row: left, above, average, the nearer of left and above,
    // none. Channel 0 carries the values; grey results show them.
    const std::vector<uint8_t> residuals {
        20, 0, 0, 2, 0, 0, // row 0 (left):      10, 10 + 1
        0, 0, 0, 1, 0, 0, // row 1 (above):      10, 11 - 0
        0, 0, 0, 0, 0, 0, // row 2 (average):   10, (10 + 11 + 1) / 2
        0, 0, 0, 4, 0, 0, // row 3 (nearer):    10, 11 + 2 (|10 - 10| < |11 - 10| takes above)
        6, 0, 0, 8, 0, 0, // row 4 (none):       3, 4
    };
    const auto p = emjc::decode(
        payload(2, 5, planes(std::vector<uint8_t>(10, 255), { 2, 3, 4, 1, 7 }, residuals), 0));
    ASSERT_TRUE(p);
    const int expected[5][2] = { { 10, 11 }, { 10, 11 }, { 10, 11 }, { 10, 13 }, { 3, 4 } };
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 2; ++x) {
            const int v = expected[y][x];
            EXPECT_EQ(rgba_of(*p, x, y), (std::vector<int> { v, v, v, 255 })) << x << "," << y;
        }
}

TEST(EmojiEmjc, EveryBlockKindGivesThePicture)
{
    // 24 x 24 pixels of smooth residuals.
    const uint16_t side = 24;
    std::vector<uint8_t> alpha(side * side), residuals(3 * side * side);
    for (size_t i = 0; i < alpha.size(); ++i) {
        alpha[i] = uint8_t(i * 7);
        residuals[3 * i] = uint8_t(i % 5 * 2);
        residuals[3 * i + 1] = uint8_t(i % 3);
        residuals[3 * i + 2] = uint8_t(i % 11 == 0);
    }
    const auto block = planes(alpha, std::vector<uint8_t>(side, 4), residuals, { 0x20 });
    std::optional<emjc::Picture> first;
    for (const Kind kind : kKinds) {
        const auto p = emjc::decode(payload(side, side, block, 1, kind));
        ASSERT_TRUE(p) << name(kind);
        EXPECT_EQ(p->width, side);
        EXPECT_EQ(p->rgba.size(), size_t(side) * side * 4);
        EXPECT_EQ(rgba_of(*p, 5, 7)[3], int(uint8_t((7 * side + 5) * 7)));
        if (first)
            EXPECT_EQ(p->rgba, first->rgba) << name(kind);
        else
            first = p;
    }
}

TEST(EmojiEmjc, InvalidPayloadsGiveNone)
{
    const auto good = planes({ 200 }, { 0 }, { 20, 5, 0 });
    auto wrong_magic = payload(1, 1, good, 0);
    wrong_magic[3] = '2';
    auto shorter = good, longer = good;
    shorter.pop_back();
    longer.push_back(0);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        { "short", { 'e', 'm', 'j', '1', 0, 0 } },
        { "wrong magic", wrong_magic },
        { "width 0", payload(0, 1, good, 0) },
        { "height 0", payload(1, 0, good, 0) },
        { "width 1025", payload(1025, 1, good, 0) },
        { "block one byte short", payload(1, 1, shorter, 0) },
        { "block one byte long", payload(1, 1, longer, 0) },
        { "damaged block",
            std::vector<uint8_t> { 'e', 'm', 'j', '1', 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 'x' } },
    };
    EXPECT_TRUE(emjc::decode(payload(1, 1, good, 0)));
    for (const Case& c : cases)
        EXPECT_FALSE(emjc::decode(c.bytes)) << c.what;
}

} // namespace
} // namespace zrv::text::emoji
