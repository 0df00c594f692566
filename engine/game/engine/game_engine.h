#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/result.h"
#include "engine/canvas/forward.h"
#include "engine/game/chrome.h"
#include "engine/game/config.h"
#include "engine/game/engine/game_options.h"
#include "engine/game/engine/log_pump.h"
#include "engine/game/engine/platform_decision.h"
#include "engine/game/pc_input.h"
#include "engine/game/remote.h"
#include "engine/game/touch.h"
#include "engine/host/overlay/states.h"
#include "engine/js/guards.h"
#include "engine/json/json.h"
#include "engine/runtime/forward.h"

namespace zrv::game::canvas {
class GameCanvases;
}
namespace zrv::game::image {
class ImageStore;
}
namespace zrv::game::audio {
class GameAudio;
}
namespace zrv::game::webgl {
class WebGl;
}

namespace zrv::overlay::debug_console {
class DebugConsole;
}

namespace zrv::game {

class Buttons;
class OpenData;
namespace worker {
class Workers;
}
struct OpenDataShared;
class GameClock;
class RafPacer;
struct ProcessSettings;

// The kind an error is reported under: "watchdog" for an interrupted script, "oom" when the
// runtime ran out of memory, else the step's own kind.
[[nodiscard]] std::string_view error_kind(std::string_view text, std::string_view fallback);

// A quarter turn the engine applies to the game's output when the host surface is held the
// other way round from the game.
enum class Rotation : uint8_t { Clockwise, CounterClockwise };

// One running mini game: its package, the logic runtime that runs its scripts with the game
// profile, and the native parts the scripts talk to. Created and driven by the game's C API
// handle; every call comes from the one engine thread that created it.
class GameEngine {
public:
    static Result<std::unique_ptr<GameEngine>> create(const std::filesystem::path& root,
        const std::optional<std::filesystem::path>& data_dir, uint32_t width, uint32_t height,
        GameOptions options, float pixel_ratio);
    ~GameEngine();
    GameEngine(const GameEngine&) = delete;
    GameEngine& operator=(const GameEngine&) = delete;

    // Result bits of a tick.
    static constexpr uint32_t kFrameReady = 1u << 0;
    static constexpr uint32_t kWantsTick = 1u << 4;
    static constexpr uint32_t kEventsQueued = 1u << 5;
    static constexpr uint32_t kTimerPending = 1u << 7;

    // One tick; a host time of 0 means the engine's own clock. Throws only for the injected
    // "panic@pump" fault, which the C API's guard turns into a failed call.
    uint32_t pump_ex(uint64_t host_us);
    [[nodiscard]] std::optional<uint64_t> next_wake_us() const;
    [[nodiscard]] uint32_t preferred_fps() const;

    // CPU frame output: opaque RGBA, owned by the engine until the next call.
    struct Frame {
        uint32_t width { 0 };
        uint32_t height { 0 };
        std::span<const uint8_t> bytes;
    };
    Frame frame_rgba();
    [[nodiscard]] std::vector<uint8_t> frame_rgba_scaled(uint32_t width, uint32_t height);
    [[nodiscard]] std::vector<uint8_t> scaled_unrotated(uint32_t width, uint32_t height);
    void scaled_unrotated_into(uint32_t width, uint32_t height, std::vector<uint8_t>& out);
    [[nodiscard]] bool rgba_output() const;
    // Toast, loading, modal, an open sheet, a visible engine-drawn button or the debug console.
    [[nodiscard]] bool overlay_visible() const;
    // Every engine-drawn layer over an RGBA frame of the overlay's compose size.
    Frame compose_on(std::span<const uint8_t> background, std::vector<uint8_t>& out);
    [[nodiscard]] std::pair<uint32_t, uint32_t> main_canvas_size() const;

    // Presenting the main canvas (WebGL or GPU 2D) straight into a host window layer (an X11
    // window id). The host hook gets the size wanted and answers whether the layer has it
    // (WebGL) or can take a frame now (2D). Not presented: show the CPU frame instead.
    using LayerHook = bool (*)(void* context, uint32_t width, uint32_t height);
    struct WindowPresented {
        bool presented { false };
        int32_t value { 0 };
    };
    WindowPresented webgl_present_window(
        void* window, bool cpu_locked, void* hook_context, LayerHook hook);
    void webgl_detach_window();
    // The engine's overlays alone, premultiplied RGBA at their compose size; `if_changed`
    // hands back no bytes when they equal the last ones handed out.
    Frame overlay_layer(bool if_changed);

    // Replay of the web game mode (replay-only engines): one stream of recorded drawing calls.
    struct ReplayOut {
        std::optional<std::string> result;
        uint32_t calls { 0 };
        bool presented { false };
        // The batch held a present marker (whether or not a new picture came of it).
        bool frame_end { false };
        // The step as the replay channel carries it: the answer as bytes and the two flags.
        [[nodiscard]] remote::ReplayOut wire() const;
    };
    ReplayOut replay(std::span<const uint8_t> stream);
    [[nodiscard]] uint64_t replay_frames() const { return m_replay_frames; }

