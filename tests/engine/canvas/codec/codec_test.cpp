#include "engine/canvas/codec/codec.h"
#include "engine/canvas/codec/svg.h"

#include "engine/base/file.h"
#include "engine/base/sanitizers.h"
#include "tests/fixtures/image/cmyk_patches.h"
#include "tests/fixtures/image/tiff_header.h"

#include <fmt/format.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <zlib.h>

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

extern char** environ;

namespace zrv::codec {
namespace {

const std::string kDir = std::string(ZRV_FIXTURES_DIR) + "/image/codec/";

std::vector<uint8_t> fixture(const std::string& name)
{
    auto bytes = read_file_bytes(kDir + name, 1 << 24);
    EXPECT_TRUE(bytes.is_ok()) << name;
    return bytes.is_ok() ? bytes.release_value() : std::vector<uint8_t> {};
}

std::span<const uint8_t> as_bytes(std::string_view text)
{
    return { reinterpret_cast<const uint8_t*>(text.data()), text.size() };
}

// The largest channel difference, each channel taken straight or premultiplied, whichever
// is closer: browsers keep canvases premultiplied, so colours under a low alpha come back
// with little precision, while premultiplying alone would double a one-step difference.
int max_channel_difference(const Picture& a, const Picture& b)
{
    int worst = 0;
    for (size_t i = 0; i + 3 < a.rgba.size(); i += 4) {
        worst = std::max(worst, std::abs(a.rgba[i + 3] - b.rgba[i + 3]));
        for (int c = 0; c < 3; ++c) {
            const int straight = std::abs(a.rgba[i + c] - b.rgba[i + c]);
            const int pa = (a.rgba[i + c] * a.rgba[i + 3] + 127) / 255;
            const int pb = (b.rgba[i + c] * b.rgba[i + 3] + 127) / 255;
            worst = std::max(worst, std::min(straight, std::abs(pa - pb)));
        }
    }
    return worst;
}

struct ReferenceCase {
    const char* name;
    const char* file;
    Format format;
    int tolerance;
};

// References: Chromium's getImageData of each file (ImageMagick for TIFF), recorded once by
// tests/fixtures/image/record_references.py.
const ReferenceCase kReferenceCases[] = {
    { "JpegBaseline", "jpeg_baseline.jpg", Format::Jpeg, 2 },
    { "JpegProgressive", "jpeg_progressive.jpg", Format::Jpeg, 2 },
    { "JpegGrey", "jpeg_grey.jpg", Format::Jpeg, 2 },
    { "JpegCmykAdobe", "jpeg_cmyk.jpg", Format::Jpeg, 4 },
    { "JpegRgbProfile", "jpeg_adobergb_icc.jpg", Format::Jpeg, 4 },
    { "Png16Bit", "png_rgba16.png", Format::Png, 1 },
    { "PngPaletteTrns", "png_palette_trns.png", Format::Png, 1 },
    { "PngGreyAlpha", "png_grey_alpha.png", Format::Png, 1 },
    { "PngInterlaced", "png_interlaced.png", Format::Png, 1 },
    { "PngRgbProfile", "png_adobergb_icc.png", Format::Png, 4 },
    { "WebpLossy", "webp_lossy.webp", Format::WebP, 2 },
    { "WebpLossless", "webp_lossless.webp", Format::WebP, 1 },
    { "WebpAnimatedFirstFrame", "webp_animated.webp", Format::WebP, 1 },
    { "GifStill", "gif_still.gif", Format::Gif, 1 },
    { "GifFirstFrame", "gif_disposal.gif", Format::Gif, 1 },
    { "Bmp24", "bmp_24.bmp", Format::Bmp, 1 },
    { "Bmp8Palette", "bmp_8.bmp", Format::Bmp, 1 },
    { "TiffUnassociatedAlpha", "tiff_alpha.tif", Format::Tiff, 1 },
};

class CodecReference : public testing::TestWithParam<ReferenceCase> { };

TEST_P(CodecReference, MatchesBrowserWithinTolerance)
{
    const ReferenceCase& c = GetParam();
    const auto bytes = fixture(c.file);
    EXPECT_EQ(sniff(bytes), c.format);
    auto picture = decode(bytes);
    ASSERT_TRUE(picture.is_ok()) << picture.error().message;

    const std::string stem = std::string(c.file).substr(0, std::string(c.file).rfind('.'));
    auto reference = decode(fixture(stem + ".ref.png"));
    ASSERT_TRUE(reference.is_ok());
    ASSERT_EQ(picture->width, reference->width);
    ASSERT_EQ(picture->height, reference->height);
    ASSERT_EQ(picture->rgba.size(), size_t(picture->width) * picture->height * 4);
    EXPECT_LE(max_channel_difference(*picture, *reference), c.tolerance);

    auto size = read_size(bytes);
    ASSERT_TRUE(size.is_ok()) << size.error().message;
    EXPECT_EQ(*size, (Size { picture->width, picture->height }));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CodecReference, testing::ValuesIn(kReferenceCases),
    [](const auto& info) { return std::string(info.param.name); });

struct Rgba {
    uint8_t r, g, b, a;
};

Rgba pixel(const Frame& frame, uint32_t width, uint32_t x, uint32_t y)
{
    const uint8_t* p = frame.rgba.data() + (size_t(y) * width + x) * 4;
    return { p[0], p[1], p[2], p[3] };
}

std::string text(Rgba p)
{
    return fmt::format("{},{},{},{}", p.r, p.g, p.b, p.a);
}

TEST(CodecGif, ComposesFramesWithEachDisposal)
{
    // The fixture script lists what each frame draws and how it is disposed.
    auto animation = decode_animation(fixture("gif_disposal.gif"));
    ASSERT_TRUE(animation.is_ok()) << animation.error().message;
    ASSERT_EQ(animation->frames.size(), 4u);
    ASSERT_EQ(animation->width, 16u);
    const std::string red = "255,0,0,255", blue = "0,0,255,255", lime = "0,255,0,255",
                      clear = "0,0,0,0";
    struct Probe {
        size_t frame;
        uint32_t x, y;
        std::string expected;
    };
    const Probe probes[] = {
        { 0, 3, 3, red },
        { 0, 12, 12, red },
        { 1, 3, 3, blue },
        { 1, 12, 12, red },
        // Frame 1 was cleared to transparent after showing; frame 2 adds lime.
        { 2, 3, 3, clear },
        { 2, 12, 12, lime },
        { 2, 12, 3, red },
        // Frame 2 was undone; frame 3's transparent pixels leave the canvas as it was.
        { 3, 3, 3, clear },
        { 3, 5, 5, clear },
        { 3, 12, 12, red },
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(fmt::format("frame {} at {},{}", p.frame, p.x, p.y));
        EXPECT_EQ(text(pixel(animation->frames[p.frame], 16, p.x, p.y)), p.expected);
    }
    EXPECT_EQ(animation->frames[0].delay_ms, 50u);
}

// GIFs written with giflib's own encoder, read back by our decoder and by giflib's: noise
// over every palette entry fills the code table past 4096 entries (the encoder clears it),
// an interlaced picture stores its rows in four passes, a four-colour one uses the smallest
// code size.
struct GifCase {
    const char* name;
    int width;
    int height;
    int colours; // a power of two
    bool interlaced;
};

int write_gif(GifFileType* file, const GifByteType* data, int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(file->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

int read_gif(GifFileType* file, GifByteType* data, int length)
{
    auto* in = static_cast<std::pair<const std::vector<uint8_t>*, size_t>*>(file->UserData);
    const size_t n = std::min(size_t(length), in->first->size() - in->second);
    std::memcpy(data, in->first->data() + in->second, n);
    in->second += n;
    return int(n);
}

std::vector<uint8_t> encode_gif(const GifCase& c)
{
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* file = EGifOpen(&out, write_gif, &error);
    std::vector<GifColorType> colours(size_t(c.colours));
    for (int i = 0; i < c.colours; ++i)
        colours[size_t(i)] = { GifByteType(i * 37), GifByteType(255 - i), GifByteType(i * 11) };
    ColorMapObject* map = GifMakeMapObject(c.colours, colours.data());
    EGifPutScreenDesc(file, c.width, c.height, 8, 0, map);
    EGifPutImageDesc(file, 0, 0, c.width, c.height, c.interlaced, nullptr);
    uint32_t seed = 12345;
    std::vector<GifPixelType> row(size_t(c.width));
    for (int y = 0; y < c.height; ++y) {
        for (auto& p : row) {
            seed = seed * 1103515245u + 12345u;
            p = GifPixelType((seed >> 16) % uint32_t(c.colours));
        }
        EGifPutLine(file, row.data(), c.width);
    }
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);
    return out;
}

// giflib's reading of the same bytes as RGBA rows.
std::vector<uint8_t> giflib_rgba(const std::vector<uint8_t>& bytes)
{
    std::pair<const std::vector<uint8_t>*, size_t> in { &bytes, 0 };
    int error = 0;
    GifFileType* file = DGifOpen(&in, read_gif, &error);
    EXPECT_EQ(DGifSlurp(file), GIF_OK);
    const SavedImage& image = file->SavedImages[0];
    const int w = image.ImageDesc.Width, h = image.ImageDesc.Height;
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // DGifSlurp puts interlaced rows in display order.
            const GifColorType& c = file->SColorMap->Colors[image.RasterBits[size_t(y) * w + x]];
            uint8_t* p = out.data() + (size_t(y) * w + x) * 4;
            p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue, p[3] = 255;
        }
    DGifCloseFile(file, &error);
    return out;
}

TEST(CodecGif, ReadsWhatGiflibWritesAsGiflibReadsIt)
{
    const GifCase cases[] = {
        { "NoiseFillsTheCodeTable", 301, 203, 256, false },
        { "Interlaced", 97, 61, 16, true },
        { "FourColours", 40, 9, 4, false },
    };
    for (const GifCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = encode_gif(c);
        auto ours = decode_animation(bytes);
        ASSERT_TRUE(ours.is_ok()) << ours.error().message;
        ASSERT_EQ(ours->frames.size(), 1u);
        EXPECT_TRUE(ours->frames[0].rgba == giflib_rgba(bytes));
    }
}

TEST(CodecGif, DefectiveImageDataIsAnError)
{
    // One 1 x 1 frame whose compressed data (after the code size) is given per case.
    const auto frame = [](std::initializer_list<uint8_t> data) {
        std::vector<uint8_t> gif
            = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255 };
        const uint8_t desc[] = { 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0 };
        gif.insert(gif.end(), std::begin(desc), std::end(desc));
        gif.insert(gif.end(), data);
        gif.push_back(0x3B);
        return gif;
    };
    // Three-bit codes, low bits first: clear (4), 0, end (5) is the good frame.
    EXPECT_TRUE(decode_animation(frame({ 2, 2, 0x44, 0x01, 0 })).is_ok());
    const struct {
        const char* name;
        std::vector<uint8_t> gif;
    } bad[] = {
        // clear, then 7: a code not in the table.
        { "UnknownCode", frame({ 2, 2, 0x7C, 0x01, 0 }) },
        // clear, end: no pixel at all.
        { "EndBeforeThePixel", frame({ 2, 1, 0x2C, 0 }) },
        // clear, clear, then the data stops.
        { "DataStops", frame({ 2, 1, 0x24, 0 }) },
        // A code size past eight bits.
        { "CodeSizeTooLarge", frame({ 12, 2, 0x44, 0x01, 0 }) },
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_animation(c.gif);
        ASSERT_TRUE(decoded.is_error());
        EXPECT_TRUE(decoded.error().message.starts_with("GIF: ")) << decoded.error().message;
    }
}

TEST(CodecWebp, DecodesEveryAnimationFrame)
{
    auto animation = decode_animation(fixture("webp_animated.webp"));
    ASSERT_TRUE(animation.is_ok()) << animation.error().message;
    ASSERT_EQ(animation->frames.size(), 3u);
    EXPECT_EQ(text(pixel(animation->frames[1], 16, 8, 8)), "0,255,0,255");
    EXPECT_EQ(text(pixel(animation->frames[2], 16, 8, 8)), "0,0,255,255");
    EXPECT_EQ(animation->frames[1].delay_ms, 100u);
}

// A GIF whose frames are each small but together exceed the animation budget (1,000 frames
// on a 1000 x 1000 screen would need 4 GB).
std::vector<uint8_t> many_frame_gif(int frames, uint16_t side = 64)
{
    const uint8_t lo = uint8_t(side & 0xFF), hi = uint8_t(side >> 8);
    std::vector<uint8_t> gif
        = { 'G', 'I', 'F', '8', '9', 'a', lo, hi, lo, hi, 0x80, 0, 0, 0, 0, 0, 255, 255, 255 };
    for (int i = 0; i < frames; ++i) {
        // A 1 x 1 frame: LZW codes clear, 0, end at three bits each.
        const uint8_t tiny[] = { 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0 };
        gif.insert(gif.end(), std::begin(tiny), std::end(tiny));
    }
    gif.push_back(0x3B);
    return gif;
}

TEST(CodecGif, KeepsOnlyTheFirstFrameWhenAllFramesExceedTheBudget)
{
    // 40 frames of 64 x 64 against room for 10.
    const auto gif = many_frame_gif(40);
    Limits limits;
    limits.max_animation_bytes = 64 * 64 * 4 * 10;
    auto animation = decode_animation(gif, limits);
    ASSERT_TRUE(animation.is_ok()) << animation.error().message;
    EXPECT_EQ(animation->frames.size(), 1u);

    limits.max_animation_bytes = 64 * 64 * 4 * 40;
    auto whole = decode_animation(gif, limits);
    ASSERT_TRUE(whole.is_ok()) << whole.error().message;
    EXPECT_EQ(whole->frames.size(), 40u);
}

std::vector<uint8_t> truncated(const std::string& name)
{
    auto bytes = fixture(name);
    bytes.resize(bytes.size() / 2);
    return bytes;
}

// Headers that announce 65535 x 65535 pixels (16 GiB decoded) and nothing else.
std::vector<uint8_t> huge_png()
{
    std::vector<uint8_t> png = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H',
        'D', 'R', 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 8, 6, 0, 0, 0 };
    const uLong crc = crc32(0, png.data() + 12, 17);
    for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back(uint8_t(crc >> shift));
    // An empty IDAT: the reader stops before its data.
    const uint8_t idat[] = { 0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E };
    png.insert(png.end(), std::begin(idat), std::end(idat));
    return png;
}
std::vector<uint8_t> huge_gif()
{
    return { 'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x3B };
}
std::vector<uint8_t> huge_bmp()
{
    std::vector<uint8_t> b(54, 0);
    b[0] = 'B', b[1] = 'M', b[10] = 54, b[14] = 40;
    b[18] = 0xFF, b[19] = 0xFF, b[22] = 0xFF, b[23] = 0xFF, b[26] = 1, b[28] = 24;
    return b;
}
std::vector<uint8_t> huge_animated_webp()
{
    // The three-frame animation with its canvas (24-bit sides less one, after the flags and
    // three reserved bytes of the VP8X chunk) made 65535 x 65535.
    auto webp = fixture("webp_animated.webp");
    const uint8_t side[] = { 0xFE, 0xFF, 0x00, 0xFE, 0xFF, 0x00 };
    std::copy(std::begin(side), std::end(side), webp.begin() + 24);
    return webp;
}
std::vector<uint8_t> huge_jpeg()
{
    // SOI, a baseline frame header for 65500 x 65500 (libjpeg's largest) with one component,
    // and the scan header.
    return { 0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0xFF, 0xDC, 0xFF, 0xDC, 1, 1, 0x11, 0, 0xFF, 0xDA, 0,
        8, 1, 1, 0, 0, 0x3F, 0, 0xFF, 0xD9 };
}

using zrv::fixtures::tiff_header;

// Headers of other formats with one side zero.
std::vector<uint8_t> zero_width_png()
{
    auto png = fixture("png_interlaced.png");
    std::fill(png.begin() + 16, png.begin() + 20, 0); // the CRC no longer matches either
    return png;
}
std::vector<uint8_t> zero_width_gif()
{
    return { 'G', 'I', 'F', '8', '9', 'a', 0, 0, 5, 0, 0, 0, 0, 0x3B };
}
std::vector<uint8_t> zero_height_bmp()
{
    auto b = huge_bmp();
    std::fill(b.begin() + 22, b.begin() + 26, 0);
    return b;
}
std::vector<uint8_t> zero_width_jpeg()
{
    auto jpeg = huge_jpeg();
    jpeg[9] = jpeg[10] = 0;
    return jpeg;
}

struct ErrorCase {
    const char* name;
    std::vector<uint8_t> bytes;
    ErrorKind kind;
    const char* prefix;
};

TEST(CodecErrors, NameTheFormatAndTheReason)
{
    const std::string html = "<!DOCTYPE html><html><body>not found</body></html>";
    const ErrorCase cases[] = {
        { "Empty", {}, ErrorKind::Parse, "图片: " },
        { "HtmlPage", std::vector<uint8_t>(html.begin(), html.end()), ErrorKind::Unsupported,
            "图片: " },
        { "TruncatedPng", truncated("png_interlaced.png"), ErrorKind::Parse, "PNG: " },
        { "TruncatedJpeg", truncated("jpeg_baseline.jpg"), ErrorKind::Parse, "JPEG: " },
        { "TruncatedProgressiveJpeg", truncated("jpeg_progressive.jpg"), ErrorKind::Parse,
            "JPEG: " },
        { "TruncatedWebp", truncated("webp_lossy.webp"), ErrorKind::Parse, "WebP: " },
        { "TruncatedGif", truncated("gif_still.gif"), ErrorKind::Parse, "GIF: " },
        { "TruncatedBmp", truncated("bmp_24.bmp"), ErrorKind::Parse, "BMP: " },
        { "TruncatedTiff", truncated("tiff_alpha.tif"), ErrorKind::Parse, "TIFF: " },
        { "HugePng", huge_png(), ErrorKind::Limit, "PNG: " },
        { "HugeJpeg", huge_jpeg(), ErrorKind::Limit, "JPEG: " },
        { "HugeGif", huge_gif(), ErrorKind::Limit, "GIF: " },
        { "HugeBmp", huge_bmp(), ErrorKind::Limit, "BMP: " },
        { "HugeAnimatedWebp", huge_animated_webp(), ErrorKind::Limit, "WebP: " },
        // 2^31 x 2^31 x 4 bytes is 2^64: a product formed first would wrap to 0.
        { "TiffWhosePixelBytesWrapToZero", tiff_header(1u << 31, 1u << 31), ErrorKind::Limit,
            "TIFF: " },
        { "TiffOneSideHuge", tiff_header(UINT32_MAX, 1), ErrorKind::Limit, "TIFF: " },
        { "TiffZeroWidth", tiff_header(0, 5), ErrorKind::Parse, "TIFF: " },
        { "PngZeroWidth", zero_width_png(), ErrorKind::Parse, "PNG: " },
        { "GifZeroWidth", zero_width_gif(), ErrorKind::Parse, "GIF: " },
        { "BmpZeroHeight", zero_height_bmp(), ErrorKind::Parse, "BMP: " },
        { "JpegZeroWidth", zero_width_jpeg(), ErrorKind::Parse, "JPEG: " },
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto picture = decode(c.bytes);
        ASSERT_TRUE(picture.is_error());
        EXPECT_EQ(picture.error().kind, c.kind) << picture.error().message;
        EXPECT_TRUE(picture.error().message.starts_with(c.prefix)) << picture.error().message;
        // The animation entry and the header-only size refuse the same files, never crashing.
        EXPECT_TRUE(decode_animation(c.bytes).is_error());
        (void)read_size(c.bytes);
    }
}

// A PNG read in pieces as it decodes gives the picture, or the error, of decoding the whole
// file: whatever the size of its head and of the pieces, with a profile, interlaced, truncated
// or ending in a read failure.
TEST(CodecPngStreamed, EqualsDecodingTheWholeFile)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t head;
        size_t piece;
    };
    const Case cases[] = {
        { "SixteenBit", fixture("png_rgba16.png"), 4096, 65536 },
        { "Palette", fixture("png_palette_trns.png"), 8, 1 },
        { "GreyAlpha", fixture("png_grey_alpha.png"), 8, 7 },
        { "InterlacedHeadHoldsAll", fixture("png_interlaced.png"), 1 << 20, 13 },
        { "ProfileInPieces", fixture("png_adobergb_icc.png"), 8, 5 },
        { "ProfileAfterTheHead", fixture("png_adobergb_icc.png"), 40, 4096 },
        { "Truncated", truncated("png_interlaced.png"), 16, 100 },
        { "Huge", huge_png(), 8, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t head = std::min(c.head, c.bytes.size());
        size_t at = head;
        const ReadSome more = [&](std::span<uint8_t> out) -> Result<size_t> {
            const size_t n = std::min({ out.size(), c.piece, c.bytes.size() - at });
            std::memcpy(out.data(), c.bytes.data() + at, n);
            at += n;
            return n;
        };
        auto streamed = decode_png_streamed(std::span(c.bytes).first(head), more);
        auto whole = decode(c.bytes);
        ASSERT_EQ(streamed.is_ok(), whole.is_ok());
        if (whole.is_ok()) {
            EXPECT_EQ(streamed->width, whole->width);
            EXPECT_EQ(streamed->height, whole->height);
            EXPECT_TRUE(streamed->rgba == whole->rgba);
        } else {
            EXPECT_EQ(streamed.error().kind, whole.error().kind);
            EXPECT_EQ(streamed.error().message, whole.error().message);
        }
    }

    const std::vector<uint8_t> png = fixture("png_rgba16.png");
    const ReadSome failing = [](std::span<uint8_t>) -> Result<size_t> {
        return Error::make(ErrorKind::Io, "磁盘坏了");
    };
    auto failed = decode_png_streamed(std::span(png).first(40), failing);
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().message, "PNG: 磁盘坏了");
    const std::vector<uint8_t> jpeg = fixture("jpeg_baseline.jpg");
    const ReadSome nothing = [](std::span<uint8_t>) -> Result<size_t> { return size_t(0); };
    EXPECT_TRUE(decode_png_streamed(jpeg, nothing).is_error()) << "not a PNG";
}

