#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/base/result.h"
#include "engine/js/forward.h"
#include "engine/js/mini_app_api.h"
#include "engine/js/storage_file.h"

namespace zrv::js {

// Holds the runtime lock of a shared runtime and records the holding thread beside it, so
// that a caller who only wants to try (the WXS host) can tell "this thread holds it already"
// without calling try_lock on a mutex it owns, which is undefined behaviour.
class RuntimeLock {
public:
    explicit RuntimeLock(SharedRuntime& shared);
    ~RuntimeLock();
    RuntimeLock(const RuntimeLock&) = delete;
    RuntimeLock& operator=(const RuntimeLock&) = delete;

    // None when this thread or another one holds the lock.
    static std::unique_ptr<RuntimeLock> try_lock(SharedRuntime& shared);

    [[nodiscard]] JsRuntime& runtime() const { return *m_shared.runtime; }

private:
    struct Adopt { };
    RuntimeLock(SharedRuntime& shared, Adopt);
    static void note_taken(SharedRuntime& shared);

    SharedRuntime& m_shared;
};

// Work that natives queue for the engine thread. The payloads of the interface kinds are
// handed on unchanged as the overlays' feedback events.
namespace bridge_event {

struct ShowToast {
    std::string title;
    std::string icon;
    std::string image;
    uint32_t duration_ms { 1500 };
    bool mask { false };
    bool operator==(const ShowToast&) const = default;
};
struct HideToast {
    bool no_conflict { false };
    bool operator==(const HideToast&) const = default;
};
struct ShowLoading {
    std::string title;
    bool mask { false };
    bool operator==(const ShowLoading&) const = default;
};
struct HideLoading {
    bool no_conflict { false };
    bool operator==(const HideLoading&) const = default;
};
struct ShowModal {
    std::string title;
    std::string content;
    bool show_cancel { true };
    std::string cancel_text;
    std::string confirm_text;
    std::string cancel_color;
    std::string confirm_color;
    bool operator==(const ShowModal&) const = default;
};
struct SetTimer {
    uint32_t id { 0 };
    uint32_t delay_ms { 0 };
    bool repeat { false };
    bool operator==(const SetTimer&) const = default;
};
struct ClearTimer {
    uint32_t id { 0 };
    bool operator==(const ClearTimer&) const = default;
};
struct StartPullDownRefresh {
    bool operator==(const StartPullDownRefresh&) const = default;
};
struct StopPullDownRefresh {
    bool operator==(const StopPullDownRefresh&) const = default;
};
struct PageScrollTo {
    std::string json;
    bool operator==(const PageScrollTo&) const = default;
};
struct HostRequest {
    std::string kind;
    std::string json;
    bool operator==(const HostRequest&) const = default;
};
struct CanvasDraw {
    std::string canvas_key;
    std::string commands;
    bool operator==(const CanvasDraw&) const = default;
};

} // namespace bridge_event

using BridgeEvent = std::variant<bridge_event::ShowToast, bridge_event::HideToast,
    bridge_event::ShowLoading, bridge_event::HideLoading, bridge_event::ShowModal,
    bridge_event::SetTimer, bridge_event::ClearTimer, bridge_event::StartPullDownRefresh,
    bridge_event::StopPullDownRefresh, bridge_event::PageScrollTo, bridge_event::HostRequest,
    bridge_event::CanvasDraw>;

// How natives read their text arguments. Numbers are unsigned decimal digits with an optional
// leading "+"; anything else (a sign, a fraction, blanks, overflow, empty) does not read.
namespace bridge_args {

[[nodiscard]] std::optional<uint32_t> read_u32(std::string_view text);
[[nodiscard]] std::optional<uint64_t> read_u64(std::string_view text);
// A delay: as read_u32, but a fraction reads as its whole part and a value beyond 32 bits
// saturates, so setTimeout(f, 16.7) waits 16 ms rather than none.
[[nodiscard]] uint32_t read_delay(std::string_view text);

[[nodiscard]] inline bool has(const std::vector<std::string>& args, size_t i)
{
    return i < args.size();
}
[[nodiscard]] inline std::string text(
    const std::vector<std::string>& args, size_t i, std::string_view fallback = {})
{
    return i < args.size() ? args[i] : std::string(fallback);
}
[[nodiscard]] inline bool flag(const std::vector<std::string>& args, size_t i)
{
    return i < args.size() && args[i] == "true";
}
[[nodiscard]] inline uint32_t u32(
    const std::vector<std::string>& args, size_t i, uint32_t fallback = 0)
{
    return i < args.size() ? read_u32(args[i]).value_or(fallback) : fallback;
}

} // namespace bridge_args

// Milliseconds since the epoch that ZORV_FAKE_NOW pins the clock to, 0 for none. Reads the
// variable at every call; may print a warning for an unreadable value.
[[nodiscard]] uint64_t fake_now_ms();
// The same rule for a given text (the variable's value, or none when unset).
[[nodiscard]] uint64_t fake_now_ms_from(std::optional<std::string_view> value);

enum class AppEvent { Show, Hide };

// The bridge's shared queues. Each native captures only the one it touches, never the bridge
// or the runtime, so that dropping the app tears everything down.
struct EventQueue {
    std::mutex lock;
    std::vector<BridgeEvent> events;
};

struct StorageTable {
    std::mutex lock;
    storage_file::Table table;
    // Resolved once when the bridge starts: a path computed per save would follow the
    // process-wide root and scope into a project opened later.
    std::optional<std::filesystem::path> path;
};

struct HostEventQueue {
    static constexpr size_t kLimit = 256;
    std::mutex lock;
    std::deque<std::string> texts;
};

// The native side of one mini program's JavaScript: registers the natives the framework
// calls, keeps the queues through which they hand work to the engine thread, and calls the few
// framework entry points the engine triggers. Owned (shared) by its MiniApp; engine thread.
class JsBridge {
public:
    explicit JsBridge(std::shared_ptr<SharedRuntime> runtime);
    ~JsBridge();
    JsBridge(const JsBridge&) = delete;
    JsBridge& operator=(const JsBridge&) = delete;

