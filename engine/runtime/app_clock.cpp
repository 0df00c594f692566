#include <algorithm>
#include <cstdio>
#include <fmt/format.h>
#include <limits>
#include <span>

#include "engine/base/env.h"
#include "engine/base/log.h"
#include "engine/js/bridge_services.h"
#include "engine/runtime/app.h"
#include "engine/text/faces.h"

namespace zrv::runtime {

namespace {

using TimerNode = std::unordered_map<uint32_t, TimerState, TimerIdHash>::node_type;

// The most entries of fired one-shots kept for reuse.
constexpr size_t kMaxSpareTimers = 4096;

// Whether a timer is due at `now`: its whole elapsed milliseconds (none when `now` is earlier
// than its start) reach its delay. Compared as instants, so no count of milliseconds can wrap.
bool is_due(const TimerState& timer, Instant due_at, Instant now)
{
    return timer.delay_ms == 0 || now >= due_at;
}

// Sorts distinct keys in place. Many keys go a byte at a time from the lowest (a stable
// counting pass per byte, skipping the bytes in which all keys agree), which costs no
// mispredicted comparisons; `spare` is the second buffer of the passes.
void sort_keys(std::vector<uint64_t>& keys, std::vector<uint64_t>& spare)
{
    constexpr size_t kRadixFrom = 64;
    if (keys.size() < kRadixFrom) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    uint64_t any = 0;
    uint64_t all = ~uint64_t(0);
    for (uint64_t key : keys) {
        any |= key;
        all &= key;
    }
    const uint64_t varying = any ^ all;
    spare.resize(keys.size());
    for (int shift = 0; shift < 64; shift += 8) {
        if (((varying >> shift) & 0xFF) == 0) continue;
        size_t start[257] = {};
        for (uint64_t key : keys)
            ++start[((key >> shift) & 0xFF) + 1];
        for (size_t b = 0; b < 256; ++b)
            start[b + 1] += start[b];
        for (uint64_t key : keys)
            spare[start[(key >> shift) & 0xFF]++] = key;
        keys.swap(spare);
    }
}

std::string header_object(const std::vector<js::Header>& headers)
{
    // A name that repeats keeps its later value.
    JsonValue object = JsonValue::object();
    for (const auto& [name, value] : headers)
        object[name] = value;
    return json::write(object);
}

void warn(std::string_view line)
{
    std::string text(line);
    text.push_back('\n');
    std::fputs(text.c_str(), stderr);
}

} // namespace

Result<void> MiniApp::update()
{
    Instant now = this->now();
    std::optional<Error> timer_error = fire_due_timers(now);
    apply_bridge_events();
    deliver_network();
    deliver_font_faces();
    js::audio_service()->tick(now);
    deliver_sockets_and_audio();
    {
        // Every entry above already ran the jobs it queued; an idle frame need not enter.
        js::RuntimeLock lock(*m_runtime);
        if (lock.runtime().pending_jobs() > 0) lock.runtime().pump_jobs();
    }
    if (timer_error) return *timer_error;
    return {};
}

std::optional<Error> MiniApp::fire_due_timers(Instant now)
{
    if (m_timers.empty() || (m_no_timer_before && now < *m_no_timer_before)) return std::nullopt;
    // The table does not change while the callbacks run (natives only queue events; they are
    // applied after this step), so entries found here stay where they are. Every due one-shot
    // leaves the table before any callback runs: if its callback fails (a watchdog stop, say)
    // it must not stay due and fail again on every frame. The lists are kept between updates,
    // so a frame allocates nothing once they have grown.
    TimerScratch& due = m_timer_scratch;
    due.at.clear();
    due.ids.clear();
    due.intervals.clear();
    bool any_interval = false;
    std::optional<Instant> earliest_not_due;
    Instant lo = Instant::max();
    Instant hi = Instant::min();
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        TimerState& timer = it->second;
        Instant at = timer.started + std::chrono::milliseconds(timer.delay_ms);
        if (!is_due(timer, at, now)) {
            if (!earliest_not_due || at < *earliest_not_due) earliest_not_due = at;
            ++it;
            continue;
        }
        lo = std::min(lo, at);
        hi = std::max(hi, at);
        due.at.push_back(at);
        due.ids.push_back(it->first);
        if (timer.repeat) {
            any_interval = true;
            ++it;
        } else if (due.spare.size() < kMaxSpareTimers) {
            auto next = std::next(it);
            due.spare.push_back(m_timers.extract(it));
            it = next;
        } else {
            it = m_timers.erase(it);
        }
    }
    m_no_timer_before = earliest_not_due;
    if (due.ids.empty()) return std::nullopt;
    // Firing order: due instant, ties by the smaller id. When the due instants lie within
    // 2^32 ns of each other (nearly always: they fell due since the last frame), each timer
    // becomes one 64-bit number (offset of its instant, id); else one 128-bit number (instant,
    // id, its place in the lists). Sorting single numbers compares and moves the least.
    std::vector<uint32_t>& ids = due.order_ids;
    ids.clear();
    ids.reserve(due.ids.size());
    const auto span = (hi - lo).count();
    if (span >= 0 && static_cast<uint64_t>(span) < (uint64_t(1) << 32)) {
        std::vector<uint64_t>& keys = due.keys64;
        keys.clear();
        for (size_t i = 0; i < due.ids.size(); ++i)
            keys.push_back(static_cast<uint64_t>((due.at[i] - lo).count()) << 32 | due.ids[i]);
        sort_keys(keys, due.keys64_spare);
        for (uint64_t key : keys)
            ids.push_back(static_cast<uint32_t>(key));
    } else {
        using Key = unsigned __int128;
        std::vector<Key> order;
        order.reserve(due.ids.size());
        for (size_t i = 0; i < due.ids.size(); ++i) {
            // The sign bit flipped: signed instants in unsigned order.
            auto instant
                = static_cast<uint64_t>(due.at[i].time_since_epoch().count()) ^ (1ull << 63);
            order.push_back(Key(instant) << 64 | Key(due.ids[i]) << 32 | Key(i));
        }
        std::sort(order.begin(), order.end());
        for (Key key : order)
            ids.push_back(due.ids[static_cast<uint32_t>(key)]);
    }
    // Intervals stay in the table; ids are unique there, so each is found again by its id.
    std::vector<TimerState*>& intervals = due.intervals;
    if (any_interval)
        for (uint32_t id : ids) {
            auto it = m_timers.find(id);
            intervals.push_back(it != m_timers.end() && it->second.repeat ? &it->second : nullptr);
        }

