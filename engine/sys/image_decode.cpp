#include "engine/sys/image_decode.h"

#include "engine/base/ascii.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace zrv::sys::image {

namespace {

bool supported(codec::Format format)
{
    switch (format) {
    case codec::Format::Png:
    case codec::Format::Jpeg:
    case codec::Format::WebP:
    case codec::Format::Gif:
    case codec::Format::Bmp:
        return true;
    default:
        return false;
    }
}

codec::Format format_of_extension(const std::filesystem::path& path)
{
    const std::string ext = ascii::lower(path.extension().string());
    if (ext == ".png") return codec::Format::Png;
    if (ext == ".jpg" || ext == ".jpeg") return codec::Format::Jpeg;
    if (ext == ".webp") return codec::Format::WebP;
    if (ext == ".gif") return codec::Format::Gif;
    if (ext == ".bmp") return codec::Format::Bmp;
    return codec::Format::Unknown;
}

Result<codec::Picture> decode_as(codec::Format format, std::span<const uint8_t> bytes)
{
    if (!supported(format)) return Error::make(ErrorKind::Unsupported, "不认识的图片格式");
    const std::string_view name = codec::format_name(format);
    auto size = codec::read_size(bytes);
    if (size.is_error()) return size.release_error();
    if (size->width > kMaxSide || size->height > kMaxSide)
        return Error::make(ErrorKind::Limit,
            fmt::format(
                "{} 图片 {}x{} 超过边长上限 {}", name, size->width, size->height, kMaxSide));
    if (uint64_t(size->width) * size->height * 4 > kMaxDecodeBytes)
        return Error::make(ErrorKind::Limit,
            fmt::format("{} 图片 {}x{} 超过解码内存上限 {} 字节", name, size->width, size->height,
                kMaxDecodeBytes));
    codec::Limits limits;
    limits.max_bytes = kMaxDecodeBytes;
    limits.max_frame_bytes = kMaxDecodeBytes;
    limits.max_animation_bytes = kMaxDecodeBytes;
    return codec::decode(bytes, limits);
}

} // namespace

Result<codec::Picture> decode(std::span<const uint8_t> bytes)
{
    return decode_as(codec::sniff(bytes), bytes);
}

Result<codec::Picture> open(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return Error::make(ErrorKind::Io, fmt::format("打不开图片 {}", path.string()));
    std::vector<uint8_t> bytes(
        (std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return Error::make(ErrorKind::Io, fmt::format("读不了图片 {}", path.string()));
    codec::Format format = codec::sniff(bytes);
    if (format == codec::Format::Unknown) format = format_of_extension(path);
    return decode_as(format, bytes);
}

} // namespace zrv::sys::image
