/*
 * Names the game's types so that headers can refer to them without including their definitions.
 */
#pragma once

#include <cstdint>

namespace zrv::game {

enum class GameOrientation : std::uint8_t;
struct Subpackage;
struct Plugin;
struct GameConfig;
struct SafeInsets;
struct MenuButtonRect;
class FpsGovernor;
class RafPacer;
struct TouchEvent;
class TouchInput;
struct PcEvent;
class PcInput;

} // namespace zrv::game
