#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/result.h"
#include "engine/compositor/backend/backend_types.h"
#include "engine/compositor/backend/host_env.h"
#include "engine/compositor/frame/frame_layers.h"
#include "engine/compositor/frame/page_canvas.h"
#include "engine/gfx/geometry.h"
#include "engine/host/app_config.h"
#include "engine/host/chrome/capsule.h"
#include "engine/host/chrome/navbar.h"
#include "engine/host/component_mount.h"
#include "engine/host/engine_debug.h"
#include "engine/host/engine_options.h"
#include "engine/host/host_events.h"
#include "engine/host/navigation.h"
#include "engine/host/page_loader.h"
#include "engine/host/stand_ins.h"
#include "engine/json/json.h"
#include "engine/ui/interaction_manager.h"
#include "engine/ui/scroll_controller.h"

namespace zrv::runtime {
class MiniApp;
}
namespace zrv::wxml_renderer {
class WxmlRenderer;
}

namespace zrv::host {

using Instant = std::chrono::steady_clock::time_point;

// A navigation request from the script, the native tab bar or the host.
enum class NavKind : uint8_t {
    NavigateTo = 0,
    NavigateBack = 1,
    SwitchTab = 2,
    RedirectTo = 3,
    ReLaunch = 4
};
struct NavRequest {
    NavKind kind { NavKind::NavigateTo };
    std::string url;
};
[[nodiscard]] std::optional<NavKind> nav_kind_of(std::string_view type);
[[nodiscard]] std::string_view nav_kind_name(NavKind kind);

// The view state of a page that is not on top.
struct SavedView {
    std::unique_ptr<wxml_renderer::WxmlRenderer> renderer;
    ui::ScrollController scroll;
    std::optional<JsonValue> render_data;
    ui::PageUiState interaction;
    uint64_t kept_canvas_key { 0 };

    SavedView();
    SavedView(SavedView&&) noexcept;
    SavedView& operator=(SavedView&&) noexcept;
    ~SavedView();
};

// Covered views, bottom first, and tab pages kept across switchTab.
struct Keep {
    std::vector<SavedView> covered;
    std::unordered_map<std::string, std::pair<navigation::PageInstance, SavedView>> tabs;

    void forget_renderers();
    void clear();
};

// The signature of the engine-drawn navigation bar; a change means a redraw.
struct NavSig {
    chrome::NavBar bar;
    uint32_t width { 0 };
    uint32_t height { 0 };
    struct Capsule {
        Rect rect;
        bool white { false };
        std::optional<size_t> pressed;
        bool operator==(const Capsule&) const = default;
    };
    std::optional<Capsule> capsule;
    uint32_t spinner_phase { 0 };
    bool back_pressed { false };
    bool operator==(const NavSig&) const = default;
};

struct CapsuleSpec {
    Rect rect;
    bool white { false };
};

// Process-wide settings a suspended engine takes out of the process and puts back on resume.
struct Parked {
    std::filesystem::path app_path;
    std::filesystem::path data_dir;
    std::optional<std::string> app_scope;
    uint32_t tabbar_height { 50 };
    stand_in::ParkedFamilies families;
};

// One running mini program: the logic runtime, configuration, pages and page stack, the live
// page's renderer and scroll, the host-event queue, the chrome state and the clocks. Created,
// used and dropped on the host's engine thread; takes no lock.
class MiniEngine {
public:
    static Result<std::unique_ptr<MiniEngine>> new_with_options(
        const std::filesystem::path& app_dir, std::optional<std::filesystem::path> data_dir,
        uint32_t width, uint32_t height, backend::HostEnv env, EngineOptions options,
        float pixel_ratio);
    static Result<std::unique_ptr<MiniEngine>> create(const std::filesystem::path& app_dir,
        std::optional<std::filesystem::path> data_dir, uint32_t width, uint32_t height,
        float pixel_ratio);
    static Result<std::unique_ptr<MiniEngine>> new_with_env(const std::filesystem::path& app_dir,
        std::optional<std::filesystem::path> data_dir, uint32_t width, uint32_t height,
        backend::HostEnv env, float pixel_ratio);
    ~MiniEngine();
    MiniEngine(const MiniEngine&) = delete;
    MiniEngine& operator=(const MiniEngine&) = delete;

    // Creation and whole-engine services.
    Result<void> launch(std::optional<std::string_view> route);
    [[nodiscard]] std::string home_route() const { return m_config.home_route(); }
    [[nodiscard]] std::string current_route() const;
    Result<std::string> eval(std::string_view source);
    [[nodiscard]] float viewport_height() const;
    void scroll_to(float y);
    void trim_memory();

