#pragma once

#include "engine/gfx/color.h"
#include "engine/renderer/components/attr_map.h"

#include <string>
#include <string_view>
#include <vector>

// Bullet comments (danmu) over a video: those of its "danmu-list" attribute and those sent at
// run time through its video context, keyed by video key and emptied when the page changes.
// Engine thread.
namespace zrv::components::video::extras {

struct Danmu {
    std::string text;
    double time = 0; // seconds on the video's clock
    Color color = Color::rgba(255, 255, 255, 255);
};

// "danmu-list" as a JSON array of {"text", "color", "time"}; items without a text string are
// left out; anything else gives an empty list.
[[nodiscard]] std::vector<Danmu> attr_danmu(const AttrMap& attrs);
// Records a comment at `time`; a colour that does not parse is opaque white.
void send_danmu_at(
    std::string_view key, std::string_view text, std::string_view color, double time);
// The same at the own player's position (0 without a player).
void send_danmu(std::string_view key, std::string_view text, std::string_view color);
[[nodiscard]] std::vector<Danmu> sent(std::string_view key);
void clear_danmu();

// Whether "enable-danmu" turns the comments on: present and not "0", "false" or "{{false}}".
[[nodiscard]] bool danmu_enabled(const AttrMap& attrs);

} // namespace zrv::components::video::extras
