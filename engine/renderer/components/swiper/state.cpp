/*
 * Keeps the state of each swiper, keyed by string and grouped by owner, and moves its track
 * offset, which is measured in items. Painting feeds configuration in through sync(), pointer
 * input goes through begin, update and end of a drag, and advance() steps animations and starts
 * autoplay moves. These steps queue events and note moved keys, which stay in the manager until
 * the take functions empty them. The free functions at the end pick the manager of the thread's
 * current owner under one process-wide lock, and pass picker keys on to the picker view.
 */
#include "engine/renderer/components/swiper/state.h"

#include "engine/renderer/components/picker_view/state.h"

#include "engine/base/numeric.h"
#include "engine/json/json.h"

#include <algorithm>
#include <cmath>

namespace zrv::components::swiper {

namespace {

constexpr float kEpsilon = 0.0001f;
constexpr std::uint64_t kSampleWindowMs = 100;

// Five items shown three at a time rest at 5 - 3 + 1 = 3 positions. The comparison before the
// subtraction keeps the unsigned result from wrapping when there are fewer items than a page
// holds.
std::uint64_t positions_of(std::uint64_t count, std::uint64_t per_page, bool circular)
{
    per_page = std::max<std::uint64_t>(per_page, 1);
    if (circular) return std::max<std::uint64_t>(count, 1);
    return count >= per_page ? count - per_page + 1 : 1;
}

std::uint64_t positions_of(const SwiperState& s)
{
    return positions_of(s.count, s.display_multiple_items, s.circular);
}

// What autoplay and the current index wrap on: the count when circular, else the positions.
std::uint64_t stops_of(const SwiperState& s)
{
    // Unlike positions_of(), this can be 0, for a circular swiper without items. Autoplay needs
    // more than one stop, so its modulo by count never sees zero.
    return s.circular ? s.count : positions_of(s);
}

// Wraps into [0, m), where fmod alone keeps the sign of v: -0.25 with m = 4 gives 3.75. The
// negated test also sends a NaN m to 0.
float mod_nonneg(float v, float m)
{
    if (!(m > 0)) return 0;
    float r = std::fmod(v, m);
    if (r < 0) r += m;
    // fmod of a value just below a multiple can round up to m itself.
    return r >= m ? 0 : r;
}

std::int64_t mod_nonneg(std::int64_t v, std::int64_t m)
{
    if (m <= 0) return 0;
    const std::int64_t r = v % m;
    return r < 0 ? r + m : r;
}

float finite_or(float v, float fallback)
{
    return std::isfinite(v) ? v : fallback;
}

// A sample exactly 100 ms old stays. Times later than now are kept too, since subtracting them
// would wrap the unsigned difference.
void drop_old_samples(std::vector<DragSample>& samples, std::uint64_t now)
{
    std::erase_if(samples,
        [&](const DragSample& d) { return now > d.time && now - d.time > kSampleWindowMs; });
}

} // namespace

std::uint64_t swiper_pages(const SwiperConfig& config)
{
    return positions_of(config.count, config.display_multiple_items, config.circular);
}

std::string SwiperState::detail(std::string_view source) const
{
    JsonValue out = JsonValue::object();
    out["current"] = current;
    if (!item_ids.empty())
        out["currentItemId"] = current < item_ids.size() ? item_ids[current] : std::string();
    out["source"] = std::string(source);
    return out.dump();
}

std::string SwiperState::transition_detail() const
{
    float d = offset - static_cast<float>(current);
    if (circular && count > 0) {
        const auto n = static_cast<float>(count);
        // Takes the shortest way round the ring. With 4 items, current 0 and offset 3.75, the
        // difference 3.75 becomes (3.75 + 2) mod 4 - 2 = -0.25, a quarter item before the current
        // one.
        d = mod_nonneg(d + n / 2, n) - n / 2;
    }
    JsonValue out = JsonValue::object();
    const double moved = static_cast<double>(d) * static_cast<double>(extent);
    if (vertical) {
        out["dx"] = 0;
        out["dy"] = moved;
    } else {
        out["dx"] = moved;
        out["dy"] = 0;
    }
    return out.dump();
}

void SwiperStateManager::note_moved(const std::string& key)
{
    // A key is listed once however many steps it moved before the list is taken.
    if (std::find(moved.begin(), moved.end(), key) == moved.end()) moved.push_back(key);
}

void SwiperStateManager::queue(const std::string& key, std::string name, std::string detail)
{
    // Nobody may be taking them: the oldest go first rather than growing without end.
    if (events.size() >= kMaxQueuedEvents) events.erase(events.begin());
    events.push_back({ key, std::move(name), std::move(detail) });
}

// Creates the state on first sight of a key, copies the configuration in, then moves the track if
// the requested current item changed. Returns what painting needs: the offset, whether the track
// is in motion, and the current index.
SyncResult SwiperStateManager::sync(
    const std::string& key, const SwiperConfig& config, std::uint64_t now, float extent)
{
    auto it = m_states.find(key);
    if (it == m_states.end()) {
        SwiperState s;
        // Recording the initial request as already applied keeps the comparison below from
        // treating it as a change, so a new swiper starts in place without events.
        s.applied_has_current = config.has_current;
        s.applied_current = config.current;
        const std::uint64_t per_page = std::max<std::uint64_t>(config.display_multiple_items, 1);
        const std::uint64_t last = config.circular
            ? (config.count > 0 ? config.count - 1 : 0)
            : (config.count > per_page ? config.count - per_page : 0);
        s.current = config.has_current ? std::min(config.current, last) : 0;
        s.offset = s.last_reported_offset = static_cast<float>(s.current);
        s.autoplay_reference = now;
        s.extent = extent > 0 ? extent : 0;
        s.autoplay = config.autoplay;
        it = m_states.emplace(key, std::move(s)).first;
    }
    SwiperState& s = it->second;
    s.count = config.count;
    // Turning autoplay on starts a full interval from now, instead of counting time that passed
    // while it was off.
    if (config.autoplay && !s.autoplay) s.autoplay_reference = now;
    s.autoplay = config.autoplay;
    s.interval = std::max<std::uint64_t>(config.interval, 1);
    s.display_multiple_items = std::max<std::uint64_t>(config.display_multiple_items, 1);
    s.circular = config.circular;
    s.duration = config.duration;
    s.easing = config.easing;
    s.vertical = config.vertical;
    s.direction = config.direction;
    s.scroll_with_animation = config.scroll_with_animation;
    if (s.item_ids != config.item_ids) s.item_ids = config.item_ids;
    // A paint without a measured size keeps the last known extent, which drags divide by.
    if (extent > 0) s.extent = extent;

    const std::uint64_t p = positions_of(s);
    const std::uint64_t c = stops_of(s);
    const std::uint64_t top = std::max<std::uint64_t>(c, 1);
    // Items may have been removed since the last paint. The index is pulled back to the last stop
    // without queuing an event.
    if (s.current >= top) s.current = top - 1;
    const bool dragging = s.drag_samples.has_value();
    // Only a track at rest is clamped: a drag may overshoot the ends, and an animation sets its
    // own offset. positions_of() is at least 1, so the upper bound is never negative.
    if (!s.circular && !s.animation && !dragging)
        s.offset = std::clamp(finite_or(s.offset, 0), 0.0f, static_cast<float>(p - 1));

    // Compares with the last request, not with the current index. Repainting with an unchanged
    // attribute therefore leaves the track where the user or autoplay has moved it.
    if (config.has_current && (!s.applied_has_current || config.current != s.applied_current)) {
        s.applied_has_current = true;
        s.applied_current = config.current;
        const std::uint64_t target = std::min(c > 0 ? c - 1 : 0, config.current);
        if (target != s.current && !dragging) {
            float dest = static_cast<float>(target);
            // Chooses the copy of the target nearest to the offset. With 4 items, offset 3 and
            // target 0, the candidates are -4, 0 and 4, and 4 wins at distance 1, so the track
            // steps forward across the seam.
            if (s.circular && s.count > 0) {
                const auto f = static_cast<float>(s.count);
                const float base = s.offset - mod_nonneg(s.offset, f);
                const float g = base + static_cast<float>(target);
                dest = g - f;
                for (const float candidate : { g, g + f })
                    if (std::abs(candidate - s.offset) < std::abs(dest - s.offset))
                        dest = candidate;
            }
            s.current = target;
            bool animated = false;
            if (std::abs(dest - s.offset) < kEpsilon || s.duration == 0
                || !s.scroll_with_animation) {
                s.offset = dest;
                s.animation.reset();
            } else {
                s.animation = SwiperAnimation { "", now, s.duration, s.offset, dest, s.easing };
                animated = true;
            }
            s.autoplay_reference = now;
            // Queued after current is updated, because the detail reads it. An animated move
            // reports its finish later, from advance().
            queue(key, "change", s.detail(""));
            if (!animated) queue(key, "animationfinish", s.detail(""));
        }
    } else if (!config.has_current && s.applied_has_current) {
        // Forgetting the request lets the same value apply again if the attribute returns.
        s.applied_has_current = false;
    }
    return { s.offset, s.animation.has_value() || dragging, s.current };
}

// Stops a running animation where it is, without queuing its finish, and remembers offset and
// pointer position as the base for later updates. Unknown keys are ignored.
void SwiperStateManager::begin_drag(const std::string& key, std::uint64_t now, float position)
{
    auto it = m_states.find(key);
    if (it == m_states.end()) return;
    SwiperState& s = it->second;
    s.animation.reset();
    s.drag_samples = std::vector<DragSample> { { position, now } };
    s.drag_start_offset = s.offset;
    s.drag_start_position = position;
}

void SwiperStateManager::update_drag(const std::string& key, std::uint64_t now, float position)
{
    auto it = m_states.find(key);
    if (it == m_states.end() || !it->second.drag_samples) return;
    SwiperState& s = it->second;
    // Pointer travel is converted to items and runs against the offset. With extent 300, a start
    // offset of 1 and the pointer moving from 200 to 50, the result is 1 + 150 / 300 = 1.5.
    float raw = s.drag_start_offset - (position - s.drag_start_position) / std::max(s.extent, 1.0f);
    // Direction 1 lets the offset only fall from where the drag began, and -1 lets it only rise.
    if (s.direction == 1) raw = std::min(raw, s.drag_start_offset);
    if (s.direction == -1) raw = std::max(raw, s.drag_start_offset);
    s.drag_samples->push_back({ position, now });
    drop_old_samples(*s.drag_samples, now);
    if (!s.circular) {
        // Travel past either end counts for 30 percent: with last = 2, a raw offset of 3 becomes
        // 2.3.
        const auto last = static_cast<float>(positions_of(s) - 1);
        if (raw < 0)
            raw *= 0.3f;
        else if (raw > last)
            raw = last + (raw - last) * 0.3f;
    }
    // Keeps NaN or infinity out of the stored offset, which stays at its previous value.
    if (!std::isfinite(raw)) return;
    s.offset = raw;
    if (std::abs(s.offset - s.last_reported_offset) > kEpsilon) {
        s.last_reported_offset = s.offset;
        queue(key, "transition", s.transition_detail());
    }
}

// Picks the resting slot from release speed or nearest position, updates the current index at
// once, and either animates the track there or places it directly.
void SwiperStateManager::end_drag(const std::string& key, std::uint64_t now)
{
    auto it = m_states.find(key);
    if (it == m_states.end() || !it->second.drag_samples) return;
    SwiperState& s = it->second;
    std::vector<DragSample> samples = std::move(*s.drag_samples);
    // Moving the vector out leaves the optional engaged, and an engaged optional means a drag is
    // in progress, so it has to be reset.
    s.drag_samples.reset();
    // A finger held still before lifting throws nothing: only the last moments count.
    drop_old_samples(samples, now);
    double v = 0;
    // Samples sharing one timestamp leave the speed at 0 and avoid dividing by zero.
    if (samples.size() >= 2 && samples.back().time > samples.front().time) {
        const double dt = static_cast<double>(samples.back().time - samples.front().time) / 1000;
        v = (static_cast<double>(samples.back().position) - samples.front().position) / dt;
    }
    // A drag can begin between slots when it interrupts an animation, so the start is rounded to a
    // whole slot.
    const float start = std::round(s.drag_start_offset);
    // Speed is in pointer units per second. Moving from 200 to 160 in 80 ms gives -500, which
    // advances one slot even if the track is less than halfway there.
    float target = std::abs(v) > 300 ? (v < 0 ? start + 1 : start - 1) : std::round(s.offset);
    // One drag moves at most one slot from its start, however far the pointer went.
    target = std::clamp(target, start - 1, start + 1);
    if (s.direction == 1) target = std::min(target, start);
    if (s.direction == -1) target = std::max(target, start);
    std::uint64_t index = 0;
    if (s.circular) {
        const auto n = static_cast<std::int64_t>(std::max<std::uint64_t>(s.count, 1));
        // Only the index wraps. With 4 items, target 4 gives index 0 while the track still
        // animates to 4, and advance() wraps the offset once it arrives.
        index = static_cast<std::uint64_t>(mod_nonneg(saturate_round<std::int64_t>(target), n));
    } else {
        const auto last = static_cast<float>(positions_of(s) - 1);
        target = std::clamp(target, 0.0f, last);
        index = saturate_round<std::uint64_t>(std::clamp(target, 0.0f, last));
    }
    bool animated = false;
    const float distance = std::abs(target - s.offset);
    if (distance >= kEpsilon) {
        // Short snaps take less time, down to a quarter of the duration: at 500 ms, a distance of
        // 0.4 takes 200 ms and 0.1 takes 125 ms.
        const auto ms = saturate_round<std::uint64_t>(
            static_cast<double>(s.duration) * std::clamp(static_cast<double>(distance), 0.25, 1.0));
        if (ms != 0) {
            s.animation = SwiperAnimation { "touch", now, ms, s.offset, target, s.easing };
            animated = true;
        }
    }
    // Covers a track already at its slot as well as a duration that rounds to 0.
    if (!animated) s.offset = target;
    s.autoplay_reference = now;
    if (index != s.current) {
        s.current = index;
        queue(key, "change", s.detail("touch"));
    }
    if (!animated) queue(key, "animationfinish", s.detail("touch"));
}

// Steps each swiper that is not being dragged. A running animation takes precedence over autoplay,
// and the result is true if any swiper was animated or started an autoplay move.
bool SwiperStateManager::advance(std::uint64_t now)
{
    bool any = false;
    for (auto& [key, s] : m_states) {
        if (s.drag_samples) continue;
        if (s.animation) {
            const SwiperAnimation& a = *s.animation;
            const double t = static_cast<double>(now > a.start ? now - a.start : 0)
                / static_cast<double>(std::max<std::uint64_t>(a.duration, 1));
            const float p
                = motion::Easing::apply(a.easing.kind, static_cast<float>(std::min(t, 1.0)));
            s.offset = a.from + p * (a.to - a.from);
            note_moved(key);
            if (t >= 1) {
                s.offset = a.to;
                // The reference a points into s.animation, so the source is copied before the
                // reset destroys it.
                const std::string source = a.source;
                s.animation.reset();
                // Brings an offset that ran past the seam back into range, such as 4 to 0 with 4
                // items, so it does not grow with each lap.
                if (s.circular && s.count > 0)
                    s.offset = mod_nonneg(s.offset, static_cast<float>(s.count));
                s.autoplay_reference = now;
                queue(key, "animationfinish", s.detail(source));
            }
            if (std::abs(s.offset - s.last_reported_offset) > kEpsilon) {
                s.last_reported_offset = s.offset;
                queue(key, "transition", s.transition_detail());
            }
            any = true;
            continue;
        }
        const std::uint64_t p = positions_of(s);
        // Checking the order of the two times first keeps the unsigned subtraction from wrapping
        // when the clock reads earlier than the reference.
        if (s.autoplay && stops_of(s) > 1 && now >= s.autoplay_reference
            && now - s.autoplay_reference >= s.interval) {
            std::int64_t next = 0;
            if (s.circular) {
                // Saturated: a track dragged out to the float range has no next slot.
                const auto at = saturate_round<std::int64_t>(s.offset);
                // The target is left unwrapped: from offset 3 of 4 items the track runs on to 4
                // while current becomes 0.
                next = at < INT64_MAX ? at + 1 : at;
                s.current = static_cast<std::uint64_t>(
                    mod_nonneg(next, static_cast<std::int64_t>(s.count)));
            } else {
                // After the last position the track runs back to the first, so three positions go
                // 0, 1, 2, 0.
                next = s.current + 1 < p ? static_cast<std::int64_t>(s.current + 1) : 0;
                s.current = static_cast<std::uint64_t>(
                    std::clamp<std::int64_t>(next, 0, static_cast<std::int64_t>(p - 1)));
            }
            const auto to = static_cast<float>(next);
            if (std::abs(to - s.offset) < kEpsilon || s.duration == 0)
                s.offset = to;
            else
                s.animation
                    = SwiperAnimation { "autoplay", now, s.duration, s.offset, to, s.easing };
            s.autoplay_reference = now;
            queue(key, "change", s.detail("autoplay"));
            note_moved(key);
            any = true;
        }
    }
    return any;
}

// The pointer refers into the map, so one obtained through with_manager() should be used before
// that call releases the lock.
const SwiperState* SwiperStateManager::get(const std::string& key) const
{
    auto it = m_states.find(key);
    return it == m_states.end() ? nullptr : &it->second;
}

// Uses the same due test as advance(). A drag also asks for frames, although advance() skips it.
bool SwiperStateManager::needs_frame(std::uint64_t now) const
{
    for (const auto& [key, s] : m_states) {
        if (s.animation || s.drag_samples) return true;
        if (s.autoplay && stops_of(s) > 1 && now >= s.autoplay_reference
            && now - s.autoplay_reference >= s.interval)
            return true;
    }
    return false;
}

// True even when no move is due yet, unlike needs_frame().
bool SwiperStateManager::any_autoplay() const
{
    return std::any_of(m_states.begin(), m_states.end(),
        [](const auto& e) { return e.second.autoplay && stops_of(e.second) > 1; });
}

bool SwiperStateManager::any_dragging() const
{
    return std::any_of(m_states.begin(), m_states.end(),
        [](const auto& e) { return e.second.drag_samples.has_value(); });
}

std::vector<std::string> SwiperStateManager::debug_keys() const
{
    std::vector<std::string> out;
    for (const auto& [key, s] : m_states)
        out.push_back(key);
    return out;
}

// ---- The process-wide manager ----

namespace {

// Per thread, so naming an owner on one thread does not affect calls made on another.
thread_local std::uintptr_t t_owner = 0;

struct Global {
    std::mutex mutex;
    std::map<std::uintptr_t, SwiperStateManager> managers;
};

Global& global()
{
    static Global g;
    return g;
}

bool is_picker_key(const std::string& key)
{
    return key.starts_with("pv:");
}

} // namespace

OwnerScope::OwnerScope(std::uintptr_t owner)
    : m_previous(t_owner)
{
    t_owner = owner;
}

// Restoring the previous owner lets scopes nest, provided they end in reverse order on the thread
// that opened them.
OwnerScope::~OwnerScope()
{
    t_owner = m_previous;
}

std::uintptr_t current_owner()
{
    return t_owner;
}

// The lock is declared before the pointer and so is taken before the map is touched. Looking up a
// new owner creates an empty manager. The mutex is not recursive, so a function given to
// with_manager() must not call another entry point that locks it.
detail::Locked::Locked()
    : m_lock(global().mutex)
    , m_manager(&global().managers[t_owner])
{
}

void swiper_drag_begin(const std::string& key, float position)
{
    if (is_picker_key(key)) {
        picker_view::drag_begin(key, position);
        return;
    }
    // The time is read before the manager lock is taken, so the clock's own lock is never held
    // inside it.
    const std::uint64_t now = motion::now_ms();
    with_manager([&](SwiperStateManager& m) { m.begin_drag(key, now, position); });
}

void swiper_drag_update(const std::string& key, float position)
{
    if (is_picker_key(key)) {
        picker_view::drag_update(key, position);
        return;
    }
    const std::uint64_t now = motion::now_ms();
    with_manager([&](SwiperStateManager& m) { m.update_drag(key, now, position); });
}

void swiper_drag_end(const std::string& key)
{
    if (is_picker_key(key)) {
        picker_view::drag_end(key);
        return;
    }
    const std::uint64_t now = motion::now_ms();
    with_manager([&](SwiperStateManager& m) { m.end_drag(key, now); });
}

bool swiper_is_dragging()
{
    // The manager lock is released when with_manager() returns, before the picker view is asked.
    if (with_manager([](SwiperStateManager& m) { return m.any_dragging(); })) return true;
    return picker_view::is_dragging();
}

bool swiper_needs_frame()
{
    const std::uint64_t now = motion::now_ms();
    if (with_manager([&](SwiperStateManager& m) { return m.needs_frame(now); })) return true;
    return picker_view::needs_frame();
}

bool has_autoplay_swiper()
{
    return with_manager([](SwiperStateManager& m) { return m.any_autoplay(); });
}

bool advance_due_swipers()
{
    const std::uint64_t now = motion::now_ms();
    return with_manager([&](SwiperStateManager& m) { return m.advance(now); });
}

std::vector<std::string> take_moved_swipers()
{
    // Hands the list over and leaves an empty one in a single locked step, so no entry is returned
    // twice.
    return with_manager([](SwiperStateManager& m) { return std::exchange(m.moved, {}); });
}

std::vector<SwiperEvent> take_swiper_events()
{
    return with_manager([](SwiperStateManager& m) { return std::exchange(m.events, {}); });
}

SwiperStateManager park()
{
    std::lock_guard lock(global().mutex);
    auto node = global().managers.extract(t_owner);
    // Extracting removes the map entry, so queued events and moved keys leave with the states. An
    // owner without an entry yields an empty manager.
    return node ? std::move(node.mapped()) : SwiperStateManager {};
}

void unpark(SwiperStateManager parked)
{
    std::lock_guard lock(global().mutex);
    // Replaces whatever the owner has gathered since, including events not yet taken.
    global().managers[t_owner] = std::move(parked);
}

void clear()
{
    std::lock_guard lock(global().mutex);
    // Drops untaken events and moved keys too; the next locked access creates a fresh manager.
    global().managers.erase(t_owner);
}

} // namespace zrv::components::swiper
