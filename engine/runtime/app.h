#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/base/result.h"
#include "engine/js/bridge.h"
#include "engine/js/js_runtime.h"
#include "engine/js/mini_app_api.h"
#include "engine/json/json.h"
#include "engine/runtime/forward.h"

namespace zrv::runtime {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// Interface feedback of one frame for the native overlays; payloads as the natives queued
// them. HideModal closes the modal and is never queued by the logic runtime itself.
struct HideModal {
    bool operator==(const HideModal&) const = default;
};
using UiEvent = std::variant<js::bridge_event::ShowToast, js::bridge_event::HideToast,
    js::bridge_event::ShowLoading, js::bridge_event::HideLoading, js::bridge_event::ShowModal,
    HideModal, js::bridge_event::StartPullDownRefresh, js::bridge_event::StopPullDownRefresh>;

// One armed JavaScript timer; its id is the key of the timer table.
struct TimerState {
    Instant started;
    uint32_t delay_ms { 0 };
    bool repeat { false };
};

// A request for an engine-side handler (tab bar, selector query, snapshot ...).
struct HostRequest {
    std::string kind;
    JsonValue value;
};

// Timer ids come from JavaScript: a keyed hash keeps chosen ids from piling into one bucket.
struct TimerIdHash {
    size_t operator()(uint32_t id) const;
};

// The logic runtime of one running mini program (or mini game): one JavaScript runtime, the
// native bridge the framework calls, the JavaScript timers and the queues through which the
// logic side talks to the engine. Owned by the engine object; engine thread only. Every
// operation that enters JavaScript takes the runtime lock itself, so callers must not hold it.
class MiniApp {
public:
    static Result<std::unique_ptr<MiniApp>> create(
        uint32_t viewport_width, uint32_t viewport_height);
    ~MiniApp();
    MiniApp(const MiniApp&) = delete;
    MiniApp& operator=(const MiniApp&) = delete;

    // Natives, framework and WXS host. 0: a mini program, 1: a mini game.
    Result<void> init() { return init_profile(0); }
    Result<void> init_profile(int profile);
    // The name of the platform's API object a game profile installs ("wx" or "tt"); set before
    // init_profile.
    void set_api_namespace(std::string ns);

    // Scripts and modules.
    Result<std::string> eval(std::string_view source);
    js::EvalCachedResult eval_cached(std::string_view source);
    Result<void> load_script(std::string_view source);
    Result<void> load_file(const std::filesystem::path& path);
    Result<void> load_module_script(std::string_view path, std::string_view source);
    Result<void> define_module(std::string_view path, std::string_view source);
    Result<void> require_module(std::string_view path);
    Result<size_t> register_all_modules(const std::filesystem::path& package_dir);
    Result<void> register_modules_recursive(
        const std::filesystem::path& root, const std::filesystem::path& dir, size_t& count);

    void collect_garbage();
    // The young generation collected at a quiet moment when it is due (JsRuntime::collect_idle).
    bool collect_idle();
    [[nodiscard]] js::MemoryUsage js_memory();
    Result<void> start();
    void stop();
    void pump_jobs();

    // Per-frame work: due timers, queued bridge events, network, font, socket and audio
    // results, promise jobs. Returns the first failing timer's error after finishing the
    // frame's work.
    Result<void> update();
    [[nodiscard]] std::optional<uint64_t> next_timer_due_ms() const;
    [[nodiscard]] bool has_pending_network() const;
    [[nodiscard]] bool has_pending_host_work() const;
    Result<double> call_num(std::string_view name, std::span<const double> args);
    Result<double> call_str2(std::string_view name, std::string_view a, std::string_view b);
    // A global function called with the texts as its string arguments, without compiling a
    // script; its answer as text (an object as its JSON).
    Result<std::string> call_function(
        std::string_view name, std::span<const std::string> args = {});

    // A page round trip in one entry into JavaScript: calls a global function and, when the
    // call marked the page dirty, reads a global back as text (an object as its JSON) into
    // `text`, whose storage the caller keeps from trip to trip. The dirty flag is taken either
    // way; `read` is present exactly when it was set, with the read's outcome.
    struct CallAndRead {
        Result<double> result;
        std::optional<Result<void>> read;
    };
    CallAndRead call_and_read(const js::GlobalName& function, std::span<const double> args,
        const js::GlobalName& data, std::string& text);
    // The kept key of a global's name for call_and_read.
    Result<js::GlobalName> global_name(std::string_view name);