    std::optional<Error> first_error;
    size_t fired = 0;
    m_bridge->trigger_timers(ids, [&](uint32_t id, Result<void> r) {
        TimerState* interval = any_interval ? intervals[fired++] : nullptr;
        if (interval) {
            // An interval's next period counts from the frame in which it fired.
            interval->started = now;
            Instant next = now + std::chrono::milliseconds(interval->delay_ms);
            if (!m_no_timer_before || next < *m_no_timer_before) m_no_timer_before = next;
        }
        if (r.is_error()) {
            warn(fmt::format(
                "⚠️  定时器回调执行失败 (id={}): {}", id, r.error().message));
            if (!first_error) first_error = r.release_error();
        }
    });
    return first_error;
}

void MiniApp::apply_bridge_events()
{
    namespace be = js::bridge_event;
    for (js::BridgeEvent& event : m_bridge->drain_events()) {
        std::visit(
            [&](auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, be::ShowToast>) {
                    ZRV_CHATTER("runtime", "[Toast] {} ({})", e.title, e.icon);
                    m_ui_events.emplace_back(std::move(e));
                } else if constexpr (std::is_same_v<E, be::HideToast>) {
                    m_ui_events.emplace_back(e);
                } else if constexpr (std::is_same_v<E, be::ShowLoading>) {
                    ZRV_CHATTER("runtime", "[Loading] {}", e.title);
                    m_ui_events.emplace_back(std::move(e));
                } else if constexpr (std::is_same_v<E, be::HideLoading>) {
                    log::chatter("runtime", "[HideLoading]");
                    m_ui_events.emplace_back(e);
                } else if constexpr (std::is_same_v<E, be::ShowModal>) {
                    ZRV_CHATTER("runtime", "[Modal] {}: {}", e.title, e.content);
                    m_ui_events.emplace_back(std::move(e));
                } else if constexpr (std::is_same_v<E, be::SetTimer>) {
                    // Started now at the earliest, so a timer set during this update is never
                    // due before the next one.
                    Instant started = this->now();
                    const TimerState state { started, e.delay_ms, e.repeat };
                    std::vector<TimerNode>& spare = m_timer_scratch.spare;
                    if (auto found = m_timers.find(e.id); found != m_timers.end()) {
                        found->second = state;
                    } else if (!spare.empty()) {
                        TimerNode node = std::move(spare.back());
                        spare.pop_back();
                        node.key() = e.id;
                        node.mapped() = state;
                        m_timers.insert(std::move(node));
                    } else {
                        m_timers.emplace(e.id, state);
                    }
                    Instant at = started + std::chrono::milliseconds(e.delay_ms);
                    if (m_no_timer_before && at < *m_no_timer_before) m_no_timer_before = at;
                } else if constexpr (std::is_same_v<E, be::ClearTimer>) {
                    m_timers.erase(e.id);
                } else if constexpr (
                    std::is_same_v<E,
                        be::StartPullDownRefresh> || std::is_same_v<E, be::StopPullDownRefresh>) {
                    m_ui_events.emplace_back(e);
                } else if constexpr (std::is_same_v<E, be::PageScrollTo>) {
                    if (auto v = json::parse(e.json); v.is_ok())
                        m_page_scrolls.push_back(v.release_value());
                } else if constexpr (std::is_same_v<E, be::HostRequest>) {
                    auto v = json::parse(e.json);
                    push_host_request(
                        std::move(e.kind), v.is_ok() ? v.release_value() : JsonValue());
                } else if constexpr (std::is_same_v<E, be::CanvasDraw>) {
                    js::canvas_service()->execute_draw(e.canvas_key, e.commands);
                }
            },
            event);
    }
}

