#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/inner_audio/pcm.h"

// Decoding of whole sound files held in memory: plain WAV read here, every other container and
// codec through libavformat/libavcodec, MP4 audio cut to the span its edit list declares. The
// result keeps the source's rate and channel count. No shared state: any thread may call.
namespace zrv::inner_audio::decode {

// Codes of the audio error convention: network, file, format.
inline constexpr std::int32_t kNetworkError = 10002;
inline constexpr std::int32_t kFileError = 10003;
inline constexpr std::int32_t kFormatError = 10004;
// Decoding stops above this many samples: a sound of more is refused, not truncated.
inline constexpr std::uint64_t kMaxSamples = std::uint64_t(1) << 27;

struct Failure {
    std::int32_t code { 0 };
    std::string message;
};

using Decoded = std::variant<Pcm, Failure>;

// How long a remote source may take, connection to last byte.
inline constexpr std::chrono::milliseconds kFetchTimeout { 60'000 };
// Remote bodies above this size are refused.
inline constexpr std::uint64_t kMaxBodyBytes = std::uint64_t(256) << 20;

// Fetches or reads a source and decodes it: "http://" and "https://" addresses over the network
// (redirects stay on http and https), anything else through the package's asset resolver
// (package paths, "wxfile://", "ttfile://", confined "file://"). Blocks for the whole fetch and
// decode, so only loader threads call it.
[[nodiscard]] Decoded load(
    std::string_view source, std::chrono::milliseconds timeout = kFetchTimeout);

// The WAV reader alone: RIFF/WAVE with integer PCM of 8/16/24/32 bits or 32-bit float.
[[nodiscard]] Decoded read_wav(const std::vector<std::uint8_t>& bytes);
// Bytes already in memory; `ext` is a lower-case extension hint without the dot, or empty.
[[nodiscard]] Decoded decode_bytes(std::vector<std::uint8_t> bytes, std::string_view ext);
// A 440 Hz test tone as a complete 16-bit WAV file.
[[nodiscard]] std::vector<std::uint8_t> make_wav(
    std::uint32_t sample_rate, std::uint16_t channels, float seconds);

// A file's extension in ASCII lower case, the format hint decode_bytes takes; empty without
// one or when it is not plain text.
[[nodiscard]] std::string extension_hint(const std::filesystem::path& path);

} // namespace zrv::inner_audio::decode
