#pragma once

#include "engine/base/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

// Decoding of raster pictures (PNG, JPEG, WebP, GIF, TIFF, BMP, ICO) into straight RGBA8, chosen by
// the bytes, with embedded colour profiles converted to sRGB. Every failure is an Error whose
// message names the format and the reason. Pure functions of their input; any thread.
namespace zrv::codec {

enum class Format { Unknown, Png, Jpeg, WebP, Gif, Bmp, Tiff, Ico };

[[nodiscard]] std::string_view format_name(Format format);

// The format the leading bytes announce; Unknown when none matches.
[[nodiscard]] Format sniff(std::span<const uint8_t> bytes);

// The most bytes one decoded picture (or one animation, all frames together) may need.
inline constexpr uint64_t kMaxDecodeBytes = 536'870'912;

// Straight (not premultiplied) RGBA8, red byte first, rows without gaps.
struct Picture {
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::vector<uint8_t> rgba;
};

struct Frame {
    std::vector<uint8_t> rgba; // width x height x 4, already composed onto the canvas
    uint32_t delay_ms { 0 }; // as the file gives it; callers apply their own floor
};

// An animation as whole frames of one size. A file with one frame gives one frame.
struct Animation {
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::vector<Frame> frames;
};

struct Size {
    uint32_t width { 0 };
    uint32_t height { 0 };
    bool operator==(const Size&) const = default;
};

struct Limits {
    // The most bytes one decoded picture may take (width x height x 4). Checked from the
    // header, before anything is allocated.
    uint64_t max_bytes { kMaxDecodeBytes };
    // GIF only: the most bytes one frame may take.
    uint64_t max_frame_bytes { kMaxDecodeBytes };
    // Animations: the most bytes all frames may take together; beyond it only the first
    // frame is kept.
    uint64_t max_animation_bytes { kMaxDecodeBytes };
    // When not 0, a picture whose longer side exceeds this may come out reduced where the
    // format reduces cheaply while decoding (JPEG, by eighths in its transform): to the
    // smallest reduction whose longer side is still at least this, so the caller reduces the
    // rest exactly.
    uint32_t reduce_to_side { 0 };
};

// The first picture of the file.
[[nodiscard]] Result<Picture> decode(std::span<const uint8_t> bytes, const Limits& limits = {});

// Pulls the next bytes of a file into `out`, filling it unless the file ends first; 0 once it
// has ended.
using ReadSome = std::function<Result<size_t>(std::span<uint8_t> out)>;

// A file known to be PNG (by the signature at the start of `head`), decoded from its first
// bytes `head` and the rest pulled through `more` as the decoder goes, so the file is never
// held whole: the picture, or the error, that decode() gives for the whole file. Any other
// format gives an error.
[[nodiscard]] Result<Picture> decode_png_streamed(
    std::span<const uint8_t> head, const ReadSome& more, const Limits& limits = {});

// Every frame of an animated GIF or WebP. When all frames together exceed the limit, only the
// first is decoded (a still), so a huge animation still shows something.
[[nodiscard]] Result<Animation> decode_animation(
    std::span<const uint8_t> bytes, const Limits& limits = {});

// The picture's size from its header only, without decoding pixels.
[[nodiscard]] Result<Size> read_size(std::span<const uint8_t> bytes);

// Reduces a picture with an area-averaging box filter (each output pixel averages the source
// pixels it covers, weighted by alpha so transparent pixels lend no colour).
[[nodiscard]] Picture box_reduce(const Picture& source, uint32_t width, uint32_t height);

} // namespace zrv::codec
