#pragma once

#include "engine/media/video_player.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The videos the engine plays itself, one player per video key (the trimmed "id", else the
// trimmed "src"), so two videos of one source play and report apart. The registry and its
// clock are the engine thread's; suspending an engine parks its players.
namespace zrv::components::video::players {

// What the event poll has told the page of one player.
struct Reported {
    std::deque<std::pair<std::string, std::string>> queue; // name, detail as JSON text
    std::optional<std::uint64_t> last_timeupdate_ms;
    bool loaded = false; // loadedmetadata or error sent
    bool was_playing = false;
};

struct Entry {
    std::string src; // as written, trimmed
    std::unique_ptr<media::VideoPlayer> player;
    Reported reported;
    bool resume = false; // was playing when parked
    // The picture last handed to the painter, with the image generation the canvas's caches
    // know it by.
    std::shared_ptr<const media::VideoFrame> shown;
    std::uint64_t generation = 0;
};
using Registry = std::map<std::string, Entry, std::less<>>;

// The frame clock in milliseconds, set by the engine at the start of each frame.
void set_clock(std::uint64_t now_ms);
[[nodiscard]] std::uint64_t clock();

// The player of `key`, opened on first use: `src` resolved beside the WXML folder `folder`
// inside the package or the local files only (an address or a path outside gives "Cannot find
// video: "). A key whose source changed gets a new player. `autoplay` acts only on the open.
media::VideoPlayer& ensure(
    std::string_view key, std::string_view src, std::string_view folder, bool autoplay);
[[nodiscard]] Entry* find(std::string_view key);

// Whether frames must keep coming: a player loading, playing, or with news for the page.
[[nodiscard]] bool needs_frames();
[[nodiscard]] bool has_playing();
[[nodiscard]] bool empty();

// The picture for `key` at the clock, with an image generation of its own.
struct Shown {
    std::shared_ptr<const media::VideoFrame> frame;
    std::uint64_t generation = 0;
};
[[nodiscard]] Shown frame(std::string_view key);

// Parking freezes the players that play (clock and sound) and unparking lets them go on from
// the frozen position.
[[nodiscard]] Registry park();
void unpark(Registry parked);
// Drops every player (an engine going away).
void clear();

} // namespace zrv::components::video::players
