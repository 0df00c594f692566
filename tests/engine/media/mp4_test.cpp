/*
 * Builds tiny MP4 files in memory, byte by byte, and checks what parse_video_track and
 * split_nal_units make of them. Small helpers turn numbers into big-endian bytes and wrap payloads
 * in boxes; Movie joins these into a file whose boxes a case can replace before calling bytes().
 * walk() hands the result to the parser through a bounds-checked read callback, so no file on disk
 * is needed. The first two tests cover damaged or unusual boxes and the values read from a good
 * file, and the last feeds length-prefixed samples straight to the splitter.
 */
#include "engine/media/mp4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace zrv::media::mp4 {
namespace {

// Writes the low n bytes of v, most significant first, as MP4 stores its integers; be(1000, 4)
// gives 00 00 03 E8. Higher bytes are dropped silently, so n must be wide enough for the value.
std::string be(std::uint64_t v, int n)
{
    std::string s(std::size_t(n), '\0');
    // Fills from the last byte backwards, because each shift exposes the next more significant
    // byte.
    for (int i = n - 1; i >= 0; --i, v >>= 8)
        s[std::size_t(i)] = char(v & 0xFF);
    return s;
}

// Takes a list of numbers because a C string literal converted to std::string would end at its
// first zero byte, and these payloads contain zeros.
std::string bin(std::initializer_list<std::uint8_t> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The size field counts its own 4 bytes and the 4 of the type, hence the 8. The type must be
// exactly four characters or everything after it shifts.
std::string box(const std::string& type, const std::string& payload)
{
    return be(payload.size() + 8, 4) + type + payload;
}

// A full box starts its payload with one version byte and three flag bytes. Shifting the version
// by 24 puts it in the top byte and leaves the flags zero.
std::string full(const std::string& type, const std::string& payload, int version = 0)
{
    return box(type, be(std::uint64_t(version) << 24, 4) + payload);
}

// A movie's parts, each replaceable by a case.
struct Movie {
    std::string handler = "vide";
    // Width and height are 16.16 fixed point, so 64 pixels are stored as 64 << 16. They are the
    // last eight bytes, behind 72 bytes of fields left at zero.
    std::string tkhd = full("tkhd", std::string(72, '\0') + be(64 << 16, 4) + be(48 << 16, 4));
    // After two zeroed 4-byte times come 1000 ticks per second and a length of 3000 ticks.
    std::string mdhd = full("mdhd", std::string(8, '\0') + be(1000, 4) + be(3000, 4) + be(0, 4));
    // The low two bits of 0xFF hold the NAL length size minus one, here 3 for 4-byte lengths. The
    // low five bits of 0xE1 count one SPS. Its 2-byte length and 4 bytes follow, then a count of
    // one PPS with its own length and 2 bytes.
    std::string avcc = box("avcC",
        bin({ 1, 0x4D, 0, 0x1E, 0xFF, 0xE1 }) + be(4, 2) + bin({ 0x67, 0x4D, 0, 0x1E }) + bin({ 1 })
            + be(2, 2) + bin({ 0x68, 0xEE }));
    // One run of 3 samples, 1000 ticks each, which adds up to the 3000 in mdhd.
    std::string stts = full("stts", be(1, 4) + be(3, 4) + be(1000, 4));
    // Empty by default, so no composition offset box is written and samples keep their decoding
    // times.
    std::string ctts;
    // One run: from chunk 1 on, 3 samples per chunk, using sample description 1.
    std::string stsc = full("stsc", be(1, 4) + be(1, 4) + be(3, 4) + be(1, 4));
    // A common size of 0 means that each sample has its own entry: 3 entries of 6 bytes, a 4-byte
    // length plus a 2-byte NAL unit.
    std::string stsz = full("stsz", be(0, 4) + be(3, 4) + be(6, 4) + be(6, 4) + be(6, 4));
    std::string chunks; // filled with the media data's place unless a case sets it
    // Sample numbers here count from 1, so only the first sample is a sync sample.
    std::string stss = full("stss", be(1, 4) + be(1, 4));
    std::string extra_top; // boxes after the media data

    std::string stsd() const
    {
        // The fixed part of a video sample entry is 24 + 2 + 2 + 50 = 78 bytes; the configuration
        // box must start right after it to be found as a child.
        const std::string entry
            = std::string(24, '\0') + be(64, 2) + be(48, 2) + std::string(50, '\0') + avcc;
        return full("stsd", be(1, 4) + box("avc1", entry));
    }
    std::string bytes() const
    {
        const std::string ftyp = box("ftyp", "isom" + be(0, 4) + "isom");
        // Three samples of one 2-byte NAL unit each, behind 4-byte lengths.
        const std::string media
            = box("mdat", be(2, 4) + "\x65\x01" + be(2, 4) + "\x41\x02" + be(2, 4) + "\x41\x03");
        // The media box comes before the movie box, so the first sample's place depends only on
        // ftyp: 20 bytes plus the 8-byte mdat header gives 28. Changing a table cannot move it.
        const std::uint64_t data = ftyp.size() + 8;
        const std::string stco = chunks.empty() ? full("stco", be(1, 4) + be(data, 4)) : chunks;
        const std::string stbl = box("stbl", stsd() + stts + ctts + stsc + stsz + stco + stss);
        const std::string hdlr = full("hdlr", be(0, 4) + handler + std::string(12, '\0'));
        const std::string mdia
            = box("mdia", mdhd + hdlr + box("minf", box("vmhd", std::string(12, '\0')) + stbl));
        return ftyp + media + box("moov", box("trak", tkhd + mdia)) + extra_top;
    }
};

Result<VideoTrack> walk(const std::string& file)
{
    return parse_video_track(
        [&](std::uint64_t at, std::size_t n, std::uint8_t* out) {
            // The position is tested first so that the subtraction cannot wrap; a plain at + n
            // could overflow for huge offsets and pass the check.
            if (at > file.size() || n > file.size() - at) return false;
            std::memcpy(out, file.data() + at, n);
            return true;
        },
        file.size());
}

TEST(Mp4Walk, BoxesAndTablesHeldToTheBytesLeft)
{
    struct Case {
        const char* name;
        std::function<std::string()> make;
        const char* error; // empty when the walk succeeds
        long samples; // -1: every 6 bytes from the media data to the end of the file
        long long duration = -1; // in ticks; -1: not checked
    };
    const Movie plain;
    // Must match the offset that Movie::bytes() works out, since cases write it into their own
    // chunk tables.
    const std::uint64_t data = 20 + 8; // ftyp (20 bytes) + mdat header
    const Case cases[] = {
        { "plain", [&] { return plain.bytes(); }, "", 3, 3000 },
        { "a time run counting past the listed samples",
            [&] {
                Movie m;
                // The expected duration, 3 * (2^32 - 1), needs more than 32 bits and differs from
                // the 3000 in mdhd: it is the sum over the listed samples.
                m.stts = full("stts", be(1, 4) + be(0xFFFFFFFF, 4) + be(0xFFFFFFFF, 4));
                return m.bytes();
            },
            "", 3, 3 * 0xFFFFFFFFll },
        { "time runs after the samples run out add nothing",
            [&] {
                Movie m;
                // Two samples of 1000 ticks, then only one of the five at 7000, because three
                // samples exist: 2000 + 7000 = 9000.
                m.stts = full("stts", be(2, 4) + be(2, 4) + be(1000, 4) + be(5, 4) + be(7000, 4));
                return m.bytes();
            },
            "", 3, 9000 },
        { "movie box cut short",
            [&] {
                const std::string f = plain.bytes();
                return f.substr(0, f.size() - 10);
            },
            "未找到视频轨道", 0 },
        { "movie box of size 0 runs to the end",
            [&] {
                std::string f = plain.bytes();
                // The size field sits in the 4 bytes before the type.
                const std::size_t at = f.find("moov") - 4;
                f.replace(at, 4, be(0, 4));
                return f;
            },
            "", 3 },
        { "64-bit box sizes",
            [&] {
                std::string f = plain.bytes();
                const std::size_t at = f.find("moov") - 4;
                const std::uint64_t size = f.size() - at;
                // A size of 1 says that the real size follows the type as 8 bytes. The header
                // grows from 8 to 16 bytes, so the size grows by 8 too.
                f.replace(at, 8, be(1, 4) + "moov" + be(size + 8, 8));
                return f;
            },
            "", 3 },
        { "64-bit size past the end",
            [&] {
                std::string f = plain.bytes();
                const std::size_t at = f.find("moov") - 4;
                f.replace(at, 8, be(1, 4) + "moov" + be(std::uint64_t(1) << 40, 8));
                return f;
            },
            "未找到视频轨道", 0 },
        { "size count larger than the bytes left",
            [&] {
                Movie m;
                // Only two sizes are really there, so two samples are expected whatever the count
                // says.
                m.stsz = full("stsz", be(0, 4) + be(0xFFFFFFFF, 4) + be(6, 4) + be(6, 4));
                return m.bytes();
            },
            "", 2 },
        { "one common size, a count of 2^32 - 1",
            [&] {
                Movie m;
                m.stsz = full("stsz", be(6, 4) + be(0xFFFFFFFF, 4));
                // The chunk must claim as many samples as the size table, or the run would stop at
                // three before the end of the file limits it.
                m.stsc = full("stsc", be(1, 4) + be(1, 4) + be(0xFFFFFFFF, 4) + be(1, 4));
                return m.bytes();
            },
            "", -1 }, // as many as lie in the file
        { "chunk count larger than the bytes left",
            [&] {
                Movie m;
                m.chunks = full("stco", be(0x7FFFFFFF, 4) + be(data, 4));
                return m.bytes();
            },
            "", 3 },
        { "64-bit chunk offsets",
            [&] {
                Movie m;
                m.chunks = full("co64", be(1, 4) + be(data, 8));
                return m.bytes();
            },
            "", 3 },
        { "a chunk past the end of the file",
            [&] {
                Movie m;
                // A chunk outside the file costs its samples but is not an error, unlike the empty
                // size table below.
                m.chunks = full("co64", be(1, 4) + be(std::uint64_t(1) << 62, 8));
                return m.bytes();
            },
            "", 0 },
        { "no sizes",
            [&] {
                Movie m;
                m.stsz = full("stsz", be(0, 4) + be(0, 4));
                return m.bytes();
            },
            "No samples found", 0 },
        { "a sound track only",
            [&] {
                Movie m;
                m.handler = "soun";
                return m.bytes();
            },
            "未找到视频轨道", 0 },
        { "no decoder configuration",
            [&] {
                Movie m;
                m.avcc = box("btrt", std::string(12, '\0'));
                return m.bytes();
            },
            "Cannot find avcC in file", 0 },
        { "a configuration without a PPS",
            [&] {
                Movie m;
                // The PPS claims 9 bytes and has 1, so the whole configuration is refused, with
                // the same message as a missing one.
                m.avcc = box("avcC",
                    bin({ 1, 0x4D, 0, 0x1E, 0xFF, 0xE1 }) + be(4, 2) + bin({ 0x67, 0x4D, 0, 0x1E })
                        + bin({ 1 }) + be(9, 2) + bin({ 0x68 }));
                return m.bytes();
            },
            "Cannot find avcC in file", 0 },
        { "not a movie at all", [] { return std::string("GIF89a and then some bytes"); },
            "未找到视频轨道", 0 },
        { "empty", [] { return std::string(); }, "未找到视频轨道", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto track = walk(c.make());
        if (*c.error) {
            ASSERT_TRUE(track.is_error());
            EXPECT_EQ(track.error().message, c.error);
            continue;
        }
        ASSERT_TRUE(track.is_ok()) << track.error().message;
        // Builds the file a second time for its length; this relies on make() giving the same
        // bytes on each call.
        const std::size_t size = c.make().size();
        EXPECT_EQ(track.value().samples.size(),
            c.samples >= 0 ? std::size_t(c.samples) : (size - data) / 6);
        for (const Sample& s : track.value().samples)
            EXPECT_LE(s.offset + s.size, size);
        if (c.duration >= 0) {
            EXPECT_EQ(track.value().duration, std::uint64_t(c.duration));
        }
    }
}

TEST(Mp4Walk, TrackFieldsAndSampleTimes)
{
    Movie m;
    // B-frame order: presented 0, 2, 1 after composition offsets of 1000, 3000, 0 ticks.
    m.ctts = full("ctts",
        be(3, 4) + be(1, 4) + be(1000, 4) + be(1, 4) + be(2000, 4) + be(1, 4)
            + be(-1000 & 0xFFFFFFFF, 4),
        1);
    // 0xFD ends in the bits 01, so the length size is 2. The media still has 4-byte lengths, and
    // the walk is expected to succeed all the same.
    m.avcc = box("avcC",
        bin({ 1, 0x4D, 0, 0x1E, 0xFD, 0xE1 }) + be(4, 2) + bin({ 0x67, 0x4D, 0, 0x1E }) + bin({ 1 })
            + be(2, 2) + bin({ 0x68, 0xEE }));
    auto walked = walk(m.bytes());
    ASSERT_TRUE(walked.is_ok()) << walked.error().message;
    const VideoTrack& t = walked.value();
    EXPECT_EQ(t.width, 64u);
    EXPECT_EQ(t.height, 48u);
    EXPECT_EQ(t.time_scale, 1000u);
    EXPECT_EQ(t.duration, 3000u);
    EXPECT_EQ(t.nal_length_size, 2);
    EXPECT_EQ(t.profile, 0x4D);
    ASSERT_EQ(t.sps.size(), 1u);
    EXPECT_EQ(t.sps[0], (std::vector<std::uint8_t> { 0x67, 0x4D, 0x00, 0x1E }));
    ASSERT_EQ(t.pps.size(), 1u);
    ASSERT_EQ(t.samples.size(), 3u);
    // Decoding times 0, 1000 and 2000 plus offsets 1000, 2000 and -1000 give 1000, 3000 and 1000.
    // The negative offset is stored as 0xFFFFFC18 and reads as signed because the box has version
    // 1.
    EXPECT_EQ(t.samples[0].time, 1000);
    EXPECT_EQ(t.samples[1].time, 3000);
    EXPECT_EQ(t.samples[2].time, 1000);
    // The earliest of the three sample times, not the first decoding time, which is 0.
    EXPECT_EQ(t.presentation_start, 1000u);
    EXPECT_EQ(t.samples[0].offset, 28u);
    EXPECT_EQ(t.samples[1].offset, 34u);
    EXPECT_TRUE(t.samples[0].sync);
    EXPECT_FALSE(t.samples[1].sync);

    // No sync-sample table: every sample starts decoding. No time-to-sample table: no times,
    // composition offsets unused. A time scale of 0 counts as 1.
    m.stss.clear();
    // An empty string adds nothing to the sample table, so clearing a member leaves its box out.
    // The composition offsets set above stay in the file.
    m.stts.clear();
    m.mdhd = full("mdhd", std::string(8, '\0') + be(0, 4) + be(0, 4) + be(0, 4));
    // The reference t points into the result replaced here, so the checks below go through walked
    // again.
    walked = walk(m.bytes());
    ASSERT_TRUE(walked.is_ok()) << walked.error().message;
    EXPECT_FALSE(walked.value().timed);
    EXPECT_EQ(walked.value().time_scale, 1u);
    for (const Sample& s : walked.value().samples) {
        EXPECT_TRUE(s.sync);
        EXPECT_EQ(s.time, 0);
    }
}

TEST(Mp4Walk, NalUnitsSplitByTheirLengths)
{
    struct Case {
        const char* name;
        std::string sample;
        int length_size;
        std::vector<std::string> units; // none when the split fails
        bool ok;
    };
    // One bad length fails the whole sample, even after good units. In the leftover case, the
    // first unit takes 4 + 1 bytes and the 2 that remain cannot hold a 4-byte length. An empty
    // sample succeeds with no units.
    const Case cases[] = {
        { "4-byte lengths", be(2, 4) + "ab" + be(1, 4) + "c", 4, { "ab", "c" }, true },
        { "2-byte lengths", be(3, 2) + "abc" + be(1, 2) + "d", 2, { "abc", "d" }, true },
        { "1-byte lengths", be(1, 1) + "a", 1, { "a" }, true },
        { "a length past the sample", be(2, 4) + "ab" + be(9, 4) + "cd", 4, {}, false },
        { "a length of 2^32 - 1", be(0xFFFFFFFF, 4) + "ab", 4, {}, false },
        { "a zero length", be(0, 4) + be(1, 4) + "a", 4, {}, false },
        { "bytes left over that hold no length", be(1, 4) + "a" + be(0, 2), 4, {}, false },
        { "empty", "", 4, {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto split = split_nal_units(
            { reinterpret_cast<const std::uint8_t*>(c.sample.data()), c.sample.size() },
            c.length_size);
        ASSERT_EQ(split.has_value(), c.ok);
        // Reached without a value only by cases that expect failure, as the assertion above has
        // already compared the outcome.
        if (!split) continue;
        std::vector<std::string> got;
        for (const auto& unit : *split)
            got.emplace_back(reinterpret_cast<const char*>(unit.data()), unit.size());
        EXPECT_EQ(got, c.units);
    }
}

} // namespace
} // namespace zrv::media::mp4
