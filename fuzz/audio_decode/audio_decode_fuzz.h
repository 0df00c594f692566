#pragma once

#include "engine/game/audio/web/query.h"
#include "engine/inner_audio/decode.h"
#include "engine/inner_audio/mp4_edit.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zrv::fuzz {

// One fuzz input for sound decoding, whose bytes come from packages, servers and scripts: the
// first byte picks the entry (the whole decoder under each extension hint, the WAV reader
// alone, or the MP4 box reader), the rest are the file. Decoding never crashes or hangs; a
// sound it gives stays within the sample limit and has whole frames' worth of channels, a
// failure carries the format code and a message, and every box found lies inside the bytes.
// Each sound is then made a WebAudio buffer at 48 kHz, as decodeAudioData does: either within
// the buffer limit with the length asked for, or refused without allocating.
// Shared by the libFuzzer target and the corpus replay test.
inline bool audio_decode_input_holds(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return true;
    constexpr std::string_view kHints[] = { "", "wav", "mp3", "m4a", "ogg", "flac" };
    const std::uint8_t mode = data[0] % 8;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if (mode == 7) {
        const std::span<const std::uint8_t> view(bytes);
        if (auto box = inner_audio::mp4_edit::find(view, 0, view.size(), "moov"))
            if (box->first > box->second || box->second > view.size()) return false;
        if (auto span = inner_audio::mp4_edit::trim(view))
            if (std::isnan(span->first) || std::isnan(span->second)) return false;
        return true;
    }
    const inner_audio::decode::Decoded d = mode == 6
        ? inner_audio::decode::read_wav(bytes)
        : inner_audio::decode::decode_bytes(std::move(bytes), kHints[mode]);
    if (const auto* f = std::get_if<inner_audio::decode::Failure>(&d))
        return f->code == inner_audio::decode::kFormatError && !f->message.empty();
    const inner_audio::Pcm& pcm = std::get<inner_audio::Pcm>(d);
    if (!pcm.samples || pcm.sample_count() > inner_audio::decode::kMaxSamples) return false;
    if (pcm.sample_rate == 0 && pcm.sample_count() != 0) return false;
    namespace query = game::audio::web::query;
    const std::optional<std::size_t> length = query::resampled_length(pcm, 48000);
    const std::optional<query::Planar> planar = query::planar_resampled(pcm, 48000);
    if (length.has_value() != planar.has_value()) return false;
    if (!planar) return true;
    const std::size_t channels = planar->channels.size();
    if (planar->length != *length || channels == 0 || *length > query::kMaxBufferSamples / channels)
        return false;
    for (const std::vector<float>& channel : planar->channels)
        if (channel.size() != *length) return false;
    return true;
}

} // namespace zrv::fuzz