    // Registers every native, group by group. The caller must not hold the runtime lock.
    Result<void> init();

    [[nodiscard]] std::vector<BridgeEvent> drain_events();
    [[nodiscard]] bool has_pending_events() const;
    [[nodiscard]] bool has_host_events() const;
    [[nodiscard]] std::vector<std::string> take_host_events();

    // Calls the framework's __trigger_timer with the id, or __dispatchApp with "onShow" or
    // "onHide" (nothing when the framework has not defined it). Takes the runtime lock.
    Result<void> trigger_timer(uint32_t id);
    // Triggers several timers in a row, in the given order, under one hold of the runtime lock
    // and as one entry into the runtime (see JsBatch: the watchdog's budget covers the batch,
    // each call's promise jobs run before the next). `done(id, outcome)` hears each trigger's
    // outcome; it runs with the lock held and must not enter the runtime.
    void trigger_timers(
        std::span<const uint32_t> ids, const std::function<void(uint32_t, Result<void>)>& done);
    Result<void> dispatch_event(AppEvent event);

    // Reads before exchanging: a clean page, the common answer, costs no locked instruction.
    [[nodiscard]] bool take_page_dirty()
    {
        return m_page_dirty->load(std::memory_order_relaxed) && m_page_dirty->exchange(false);
    }
    // The same for a caller on the runtime's own thread that holds the runtime lock: the flag
    // is set only by a native, run by script on this very thread, so nothing sets it between
    // the read and a plain store, which spares the locked exchange on every page round trip.
    [[nodiscard]] bool take_page_dirty_in_runtime()
    {
        if (!m_page_dirty->load(std::memory_order_relaxed)) return false;
        m_page_dirty->store(false, std::memory_order_relaxed);
        return true;
    }
    [[nodiscard]] bool page_dirty() const { return m_page_dirty->load(); }
    [[nodiscard]] uint64_t net_owner() const { return m_net_owner; }
    [[nodiscard]] const std::shared_ptr<StorageTable>& storage() const { return m_storage; }
    [[nodiscard]] const std::shared_ptr<SharedRuntime>& runtime() const { return m_runtime; }

private:
    Result<void> register_group(std::string_view group, const char* progress_line,
        const std::function<Result<void>(JsRuntime&)>& body);

    std::shared_ptr<SharedRuntime> m_runtime;
    std::shared_ptr<StorageTable> m_storage;
    std::shared_ptr<EventQueue> m_events;
    std::shared_ptr<std::atomic<bool>> m_page_dirty;
    std::shared_ptr<HostEventQueue> m_host_events;
    uint64_t m_net_owner { 0 };
};

// The host-event rule of __native_host_event: host calls are never dropped. A full queue
// drops its oldest event that is not a host call (with a warning); when every queued event is
// a host call the new one is refused and the answer is "full". Exposed for tests.
[[nodiscard]] std::string push_host_event(HostEventQueue& queue, std::string text);

// Whether a host-event text is a host call, by the prefix the framework writes.
[[nodiscard]] bool is_host_call_text(std::string_view text);

} // namespace zrv::js
