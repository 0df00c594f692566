/*
 * Holds one engine-run player per video key in a thread-local registry, with a stored clock that
 * times play, pause, load checks and pictures. The clock moves only through set_clock, which
 * therefore has to run before a frame's other calls. ensure opens or replaces a player, and later
 * calls look it up by key. park moves the whole registry out and unpark puts one back.
 */
#include "engine/renderer/components/video/players.h"

#include "engine/canvas/canvas.h"
#include "engine/media/sound_out.h"
#include "engine/package/assets.h"

#include <cctype>

namespace zrv::components::video::players {

namespace {

struct State {
    Registry players;
    std::uint64_t now_ms = 0;
};

State& state()
{
    thread_local State s;
    return s;
}

bool has_scheme(std::string_view src)
{
    const std::size_t colon = src.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    // Any other character before the colon makes it a path: "https:" is a scheme, "a/b:c" is not.
    // The cast is needed because isalnum is undefined for negative char values.
    for (char c : src.substr(0, colon))
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
            return false;
    return true;
}

// Only files of the package and the local file areas play; addresses do not.
std::optional<std::filesystem::path> resolve(std::string_view src, std::string_view folder)
{
    if (src.empty()) return std::nullopt;
    // These prefixes would count as schemes below, so they are recognised first.
    const bool local_area = src.starts_with("wxfile://") || src.starts_with("ttfile://");
    if (!local_area && has_scheme(src)) return std::nullopt;
    // A relative source is tried beside its folder first, then as written.
    if (!local_area && !src.starts_with('/'))
        if (auto found = package::assets::resolve(package::assets::beside(folder, src)))
            return found;
    return package::assets::resolve(src);
}

} // namespace

void set_clock(std::uint64_t now_ms)
{
    state().now_ms = now_ms;
}

std::uint64_t clock()
{
    return state().now_ms;
}

media::VideoPlayer& ensure(
    std::string_view key, std::string_view src, std::string_view folder, bool autoplay)
{
    Registry& players = state().players;
    auto it = players.find(key);
    if (it != players.end() && it->second.src == src) return *it->second.player;
    Entry entry;
    entry.src = std::string(src);
    entry.player
        = media::VideoPlayer::open(resolve(src, folder), "Cannot find video: " + std::string(src));
    if (autoplay) entry.player->play(clock());
    // Replacing the whole entry also resets what was reported, so the new player's events are sent
    // afresh. The old player is destroyed, and references to it from earlier calls end here.
    if (it != players.end())
        it->second = std::move(entry);
    else
        it = players.emplace(std::string(key), std::move(entry)).first;
    return *it->second.player;
}

Entry* find(std::string_view key)
{
    auto it = state().players.find(key);
    return it == state().players.end() ? nullptr : &it->second;
}

bool has_playing()
{
    for (auto& [key, entry] : state().players)
        if (entry.player->playing()) return true;
    return false;
}

bool empty()
{
    return state().players.empty();
}

bool needs_frames()
{
    const std::uint64_t now = clock();
    for (auto& [key, entry] : state().players) {
        const media::VideoPlayer::Load load = entry.player->load(now);
        if (load == media::VideoPlayer::Load::Loading || entry.player->playing()) return true;
        // The player is not playing at this point, so a set was_playing means the page has yet to
        // hear of the stop.
        if (!entry.reported.loaded || !entry.reported.queue.empty() || entry.reported.was_playing)
            return true;
    }
    return false;
}

Shown frame(std::string_view key)
{
    Entry* entry = find(key);
    if (!entry) return {};
    auto picture = entry->player->frame(clock());
    // Compared by pointer: an unchanged picture keeps its generation, so the canvas's caches still
    // know it.
    if (picture != entry->shown) {
        entry->shown = std::move(picture);
        entry->generation = next_image_generation();
    }
    return { entry->shown, entry->generation };
}

Registry park()
{
    for (auto& [key, entry] : state().players) {
        // Noted before the pause, which would otherwise hide which players to start again.
        entry.resume = entry.player->playing();
        if (entry.resume) entry.player->pause(clock());
    }
    return std::exchange(state().players, {});
}

void unpark(Registry parked)
{
    state().players = std::move(parked);
    // The mark is cleared as it is read, and play starts from the clock at unparking.
    for (auto& [key, entry] : state().players)
        if (std::exchange(entry.resume, false)) entry.player->play(clock());
}

void clear()
{
    state().players.clear();
    media::sound_out::stop_all();
}

} // namespace zrv::components::video::players
