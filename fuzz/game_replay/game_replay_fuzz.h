#pragma once

#include "engine/game/engine/game_engine.h"
#include "engine/json/json.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace zrv::fuzz {

// Stand-ins for the drawing natives a replay reaches: they return what they were given, so
// every path of the record loop (creation, translation, answers) runs.
inline constexpr const char* kReplayStubs = R"(
    globalThis.__game_gl_ops = function () { return ['createBuffer', 'bindBuffer', 'getParameter', 'deleteBuffer', 'fenceSync']; };
    globalThis.__game_gl = function (cid, op) { if (op === 0 || op === 4) return 7; return arguments[arguments.length - 1]; };
    globalThis.__game_2d = function () { return Array.prototype.slice.call(arguments); };
    globalThis.__game_canvas_new = function () { throw new Error('stub'); };
)";

// Any stream replays without a fault, and an answer, when there is one, is JSON text.
inline bool game_replay_input_holds(
    game::GameEngine& engine, const std::uint8_t* data, std::size_t size)
{
    const auto out = engine.replay(std::span<const std::uint8_t>(data, size));
    if (out.result && json::parse(*out.result).is_error()) return false;
    return true;
}

} // namespace zrv::fuzz