    // Lifecycle.
    void on_hide();
    void on_show();
    bool suspend();
    bool resume(const JsonValue* enter_options);
    void apply_env_context(const EngineOptions& options, float width, float height);
    void use_virtual_clock();
    [[nodiscard]] uint64_t mono_ms() const;
    void set_debug(bool on);
    void set_debug_allowed(bool allowed);
    [[nodiscard]] bool anim_hold_wanted() const;

    // Navigation bar and capsule.
    [[nodiscard]] float nav_height() const;
    [[nodiscard]] bool route_has_nav(std::string_view route) const;
    [[nodiscard]] std::optional<NavSig> nav_sig() const;
    [[nodiscard]] bool nav_wants_frame() const;
    void store_nav_sig(std::optional<NavSig> sig) { m_last_nav_sig = std::move(sig); }
    // Fixes the animation clock (seconds) for the spinner and new renderers; none frees it.
    void pin_animation_time(std::optional<float> seconds) { m_pinned_anim_time = seconds; }
    [[nodiscard]] JsonValue system_info_with_window(float window_height) const;
    [[nodiscard]] std::optional<CapsuleSpec> capsule_spec_raw() const;
    [[nodiscard]] std::optional<Rect> menu_button_rect() const;

    // Page stack and navigation.
    void apply_navigation(const NavRequest& request);
    Result<void> push_page(std::string_view route, const navigation::Query& query);
    bool back_with(bool animate);
    bool back();
    Result<void> navigate(std::string_view url);
    Result<void> navigate_to(std::string_view route, const navigation::Query& query);
    struct PageStyles {
        wxss::StyleSheet sheet;
        tmpl::ComponentTable templates;
    };
    Result<PageStyles> page_styles(const page_loader::PageInfo& page);
    void update_renderers();
    void put_back_view(std::optional<SavedView> view);
    void remount_top_components();
    // A tap on the native tab bar at a logical point.
    bool tap_native_tabbar(float x, float y);

    // Host events.
    [[nodiscard]] std::optional<std::string> poll_event();
    bool host_reply(uint32_t id, bool ok, std::string_view result);
    void drain_js_host_events();
    void sync_host_events();
    void sync_nav_slots();
    [[nodiscard]] JsonValue page_window() const;

    // What each tick calls (the tick itself belongs to the frame pipeline): the logic runtime's
    // due work on the engine clock, the script's pending navigation, the top page's render
    // (build and layout, nothing painted).
    void advance_clock(uint64_t host_ms);
    void update_logic();
    void apply_pending_navigation();
    void render_top_page();

    // Read access for the host bridge, tests and benchmarks.
    [[nodiscard]] runtime::MiniApp& app() { return *m_app; }
    [[nodiscard]] const std::vector<navigation::PageInstance>& pages() const { return m_pages; }
    [[nodiscard]] const page_loader::PageMap& page_map() const { return m_page_map; }
    [[nodiscard]] const config::AppConfig& config() const { return m_config; }
    [[nodiscard]] const EngineOptions& options() const { return m_options; }
    [[nodiscard]] const Keep& keep() const { return m_keep; }
    [[nodiscard]] const wxml_renderer::WxmlRenderer* renderer() const { return m_renderer.get(); }
    [[nodiscard]] const JsonValue& render_data() const { return m_render_data; }
    [[nodiscard]] const ui::ScrollController& scroll() const { return m_scroll; }
    [[nodiscard]] const std::optional<page_loader::CustomTabBar>& custom_tab_bar() const
    {
        return m_custom_tab_bar;
    }
    [[nodiscard]] const EngineDebug& debug() const { return m_debug; }
    [[nodiscard]] const backend::BackendStatus& backend_status() const { return m_backend; }
    [[nodiscard]] size_t host_event_count() const { return m_events.size(); }
    [[nodiscard]] const std::vector<compositor::PageShot>& page_shots() const { return m_shots; }
    [[nodiscard]] bool hidden() const { return m_hidden; }
    [[nodiscard]] bool parked() const { return m_parked != nullptr; }
    [[nodiscard]] uint32_t surface_width() const { return m_width; }
    [[nodiscard]] uint32_t surface_height() const { return m_height; }
    [[nodiscard]] float pixel_ratio() const { return m_ratio; }
    [[nodiscard]] bool page_changed() const { return m_page_changed; }

private:
    MiniEngine() = default;