constexpr bool kAddressSanitizer = ZRV_ADDRESS_SANITIZER;

// The same bad inputs in a child process whose address space is capped at 1 GiB: a decoder
// that allocated from a 65535 x 65535 header (16 GiB) before checking it would fail here.
// AddressSanitizer reserves terabytes of shadow address space at start, so an address-space
// cap cannot hold there; its allocator's own cap on one allocation stands in for it instead.
TEST(CodecErrors, HoldUnderAMemoryCeiling)
{
    if (std::getenv("ZRV_TEST_MEMORY_CEILING")) {
        if (!kAddressSanitizer) {
            rlimit limit { 1ull << 30, 1ull << 30 };
            ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
        }
        // Announced sizes are refused from the header: had a decoder allocated first, the cap
        // would have turned its allocation into another error, or ended the process.
        for (const auto& bytes : { huge_png(), huge_jpeg(), huge_gif(), huge_bmp(),
                 huge_animated_webp(), tiff_header(65535, 65535) }) {
            auto picture = decode(bytes);
            auto animation = decode_animation(bytes);
            ASSERT_TRUE(picture.is_error() && animation.is_error());
            EXPECT_EQ(picture.error().kind, ErrorKind::Limit) << picture.error().message;
            EXPECT_EQ(animation.error().kind, ErrorKind::Limit) << animation.error().message;
        }
        auto picture = decode(many_frame_gif(2000, 1000));
        auto animation = decode_animation(many_frame_gif(2000, 1000));
        EXPECT_TRUE(picture.is_error() || picture->rgba.size() <= kMaxDecodeBytes);
        EXPECT_TRUE(animation.is_error() || animation->frames.size() < 2000);
        return;
    }
    std::vector<std::string> env_texts { "ZRV_TEST_MEMORY_CEILING=1" };
    std::string asan_options = "max_allocation_size_mb=1024:allocator_may_return_null=0";
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0)
            asan_options = fmt::format("{}:{}", *e + 13, asan_options);
        else
            env_texts.emplace_back(*e);
    }
    if (kAddressSanitizer) env_texts.push_back("ASAN_OPTIONS=" + asan_options);
    std::vector<char*> env;
    for (auto& text : env_texts)
        env.push_back(text.data());
    env.push_back(nullptr);
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=CodecErrors.HoldUnderAMemoryCeiling";
    char* argv[] = { exe.data(), filter.data(), nullptr };
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(CodecSize, ReadsHugeHeadersWithoutDecoding)
{
    EXPECT_EQ(*read_size(huge_png()), (Size { 65535, 65535 }));
    EXPECT_EQ(*read_size(huge_gif()), (Size { 65535, 65535 }));
    EXPECT_EQ(*read_size(huge_bmp()), (Size { 65535, 65535 }));
    EXPECT_EQ(*read_size(huge_jpeg()), (Size { 65500, 65500 }));
}

