#include "engine/canvas/codec/detail.h"

#include <tiffio.h>

#include <bit>
#include <cstring>
#include <mutex>
#include <utility>

namespace zrv::codec::detail {

namespace {

struct Stream {
    std::span<const uint8_t> bytes;
    toff_t at = 0;
};

tmsize_t read_proc(thandle_t handle, void* out, tmsize_t size)
{
    auto* s = static_cast<Stream*>(handle);
    if (size <= 0 || s->at >= s->bytes.size()) return 0;
    const size_t n = std::min<size_t>(size_t(size), s->bytes.size() - s->at);
    std::memcpy(out, s->bytes.data() + s->at, n);
    s->at += n;
    return tmsize_t(n);
}

tmsize_t write_proc(thandle_t, void*, tmsize_t)
{
    return 0;
}

toff_t seek_proc(thandle_t handle, toff_t offset, int whence)
{
    auto* s = static_cast<Stream*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR) base = s->at;
    if (whence == SEEK_END) base = s->bytes.size();
    s->at = base + offset;
    return s->at;
}

int close_proc(thandle_t)
{
    return 0;
}
toff_t size_proc(thandle_t handle)
{
    return static_cast<Stream*>(handle)->bytes.size();
}

int map_proc(thandle_t handle, void** base, toff_t* size)
{
    auto* s = static_cast<Stream*>(handle);
    *base = const_cast<uint8_t*>(s->bytes.data());
    *size = s->bytes.size();
    return 1;
}

void unmap_proc(thandle_t, void*, toff_t)
{
}

// libtiff prints warnings and errors through process-wide handlers; failures reach us as
// return values, so the printing is switched off once.
void silence()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

struct TiffHandle {
    TIFF* tiff = nullptr;
    explicit TiffHandle(TIFF* t)
        : tiff(t)
    {
    }
    TiffHandle(TiffHandle&& other) noexcept
        : tiff(std::exchange(other.tiff, nullptr))
    {
    }
    TiffHandle& operator=(TiffHandle&&) = delete;
    ~TiffHandle()
    {
        if (tiff) TIFFClose(tiff);
    }
};

Result<TiffHandle> open(Stream& stream)
{
    silence();
    TiffHandle handle { TIFFClientOpen("memory", "rm", &stream, read_proc, write_proc, seek_proc,
        close_proc, size_proc, map_proc, unmap_proc) };
    if (!handle.tiff) return fail(Format::Tiff, ErrorKind::Parse, "头信息无效");
    return handle;
}

} // namespace

Result<Size> tiff_size(std::span<const uint8_t> bytes)
{
    Stream stream { bytes };
    TiffHandle handle = ZRV_TRY(open(stream));
    uint32_t width = 0, height = 0;
    TIFFGetField(handle.tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(handle.tiff, TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0) return fail(Format::Tiff, ErrorKind::Parse, "图片宽或高为 0");
    return Size { width, height };
}

Result<Picture> decode_tiff(std::span<const uint8_t> bytes, const Limits& limits)
{
    Stream stream { bytes };
    TiffHandle handle = ZRV_TRY(open(stream));
    uint32_t width = 0, height = 0;
    TIFFGetField(handle.tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(handle.tiff, TIFFTAG_IMAGELENGTH, &height);
    ZRV_TRY(check_size(Format::Tiff, width, height, 1, limits.max_bytes));

    char message[1024] = {};
    if (!TIFFRGBAImageOK(handle.tiff, message))
        return fail(Format::Tiff, ErrorKind::Unsupported, message);
    Picture picture { width, height, {} };
    picture.rgba.resize(uint64_t(width) * height * 4);
    // The RGBA reader packs each pixel as A<<24 | B<<16 | G<<8 | R, which on a little-endian
    // machine is the bytes R, G, B, A; its alpha is premultiplied.
    static_assert(std::endian::native == std::endian::little);
    if (!TIFFReadRGBAImageOriented(handle.tiff, width, height,
            reinterpret_cast<uint32_t*>(picture.rgba.data()), ORIENTATION_TOPLEFT, 0))
        return fail(Format::Tiff, ErrorKind::Parse, "数据损坏或截断");
    unpremultiply(picture.rgba);

    uint32_t profile_length = 0;
    void* profile = nullptr;
    if (TIFFGetField(handle.tiff, TIFFTAG_ICCPROFILE, &profile_length, &profile) && profile) {
        rgb_profile_to_srgb(
            std::span<const uint8_t>(static_cast<const uint8_t*>(profile), profile_length),
            picture);
    }
    return picture;
}

} // namespace zrv::codec::detail