    // Host requests. A kind nobody serves never grows past kMaxQueuedRequests: the oldest
    // request of that kind makes room, with one warning per kind.
    static constexpr size_t kMaxQueuedRequests = 64;
    void push_host_request(std::string kind, JsonValue value);
    [[nodiscard]] std::vector<JsonValue> take_host_requests(std::string_view kind);

    // Host events and host calls. Events come out in order, host calls annotated with the
    // temporary folder and the host paths of the files they name. The host's API names are
    // installed once after the framework; a reply resolves its waiting call, with the files the
    // host handed over (and only those) imported into the temporary area first. False when
    // nobody waited for the id.
    [[nodiscard]] std::vector<std::string> take_host_events();
    void install_host_apis(const std::vector<std::string>& names);
    bool resolve_host_call(uint32_t id, bool ok, std::string_view result,
        std::span<const std::filesystem::path> host_files = {});

    // Calls a lifecycle handler of the framework's current page with a JSON argument (none when
    // the text is empty); false when it threw (then the app's onError hears of it) or was
    // refused.
    bool call_page_hook(std::string_view hook, std::string_view argument_json);

    // The virtual "now" of the timers; none reads the wall clock.
    void set_clock(std::optional<Instant> clock) { m_clock = clock; }
    [[nodiscard]] std::optional<Instant> clock() const { return m_clock; }

    [[nodiscard]] std::vector<UiEvent> take_ui_events() { return std::exchange(m_ui_events, {}); }
    [[nodiscard]] std::vector<JsonValue> take_page_scrolls()
    {
        return std::exchange(m_page_scrolls, {});
    }
    [[nodiscard]] const std::vector<HostRequest>& host_requests() const { return m_host_requests; }
    [[nodiscard]] const std::unordered_map<uint32_t, TimerState, TimerIdHash>& timers() const
    {
        return m_timers;
    }

    [[nodiscard]] js::JsBridge& bridge() const { return *m_bridge; }
    [[nodiscard]] const std::shared_ptr<js::SharedRuntime>& shared_runtime() const
    {
        return m_runtime;
    }
    // The file root this app fixed when it was made: its wxfile:// areas lie under it, whatever
    // engine is created later in the process.
    [[nodiscard]] const std::filesystem::path& file_root() const { return m_file_root; }
    [[nodiscard]] uint32_t viewport_width() const { return m_viewport_width; }
    [[nodiscard]] uint32_t viewport_height() const { return m_viewport_height; }
    void set_viewport_size(uint32_t width, uint32_t height)
    {
        m_viewport_width = width;
        m_viewport_height = height;
    }
    [[nodiscard]] bool running() const { return m_running; }

private:
    MiniApp(std::shared_ptr<js::SharedRuntime> runtime, uint32_t width, uint32_t height);

    [[nodiscard]] Instant now() const { return m_clock ? *m_clock : Clock::now(); }
    void print_console_block(const Result<std::string>& text);

    // Steps of update().
    std::optional<Error> fire_due_timers(Instant now);
    void apply_bridge_events();
    void deliver_network();
    void deliver_font_faces();
    void deliver_sockets_and_audio();

    std::vector<UiEvent> m_ui_events;
    std::vector<JsonValue> m_page_scrolls;
    std::vector<HostRequest> m_host_requests;
    std::vector<std::string> m_overflowed_kinds;
    std::optional<Instant> m_clock;
    std::shared_ptr<js::SharedRuntime> m_runtime;
    std::shared_ptr<js::JsBridge> m_bridge;
    std::filesystem::path m_file_root;
    std::unique_ptr<js::MiniAppApi> m_api;
    std::unordered_map<uint32_t, TimerState, TimerIdHash> m_timers;
    // The lists with which one update orders its due timers, kept for the next update.
    struct TimerScratch {
        std::vector<Instant> at;
        std::vector<uint32_t> ids;
        std::vector<uint64_t> keys64;
        std::vector<uint64_t> keys64_spare;
        std::vector<uint32_t> order_ids;
        std::vector<TimerState*> intervals;
        // The entries of fired one-shots, reused for the timers set next, so that a frame of
        // timers set and fired neither frees nor allocates them one by one.
        std::vector<std::unordered_map<uint32_t, TimerState, TimerIdHash>::node_type> spare;
    };
    TimerScratch m_timer_scratch;
    // No armed timer is due before this instant; none when unknown. An idle frame then costs a
    // comparison instead of a scan of the table. Clearing a timer leaves it early, which only
    // costs one scan that finds nothing.
    std::optional<Instant> m_no_timer_before;
    uint32_t m_viewport_width { 0 };
    uint32_t m_viewport_height { 0 };
    bool m_running { false };
    std::shared_ptr<AppWxsHost> m_wxs_host;
};

} // namespace zrv::runtime