TEST(CodecJpeg, ReducesByEighthsNeverBelowTheSide)
{
    // 48 x 32: four eighths give 24 x 16, the smallest that still reaches 20; three would
    // give 18, below it.
    struct Case {
        uint32_t side;
        uint32_t width;
        uint32_t height;
    };
    const Case cases[] = {
        { 20, 24, 16 },
        { 2, 6, 4 }, // one eighth at least
        { 47, 48, 32 }, // no eighth short of the whole reaches 47
        { 48, 48, 32 },
        { 0, 48, 32 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        Limits limits;
        limits.reduce_to_side = c.side;
        auto reduced = decode(fixture("jpeg_progressive.jpg"), limits);
        ASSERT_TRUE(reduced.is_ok());
        EXPECT_EQ(reduced->width, c.width);
        EXPECT_EQ(reduced->height, c.height);
    }
}

// CMYK JPEGs of flat 16 x 16 patches, four across and three down, made by
// tests/fixtures/image/make_cmyk_icc.cpp with its own printing profile, from the ink amounts of
// tests/fixtures/image/cmyk_patches.h.
using zrv::fixtures::kCmykPatches;

// The profile as libjpeg reassembles it from the file's APP2 chunks.
std::vector<uint8_t> embedded_profile(const std::vector<uint8_t>& bytes)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    JOCTET* icc = nullptr;
    unsigned int length = 0;
    std::vector<uint8_t> profile;
    if (jpeg_read_icc_profile(&cinfo, &icc, &length)) profile.assign(icc, icc + length);
    std::free(icc);
    jpeg_destroy_decompress(&cinfo);
    return profile;
}