void MiniApp::deliver_network()
{
    auto net = js::network_service();
    uint64_t owner = m_bridge->net_owner();
    auto completions = net->take_completed(owner);
    auto streamed = net->take_stream_events(owner);
    if (!streamed.empty()) {
        js::RuntimeLock lock(*m_runtime);
        for (const auto& ev : streamed) {
            std::string kind, data;
            switch (ev.kind) {
            case js::StreamEvent::Kind::Headers: {
                JsonValue d = JsonValue::object();
                d["header"] = json::parse(header_object(ev.headers)).value_or(JsonValue::object());
                d["statusCode"] = ev.status;
                kind = "headers";
                data = json::write(d);
                break;
            }
            case js::StreamEvent::Kind::Chunk: {
                // A block event carries nothing but its id: a call, not a script to compile.
                const double id = ev.id;
                auto r = lock.runtime().call_num("__netChunk", std::span(&id, 1));
                if (r.is_error())
                    warn(fmt::format(
                        "⚠  网络过程回调执行失败 (id={}): {}", ev.id, r.error().message));
                continue;
            }
            case js::StreamEvent::Kind::Progress: {
                JsonValue d = JsonValue::object();
                d["expected"] = ev.expected;
                d["written"] = ev.written;
                kind = "progress";
                data = json::write(d);
                break;
            }
            }
            auto r = lock.runtime().eval(
                fmt::format("typeof __netEvent === 'function' && __netEvent({}, {}, {})", ev.id,
                    json::quoted(kind), json::quoted(data)));
            if (r.is_error())
                warn(fmt::format("⚠  网络过程回调执行失败 (id={}): {}", ev.id, r.error().message));
        }
    }
    if (!completions.empty()) {
        if (env::get("ZORV_NET_LOG"))
            warn(fmt::format("🌐 取回 {} 条响应，回调 JS", completions.size()));
        js::RuntimeLock lock(*m_runtime);
        for (const auto& c : completions) {
            // The body goes in as a string of its own, never written into a script's source: a
            // 100 MB text would be escaped, copied and parsed again.
            JsonValue meta = JsonValue::array();
            meta.push_back(c.id);
            meta.push_back(c.status);
            meta.push_back(header_object(c.headers));
            meta.push_back(c.error ? JsonValue(*c.error) : JsonValue());
            auto r = lock.runtime().call_str2("__resolveRequestWith", json::write(meta), c.body);
            if (r.is_error())
                warn(fmt::format(
                    "⚠️  网络回调执行失败 (id={}): {}", c.id, r.error().message));
        }
        js::net_dirty().store(true);
    }
}