    // Entries from the host into the game's JavaScript.
    Result<std::string> eval(std::string_view script);
    [[nodiscard]] std::optional<std::string> poll_event();
    bool host_reply(uint32_t id, bool ok, std::string_view result_json);
    uint32_t dispatch_event(std::string_view name, std::string_view json);
    void dispatch_lifecycle(std::string_view name);
    void set_background(bool hidden);
    void collect_garbage();
    [[nodiscard]] std::pair<uint64_t, uint64_t> js_heap();

    // Host input: only queued here (or taken by an engine-drawn control); the pump delivers it.
    void touch(uint32_t phase, int32_t id, uint64_t time_us, float x, float y, float force);
    void mouse(uint32_t kind, uint32_t button, uint64_t time_us, float x, float y);
    void wheel(uint64_t time_us, float dx, float dy, float dz, float x, float y);
    void key(bool down, std::string_view key, std::string_view code, uint64_t time_us);

    // Window: host surface and insets changed; the capsule rectangle.
    void resize(uint32_t width, uint32_t height, std::optional<std::string_view> orientation,
        float pixel_ratio);
    void set_safe_area(float top, float right, float bottom, float left);
    struct MenuRect {
        float left { 0 };
        float top { 0 };
        float width { 0 };
        float height { 0 };
    };
    [[nodiscard]] MenuRect menu_button_rect() const;

    // Host hooks: memory warnings, audio interruptions and statistics, debug switches.
    void memory_warning(int32_t level);
    void audio_interruption(bool begin);
    [[nodiscard]] std::string audio_stats() const;
    // Pauses the audio device stream after an internal failure.
    void silence() noexcept;
    // Delivers what the audio side queued: its log lines to the log, its WebAudio events to
    // the game's script.
    void flush_audio_events();
    void set_debug_allowed(bool allowed);
    void set_debug(bool on);
    [[nodiscard]] bool debug_enabled() const { return m_debug_open; }
    // The in-game log panel's lines, newest last.
    [[nodiscard]] std::vector<std::string> debug_lines() const;

    // The error channel and the log, for the engine's own steps.
    void host_log(std::string text);
    void report_error(std::string_view kind, std::string_view text);
    // Worker threads of the whole process started and not yet ended.
    [[nodiscard]] static uint32_t live_worker_threads();

    [[nodiscard]] uint32_t window_width() const { return m_window_width; }
    [[nodiscard]] uint32_t window_height() const { return m_window_height; }
    [[nodiscard]] float pixel_ratio() const { return m_pixel_ratio; }
    [[nodiscard]] std::optional<Rotation> rotation() const { return m_rotation; }
    [[nodiscard]] bool background() const { return m_background; }
    [[nodiscard]] uint64_t frame_count() const { return m_frame_count; }
    [[nodiscard]] const std::filesystem::path& root() const { return m_root; }
    [[nodiscard]] const GameConfig& config() const { return m_config; }
    [[nodiscard]] runtime::MiniApp& app() const { return *m_app; }
    [[nodiscard]] const std::string& orientation() const { return m_orientation; }

private:
    GameEngine() = default;

    // Creation steps.
    Result<void> register_natives();
    void run_entry(std::string_view game_js);
    void remote_init();
    // Subpackage and plugin globals the lifecycle script reads; the entry module of an
    // independent subpackage the game starts from.
    std::optional<std::string> install_packages(const std::optional<std::string>& entry_name);

    // Window: the system-info object the scripts read, and the first orientation event.
    void init_window_chrome();
    void install_window_info();
    void announce_orientation();
    void announce_platform(std::string_view reason);

    // The one discipline of every entry into the game's JavaScript: arm the watchdog, call,
    // disarm, report what was thrown under the step's kind, then the after-script step.
    template <typename Call> auto entered(std::string_view kind, Call&& call) -> decltype(call());
    void after_js();
    // Frame end for WebGL: present, context events, notes.
    void webgl_frame_end();
    // WebGL's and then the canvases' pending notes to the host log.
    void webgl_notes();
    void drain_logs();
    void push_debug_line(std::string text);
    // The game's time in seconds, the debug console's clock.
    [[nodiscard]] double console_seconds() const;
    void dispatch_input();

    // Pump steps.
    void run_animation_turn(uint64_t tick_us);
    // What the game's worker sent since the last step: its log lines, messages and events.
    void dispatch_workers();
    // Open data: built on the first pump after the game asked, then ticked every pump.
    void run_open_data(uint64_t tick_us, bool turn);
    void opendata_flush();
    [[nodiscard]] bool open_data_active() const;
    void restart_pacer();
    // Finished image loads reach the runtime whose image asked; canvas notes reach the log.
    void deliver_images();
    [[nodiscard]] const Canvas* main_pixels() const;
    uint32_t wake_bits(bool active);
    void write_dump();

    [[nodiscard]] std::pair<float, float> to_game(float x, float y) const;

    // Overlays: the tips and modal the script asked for this tick; touches they take.
    bool apply_overlay_requests();
    bool overlay_touch(uint32_t phase, int32_t id, float x, float y);
    [[nodiscard]] bool tips_visible() const;

