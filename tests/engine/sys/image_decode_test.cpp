/*
 * Checks the image decoder through its two entry points, open for a path and decode for bytes in
 * memory, which must agree on the pixels of the same picture. Valid pictures come from the codec
 * fixture directory, while oversized ones are built in memory as a BMP header with almost nothing
 * behind it. Refusals are read from the returned result: first that it is an error, then for
 * limits its kind and the wording of its message.
 */
#include "engine/sys/image_decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace zrv::sys::image {
namespace {

namespace fs = std::filesystem;

const fs::path kCodec = fs::path(ZRV_FIXTURES_DIR) / "image" / "codec";

// Offsets such as 2, 18 and 22 need not be aligned for a uint32_t, which memcpy allows. Nothing
// here grows the vector, so it must already hold at + 4 bytes.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    std::memcpy(out.data() + at, &v, 4);
}

// A 24-bit BMP claiming `width` x `height` with only one row of pixel data behind its header:
// a decoder that allocated before checking the header would try to take the whole picture.
std::vector<uint8_t> bmp_header(uint32_t width, uint32_t height)
{
    // A 14-byte file header and a 40-byte info header make 54. The 64 bytes after them are nowhere
    // near the 805,306,368 that 16384 x 16384 at three bytes a pixel would need.
    std::vector<uint8_t> out(54 + 64, 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, uint32_t(out.size()));
    put32(out, 10, 54);
    put32(out, 14, 40);
    put32(out, 18, width);
    put32(out, 22, height);
    // Planes and bits per pixel are 16-bit little-endian fields; their high bytes are already
    // zero.
    out[26] = 1;
    out[28] = 24;
    return out;
}

std::vector<uint8_t> read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

TEST(ImageDecode, EveryFormatDecodesItsFirstPicture)
{
    struct Case {
        const char* file;
        uint32_t width, height;
    } cases[] = {
        { "png_palette_trns.png", 0, 0 },
        { "jpeg_baseline.jpg", 0, 0 },
        { "webp_lossless.webp", 0, 0 },
        { "webp_animated.webp", 0, 0 },
        { "gif_disposal.gif", 0, 0 },
        { "bmp_24.bmp", 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto from_file = open(kCodec / c.file);
        ASSERT_TRUE(from_file.is_ok()) << from_file.error().message;
        EXPECT_GT(from_file->width, 0u);
        EXPECT_EQ(from_file->rgba.size(), size_t(from_file->width) * from_file->height * 4);
        auto from_bytes = decode(read(kCodec / c.file));
        ASSERT_TRUE(from_bytes.is_ok());
        EXPECT_EQ(from_bytes->rgba, from_file->rgba);
    }
}

TEST(ImageDecode, LimitsAreCheckedFromTheHeader)
{
    // At exactly 16384 a side the last case passes the side check, so the memory limit has to
    // refuse it: four bytes a pixel would come to 1 GiB.
    struct Case {
        const char* name;
        uint32_t width, height;
        const char* reason;
    } cases[] = {
        { "one pixel too wide", 16385, 10, "边长上限" },
        { "one pixel too tall", 10, 16385, "边长上限" },
        { "sides allowed, memory not", 16384, 16384, "解码内存上限" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode(bmp_header(c.width, c.height));
        ASSERT_TRUE(decoded.is_error());
        EXPECT_EQ(decoded.error().kind, ErrorKind::Limit);
        // Both limits share one error kind, so the message is what tells which check refused the
        // picture.
        EXPECT_NE(decoded.error().message.find(c.reason), std::string::npos)
            << decoded.error().message;
    }
}

TEST(ImageDecode, UnknownAndUnreadableInputs)
{
    EXPECT_TRUE(decode(std::vector<uint8_t> { 1, 2, 3, 4, 5, 6, 7, 8 }).is_error());
    EXPECT_TRUE(decode({}).is_error());
    // TIFF is not among the formats decoded here.
    EXPECT_TRUE(open(kCodec / "tiff_alpha.tif").is_error());
    EXPECT_TRUE(open(kCodec / "no-such-file.png").is_error());
}

TEST(ImageDecode, BytesWinOverTheExtension)
{
    // The process id keeps test processes running side by side from sharing one copy.
    const fs::path copy
        = fs::temp_directory_path() / ("zrv_sys_image_" + std::to_string(::getpid()) + ".gif");
    fs::copy_file(kCodec / "png_palette_trns.png", copy, fs::copy_options::overwrite_existing);
    auto decoded = open(copy);
    // Removed before the assertion, which returns from the test on failure and would leave the
    // copy behind.
    fs::remove(copy);
    ASSERT_TRUE(decoded.is_ok()) << decoded.error().message;
}

} // namespace
} // namespace zrv::sys::image
