#include "engine/canvas/codec/detail.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace zrv::codec::detail {

namespace {

constexpr size_t kSignatureLength = 8;
// Real profiles are a few kilobytes; a larger inflated profile is not worth converting.
constexpr size_t kMaxProfileBytes = 4 << 20;

uint32_t read_be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The inflated iCCP profile, when the file has one and no sRGB chunk overrides it. Chunks are
// walked up to the first IDAT, where the colour chunks must already have appeared.
std::vector<uint8_t> embedded_profile(std::span<const uint8_t> bytes)
{
    size_t at = kSignatureLength;
    while (at + 8 <= bytes.size()) {
        const uint32_t length = read_be32(bytes.data() + at);
        const uint8_t* type = bytes.data() + at + 4;
        if (length > bytes.size() - at - 8) break;
        const uint8_t* data = type + 4;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "sRGB", 4) == 0) break;
        if (std::memcmp(type, "iCCP", 4) == 0) {
            const void* nul = std::memchr(data, 0, std::min<uint32_t>(length, 80));
            if (!nul) break;
            const size_t header = size_t(static_cast<const uint8_t*>(nul) - data) + 2;
            if (header > length) break;
            std::vector<uint8_t> profile(kMaxProfileBytes);
            uLongf out_length = profile.size();
            if (uncompress(profile.data(), &out_length, data + header, length - header) != Z_OK)
                return {};
            profile.resize(out_length);
            return profile;
        }
        at += size_t(length) + 12;
    }
    return {};
}

// libpng reports errors by calling a function that must not return. Ours jumps back to
// decode_rows(), which holds no C++ objects between its setjmp and the library calls; every
// C++ value lives in the caller's frame and is reached through a pointer.
struct ErrorState {
    std::jmp_buf jump;
    char message[256];
};

[[noreturn]] void on_error(png_structp png, png_const_charp message)
{
    auto* state = static_cast<ErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message ? message : "数据损坏");
    std::longjmp(state->jump, 1);
}

void on_warning(png_structp, png_const_charp)
{
}

// The file in memory, or its first bytes in memory and the rest pulled through `more` into a
// small buffer, so a large file is never held whole.
struct Source {
    std::span<const uint8_t> bytes;
    size_t at = 0;
    const ReadSome* more = nullptr;
    std::vector<uint8_t> buffer;
    size_t buffer_at = 0;
    size_t buffer_end = 0;
    // While set, every byte handed to libpng is appended here as well.
    std::vector<uint8_t>* record = nullptr;
    std::string failure;
};

constexpr size_t kStreamBuffer = 64 << 10;

// Refills the buffer; false with `failure` set when the file ends or cannot be read. Keeps
// every C++ value it makes out of the caller, which may jump.
bool refill(Source& source)
{
    source.buffer.resize(kStreamBuffer);
    source.buffer_at = 0;
    source.buffer_end = 0;
    auto got = (*source.more)(source.buffer);
    if (got.is_error()) {
        source.failure = got.error().message;
        return false;
    }
    if (got.value() == 0) {
        source.failure = "数据截断";
        return false;
    }
    source.buffer_end = std::min(got.value(), source.buffer.size());
    return true;
}

void read_source(png_structp png, png_bytep out, size_t length)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    size_t done = std::min(length, source->bytes.size() - source->at);
    std::memcpy(out, source->bytes.data() + source->at, done);
    source->at += done;
    while (done < length) {
        if (!source->more) png_error(png, "数据截断");
        if (source->buffer_at == source->buffer_end && !refill(*source))
            png_error(png, source->failure.c_str());
        const size_t n = std::min(length - done, source->buffer_end - source->buffer_at);
        std::memcpy(out + done, source->buffer.data() + source->buffer_at, n);
        source->buffer_at += n;
        done += n;
    }
    if (source->record) source->record->insert(source->record->end(), out, out + length);
}

struct PngDecoded {
    Picture picture;
    std::vector<png_bytep> rows;
    std::string error;
    ErrorKind kind = ErrorKind::Parse;
    // Streamed files: the bytes up to the first pixel chunk, where the colour chunks are.
    std::vector<uint8_t> head_chunks;
};

// Reads every row as RGBA8: palettes and grey expanded, tRNS turned into alpha, sixteen-bit
// samples cut to their high byte (as browsers do), interlaced passes combined.
bool decode_rows(Source& source, const Limits& limits, PngDecoded& out)
{
    ErrorState state;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    if (!png) {
        out.error = "内存不足";
        out.kind = ErrorKind::OutOfMemory;
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(state.jump)) {
        if (info) out.error = state.message;
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, read_source);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    if (source.more) source.record = &out.head_chunks;
    png_read_info(png, info);
    source.record = nullptr;

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (auto checked = check_size(Format::Png, width, height, 1, limits.max_bytes);
        checked.is_error()) {
        out.error = checked.error().message;
        out.kind = checked.error().kind;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const int colour = png_get_color_type(png, info);
    png_set_strip_16(png);
    png_set_packing(png);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    out.picture.width = width;
    out.picture.height = height;
    size_pixels(out.picture.rgba, uint64_t(width) * height * 4);
    out.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        out.rows[y] = out.picture.rgba.data() + uint64_t(y) * width * 4;
    png_read_image(png, out.rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

Result<Size> png_size(std::span<const uint8_t> bytes)
{
    // Signature, then the IHDR chunk: length, type, width, height.
    if (bytes.size() < kSignatureLength + 16
        || std::memcmp(bytes.data() + kSignatureLength + 4, "IHDR", 4) != 0)
        return fail(Format::Png, ErrorKind::Parse, "缺少 IHDR 头");
    const Size size { read_be32(bytes.data() + 16), read_be32(bytes.data() + 20) };
    if (size.width == 0 || size.height == 0)
        return fail(Format::Png, ErrorKind::Parse, "图片宽或高为 0");
    return size;
}

namespace {

Result<Picture> decode_from(Source& source, const Limits& limits)
{
    PngDecoded decoded;
    if (!decode_rows(source, limits, decoded)) {
        if (decoded.error.starts_with("PNG: ")) return Error::make(decoded.kind, decoded.error);
        return fail(Format::Png, decoded.kind, decoded.error);
    }
    const std::span<const uint8_t> head = source.more ? decoded.head_chunks : source.bytes;
    if (auto profile = embedded_profile(head); !profile.empty())
        rgb_profile_to_srgb(profile, decoded.picture);
    return std::move(decoded.picture);
}

} // namespace

Result<Picture> decode_png(std::span<const uint8_t> bytes, const Limits& limits)
{
    Source source;
    source.bytes = bytes;
    return decode_from(source, limits);
}

Result<Picture> decode_png_streamed(
    std::span<const uint8_t> head, const ReadSome& more, const Limits& limits)
{
    Source source;
    source.bytes = head;
    source.more = &more;
    return decode_from(source, limits);
}

} // namespace zrv::codec::detail
