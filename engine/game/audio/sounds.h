#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "engine/base/result.h"
#include "engine/inner_audio/decode.h"

namespace zrv::js {
class JsRuntime;
}

// The script side of the game's sound objects: the natives __game_audio and
// __game_audio_session, and what a loader thread runs for one source.
namespace zrv::game::audio {
class GameAudio;
}

namespace zrv::game::audio::sounds {

// Registers __game_audio_session, then __game_audio; both hold the game audio object.
Result<void> register_natives(js::JsRuntime& runtime, std::shared_ptr<GameAudio> audio);

// A loader thread's body: remote and file-system sources through the decoder's own loader,
// anything else as a file inside the package root.
[[nodiscard]] inner_audio::decode::Decoded load_src(
    std::string_view source, const std::filesystem::path& root);

// "+123" or "123" as a sound id; anything else, overflow included, is 0.
[[nodiscard]] std::uint32_t parse_id(std::string_view text);

} // namespace zrv::game::audio::sounds
