#pragma once

#include "engine/base/result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// H.264 decoding behind one interface: libavcodec's decoder, and OpenH264 (opened on first use)
// only where the libavcodec build has no H.264 decoder. Both take whole NAL units (no start
// codes, no length prefixes) and give pictures in presentation order, each tagged with the tag
// of the sample it came from. One thread at a time (the player's worker).
namespace zrv::media {

// A decoded picture in the decoder's own storage, valid until the decoder is next called.
struct H264Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // 8-bit 4:2:0 planes; when `planar` is false the picture is in another format and only the
    // decoder's `convert_other` can turn it into RGBA.
    bool planar = true;
    const std::uint8_t* y = nullptr;
    const std::uint8_t* u = nullptr;
    const std::uint8_t* v = nullptr;
    std::size_t luma_stride = 0;
    std::size_t chroma_stride = 0;
    std::uint64_t tag = 0;
};

// What the sequence parameter set says about the pictures, read before choosing a decoder.
struct H264Stream {
    std::uint8_t profile = 0;
    unsigned chroma_format = 1; // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
    unsigned bit_depth = 8;
    bool frames_only = true; // no interlaced fields
    bool full_range = false;
    unsigned matrix = 2; // matrix_coefficients of the VUI; 2 = unspecified
};

// Reads the fields above from one SPS NAL unit (with its header byte); none when it is cut.
[[nodiscard]] std::optional<H264Stream> read_sps(std::span<const std::uint8_t> sps);

class H264Decoder {
public:
    virtual ~H264Decoder() = default;
    // Takes the stream's parameter sets (SPS and PPS NAL units) before its first sample. False
    // when the decoder refused them.
    virtual bool configure(std::span<const std::span<const std::uint8_t>> parameter_sets) = 0;
    // Decodes one sample's NAL units. False when the decoder refused them.
    virtual bool decode(std::span<const std::span<const std::uint8_t>> nal_units, std::uint64_t tag)
        = 0;
    // The next picture ready, if any; after `drain` also the pictures held for reordering.
    virtual std::optional<H264Picture> picture() = 0;
    // No more input: what the decoder holds comes out of `picture`.
    virtual void drain() = 0;
    // Converts the last picture given, when it is not 8-bit 4:2:0.
    virtual Result<void> convert_other(
        std::uint8_t* rgba, std::size_t stride, bool full_range, unsigned matrix)
    {
        (void)rgba, (void)stride, (void)full_range, (void)matrix;
        return Error::make(ErrorKind::Unsupported, "Unsupported pixel format");
    }
    [[nodiscard]] virtual const char* name() const = 0;
};

// OpenH264 loaded through its shared library; an error when the library is missing or the
// decoder cannot be made. The caller keeps `stream` in range of what it decodes (8-bit 4:2:0,
// frames only).
Result<std::unique_ptr<H264Decoder>> make_openh264_decoder();
// libavcodec's H.264 decoder, one thread.
Result<std::unique_ptr<H264Decoder>> make_libavcodec_decoder();
// Whether OpenH264 can decode a stream of this kind.
[[nodiscard]] bool openh264_decodes(const H264Stream& stream);
// Whether this process's libavcodec was built with an H.264 decoder.
[[nodiscard]] bool libavcodec_has_h264();

// The decoder for a stream of this kind: libavcodec's, or OpenH264 where libavcodec has no H.264
// decoder and OpenH264 decodes the stream. The error says why there is none.
Result<std::unique_ptr<H264Decoder>> make_h264_decoder(const H264Stream& stream);

// Tests only: while alive, libavcodec is taken as built without an H.264 decoder.
class ScopedLibavcodecH264MissingForTesting {
public:
    ScopedLibavcodecH264MissingForTesting();
    ~ScopedLibavcodecH264MissingForTesting();
    ScopedLibavcodecH264MissingForTesting(const ScopedLibavcodecH264MissingForTesting&) = delete;
    ScopedLibavcodecH264MissingForTesting& operator=(const ScopedLibavcodecH264MissingForTesting&)
        = delete;
};

} // namespace zrv::media