void MiniApp::deliver_font_faces()
{
    for (const auto& done : text::faces::take_completed()) {
        if (done.task_id == 0) continue;
        (void)eval(fmt::format("__resolveFontFace({}, {}, {}, {})", done.task_id,
            done.error ? "false" : "true", json::quoted(done.family),
            json::quoted(done.error.value_or(std::string()))));
    }
}

void MiniApp::deliver_sockets_and_audio()
{
    uint64_t owner = m_bridge->net_owner();
    auto sockets = js::socket_service();
    auto websocket_events = sockets->take_websocket_events(owner);
    auto audio_events = js::audio_service()->take_events();
    auto socket_events = sockets->take_socket_events(owner);
    if (websocket_events.empty() && audio_events.empty() && socket_events.empty()) return;
    auto deliver = [&](const std::vector<js::ResolverEvent>& events, const char* resolver,
                       const char* what) {
        for (const auto& ev : events) {
            auto r = eval(fmt::format(
                "{}({}, {}, {})", resolver, ev.id, json::quoted(ev.type), json::quoted(ev.json)));
            if (r.is_error())
                warn(fmt::format(
                    "⚠️  {}回调执行失败 (id={}): {}", what, ev.id, r.error().message));
        }
    };
    // The Latin names stand apart from the Chinese text; "音频" runs on into it.
    deliver(socket_events, "__resolveNetSocket", "TCP / UDP ");
    deliver(websocket_events, "__resolveSocket", "WebSocket ");
    deliver(audio_events, "__resolveAudio", "音频");
    js::net_dirty().store(true);
}

std::optional<uint64_t> MiniApp::next_timer_due_ms() const
{
    if (m_timers.empty()) return std::nullopt;
    Instant now = this->now();
    uint64_t best = std::numeric_limits<uint64_t>::max();
    for (const auto& [id, timer] : m_timers) {
        Instant due = timer.started + std::chrono::milliseconds(timer.delay_ms);
        uint64_t left = due <= now
            ? 0
            : static_cast<uint64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count());
        best = std::min(best, left);
    }
    return best;
}

bool MiniApp::has_pending_network() const
{
    uint64_t owner = m_bridge->net_owner();
    return js::network_service()->has_pending(owner) || text::faces::has_pending()
        || js::socket_service()->websocket_has_pending(owner) || js::audio_service()->has_pending()
        || js::socket_service()->socket_has_pending(owner);
}

bool MiniApp::has_pending_host_work() const
{
    if (m_bridge->has_pending_events()) return true;
    return std::any_of(m_host_requests.begin(), m_host_requests.end(), [](const HostRequest& r) {
        return r.kind == "snapshot" || r.kind == "scrollView" || r.kind == "selectorQuery";
    });
}

} // namespace zrv::runtime
