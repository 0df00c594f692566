#pragma once

#include "engine/renderer/components/swiper/motion.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The live state of every swiper: current item, track offset, drags, snap and autoplay
// animations and the events they queue. One manager per process behind a lock; the states of
// each engine are kept apart by the engine that owns them (`OwnerScope`).
namespace zrv::components::swiper {

// A swiper's configuration as read from its attributes, rebuilt on every paint.
struct SwiperConfig {
    bool has_current = false;
    std::uint64_t current = 0;
    std::vector<std::string> item_ids;
    std::uint64_t count = 0;
    std::uint64_t display_multiple_items = 1;
    std::uint64_t interval = 5000;
    std::uint64_t duration = 500;
    bool circular = false;
    bool vertical = false;
    bool autoplay = false;
    bool scroll_with_animation = true;
    motion::Easing easing;
    std::int8_t direction = 0;
};

// Resting positions: the child count (at least 1) when circular, else count - items per page
// + 1 (at least 1).
[[nodiscard]] std::uint64_t swiper_pages(const SwiperConfig& config);

struct SwiperAnimation {
    std::string source;
    std::uint64_t start = 0;
    std::uint64_t duration = 0;
    float from = 0;
    float to = 0;
    motion::Easing easing;
};

struct DragSample {
    float position = 0;
    std::uint64_t time = 0;
};

struct SwiperState {
    bool applied_has_current = false;
    std::uint64_t applied_current = 0;
    std::vector<std::string> item_ids;
    std::optional<std::vector<DragSample>> drag_samples;
    float drag_start_offset = 0;
    float drag_start_position = 0;
    std::optional<SwiperAnimation> animation;
    std::uint64_t current = 0;
    std::uint64_t count = 0;
    std::uint64_t interval = 5000;
    std::uint64_t display_multiple_items = 1;
    std::uint64_t duration = 500;
    std::uint64_t autoplay_reference = 0;
    float offset = 0;
    float extent = 0;
    float last_reported_offset = 0;
    bool autoplay = false;
    bool circular = false;
    bool vertical = false;
    bool scroll_with_animation = true;
    motion::Easing easing;
    std::int8_t direction = 0;

    // {"current", "currentItemId" when there are ids, "source"} as JSON text.
    [[nodiscard]] std::string detail(std::string_view source) const;
    // {"dx", "dy"} as JSON text.
    [[nodiscard]] std::string transition_detail() const;
};

// One queued event for the page's script: swiper key, "change" / "transition" /
// "animationfinish", and its detail as JSON text.
struct SwiperEvent {
    std::string key;
    std::string name;
    std::string detail;
    bool operator==(const SwiperEvent&) const = default;
};

struct SyncResult {
    float offset = 0;
    bool moving = false;
    std::uint64_t current = 0;
};

// The states of one engine's swipers. Plain value; the process-wide entry points below lock.
class SwiperStateManager {
public:
    SyncResult sync(
        const std::string& key, const SwiperConfig& config, std::uint64_t now, float extent);
    void begin_drag(const std::string& key, std::uint64_t now, float position);
    void update_drag(const std::string& key, std::uint64_t now, float position);
    void end_drag(const std::string& key, std::uint64_t now);
    bool advance(std::uint64_t now);
    [[nodiscard]] const SwiperState* get(const std::string& key) const;
    [[nodiscard]] bool needs_frame(std::uint64_t now) const;
    [[nodiscard]] bool any_autoplay() const;
    [[nodiscard]] bool any_dragging() const;
    [[nodiscard]] std::vector<std::string> debug_keys() const;

    // Events wait here until taken; past this many the oldest are dropped.
    static constexpr size_t kMaxQueuedEvents = 1024;
    std::vector<SwiperEvent> events;
    std::vector<std::string> moved;

private:
    void note_moved(const std::string& key);
    void queue(const std::string& key, std::string name, std::string detail);
    std::map<std::string, SwiperState> m_states;
};

// The engine whose swipers the calls on this thread reach, for the scope's lifetime (0: none
// named, the states of direct callers). Engines name themselves at every entry from the host.
class OwnerScope {
public:
    explicit OwnerScope(std::uintptr_t owner);
    ~OwnerScope();
    OwnerScope(const OwnerScope&) = delete;
    OwnerScope& operator=(const OwnerScope&) = delete;

private:
    std::uintptr_t m_previous;
};
[[nodiscard]] std::uintptr_t current_owner();

// Process-wide entry points: each locks the manager for its whole body and works on the
// current owner's states. Positions are pointer coordinates along the swiper's axis. Keys that
// start with "pv:" name picker-view columns and go to the picker-view wheels.
void swiper_drag_begin(const std::string& key, float position);
void swiper_drag_update(const std::string& key, float position);
void swiper_drag_end(const std::string& key);
[[nodiscard]] bool swiper_is_dragging();
[[nodiscard]] bool swiper_needs_frame();
[[nodiscard]] bool has_autoplay_swiper();
bool advance_due_swipers();
[[nodiscard]] std::vector<std::string> take_moved_swipers();
[[nodiscard]] std::vector<SwiperEvent> take_swiper_events();
// Runs `fn` on the current owner's manager under the lock (page painting's sync).
template <typename Fn> auto with_manager(Fn&& fn);
// Takes the current owner's manager out, leaving an empty one; `unpark` puts one back.
[[nodiscard]] SwiperStateManager park();
void unpark(SwiperStateManager parked);
// Forgets the current owner's states (the page state is cleared).
void clear();

namespace detail {
// Locks the process-wide manager and returns the current owner's states.
class Locked {
public:
    Locked();
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    SwiperStateManager& manager() { return *m_manager; }

private:
    std::unique_lock<std::mutex> m_lock;
    SwiperStateManager* m_manager;
};
} // namespace detail

template <typename Fn> auto with_manager(Fn&& fn)
{
    detail::Locked locked;
    return fn(locked.manager());
}

} // namespace zrv::components::swiper
