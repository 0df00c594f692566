#include "engine/media/video_decoder.h"

#include "engine/media/h264_decoder.h"
#include "engine/media/mp4.h"
#include "engine/media/yuv_rgba.h"

#include "engine/base/lazy_library.h"

#include "fuzz/mp4_video/mp4_video_fuzz.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::media {
namespace {

const std::filesystem::path kMedia
    = std::filesystem::path(ZRV_FIXTURES_DIR) / "apps/video_play/media";

// The clips hold ten frames at 10 fps, frame n filled with (25 n, 255 - 25 n, 128).
void expect_colour_coded(VideoDecoder& decoder, int first, int last)
{
    for (int n = first; n <= last; ++n) {
        SCOPED_TRACE(n);
        auto frame = decoder.next();
        ASSERT_TRUE(frame.is_ok()) << frame.error().message;
        ASSERT_TRUE(frame.value().has_value());
        const VideoFrame& f = *frame.value();
        ASSERT_EQ(f.width, 64u);
        ASSERT_EQ(f.height, 36u);
        ASSERT_EQ(f.rgba.size(), 64u * 36 * 4);
        EXPECT_NEAR(f.time, n * 0.1, 0.002);
        const std::uint8_t* px = &f.rgba[(18 * 64 + 32) * 4];
        // Lossy codecs and 4:2:0 chroma: a few levels either way.
        EXPECT_NEAR(px[0], 25 * n, 8);
        EXPECT_NEAR(px[1], 255 - 25 * n, 8);
        EXPECT_NEAR(px[2], 128, 8);
        EXPECT_EQ(px[3], 255);
    }
}

TEST(VideoDecoder, DecodesEveryFrameAtItsTime)
{
    for (const char* name : { "clip.mp4", "clip.webm" }) {
        SCOPED_TRACE(name);
        auto opened = VideoDecoder::open(kMedia / name);
        ASSERT_TRUE(opened.is_ok()) << opened.error().message;
        VideoDecoder& decoder = *opened.value();
        EXPECT_EQ(decoder.info().width, 64u);
        EXPECT_EQ(decoder.info().height, 36u);
        EXPECT_NEAR(decoder.info().duration, 1.0, 0.01);
        EXPECT_NEAR(decoder.info().frame_interval, 0.1, 0.001);
        EXPECT_TRUE(decoder.info().has_sound);
        expect_colour_coded(decoder, 0, 9);
        auto end = decoder.next();
        ASSERT_TRUE(end.is_ok());
        EXPECT_FALSE(end.value().has_value());
        EXPECT_EQ(decoder.decoded(), 10u);
    }
}

TEST(VideoDecoder, SeeksToTheSyncSampleBeforeTheTarget)
{
    // Sync samples every five frames: 0.55 s lands on the one at 0.5 s, and a seek back after
    // the end starts over.
    for (const char* name : { "clip.mp4", "clip.webm" }) {
        SCOPED_TRACE(name);
        auto opened = VideoDecoder::open(kMedia / name);
        ASSERT_TRUE(opened.is_ok());
        VideoDecoder& decoder = *opened.value();
        ASSERT_TRUE(decoder.seek(0.55).is_ok());
        expect_colour_coded(decoder, 5, 9);
        ASSERT_TRUE(decoder.seek(0).is_ok());
        expect_colour_coded(decoder, 0, 1);
    }
}

TEST(VideoDecoder, BrokenFilesFailWithTheirReason)
{
    struct Case {
        const char* name;
        const char* open_error; // prefix; empty when the file opens
    };
    const Case cases[] = {
        { "noise.mp4", "未找到视频轨道" },
        { "gone.mp4", "Cannot read file: " },
        // Cut inside its first picture: it opens, and ends without a picture.
        { "cut.mp4", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = VideoDecoder::open(kMedia / c.name);
        if (*c.open_error) {
            ASSERT_TRUE(opened.is_error());
            EXPECT_TRUE(opened.error().message.starts_with(c.open_error)) << opened.error().message;
            continue;
        }
        ASSERT_TRUE(opened.is_ok()) << opened.error().message;
        auto next = opened.value()->next();
        EXPECT_TRUE(next.is_error() || !next.value().has_value());
        EXPECT_EQ(opened.value()->decoded(), 0u);
    }
}

// FFmpeg is opened by the first video that needs it: one of its libraries missing makes the
// open an error naming that library, never a crash, and the video opens once it is back.
TEST(VideoDecoder, AMissingFfmpegLibraryIsAnOpenErrorNamingIt)
{
    struct Case {
        const char* name;
        const char* soname;
    };
    const Case cases[] = {
        { "clip.webm", "libavutil.so.57" },
        { "clip.webm", "libavformat.so.59" },
        { "clip.webm", "libswscale.so.6" },
        { "clip.mp4", "libavcodec.so.59" },
        { "clip.mp4", "libswscale.so.6" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " without " + c.soname);
        {
            ScopedLibraryFailureForTesting gone(c.soname);
            ScopedLibraryFailureForTesting no_fallback("libopenh264.so.7");
            auto opened = VideoDecoder::open(kMedia / c.name);
            ASSERT_TRUE(opened.is_error());
            EXPECT_NE(opened.error().message.find(c.soname), std::string::npos)
                << opened.error().message;
        }
        auto opened = VideoDecoder::open(kMedia / c.name);
        ASSERT_TRUE(opened.is_ok()) << opened.error().message;
        expect_colour_coded(*opened.value(), 0, 0);
    }
}

TEST(VideoDecoder, PictureSizesAreBoundedBeforeAllocation)
{
    struct Case {
        std::int64_t w, h;
        bool allowed;
    };
    const Case cases[] = { { 64, 36, true }, { 7680, 4320, true }, { 8192, 1, true },
        { 0, 36, false }, { 64, -1, false }, { 8193, 1, false }, { 8192, 8192, false },
        { std::int64_t(1) << 40, 1, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(video_size_allowed(c.w, c.h), c.allowed);
    }
}

namespace fs = std::filesystem;

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string run(const std::string& cmd)
{
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// A minimal box tree of an MP4 file, enough to rebuild it with edited sample tables.
struct Box {
    std::string type;
    std::string payload; // leaf boxes only
    std::vector<Box> children;
};

bool is_container(const std::string& type)
{
    return type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl"
        || type == "edts" || type == "dinf";
}

std::uint64_t be(const std::string& b, std::size_t at, int n)
{
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | std::uint8_t(b[at + i]);
    return v;
}

std::vector<Box> parse_boxes(const std::string& b, std::size_t at, std::size_t end)
{
    std::vector<Box> out;
    while (at + 8 <= end) {
        std::uint64_t size = be(b, at, 4);
        std::size_t header = 8;
        if (size == 1) size = be(b, at + 8, 8), header = 16;
        if (size == 0) size = end - at;
        Box box { b.substr(at + 4, 4), {}, {} };
        if (is_container(box.type))
            box.children = parse_boxes(b, at + header, at + size);
        else
            box.payload = b.substr(at + header, size - header);
        out.push_back(std::move(box));
        at += size;
    }
    return out;
}

std::string put_be(std::uint64_t v, int n)
{
    std::string s(n, '\0');
    for (int i = n - 1; i >= 0; --i, v >>= 8)
        s[i] = char(v & 0xFF);
    return s;
}

std::string serialize(const std::vector<Box>& boxes)
{
    std::string out;
    for (const Box& box : boxes) {
        const std::string body = is_container(box.type) ? serialize(box.children) : box.payload;
        out += put_be(body.size() + 8, 4) + box.type + body;
    }
    return out;
}

// Applies `edit` to every sample table (stbl) of the file.
void edit_tables(std::vector<Box>& boxes, const std::function<void(std::vector<Box>&)>& edit)
{
    for (Box& box : boxes) {
        if (box.type == "stbl") edit(box.children);
        edit_tables(box.children, edit);
    }
}

// The file with 2-byte NAL lengths: each sample's 4-byte length prefixes shortened, the avcC
// saying so, the sample sizes and chunk offsets following the shorter samples. One track, its
// samples in the media data box in chunk order, each NAL unit under 64 KiB.
std::string with_two_byte_nal_lengths(const std::string& file)
{
    std::vector<Box> top = parse_boxes(file, 0, file.size());
    std::size_t mdat_at = 0;
    Box* mdat = nullptr;
    for (Box& b : top) {
        if (b.type == "mdat") {
            mdat = &b;
            break;
        }
        mdat_at += serialize({ b }).size();
    }
    if (!mdat) return {};
    std::string payload;
    edit_tables(top, [&](std::vector<Box>& stbl) {
        auto find = [&](const char* type) -> Box* {
            for (Box& b : stbl)
                if (b.type == type) return &b;
            return nullptr;
        };
        Box *stsz = find("stsz"), *stsc = find("stsc"), *stco = find("stco"), *stsd = find("stsd");
        if (!stsz || !stsc || !stco || !stsd) return;
        const std::uint64_t samples = be(stsz->payload, 8, 4);
        const std::uint64_t chunks = be(stco->payload, 4, 4);
        const std::uint64_t runs = be(stsc->payload, 4, 4);
        std::uint64_t sample = 0;
        for (std::uint64_t c = 1; c <= chunks; ++c) {
            std::uint64_t per_chunk = 0;
            for (std::uint64_t r = 0; r < runs; ++r)
                if (be(stsc->payload, 8 + r * 12, 4) <= c)
                    per_chunk = be(stsc->payload, 8 + r * 12 + 4, 4);
            std::uint64_t at = be(stco->payload, 8 + (c - 1) * 4, 4) - (mdat_at + 8);
            stco->payload.replace(8 + (c - 1) * 4, 4, put_be(mdat_at + 8 + payload.size(), 4));
            for (std::uint64_t k = 0; k < per_chunk && sample < samples; ++k, ++sample) {
                const std::uint64_t size = be(stsz->payload, 12 + sample * 4, 4);
                std::string out;
                for (std::uint64_t i = 0; i + 4 <= size;) {
                    const std::uint64_t nal = be(mdat->payload, at + i, 4);
                    out += put_be(nal, 2) + mdat->payload.substr(at + i + 4, nal);
                    i += 4 + nal;
                }
                stsz->payload.replace(12 + sample * 4, 4, put_be(out.size(), 4));
                payload += out;
                at += size;
            }
        }
        // lengthSizeMinusOne, the low bits of the avcC's fifth byte.
        const std::size_t avcc = stsd->payload.find("avcC");
        if (avcc != std::string::npos) stsd->payload[avcc + 4 + 4] = char(0xFD);
    });
    mdat->payload = payload;
    return serialize(top);
}

// Clips the ffmpeg tool makes (64×48 test pictures at 10 fps, some with 440 Hz AAC stereo, one
// interlaced), and edits of one made with its index last (64-bit chunk offsets, no sync-sample
// table, 2-byte NAL lengths, no time-to-sample table): the decoder gives every frame ffprobe
// lists, at ffprobe's time from the stream's start, with the pixels our converter makes of the
// planes the ffmpeg tool decodes (-f rawvideo -pix_fmt yuv420p), through libavcodec, and
// through OpenH264 where libavcodec has no H.264 decoder and OpenH264 decodes the stream; a file
// with sound only has no video track.
TEST(VideoDecoder, AgreesWithTheFfmpegToolOnItsClips)
{
    if (std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0)
        GTEST_SKIP() << "no ffmpeg";
    const test_support::TempFolder folder("zorv-clips");
    const fs::path& dir = folder.path();
    const std::string picture = "-f lavfi -i testsrc2=size=64x48:rate=10 ";
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100 ";
    struct Make {
        const char* name;
        std::string options;
    };
    const Make makes[] = {
        { "baseline.mp4",
            picture + tone
                + "-t 2 -ac 2 -c:v libx264 -profile:v baseline -c:a aac -movflags +faststart" },
        { "bframes.mp4",
            picture + tone + "-t 2 -ac 2 -c:v libx264 -profile:v main -bf 2 -c:a aac" },
        { "last.mp4", picture + "-t 2 -c:v libx264 -profile:v main -bf 2" },
        { "high.mp4", picture + "-t 2 -c:v libx264 -profile:v high -bf 3 -b-pyramid normal" },
        { "sound.m4a", tone + "-t 1 -ac 2 -c:a aac" },
        { "interlaced.mp4", picture + "-t 2 -c:v libx264 -profile:v main -flags +ildct+ilme" },
    };
    for (const Make& m : makes)
        ASSERT_EQ(std::system(("ffmpeg -v quiet -y " + m.options + " -pix_fmt yuv420p '"
                      + (dir / m.name).string() + "' 2>/dev/null")
                                  .c_str()),
            0)
            << m.name;
    // Some quirks of other writers, made from the file with its index last (the sample data
    // before it does not move): 64-bit chunk offsets, no sync-sample table, 2-byte NAL lengths.
    std::vector<Box> last
        = parse_boxes(read_all(dir / "last.mp4"), 0, fs::file_size(dir / "last.mp4"));
    auto write_edit = [&](const char* name, const std::function<void(std::vector<Box>&)>& edit) {
        std::vector<Box> boxes = last;
        edit_tables(boxes, edit);
        const std::string bytes = serialize(boxes);
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return bytes;
    };
    const std::string co64 = write_edit("co64.mp4", [](std::vector<Box>& stbl) {
        for (Box& b : stbl)
            if (b.type == "stco") {
                const std::string& p = b.payload;
                const std::uint64_t n = be(p, 4, 4);
                std::string q = p.substr(0, 8);
                for (std::uint64_t i = 0; i < n; ++i)
                    q += put_be(be(p, 8 + i * 4, 4), 8);
                b = Box { "co64", q, {} };
            }
    });
    const std::string no_stss = write_edit("no_stss.mp4", [](std::vector<Box>& stbl) {
        std::erase_if(stbl, [](const Box& b) { return b.type == "stss"; });
    });
    const std::string nal2 = with_two_byte_nal_lengths(read_all(dir / "last.mp4"));
    ASSERT_LE(nal2.size() + 2 * 20, fs::file_size(dir / "last.mp4")); // two bytes per NAL unit
    std::ofstream(dir / "nal2.mp4", std::ios::binary) << nal2;
    EXPECT_TRUE(co64.find("co64") != std::string::npos && co64.find("stco") == std::string::npos);
    EXPECT_EQ(no_stss.find("stss"), std::string::npos);

    // Without a time-to-sample table the track has no times: its pictures all come at 0.
    (void)write_edit("no_stts.mp4", [](std::vector<Box>& stbl) {
        std::erase_if(stbl, [](const Box& b) { return b.type == "stts"; });
    });

    const YuvMatrix matrix = yuv_matrix(YuvSpace::Bt601, false);
    struct Clip {
        const char* name;
        const char* reference; // the clip the ffmpeg tool decodes for the expected pictures
        const char* fallback; // which decoder takes it without libavcodec's; null: none does
    };
    const Clip clips[] = {
        { "baseline.mp4", "baseline.mp4", "OpenH264" },
        { "bframes.mp4", "bframes.mp4", "OpenH264" },
        { "last.mp4", "last.mp4", "OpenH264" },
        { "high.mp4", "high.mp4", "OpenH264" },
        { "co64.mp4", "co64.mp4", "OpenH264" },
        { "no_stss.mp4", "no_stss.mp4", "OpenH264" },
        { "nal2.mp4", "nal2.mp4", "OpenH264" },
        { "no_stts.mp4", "last.mp4", "OpenH264" },
        // Interlaced pictures: OpenH264 decodes frames only.
        { "interlaced.mp4", "interlaced.mp4", nullptr },
    };
    for (const Clip& c : clips) {
        SCOPED_TRACE(c.name);
        const fs::path reference = dir / c.reference;
        const std::string probe = run("ffprobe -v quiet -select_streams v:0 -show_entries "
                                      "frame=best_effort_timestamp_time -of csv=p=0 '"
            + reference.string() + "'");
        const double start = std::atof(run("ffprobe -v quiet -select_streams v:0 -show_entries "
                                           "stream=start_time -of csv=p=0 '"
            + reference.string() + "'")
                                           .c_str());
        const bool timed = std::string_view(c.name) != "no_stts.mp4";
        std::vector<double> times;
        for (std::size_t at = 0; at < probe.size();) {
            const std::size_t end = probe.find('\n', at);
            const std::string line = probe.substr(at, end - at);
            if (!line.empty()) times.push_back(timed ? std::atof(line.c_str()) - start : 0.0);
            if (end == std::string::npos) break;
            at = end + 1;
        }
        ASSERT_EQ(times.size(), 20u);
        const fs::path yuv = dir / "planes.yuv";
        ASSERT_EQ(
            std::system(("ffmpeg -v quiet -y -i '" + reference.string()
                + "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p '" + yuv.string() + "'")
                            .c_str()),
            0);
        const std::string planes = read_all(yuv);
        constexpr std::size_t kW = 64, kH = 48, kFrame = kW * kH * 3 / 2;
        ASSERT_EQ(planes.size(), times.size() * kFrame);

        // Each clip twice: as it opens here, and with a libavcodec that has no H.264 decoder.
        for (const bool missing : { false, true }) {
            SCOPED_TRACE(missing ? "libavcodec without H.264" : "libavcodec");
            std::optional<ScopedLibavcodecH264MissingForTesting> gone;
            if (missing) gone.emplace();
            auto opened = VideoDecoder::open(dir / c.name);
            if (missing && !c.fallback) {
                ASSERT_TRUE(opened.is_error());
                EXPECT_TRUE(opened.error().message.starts_with("H264 decoder init error: "))
                    << opened.error().message;
                continue;
            }
            ASSERT_TRUE(opened.is_ok()) << opened.error().message;
            VideoDecoder& decoder = *opened.value();
            std::vector<std::uint8_t> want(kW * kH * 4);
            for (std::size_t n = 0; n < times.size(); ++n) {
                SCOPED_TRACE(n);
                auto frame = decoder.next();
                ASSERT_TRUE(frame.is_ok()) << frame.error().message;
                ASSERT_TRUE(frame.value().has_value());
                const VideoFrame& f = *frame.value();
                EXPECT_NEAR(f.time, times[n], 1e-6);
                const auto* y = reinterpret_cast<const std::uint8_t*>(planes.data() + n * kFrame);
                yuv420_to_rgba(y, kW, y + kW * kH, y + kW * kH * 5 / 4, kW / 2, 1, kW, kH, matrix,
                    want.data(), kW * 4);
                EXPECT_TRUE(std::equal(f.rgba.begin(), f.rgba.end(), want.begin(), want.end()));
            }
            auto end = decoder.next();
            ASSERT_TRUE(end.is_ok());
            EXPECT_FALSE(end.value().has_value());
            EXPECT_STREQ(decoder.h264_decoder(), missing ? c.fallback : "libavcodec");
        }

        // OpenH264 gives the first picture on the call that decodes it (the IDR picture first in
        // the file), not one sample later: opening a video waits for one decode, not two.
        if (!c.fallback) continue;
        const std::string file = read_all(dir / c.name);
        auto track = mp4::parse_video_track(
            [&](std::uint64_t at, std::size_t n, std::uint8_t* out) {
                if (at > file.size() || n > file.size() - at) return false;
                std::copy_n(file.data() + at, n, out);
                return true;
            },
            file.size());
        ASSERT_TRUE(track.is_ok()) << track.error().message;
        auto made = make_openh264_decoder();
        ASSERT_TRUE(made.is_ok()) << made.error().message;
        H264Decoder& h264 = *made.value();
        std::vector<std::span<const std::uint8_t>> sets;
        for (const auto& set : track.value().sps)
            sets.emplace_back(set);
        for (const auto& set : track.value().pps)
            sets.emplace_back(set);
        ASSERT_TRUE(h264.configure(sets));
        const mp4::Sample& first = track.value().samples.at(0);
        const auto bytes
            = std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size())
                  .subspan(first.offset, first.size);
        const auto units = mp4::split_nal_units(bytes, track.value().nal_length_size);
        ASSERT_TRUE(units.has_value());
        ASSERT_TRUE(h264.decode(*units, 0));
        const auto picture = h264.picture();
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->tag, 0u);
        ASSERT_TRUE(picture->planar);
        ASSERT_EQ(picture->width, kW);
        ASSERT_EQ(picture->height, kH);
        const auto* y = reinterpret_cast<const std::uint8_t*>(planes.data());
        for (std::size_t row = 0; row < kH; ++row)
            EXPECT_TRUE(std::equal(
                y + row * kW, y + (row + 1) * kW, picture->y + row * picture->luma_stride))
                << row;
        EXPECT_FALSE(h264.picture().has_value());
    }
    auto sound_only = VideoDecoder::open(dir / "sound.m4a");
    ASSERT_TRUE(sound_only.is_error());
    EXPECT_EQ(sound_only.error().message, "未找到视频轨道");
}

#ifdef ZRV_ENGINE_LIBRARY_PATH
// The engine library maps neither FFmpeg nor SDL (nor what they bring) when it is loaded: a
// page that plays no video and no sound never pays for them.
TEST(VideoDecoder, TheEngineLibraryLeavesFfmpegAndSdlToFirstUse)
{
    const std::string traced = run("LD_TRACE_LOADED_OBJECTS=1 /lib64/ld-linux-x86-64.so.2 '"
        + std::string(ZRV_ENGINE_LIBRARY_PATH) + "'");
    ASSERT_NE(traced.find("libc.so"), std::string::npos) << traced;
    for (const char* name :
        { "libavformat", "libavcodec", "libavutil", "libswscale", "libswresample", "libSDL2" })
        EXPECT_EQ(traced.find(name), std::string::npos) << name << " is mapped at load";
}
#endif

// The fuzz target's corpus (the fixture clips, a cut one, noise, a flipped byte in the pictures):
// each input keeps the target's promises.
TEST(VideoDecoderFuzzReplay, CorpusHolds)
{
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(ZRV_SOURCE_DIR) / "fuzz/mp4_video/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::mp4_video_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    EXPECT_GE(checked, 7);
}

} // namespace
} // namespace zrv::media