// lcms2's own transform of each patch's inks through the profile to sRGB, with the perceptual
// intent the decoder asks for.
std::vector<Rgba> through_profile(const std::vector<uint8_t>& profile)
{
    cmsHPROFILE cmyk = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform
        = cmsCreateTransform(cmyk, TYPE_CMYK_8, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL, 0);
    std::vector<Rgba> out(std::size(kCmykPatches));
    if (transform) {
        for (size_t i = 0; i < out.size(); ++i) {
            cmsDoTransform(transform, kCmykPatches[i], &out[i], 1);
            out[i].a = 255;
        }
        cmsDeleteTransform(transform);
    }
    cmsCloseProfile(srgb);
    if (cmyk) cmsCloseProfile(cmyk);
    return out;
}

// What is left of white under the inks, without a profile.
Rgba complement(const uint8_t* ink)
{
    auto channel = [&](int c) { return uint8_t(((255 - ink[c]) * (255 - ink[3]) + 127) / 255); };
    return { channel(0), channel(1), channel(2), 255 };
}

int difference(Rgba a, Rgba b)
{
    return std::max(
        { std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a) });
}

struct CmykCase {
    const char* name;
    const char* file;
    bool profile;
};

// Inks stored inverted under Adobe's marker and as they are without it; CMYK and YCCK; the
// profile split over two APP2 chunks.
const CmykCase kCmykCases[] = {
    { "AdobeCmykWithProfile", "jpeg_cmyk_icc.jpg", true },
    { "AdobeYcckWithProfile", "jpeg_ycck_icc.jpg", true },
    { "AdobeCmykWithoutProfile", "jpeg_cmyk_plain.jpg", false },
    { "CmykWithoutAdobeMarker", "jpeg_cmyk_no_adobe.jpg", false },
};

