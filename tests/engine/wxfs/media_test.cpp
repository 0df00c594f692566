/*
 * Builds small pictures and videos in memory, stores them in a sandbox's package folder and asks
 * the image and video functions about them by path. Answers come back as JSON text, compared whole
 * where each field is known and parsed or searched where it is not. The byte builders set the
 * fields the tests depend on, so a changed length in one of them shifts what the readers see. One
 * test also makes clips with external tools and compares against their reading.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/canvas/codec/codec.h"
#include "engine/canvas/codec/png_encode.h"
#include "engine/wxfs/image.h"
#include "engine/wxfs/video_info.h"
#include "tests/engine/wxfs/sandbox.h"

namespace zrv::wxfs {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::get;
using testing::put;
using testing::Sandbox;

// Encodes a picture whose red channel follows the pixel index modulo 251, with the other channels
// constant. The result is not checked before use, so the size must be one the encoder accepts.
std::string png(uint32_t w, uint32_t h, uint8_t alpha = 255)
{
    // Widening before the product keeps the byte count from wrapping in 32 bits.
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = uint8_t(i / 4 % 251);
        rgba[i + 1] = 40;
        rgba[i + 2] = 200;
        rgba[i + 3] = alpha;
    }
    auto bytes = zrv::codec::encode_png_rgba(rgba.data(), w, h, size_t(w) * 4);
    return std::string(bytes->begin(), bytes->end());
}

// A one-image icon file whose entry is a PNG, and one whose entry is a 32-bit bitmap.
std::string ico(bool embed_png)
{
    std::string image;
    if (embed_png) {
        image = png(16, 8);
    } else {
        // A 40-byte bitmap header, filled in place by offset; fields left alone stay zero.
        image.assign(40, '\0');
        auto le = [&](size_t at, uint32_t v) {
            for (int k = 0; k < 4; ++k)
                image[at + k] = char(v >> (8 * k));
        };
        le(0, 40);
        le(4, 16);
        // An icon's bitmap states twice its height, so 8 picture rows are declared as 16.
        le(8, 16); // the colour rows and the mask rows
        image[12] = 1;
        image[14] = 32;
        // The colour rows take 16 * 8 * 4 = 512 bytes. A mask row of 16 bits is padded to 4 bytes,
        // which gives 32 more for the 8 rows.
        image += std::string(16 * 8 * 4, '\x7f') + std::string(8 * 4, '\0');
    }
    // The explicit length is needed because the header contains zero bytes, at which a plain
    // literal would end.
    std::string out = std::string("\0\0\1\0\1\0", 6);
    out += char(16);
    out += char(8);
    out += std::string(6, '\0');
    // The entry closes with the image's length and its offset: 6 bytes of header and 16 of entry
    // put the image at 22.
    for (uint32_t v : { uint32_t(image.size()), 22u })
        for (int k = 0; k < 4; ++k)
            out += char(v >> (8 * k));
    return out + image;
}

// Writes the lowest bytes first and drops what does not fit: le(54, 4) gives 36 00 00 00 in hex,
// and le(8, 2) gives 08 00.
std::string le(uint32_t v, int bytes)
{
    std::string out;
    for (int k = 0; k < bytes; ++k)
        out += char(v >> (8 * k));
    return out;
}

// A one-strip, 8-bit grey TIFF (little-endian) with the fields a reader needs.
std::string tiff(uint16_t w, uint16_t h)
{
    // The header, the entry count, eight 12-byte entries and the closing offset come before the
    // pixels, so they start at 110. Adding a field means changing the 8 here and the count written
    // below.
    const uint32_t pixels_at = 8 + 2 + 8 * 12 + 4;
    std::string out = std::string("II*\0", 4) + le(8, 4) + le(8, 2);
    // Entries must stay in ascending order of their first number, as the format requires. Type 3
    // is a 16-bit value and type 4 a 32-bit one; both can be written as four little-endian bytes
    // because a short value sits at the front of its slot.
    const uint32_t fields[][3] = { { 256, 3, w }, { 257, 3, h }, { 258, 3, 8 }, { 259, 3, 1 },
        { 262, 3, 1 }, { 273, 4, pixels_at }, { 278, 3, h }, { 279, 4, uint32_t(w) * h } };
    for (const auto& f : fields)
        out += le(f[0], 2) + le(f[1], 2) + le(1, 4) + le(f[2], 4);
    return out + le(0, 4) + std::string(size_t(w) * h, '\x80');
}

// Stops right after the image separator, with no colour table and no frame: enough for the type
// and size, not for decoding.
std::string gif(uint16_t w, uint16_t h)
{
    return "GIF89a" + le(w, 2) + le(h, 2) + std::string(3, '\0') + ",";
}

// A 24-bit bitmap, rows bottom up.
std::string bmp(uint32_t w, uint32_t h)
{
    // Rows are padded to a multiple of four bytes: a width of 9 needs 27 bytes and takes 28. The
    // pixels start at 54, after 14 bytes of file header and 40 of bitmap header.
    const uint32_t row = (w * 3 + 3) / 4 * 4;
    const std::string pixels(size_t(row) * h, '\x40');
    return "BM" + le(54 + uint32_t(pixels.size()), 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(w, 4)
        + le(h, 4) + le(1, 2) + le(24, 2) + le(0, 4) + le(uint32_t(pixels.size()), 4)
        + std::string(16, '\0') + pixels;
}

Json answer(const std::string& text)
{
    // Parsing without exceptions turns malformed text into a discarded value, so a bad answer
    // shows up as a failed check rather than as a throw.
    return Json::parse(text, nullptr, false);
}

TEST(ImageInfo, TypesAndSizesFromTheContent)
{
    Sandbox box;
    put(box.package() / "a.png", png(3, 2));
    put(box.package() / "named.jpg", png(5, 4));
    put(box.package() / "fake.png", "not a picture at all");
    put(box.package() / "icon.ico", ico(true));
    put(box.package() / "wide.png", png(16385, 1));
    put(box.package() / "grey.tif", tiff(5, 3));
    put(box.package() / "anim", gif(7, 6));
    put(box.package() / "b.bmp", bmp(9, 4));
    struct Case {
        const char* source;
        const char* want;
    };
    // The type follows the bytes, so a PNG named .jpg is reported as png. An icon gives its size
    // with type "unknown", and a width of 16385 is still reported here although compressing that
    // picture is refused. A path that climbs out of the package reads like a missing file.
    const Case cases[] = {
        { "a.png", R"({"height":2,"type":"png","width":3})" },
        { "named.jpg", R"({"height":4,"type":"png","width":5})" },
        { "icon.ico", R"({"height":8,"type":"unknown","width":16})" },
        { "wide.png", R"({"height":1,"type":"png","width":16385})" },
        { "grey.tif", R"({"height":3,"type":"tiff","width":5})" },
        { "anim", R"({"height":6,"type":"gif","width":7})" },
        { "b.bmp", R"({"height":4,"type":"bmp","width":9})" },
        { "none.png", R"({"err":"file not found: none.png"})" },
        { "../outside.png", R"({"err":"file not found: ../outside.png"})" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(image::info(c.source, box.context.roots), c.want) << c.source;
    // Only the presence of an error is checked, not its wording.
    EXPECT_TRUE(answer(image::info("fake.png", box.context.roots)).contains("err"));
}

TEST(ImageCompress, ScalesAndWritesAJpeg)
{
    Sandbox box;
    put(box.package() / "p.png", png(400, 300));
    put(box.package() / "line.png", png(1000, 1));
    put(box.package() / "icon.ico", ico(false));
    put(box.package() / "wide.png", png(16385, 1));
    struct Case {
        const char* source;
        uint32_t width;
        uint32_t height;
        uint32_t want_w;
        uint32_t want_h;
    };
    // A zero side follows the other in proportion: height 100 of a 400x300 picture gives 400 * 100
    // / 300, cut to 133. Two given sides are used as they are, even if that distorts, and two
    // zeros keep the size. The 1000x1 line at width 1 would get a height of 0.001, which is raised
    // to 1.
    const Case cases[] = {
        { "p.png", 200, 0, 200, 150 },
        { "p.png", 0, 100, 133, 100 },
        { "p.png", 100, 100, 100, 100 },
        { "p.png", 0, 0, 400, 300 },
        { "line.png", 1, 0, 1, 1 },
        { "icon.ico", 0, 0, 16, 8 },
    };
    std::set<std::string> made;
    for (const Case& c : cases) {
        SCOPED_TRACE(
            std::string(c.source) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        Json r = answer(image::compress(c.source, 80, c.width, c.height, box.context.roots));
        ASSERT_TRUE(r.contains("tempFilePath")) << r.dump();
        const std::string path = r["tempFilePath"];
        EXPECT_EQ(path.rfind("wxfile://tmp/tmp_", 0), 0u);
        EXPECT_TRUE(path.ends_with(".jpg"));
        // Collected to show that results do not share a name, even for the same source compressed
        // several times.
        made.insert(path);
        const std::string jpeg = get(box.files() / path.substr(9));
        auto decoded = zrv::codec::decode(
            std::span(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size()));
        ASSERT_TRUE(decoded.is_ok());
        EXPECT_EQ(decoded->width, c.want_w);
        EXPECT_EQ(decoded->height, c.want_h);
    }
    EXPECT_EQ(made.size(), std::size(cases));
    // Too wide to decode, and targets whose pixels would not fit the limits.
    EXPECT_TRUE(answer(image::compress("wide.png", 80, 0, 0, box.context.roots)).contains("err"));
    EXPECT_TRUE(
        answer(image::compress("p.png", 80, 4294967295u, 0, box.context.roots)).contains("err"));
    EXPECT_TRUE(
        answer(image::compress("p.png", 80, 0, 4294967295u, box.context.roots)).contains("err"));
    // A missing source answers with the same text as the info call.
    EXPECT_EQ(image::compress("none.png", 80, 0, 0, box.context.roots),
        R"({"err":"file not found: none.png"})");
}

// Boxes built by hand, as the metadata reader sees them.
std::string box_of(const char* type, const std::string& payload)
{
    std::string out;
    // The stated size counts the 8 header bytes too, so a 4-byte payload gives 12. It is written
    // highest byte first, and the type must be four characters.
    const uint32_t size = uint32_t(payload.size() + 8);
    for (int k = 3; k >= 0; --k)
        out += char(size >> (8 * k));
    return out + type + payload;
}

std::string be32(uint32_t v)
{
    std::string out;
    for (int k = 3; k >= 0; --k)
        out += char(v >> (8 * k));
    return out;
}

// What varies between the test videos. The defaults give an upright 320x240 picture of 10010 /
// 1000 = 10.01 seconds with 300 samples, hence 300 / 10.01 = 29.97 frames per second.
struct Movie {
    std::string brand = "isom";
    // The turning part of the track's matrix in 16.16 fixed point, where 65536 is 1.
    int32_t a = 65536, b = 0, c = 0, d = 65536;
    uint32_t width = 320, height = 240;
    uint32_t samples = 300, scale = 1000, duration = 10010;
    bool video = true;
    bool moov_first = true;
    uint64_t mdat_bytes = 64;
    bool large_mdat = false;
};

// Nests the boxes from the inside out, since a box's size is known only once its payload is
// complete. The runs of zeros stand for fields the tests do not set, but their lengths hold the
// later fields in place.
std::string movie(const Movie& m)
{
    const std::string mvhd = std::string(4, '\0') + be32(0) + be32(0) + be32(m.scale)
        + be32(m.duration) + std::string(80, '\0');
    // The matrix goes row by row, with the third column zero except its last cell, which has 30
    // fraction bits, so 0x40000000 is 1. Width and height are 16.16 fixed point, hence the shifts.
    const std::string tkhd = std::string(4, '\0') + std::string(36, '\0') + be32(uint32_t(m.a))
        + be32(uint32_t(m.b)) + be32(0) + be32(uint32_t(m.c)) + be32(uint32_t(m.d)) + be32(0)
        + be32(0) + be32(0) + be32(0x40000000) + be32(m.width << 16) + be32(m.height << 16);
    const std::string mdhd
        = std::string(4, '\0') + be32(0) + be32(0) + be32(m.scale) + be32(m.duration) + be32(0);
    const std::string hdlr
        = std::string(8, '\0') + (m.video ? "vide" : "soun") + std::string(12, '\0');
    const std::string stsd = std::string(4, '\0') + be32(1) + box_of("avc1", std::string(78, '\0'));
    // The per-sample duration is a whole number: 10010 / 300 gives 33, which alone would mean
    // 30.30 frames per second. The expected 29.97 therefore needs the sample count over the full
    // duration. The maximum avoids a division by zero.
    const std::string stts = std::string(4, '\0') + be32(1) + be32(m.samples)
        + be32(m.duration / std::max(1u, m.samples));
    const std::string stbl = box_of("stbl", box_of("stsd", stsd) + box_of("stts", stts));
    const std::string mdia
        = box_of("mdia", box_of("mdhd", mdhd) + box_of("hdlr", hdlr) + box_of("minf", stbl));
    const std::string moov
        = box_of("moov", box_of("mvhd", mvhd) + box_of("trak", box_of("tkhd", tkhd) + mdia));
    const std::string ftyp = box_of("ftyp", m.brand + be32(0) + m.brand);
    std::string mdat;
    if (m.large_mdat) {
        // A size field of 1 announces a 64-bit size after the type, so this header takes 16 bytes,
        // and they count in the size.
        const uint64_t size = 16 + m.mdat_bytes;
        mdat = be32(1) + "mdat" + be32(uint32_t(size >> 32)) + be32(uint32_t(size))
            + std::string(m.mdat_bytes, '\0');
    } else {
        mdat = box_of("mdat", std::string(m.mdat_bytes, '\0'));
    }
    return ftyp + (m.moov_first ? moov + mdat : mdat + moov);
}

TEST(VideoInfo, FieldsFromTheBoxes)
{
    Sandbox box;
    struct Case {
        const char* name;
        Movie movie;
        const char* want; // a fragment of the answer
    };
    // Starts from a quarter turn: a and d are zero, and the signs of b and c decide between right
    // and left. Both a and d negative is a half turn, while a negative a alone is a mirror image
    // and still reads as "up".
    Movie right;
    right.a = 0, right.b = 65536, right.c = -65536, right.d = 0;
    Movie left = right;
    left.b = -65536, left.c = 65536;
    Movie down;
    down.a = -65536, down.d = -65536;
    Movie mirror;
    mirror.a = -65536;
    Movie late;
    late.moov_first = false;
    Movie large;
    large.large_mdat = true;
    Movie quick;
    quick.brand = "qt  ";
    Movie three;
    three.brand = "3gp5";
    Movie m4v;
    m4v.brand = "M4V ";
    Movie audio;
    audio.video = false;
    Movie rate;
    rate.mdat_bytes = 1048576 - 800; // whole file near 1 MiB
    const Case cases[] = {
        { "right", right, R"("orientation":"right")" },
        { "left", left, R"("orientation":"left")" },
        { "down", down, R"("orientation":"down")" },
        { "mirror", mirror, R"("orientation":"up")" },
        { "moov last", late, R"("fps":29.97,"height":240,"orientation":"up")" },
        { "64-bit mdat", large, R"("duration":10.01,"fps":29.97)" },
        { "quicktime", quick, R"("type":"mov")" },
        { "3gp", three, R"("type":"3gp")" },
        { "m4v", m4v, R"("type":"m4v")" },
        { "audio only", audio, R"({"err":"视频里没有画面轨"})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(box.package() / "v.mp4", movie(c.movie));
        const std::string got = video_info::info_json("v.mp4", box.context.roots);
        // Fragments spanning several fields rely on the answer listing its keys alphabetically.
        EXPECT_NE(got.find(c.want), std::string::npos) << got;
    }
    put(box.package() / "v.mp4", "");
    EXPECT_EQ(video_info::info_json("v.mp4", box.context.roots),
        R"({"err":"不支持的视频格式（只认 mp4 / mov）"})");
    // A valid file type box without the movie box gets its own message, distinct from an unknown
    // format.
    put(box.package() / "v.mp4", box_of("ftyp", "isom") + box_of("mdat", "x"));
    EXPECT_EQ(video_info::info_json("v.mp4", box.context.roots),
        R"({"err":"视频里没有 moov（文件不完整？）"})");
    // A stated size of 4 is less than the box's own 8-byte header, so the structure counts as
    // damaged.
    put(box.package() / "v.mp4", box_of("ftyp", "isom") + be32(4) + "free");
    EXPECT_EQ(video_info::info_json("v.mp4", box.context.roots), R"({"err":"视频文件结构损坏"})");
    EXPECT_EQ(video_info::info_json("none.mp4", box.context.roots),
        R"({"err":"file not found: none.mp4"})");
}

TEST(VideoInfo, BitrateAndSizeOfAMegabyteOverEightSeconds)
{
    Sandbox box;
    Movie m;
    m.duration = 8000;
    m.samples = 240;
    // Measures what surrounds the media data, then sizes that data so the file is exactly 1 MiB.
    // This works because the fields have fixed widths, so changing the payload size does not
    // change the rest.
    const size_t head = movie(m).size() - 8 - m.mdat_bytes;
    m.mdat_bytes = 1048576 - head - 8;
    put(box.package() / "v.mp4", movie(m));
    ASSERT_EQ(fs::file_size(box.package() / "v.mp4"), 1048576u);
    Json r = answer(video_info::info_json("v.mp4", box.context.roots));
    EXPECT_EQ(r["size"], 1024.0);
    // Size is in units of 1024 bytes but bitrate in units of 1000 bits: 1048576 * 8 / 8 seconds is
    // 1048576 bits per second, rounded to 1048.58.
    EXPECT_EQ(r["bitrate"], 1048.58);
    EXPECT_EQ(r["duration"], 8.0);
    EXPECT_EQ(r["fps"], 30.0);
    EXPECT_EQ(r["codec"], "avc1");
}

// Clips the ffmpeg tool makes, compared field by field with what ffprobe reads of them.
TEST(VideoInfo, AgreesWithFfprobeOnRealClips)
{
    // Skips where either tool is absent, as the clips cannot be made or measured without them.
    if (std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0)
        GTEST_SKIP() << "no ffmpeg";
    Sandbox box;
    struct Case {
        const char* name;
        const char* options;
    };
    const Case cases[] = {
        { "plain.mp4", "-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v mpeg4" },
        { "ntsc.mov", "-f lavfi -i testsrc=size=176x144:rate=30000/1001 -t 1 -c:v mpeg4" },
        { "ten.mp4", "-f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v mpeg4" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path clip = box.package() / c.name;
        const fs::path probe = box.dir / "probe.json";
        ASSERT_EQ(
            std::system(
                (std::string("ffmpeg -v quiet -y ") + c.options + " " + clip.string()).c_str()),
            0);
        ASSERT_EQ(std::system(("ffprobe -v quiet -print_format json -show_streams -show_format "
                      + clip.string() + " > " + probe.string())
                                  .c_str()),
            0);
        const Json want = Json::parse(get(probe));
        const Json& stream = want["streams"][0];
        Json got = answer(video_info::info_json(c.name, box.context.roots));
        ASSERT_FALSE(got.contains("err")) << got.dump();
        EXPECT_EQ(got["width"], stream["width"]);
        EXPECT_EQ(got["height"], stream["height"]);
        EXPECT_EQ(got["codec"], stream["codec_tag_string"]);
        const std::string rate = stream["avg_frame_rate"];
        // The rate comes as a fraction in text, such as 30000/1001, so both parts are parsed and
        // divided to get 29.97.
        const double fps = std::stod(rate.substr(0, rate.find('/')))
            / std::stod(rate.substr(rate.find('/') + 1));
        EXPECT_NEAR(got["fps"].get<double>(), fps, 0.01);
        // The probe gives its numbers as text. The margins leave room for rounding in the answer:
        // about a millisecond here, half a hundredth for the size.
        EXPECT_NEAR(got["duration"].get<double>(),
            std::stod(want["format"]["duration"].get<std::string>()), 0.0011);
        EXPECT_NEAR(got["size"].get<double>(), fs::file_size(clip) / 1024.0, 0.005);
        // Kilobits per second over the whole file (ffprobe's bits per second, over its own
        // unrounded duration).
        const double bitrate = std::stod(want["format"]["bit_rate"].get<std::string>()) / 1000;
        EXPECT_NEAR(got["bitrate"].get<double>(), bitrate, bitrate * 0.002 + 0.01);
    }
}

// A box that claims more than the bytes left ends the walk instead of wrapping the offset.
TEST(VideoInfo, HugeInnerBoxSizesStopTheWalk)
{
    // The 64-bit size here is 0xFFFFFFFFFFFFFFF0. Added to an offset it could wrap to a small
    // number and look in range, so it has to be compared with the bytes left.
    std::string data
        = be32(1) + "free" + be32(0xFFFFFFFF) + be32(0xFFFFFFF0) + std::string(16, '\0');
    auto list
        = video_info::boxes(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    EXPECT_TRUE(list.empty());
    // A good 12-byte box is followed by one claiming 0xFFFFFFF8. In 32 bits 12 plus that is 4,
    // back inside the first box; the walk must keep the first box and stop.
    data = box_of("abcd", "1234") + be32(0xFFFFFFF8) + "efgh";
    list = video_info::boxes(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    ASSERT_EQ(list.size(), 1u);
}

} // namespace
} // namespace zrv::wxfs