    std::unique_ptr<ProcessSettings> m_settings;
    std::unique_ptr<runtime::MiniApp> m_app;
    GameConfig m_config;
    std::filesystem::path m_root;
    std::deque<std::string> m_host_events;
    js::Watchdog m_watchdog = js::Watchdog::with_budget_us(0);
    js::RejectionList m_rejections;
    std::shared_ptr<canvas::GameCanvases> m_canvases;
    std::shared_ptr<image::ImageStore> m_images;
    std::shared_ptr<audio::GameAudio> m_audio;
    std::shared_ptr<webgl::WebGl> m_webgl;
    std::shared_ptr<Buttons> m_buttons;
    std::shared_ptr<OpenDataShared> m_od_shared;
    std::unique_ptr<OpenData> m_opendata;
    std::shared_ptr<RafPacer> m_pacer;
    std::shared_ptr<worker::Workers> m_workers;
    std::shared_ptr<GameClock> m_clock;
    TouchInput m_touch_input;
    PcInput m_pc_input;
    JsonValue m_host_system_info = JsonValue::object();
    std::optional<LogPump> m_logs;
    // The in-game log panel's lines; the panel draws nothing until it is built.
    // The on-screen log of debug mode (badge and panel), shown while m_debug_open.
    std::unique_ptr<zrv::overlay::debug_console::DebugConsole> m_console;
    bool m_debug_open { false };
    std::optional<std::string> m_fault;
    GameOptions m_options;
    std::string m_scope;
    // This game's own data folder, fixed at creation: the process-wide scope may move later.
    std::optional<std::filesystem::path> m_debug_dir;
    GameOrientation m_game_orientation { GameOrientation::Portrait };
    std::string m_orientation { "portrait" };
    uint32_t m_window_width { 1 };
    uint32_t m_window_height { 1 };
    float m_pixel_ratio { 1 };
    std::optional<Rotation> m_rotation;
    std::optional<SafeInsets> m_safe_area;
    float m_capsule_width { 87 };
    Platform m_platform { Platform::Wx };
    bool m_background { false };
    bool m_remote { false };
    std::shared_ptr<std::vector<uint8_t>> m_replay_pending;
    uint64_t m_replay_calls { 0 };
    uint64_t m_replay_frames { 0 };
    bool m_needs_frame { true };
    uint64_t m_frame_count { 0 };

    std::optional<zrv::overlay::ToastState> m_toast;
    std::optional<zrv::overlay::LoadingState> m_loading;
    std::optional<zrv::overlay::ModalState> m_modal;
    std::optional<std::chrono::steady_clock::time_point> m_toast_started;
    std::chrono::steady_clock::time_point m_frame_instant {};
    double m_overlay_time { 0 };
    std::optional<int32_t> m_overlay_grab;
    std::optional<int32_t> m_console_grab;
    bool m_overlay_dirty { false };
    bool m_overlay_was_visible { false };

    // The overlay layer last handed to a window present.
    std::vector<uint8_t> m_overlay_layer;
    std::vector<uint8_t> m_overlay_scratch;

    // Composing buffers kept from frame to frame: the scaled game frame under the overlays,
    // the overlays' pixel words and the raster buttons and cover draw on.
    std::vector<uint8_t> m_compose_background;
    std::vector<uint32_t> m_compose_words;
    std::unique_ptr<Canvas> m_compose_canvas;

    // CPU output cache and the spare buffer a rotated frame is written into.
    std::vector<uint8_t> m_out;
    std::vector<uint8_t> m_spare;
    uint32_t m_out_width { 0 };
    uint32_t m_out_height { 0 };
};

template <typename Call>
inline auto GameEngine::entered(std::string_view kind, Call&& call) -> decltype(call())
{
    m_watchdog.arm();
    auto result = call();
    m_watchdog.disarm();
    if (result.is_error())
        report_error(error_kind(result.error().message, kind), result.error().message);
    after_js();
    return result;
}

// The pixel size overlays compose at: the window at the pixel ratio clamped to 1..2.
struct OverlaySize {
    uint32_t width { 1 };
    uint32_t height { 1 };
    float scale { 1 };
};
[[nodiscard]] OverlaySize overlay_compose_size(uint32_t width, uint32_t height, float ratio);

// Turns an RGBA frame of sw x sh pixels a quarter turn into `out` (sh wide, sw tall).
void rotate_rgba(Rotation rotation, std::span<const uint8_t> src, uint32_t sw, uint32_t sh,
    std::vector<uint8_t>& out);
// Writes a frame as an 8-bit RGBA PNG.
Result<void> write_png(const std::filesystem::path& path, const GameEngine::Frame& frame);

// An error text split into its first line (without the runtime's "JS Exception: " prefix)
// and the rest, trimmed.
[[nodiscard]] std::pair<std::string, std::string> split_exception(std::string_view text);
// The last component of the package folder when it is UTF-8, else "game".
[[nodiscard]] std::string dir_name(const std::filesystem::path& root);

} // namespace zrv::game