class CodecCmyk : public testing::TestWithParam<CmykCase> { };

TEST_P(CodecCmyk, PatchesFollowTheEmbeddedProfileElseTheComplement)
{
    const CmykCase& c = GetParam();
    const auto bytes = fixture(c.file);
    const std::vector<uint8_t> profile = embedded_profile(bytes);
    ASSERT_EQ(!profile.empty(), c.profile);
    if (c.profile) {
        ASSERT_GT(profile.size(), 65519u) << "the profile should need two chunks";
    }
    auto picture = decode(bytes);
    ASSERT_TRUE(picture.is_ok()) << picture.error().message;
    ASSERT_EQ(picture->width, 64u);
    ASSERT_EQ(picture->height, 48u);

    const std::vector<Rgba> managed = c.profile ? through_profile(profile) : std::vector<Rgba> {};
    int farthest_from_complement = 0;
    for (size_t i = 0; i < std::size(kCmykPatches); ++i) {
        const uint8_t* p = picture->rgba.data() + ((i / 4 * 16 + 8) * 64 + i % 4 * 16 + 8) * 4;
        const Rgba got { p[0], p[1], p[2], p[3] };
        const Rgba plain = complement(kCmykPatches[i]);
        SCOPED_TRACE(fmt::format("patch {}: got {}, complement {}", i, text(got), text(plain)));
        if (c.profile) {
            EXPECT_LE(difference(got, managed[i]), 3) << "lcms2 gives " << text(managed[i]);
            farthest_from_complement = std::max(farthest_from_complement, difference(got, plain));
        } else {
            EXPECT_LE(difference(got, plain), 2);
        }
    }
    // Paper and black are far from the formula's white and black through this profile.
    if (c.profile) {
        EXPECT_GE(farthest_from_complement, 40);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CodecCmyk, testing::ValuesIn(kCmykCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodecBoxReduce, AveragesCoveredPixelsWithoutColourFromTransparentOnes)
{
    // 4 x 2: left half red and transparent green, right half opaque black and white.
    Picture source { 4, 2, {} };
    const uint8_t rows[] = {
        255,
        0,
        0,
        255,
        0,
        255,
        0,
        0,
        0,
        0,
        0,
        255,
        255,
        255,
        255,
        255, //
        255,
        0,
        0,
        255,
        0,
        255,
        0,
        0,
        0,
        0,
        0,
        255,
        255,
        255,
        255,
        255,
    };
    source.rgba.assign(std::begin(rows), std::end(rows));
    const Picture out = box_reduce(source, 2, 1);
    ASSERT_EQ(out.rgba.size(), 8u);
    EXPECT_EQ(text({ out.rgba[0], out.rgba[1], out.rgba[2], out.rgba[3] }), "255,0,0,128");
    EXPECT_EQ(text({ out.rgba[4], out.rgba[5], out.rgba[6], out.rgba[7] }), "128,128,128,255");
}

struct SvgSourceCase {
    const char* name;
    const char* source;
    const char* bytes;
    bool svg;
};

TEST(CodecSvg, TellsSvgByAddressOrContent)
{
    const SvgSourceCase cases[] = {
        { "UpperExtensionWithQuery", "/a/b.SVG?x=1", "\x89PNG", true },
        { "DataUri", "data:image/svg+xml;base64,AAAA", "", true },
        { "BomNewlineSvg", "icon", "\xEF\xBB\xBF\n<svg xmlns='http://www.w3.org/2000/svg'/>",
            true },
        { "XmlDeclarationThenSvg", "icon", "<?xml version='1.0'?>\n<svg/>", true },
        { "XmlWithoutSvg", "icon", "<?xml version='1.0'?><html/>", false },
        { "ExtensionInFragmentOnly", "pic.png#x.svg", "", false },
        { "ChineseNameWithoutExtension", "图片", "", false },
        { "TooShort", "icon", "  <sv", false },
    };
    for (const SvgSourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(svg::is_svg(c.source, as_bytes(c.bytes)), c.svg);
    }
}

TEST(CodecSvg, RendersAtTwiceItsSizeUpToTheLongestSide)
{
    struct Case {
        const char* name;
        std::string document;
        uint32_t width, height;
    };
    const std::string head = "<svg xmlns='http://www.w3.org/2000/svg' ";
    const Case cases[] = {
        { "Icon", head + "width='24' height='24'><rect width='24' height='24' fill='red'/></svg>",
            48, 48 },
        { "Wide", head + "width='4000' height='1000'/>", 2048, 512 },
        { "ViewBoxOnly", head + "viewBox='0 0 30 10'/>", 60, 20 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rendered = svg::rasterize(as_bytes(c.document));
        ASSERT_TRUE(rendered.is_ok()) << rendered.error().message;
        EXPECT_EQ(rendered->picture.width, c.width);
        EXPECT_EQ(rendered->picture.height, c.height);
    }
    auto icon = svg::rasterize(as_bytes(cases[0].document));
    EXPECT_EQ(text({ icon->picture.rgba[0], icon->picture.rgba[1], icon->picture.rgba[2],
                  icon->picture.rgba[3] }),
        "255,0,0,255");
}

TEST(CodecSvg, UnpremultipliesHalfTransparentPixels)
{
    const std::string document = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'>"
                                 "<rect width='4' height='4' fill='red' fill-opacity='0.5'/></svg>";
    auto rendered = svg::rasterize(as_bytes(document));
    ASSERT_TRUE(rendered.is_ok());
    const auto& p = rendered->picture.rgba;
    EXPECT_EQ(text({ p[0], p[1], p[2], p[3] }), "255,0,0,128");
}

TEST(CodecSvg, RefusesDegenerateOrBrokenDocuments)
{
    const char* documents[] = {
        "<svg xmlns='http://www.w3.org/2000/svg' width='0' height='10'/>",
        "<svg xmlns='http://www.w3.org/2000/svg' width='-5' height='10'/>",
        "<svg xmlns='http://www.w3.org/2000/svg' width='10'",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        auto rendered = svg::rasterize(as_bytes(document));
        ASSERT_TRUE(rendered.is_error());
        EXPECT_TRUE(rendered.error().message.starts_with("SVG: "));
    }
}

} // namespace
} // namespace zrv::codec
