#pragma once

#include <memory>

#include "engine/base/result.h"

namespace zrv::js {
class JsRuntime;
}
namespace zrv::game::audio {
class GameAudio;
}

namespace zrv::game::audio::web {

// Registers "__game_webaudio"(op, args, bin) → [answer JSON text, ArrayBuffer or null] on the
// game's runtime; the function keeps the game audio alive for as long as the runtime has it.
Result<void> register_native(js::JsRuntime& runtime, std::shared_ptr<GameAudio> audio);

} // namespace zrv::game::audio::web