    // Creation steps.
    Result<void> create_runtime(uint32_t page_width);
    Result<void> load_package(std::string_view app_json_text);
    void measure_custom_tab_bar();
    void create_canvases();

    // Navigation steps.
    void frameset_unswap() { }
    bool animate_rule() const;
    bool back_steps(uint32_t logic_popped, bool animate);
    Result<void> check_openable(const std::string& route);
    [[nodiscard]] uint32_t device_width() const { return saturate_device(m_width); }
    [[nodiscard]] uint32_t device_height() const { return saturate_device(m_height); }
    [[nodiscard]] uint32_t saturate_device(uint32_t logical) const;
    void take_top_view_into_covered();
    SavedView take_view();
    void clear_page_state() { m_interaction.clear_page_state(); }
    void drop_route_transition() { }
    void switch_tab(std::string_view url);
    void redirect_to(std::string_view url);
    void relaunch(std::string_view url);
    void fail_dropped_request(NavKind kind, const Error& error);
    void push_shot();
    void prune_kept_canvases();
    // The top page's render data: the mount's, when no script has run since it was taken,
    // else computed now.
    void keep_mounted_data(std::optional<component_mount::Mounted> mounted);
    [[nodiscard]] JsonValue top_render_data();

    // Host events.
    void queue(const JsonValue& value);
    void queue_raw(std::string text);
    void settle_evicted(const std::string& text);
    void report_drops();
    [[nodiscard]] bool is_tab_bar_page(std::string_view route) const;

    std::unique_ptr<runtime::MiniApp> m_app;
    std::filesystem::path m_app_path;
    EngineOptions m_options;
    config::AppConfig m_config;
    std::optional<JsonValue> m_raw_window;
    std::string m_app_json_text;
    std::string m_app_wxss;
    page_loader::PageMap m_page_map;
    std::optional<page_loader::CustomTabBar> m_custom_tab_bar;
    backend::HostEnv m_env;
    backend::BackendStatus m_backend;

    // Clocks.
    Instant m_start;
    std::optional<std::pair<uint64_t, Instant>> m_host_tick;
    std::optional<Instant> m_virtual_start;
    uint64_t m_virtual_ms { 0 };
    bool m_virtual_on { false };
    std::optional<float> m_pinned_anim_time;
    bool m_hidden { false };
    std::unique_ptr<Parked> m_parked;

    // Pages and navigation.
    std::vector<navigation::PageInstance> m_pages;
    std::vector<compositor::PageShot> m_shots;
    Keep m_keep;
    stand_in::KeptCanvases m_kept_canvases;
    std::vector<std::pair<std::string, JsonValue>> m_nav_slots;
    std::optional<std::pair<std::string, size_t>> m_last_page_report;
    std::optional<float> m_last_script_window_height;
    std::optional<float> m_last_nav_window_height;
    bool m_app_event_sent { false };

    // Rendering.
    std::unique_ptr<wxml_renderer::WxmlRenderer> m_renderer;
    std::unique_ptr<wxml_renderer::WxmlRenderer> m_tabbar_renderer;
    std::unique_ptr<compositor::PageCanvas> m_page_canvas;
    std::unique_ptr<compositor::LayerCanvas> m_fixed_canvas;
    std::unique_ptr<compositor::LayerCanvas> m_tabbar_canvas;
    std::vector<uint32_t> m_frame; // the composed CPU output, 0x00RRGGBB
    JsonValue m_render_data = JsonValue::object();
    struct MountedData {
        JsonValue data;
        uint64_t js_entries { 0 };
        size_t depth { 0 };
    };
    std::optional<MountedData> m_mounted_data;
    uint32_t m_width { 1 };
    uint32_t m_height { 1 };
    uint32_t m_page_width { 1 };
    float m_ratio { 1 };
    bool m_page_changed { false };
    bool m_full_repaint { false };
    bool m_overlays_dirty { false };
    bool m_redraw_all { false };
    uint64_t m_page_opened_ms { 0 };

    // Interaction and chrome.
    ui::InteractionManager m_interaction;
    ui::ScrollController m_scroll;
    EngineDebug m_debug;
    chrome::CapsulePad m_capsule { std::vector<chrome::Segment> {} };
    std::optional<NavSig> m_last_nav_sig;
    std::optional<bool> m_back_pressed;
    bool m_split_active { false };
    bool m_split_focus { false };

    // Host interface.
    HostEvents m_events;
    size_t m_dropped_run { 0 };
};

} // namespace zrv::host
