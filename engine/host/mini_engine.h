#pragma once

#include "engine/base/source_location.h"
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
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
#include "engine/host/component_families.h"
#include "engine/host/component_mount.h"
#include "engine/host/engine_debug.h"
#include "engine/host/engine_live_player.h"
#include "engine/host/engine_options.h"
#include "engine/host/engine_pip.h"
#include "engine/host/engine_video_feed.h"
#include "engine/host/frame/frame_state.h"
#include "engine/host/frame/kept_canvases.h"
#include "engine/host/frame/memory_report.h"
#include "engine/host/frame/pump_bits.h"
#include "engine/host/frame/route_state.h"
#include "engine/host/frame/tile_shift.h"
#include "engine/host/host_events.h"
#include "engine/host/input/press_state.h"
#include "engine/host/native_views/refusals.h"
#include "engine/host/native_views/webview_messages.h"
#include "engine/host/navigation.h"
#include "engine/host/page_loader.h"
#include "engine/host/page_render_data.h"
#include "engine/host/services/driver_state.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/interaction/scroll_controller.h"
#include "engine/json/json.h"
#include "engine/renderer/components/pip/pip.h"
#include "engine/renderer/components/swiper/state.h"
#include "engine/renderer/wxml_renderer/interactions.h"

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

// Sets the clock the overlays read pointer input with: a pinned animation time, else the frame
// clock in seconds of the steady clock, moved by how far a timed event lies from now.
void stamp_overlay_clock(
    std::optional<float> pinned, std::optional<uint64_t> event_ms, uint64_t now_ms);

// The view state of a page that is not on top.
struct SavedView {
    std::unique_ptr<wxml_renderer::WxmlRenderer> renderer;
    interaction::ScrollController scroll;
    std::optional<JsonValue> render_data;
    interaction::PageUiState interaction;
    // The token of the page canvas kept for this view; 0 when nothing is kept.
    uint64_t keep_token { 0 };
    // What the page's last paint registered, for its kept canvas.
    interaction::PaintedUi painted;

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
    families::ParkedFamilies families;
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
    // Whether page renderers lift turning and scaling subtrees into transform layers: the
    // "xformLayers" option when given, else ZORV_XFORM_LAYERS, else a GPU compositor that
    // blits them.
    [[nodiscard]] bool xform_layers_wanted() const;
    // Seconds on the page animation clock now: the virtual clock's instant when it runs.
    [[nodiscard]] double animation_seconds() const;

    // Navigation bar and capsule.
    [[nodiscard]] float nav_height() const;
    [[nodiscard]] bool route_has_nav(std::string_view route) const;
    [[nodiscard]] std::optional<NavSig> nav_sig() const;
    [[nodiscard]] bool nav_wants_frame() const;
    void store_nav_sig(std::optional<NavSig> sig) { m_last_nav_sig = std::move(sig); }
    // Fixes the animation clock (seconds) for the spinner and new renderers; none frees it.
    // Fixes (or frees) the time of every page animation; the renderers take it at once.
    void pin_animation_time(std::optional<float> seconds);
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
    // A tap on the tab bar (native or custom) at a logical surface point.
    bool tap_native_tabbar(float x, float y);
    // The custom tab bar's data with the current tab selected, and its nodes that name tabs
    // (boxes in the bar's logical coordinates, with their data attributes).
    [[nodiscard]] JsonValue custom_tabbar_data() const;
    // The custom tab bar's nodes inside the bar's area: a positioned root is placed against
    // the area the host gives the bar, not against its own (empty) in-flow content.
    [[nodiscard]] wxml::NodeVec custom_tabbar_nodes() const;
    // Measures the custom tab bar at the window's size and publishes its height; a bar of
    // positioned roots only is as tall as the tallest of them.
    void measure_custom_tabbar_height();
    [[nodiscard]] std::vector<chrome::TabRegion> custom_tabbar_regions();
    // The pointer, at window points (logical px): the first party that owns the point takes
    // the whole press (overlays, chrome, then the page's touch events, drags and tap). A timed
    // move carries its event time in ms on the engine clock.
    void pointer_down(float x, float y);
    void pointer_move(float x, float y);
    void pointer_move_at(float x, float y, double t);
    void pointer_up(float x, float y);
    void pointer_cancel();
    [[nodiscard]] const input::PressState& press_state() const { return m_press; }
    // The press goes on with another finger, last seen at the window point (x, y): what it
    // drags picks up from there instead of jumping by the distance between the fingers.
    void pointer_reanchor(float x, float y);
    // The second finger (phase 0 down, 1 move, 2 up, 3 cancel); true when something changed.
    bool pointer2(int32_t phase, float x, float y);
    // The device turned (0, 90 or -90 degrees): a full-screen video that follows the device
    // turns with it. True when that changed what is shown.
    bool set_device_orientation(int32_t degrees);
    void wheel(bool precise, float dy);
    // A tap at a window point, as a release without a drag would make it; the number of
    // handlers the page's "tap" reached.
    size_t page_tap(float x, float y);
    // The first pointer offered to the overlays and the chrome before the page, at surface
    // points (logical px): the action sheet, a tip's mask, the modal, the capsule and the
    // navigation bar's back arrow. True when one of them took the event; whoever took a press
    // owns its moves and its release, and the page sees none of them.
    bool overlay_press(float x, float y);
    bool overlay_move(float x, float y);
    bool overlay_release(float x, float y);
    void overlay_cancel();

    // Keys and committed text for the focused input, applied now or queued behind a pending
    // render so a confirm never overtakes the value typed before it.
    void key(std::string_view name);
    void text_input(std::string_view text);
    void text_input_now(std::string_view text);
    // What an interaction result asks for: host events, the clipboard, the page's events.
    void apply_interaction(const interaction::InteractionResult& result);
    [[nodiscard]] const interaction::InteractionManager& interaction() const
    {
        return m_interaction;
    }
    [[nodiscard]] interaction::InteractionManager& interaction() { return m_interaction; }
    [[nodiscard]] double keyboard_height() const { return m_keyboard_height; }

    // Host events.
    [[nodiscard]] std::optional<std::string> poll_event();
    bool host_reply(uint32_t id, bool ok, std::string_view result);
    // A host-pushed event for the script's listeners: the number of listeners that got it.
    uint32_t dispatch_event(std::string_view name, std::string_view payload);
    // An event of a native view (web view, video) for the component with that key.
    int32_t dispatch_native_view_event(
        std::string_view key, std::string_view name, const JsonValue& detail);
    // Native host views (native_views/): the "nativeViews" and "sameLayerViews" reports of a
    // tick, an overlay view's event for its handler, the web views' queued messages for the
    // pages being left, and a tap a same-layer view takes before the page.
    void sync_native_views();
    void sync_host_views();
    bool dispatch_region_event(
        const wxml_renderer::NativeRegion& region, std::string_view name, const JsonValue& detail);
    void flush_webview_messages();
    bool native_view_tap(bool fixed, float x, float y);
    // A press at a viewport point that a same-layer view takes for its own gesture: the view's
    // "nativeViewTouch" events follow the finger until it lifts, and the page does not scroll.
    bool begin_native_touch(float x, float vy);
    void native_touch_emit(std::string_view phase, int pointer, float x, float vy);
    // Frames the host pushed for same-layer views since the last call: their boxes are
    // repainted and the next report rebuilt. True when any arrived.
    bool take_host_view_frames();
    // The page services' same-layer media step: the camera's frame listeners and scanning, the
    // video rooms' errors, then the check for repeated canvas ids.
    void tick_same_layer_media(uint64_t now);
    // Picture-in-picture (engine_pip.cpp): the window opens when a page whose video asks for
    // it is left (push before the page is covered, pop before it is removed), is kept in step
    // each tick (the page's exit request, a new frame, its page coming back or going away),
    // and answers a release of a press that began on it.
    void pip_on_leave(components::pip::PipDir dir);
    [[nodiscard]] components::pip::Rect pip_rect(float aspect) const;
    void flush_pip_leave();
    void tick_pip();
    void close_pip();
    bool pip_release(float x, float y);
    // Live players the host plays (engine_live_player.cpp): a host event of the player with
    // that key as the live player's own events (1 when one reached a binding), and the page's
    // LivePlayerContext commands of this tick, each answered to the script.
    int32_t dispatch_live_event(
        std::string_view key, std::string_view name, const JsonValue& detail);
    bool live_command();
    void tick_canvas_check(uint64_t now);
    [[nodiscard]] const engine_webview::Messages& webview_messages() const
    {
        return m_webview_messages;
    }
    void drain_js_host_events();
    void sync_host_events();
    void sync_nav_slots();
    [[nodiscard]] JsonValue page_window() const;

    // What each tick calls (the tick itself belongs to the frame pipeline): the logic runtime's
    // due work on the engine clock, the script's pending navigation, the top page's render
    // (build and layout, nothing painted).
    void advance_clock(uint64_t host_ms);
    void update_logic();
    // Page services (services/page_services.cpp): the per-tick driver, the reach-bottom check,
    // the sticky-header events a paint leaves behind.
    bool tick_scroll_views(uint64_t now_ms);
    void check_reach_bottom();
    void deliver_paint_events();
    void note_page_update();
    [[nodiscard]] uint64_t top_page_instance();
    // The page's own pull-down refresh and the indicator the frame shows for it.
    [[nodiscard]] bool page_refresh_enabled() const;
    void start_page_refresh();
    void stop_page_refresh();
    [[nodiscard]] std::optional<compositor::PullState> pull_state() const;
    void apply_pending_navigation();
    void render_top_page();
    // The page services' requests of the overlays (action sheets, image previews) and of the
    // window (background, "hideKeyboard", the tab bar); each true when something visible
    // changed.
    bool serve_overlay_requests();
    bool serve_window_requests();

    // Frame pipeline (engine/host/frame). One tick: the bit set of frame/pump_bits.h.
    uint32_t pump_ex(uint64_t host_ms);
    bool pump(uint64_t host_ms);
    [[nodiscard]] bool wants_next_frame() const;
    // Whether a tick now would have work: a wanted frame, changed page data, the script's
    // queued requests, output or events. Asked after calls that may or may not have left any
    // (an evaluation), so that a host ticking only while there is work can stay idle.
    [[nodiscard]] bool wants_tick();
    [[nodiscard]] bool net_pending() const;
    [[nodiscard]] bool animated_images_visible() const;
    // Calls the queued image load and error handlers; how many were called.
    size_t dispatch_image_events();
    // Window size (logical px) and pixel ratio; true when anything was rebuilt.
    bool resize(uint32_t width, uint32_t height, float ratio);
    bool set_safe_area(const SafeArea& insets);
    // Split view: which pane is live (left: the page below the top), the side pane's wheel and
    // picture. Nothing happens outside the split view or with one page.
    bool frameset_focus(bool left);
    void frameset_swap();
    void side_wheel(bool precise, float dy);
    [[nodiscard]] std::pair<uint32_t, uint32_t> side_pixel_size() const;
    size_t side_pixels_into(uint8_t* dst, size_t len, uint64_t stride, bool bgra);
    [[nodiscard]] bool split_active() const { return m_split_active; }
    [[nodiscard]] bool side_focus() const { return m_split_focus; }
    // The on-screen keyboard's push-up, logical px.
    void set_keyboard_shift(float logical);
    bool tap_status_bar();
    [[nodiscard]] std::optional<uint32_t> nav_bar_rgb(size_t page_index) const;
    // The frame as R, G, B, 0xFF bytes; valid until the engine is next called.
    [[nodiscard]] std::span<const uint8_t> rgba();
    // The frame into host bytes with a byte stride; bytes spanned, 0 when refused.
    size_t write_pixels(uint8_t* dst, size_t dst_len, uint64_t stride, bool bgra);
    [[nodiscard]] uint32_t frame_width() const;
    [[nodiscard]] uint32_t frame_height() const;
    // The composed frame, rows in order.
    [[nodiscard]] const std::vector<uint32_t>& frame_buffer() const;
    // The composed frame's words with its rows wherever they are kept, for its size and for
    // reading rows through frame_row.
    [[nodiscard]] const std::vector<uint32_t>& frame_buffer_unordered() const { return m_frame; }
    // Row `y` of the composed frame (frame_width() words), read where it is kept.
    [[nodiscard]] const uint32_t* frame_row(uint32_t y) const;
    // The output rows composed since the last call (`whole`: every row, or not known). Rows
    // outside them hold the words they held at that call.
    [[nodiscard]] compositor::cpu::ChangedRows take_composed_rows();
    // Backend choice and the GPU slots.
    void set_backend_pref(backend::BackendPref pref);
    void set_device_info(const backend::DeviceInfo& info);
    backend::BackendKind attach_surface(backend::SurfaceKind kind);
    void detach_surface();
    backend::BackendKind attach_native_surface(backend::SurfaceKind kind, void* pointer);
    bool prewarm_gpu();
    [[nodiscard]] bool gpu_presenting() const { return m_fs.gpu != nullptr; }
    // The frame pipeline's state, for the host bridge, tests and benchmarks.
    [[nodiscard]] frame::FrameState& frame_state() { return m_fs; }
    [[nodiscard]] const frame::FrameState& frame_state() const { return m_fs; }
    [[nodiscard]] const frame::KeptCanvases& kept_canvases() const { return m_kept_canvases; }
    // The memory account (frame/memory_report.cpp): each large holder's held and resident
    // bytes, and the one-line form the background transition prints with ZORV_MEM_LOG.
    [[nodiscard]] std::vector<frame::MemItem> memory_breakdown();
    [[nodiscard]] std::string memory_report_line();
    // Damage producers: a box in logical page coordinates, or a structural redraw.
    void damage_box(const Rect& logical, bool fixed_layer);
    void mark_structural(SourceLocation at = SourceLocation::current());
    // Render passes and composition.
    void render_scoped(frame::PagePass pass);
    bool compose_current();
    // Applies the underlay's due work (a scroll's composition, under-layer repaints) to the
    // page canvas.
    void apply_underlay();
    // What a row release is told of the fixed layer: not redrawn since the last release, or
    // redrawn with these rows (first, last) holding any non-zero byte, none when all are zero.
    struct FixedInk {
        bool redrawn { false };
        std::optional<std::pair<uint32_t, uint32_t>> rows;
    };
    // Gives back the memory of page canvas rows outside the painted band and of fixed-layer
    // rows outside its content; a band scrolled back onto them repaints them. Damped, so
    // small moves of the band release nothing.
    void release_idle_rows(const FixedInk& fixed);
    [[nodiscard]] const compositor::PageCanvas& page_canvas() const { return *m_page_canvas; }
    [[nodiscard]] const compositor::LayerCanvas& fixed_canvas() const { return *m_fixed_canvas; }
    // Nodes of the page's layout tree and those reachable from its root; (0, 0) without one.
    [[nodiscard]] std::pair<uint64_t, uint64_t> layout_node_counts() const;
    void compose_frame(bool has_tabbar, uint32_t page_bg);
    void redraw_xform_ranges(uint32_t bg, float scroll, float viewport);
    // Repaints one rectangle of the page canvas (device px, snapped outward).
    void redraw_page_rect(const Rect& rect, uint32_t bg, float scroll, float viewport);
    // Confirms or repairs this pass's tile shift, then adopts the pass's tile candidates.
    void settle_tile_shift(const std::optional<frame::ShiftResult>& shifted, uint32_t bg,
        float scroll, float viewport);
    void sync_cpu_frame();
    bool redraw_as_needed(bool tab_bar_anim, bool media_active, bool scrolled);
    bool pump_frame(uint64_t host_ms);
    // Arrived pictures: wait briefly for their boxes' preparation, then repaint what shows them.
    void images_arrived(const std::vector<std::string>& arrived);
    void apply_image_arrivals(const std::vector<std::string>& arrived);
    void finish_arrival_wait(uint64_t tick);

    // Read access for the host bridge, tests and benchmarks.
    [[nodiscard]] runtime::MiniApp& app() { return *m_app; }
    [[nodiscard]] const std::vector<navigation::PageInstance>& pages() const { return m_pages; }
    [[nodiscard]] const page_loader::PageMap& page_map() const { return m_page_map; }
    [[nodiscard]] const config::AppConfig& config() const { return m_config; }
    [[nodiscard]] const EngineOptions& options() const { return m_options; }
    [[nodiscard]] const Keep& keep() const { return m_keep; }
    [[nodiscard]] const wxml_renderer::WxmlRenderer* renderer() const { return m_renderer.get(); }
    [[nodiscard]] const JsonValue& render_data() const { return m_render_data.value(); }
    [[nodiscard]] const interaction::ScrollController& scroll() const { return m_scroll; }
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
    // The engine the font families it adds are registered under (text::faces).
    [[nodiscard]] uint64_t font_engine() const { return m_font_engine; }

private:
    MiniEngine() = default;

    // Creation steps.
    Result<void> create_runtime(uint32_t page_width);
    // `app_json` is the file's parse, null when there was no file (the text is then the
    // default configuration).
    Result<void> load_package(std::string_view app_json_text, const JsonValue* app_json);
    void measure_custom_tab_bar();
    void create_canvases();

    // Navigation steps.
    // Makes the top page live again before a navigation changes the stack.
    void frameset_unswap()
    {
        if (m_split_focus) frameset_swap();
    }
    bool animate_rule() const;
    bool back_steps(uint32_t logic_popped, bool animate);
    Result<void> check_openable(const std::string& route);
    [[nodiscard]] uint32_t device_width() const { return saturate_device(m_width); }
    [[nodiscard]] uint32_t device_height() const { return saturate_device(m_height); }
    [[nodiscard]] uint32_t saturate_device(uint32_t logical) const;
    void take_top_view_into_covered();
    SavedView take_view();
    void clear_page_state()
    {
        m_interaction.clear_page_state();
        components::swiper::clear();
    }
    // What leaving a page closes besides the interaction state: the sheet overlays, whose
    // caller is answered "cancel", and the window background the page set.
    void on_page_state_cleared();
    // Pointer routing (engine_pointer.cpp).
    [[nodiscard]] bool on_back_arrow(float x, float y) const;
    void after_overlay_answer();
    bool blur_for_request();
    // A surface point on the page's content in the coordinates of the layer it falls on:
    // viewport coordinates in the fixed layer, page coordinates (scroll added) otherwise.
    struct PagePoint {
        float x = 0, y = 0; // in the layer
        float client_y = 0; // below the navigation bar
        bool fixed = false;
    };
    // None off the content unless `anywhere` (a captured touch follows the finger off it).
    [[nodiscard]] std::optional<PagePoint> page_point(float x, float y, bool anywhere) const;
    // Text fields (engine_input.cpp).
    [[nodiscard]] bool input_render_pending() const;
    bool queue_input_if_pending(frame::ReplayEntry entry);
    void apply_key(std::string_view name);
    void replay_input();
    void input_changed(const std::string& id, const std::string& value);
    void write_back_model(const std::string& id, const std::string& value);
    void emit_input_focus(const std::string& id, const std::string& value,
        const interaction::HitRect& rect, bool fixed);
    void emit_input_blur(const std::string& id, const std::string& value);
    void dispatch_input_event(
        const std::string& id, std::string_view type, const std::string& value);
    bool dispatch_input_detail(
        const std::string& id, std::string_view type, const JsonValue& detail);
    [[nodiscard]] std::optional<std::string> take_input_replacement();
    void prepare_focused_input(
        const interaction::InteractionResult& result, float tap_x, float tap_y);
    [[nodiscard]] std::vector<interaction::InteractionResult> take_attr_focus();
    void blur_switched_input();
    void report_input_value();
    void deliver_keyboard_height(std::string_view payload);
    void damage_input_box(const interaction::HitRect& box, bool fixed);
    // Damages the box of the swiper the current drag moves; false when there is none.
    bool damage_dragging_swiper();
    // Damages the columns of every turning picker-view; false when one has none registered.
    bool damage_turning_pickers();
    // Damages the boxes of the swipers an advance moved; false when one was not painted last
    // frame or paints past its box.
    bool damage_moved_swipers(const std::vector<std::string>& keys);
    // Whether a gesture handler observing a native container holds this move back.
    bool native_move_blocked();
    void touch_hold(uint64_t tick);
    // The page's share of the pointer (engine_touch.cpp, host/input).
    [[nodiscard]] float viewport_y(float y) const;
    bool dispatch_touch(const TouchPhases& phases, float x, float vy);
    size_t handle_click(float x, float vy);
    size_t handle_content_click(float x, float vy);
    void page_press(float x, float vy);
    void page_move(float x, float vy);
    void page_release(float x, float vy);
    void page_cancel();
    [[nodiscard]] bool in_tab_zone(float vy) const;
    [[nodiscard]] bool edge_back_running() const;
    void edge_back_step(float dt);
    void scroll_step(float dt);
    void resample_release();
    void resample_frame(uint64_t now);
    size_t dispatch_tap_chain(bool fixed, float x, float y);
    void form_after_click(
        const std::optional<interaction::InteractionResult>& click, bool fixed, float x, float y);
    bool deliver_own_event(
        const std::string& component_id, std::string_view type, const JsonValue& detail);
    std::optional<interaction::InteractionResult> builtin_after_click(
        const std::optional<interaction::InteractionResult>& click, bool fixed, float x, float y);
    bool dispatch_slider_event(const std::string& id, std::string_view type, double value);
    bool finish_slider_drag();
    void dispatch_component_events(
        bool fixed, const std::optional<interaction::InteractionResult>& result, float x, float y);
    void drop_route_transition() { m_route.finish(); }
    // The slide or swipe the compositor shows this frame, if any.
    [[nodiscard]] std::optional<compositor::EdgeBackFrame> edge_frame() const;
    // The composed frame as a page picture (empty when there is none of the surface's size).
    [[nodiscard]] compositor::PageShot take_frame_shot();
    void switch_tab(std::string_view url);
    // Shows a tab again after a switch away from it failed.
    void restore_tab(const std::string& route, const std::vector<std::string>& tabs);
    void redirect_to(std::string_view url);
    void relaunch(std::string_view url);
    void fail_dropped_request(NavKind kind, const Error& error);
    void push_shot();
    void prune_kept_canvases();
    // Moves the current page canvas, fixed layer and their records aside for the covered view.
    void stash_page_canvas(SavedView& view);
    // Puts back the canvases kept under `token` when they still fit; false when the page has
    // to be painted again.
    bool restore_kept_canvas(uint64_t token);
    void pack_kept_canvases();
    // The top page's render data: the mount's, when no script has run since it was taken,
    // else computed now.
    void keep_mounted_data(std::optional<component_mount::Mounted> mounted);
    // Hands what a step let go of to the end of the tick (m_left_pages, m_left_data).
    void leave_behind(navigation::PageInstance page);
    void leave_behind(JsonValue data);
    void free_left_behind();
    [[nodiscard]] JsonValue top_render_data();

    // Frame pipeline steps (engine/host/frame).
    [[nodiscard]] bool busy_now() const;
    [[nodiscard]] uint64_t gate_time(uint64_t host_ms, Instant now) const;
    [[nodiscard]] uint64_t tick_time(uint64_t host_ms) const;
    [[nodiscard]] bool page_scroll_moving() const;
    [[nodiscard]] bool tab_page_now() const;
    [[nodiscard]] uint32_t page_background() const;
    void split_upkeep(uint32_t& bits, bool& new_pixels);
    // The capsule the host draws over the side pane in split view, logical px.
    [[nodiscard]] std::optional<Rect> side_capsule_rect() const;
    // Split view's side pane (split_view.cpp): the picture of the pane that is not live, the
    // lower page drawn into it, the placeholder while one page is open.
    [[nodiscard]] bool side_shot_needs_repaint(bool for_left) const;
    void frameset_render_for_side(bool for_left);
    [[nodiscard]] std::optional<compositor::PageShot> render_side_pane(uint32_t pw, uint32_t ph);
    [[nodiscard]] compositor::PageShot placeholder_shot(uint32_t width, uint32_t height) const;
    bool side_pane_upkeep(bool& rendered);
    void push_split_page();
    [[nodiscard]] double anim_seconds() const;
    void prefetch_images(uint64_t tick);
    [[nodiscard]] bool scrolled_area_moved() const;
    [[nodiscard]] bool band_covers_viewport() const;
    void grow_page_canvas_for_content();
    void replace_page_canvas(uint32_t height);
    void note_tick_step(std::string_view label, Instant start);
    // Bit 0: the script asked to navigate; bit 1: it printed lines. One call, no evaluation.
    [[nodiscard]] uint32_t script_pending();
    void after_page_pass(bool replace, float scroll);
    float render_page_band(uint32_t background, float scroll, float viewport);
    void render_chrome(const frame::PagePass& pass, bool tab_page);
    void draw_nav_bar();
    void rebuild_surfaces();
    void restyle();
    void sync_system_info(bool dispatch);
    void store_verdict(backend::BackendStatus verdict, bool announce);
    void reselect_backend(bool announce);
    bool refresh_native_backend(bool announce);
    void detach_native_surface();
    [[nodiscard]] backend::BackendStatus select_backend() const;
    backend::BackendStatus open_gpu(
        backend::SurfaceKind kind, void* pointer, const backend::SelectInput& input);
    [[nodiscard]] backend::SelectInput select_input(bool surface) const;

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
    // When each animated picture was first shown on this engine's frame clock, by source.
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> m_image_starts;
    bool m_hidden { false };
    std::unique_ptr<Parked> m_parked;

    // Pages and navigation.
    std::vector<navigation::PageInstance> m_pages;
    services::DriverState m_services;
    ScrollMotion m_scroll_motion;
    std::vector<compositor::PageShot> m_shots;
    // The push or pop slide under way.
    frame::RouteState m_route;
    Keep m_keep;
    // The fonts loading beside this engine's start (the first engine of the process only).
    std::thread m_font_preload;
    frame::KeptCanvases m_kept_canvases;
    uint64_t m_keep_seq { 0 };
    std::vector<std::pair<std::string, JsonValue>> m_nav_slots;
    std::optional<std::pair<std::string, size_t>> m_last_page_report;
    std::optional<float> m_last_script_window_height;
    std::optional<float> m_last_nav_window_height;
    bool m_app_event_sent { false };

    // Rendering.
    std::unique_ptr<wxml_renderer::WxmlRenderer> m_renderer;
    // The renderer of a page just left for a kept one, freed after the frame that shows the kept
    // page instead of before it.
    std::unique_ptr<wxml_renderer::WxmlRenderer> m_left_renderer;
    // Likewise the page records and render data a step let go of: freeing them is the frame's
    // work, not the step's. At most kMaxLeftBehind of each wait, should no frame come.
    static constexpr size_t kMaxLeftBehind = 8;
    std::vector<navigation::PageInstance> m_left_pages;
    std::vector<JsonValue> m_left_data;
    std::unique_ptr<wxml_renderer::WxmlRenderer> m_tabbar_renderer;
    std::unique_ptr<compositor::PageCanvas> m_page_canvas;
    std::unique_ptr<compositor::LayerCanvas> m_fixed_canvas;
    std::unique_ptr<compositor::LayerCanvas> m_tabbar_canvas;
    // The composed CPU output, 0x00RRGGBB, its rows where m_fs.frame_rows says; put in order
    // by the const readers that hand out the whole buffer.
    mutable std::vector<uint32_t> m_frame;
    // The composed frame with its rows in order, moved out of the engine.
    std::vector<uint32_t> take_frame();
    PageRenderData m_render_data;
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
    interaction::InteractionManager m_interaction;
    interaction::ScrollController m_scroll;
    EngineDebug m_debug;
    chrome::CapsulePad m_capsule { std::vector<chrome::Segment> {} };
    std::optional<NavSig> m_last_nav_sig;
    std::optional<bool> m_back_pressed;
    // Who took the pointer's current press before the page.
    enum class PressOwner : uint8_t { None, Sheet, Swallowed, Modal, Capsule, BackArrow };
    PressOwner m_press_owner { PressOwner::None };
    bool m_split_active { false };
    bool m_split_focus { false };

    // Text fields: the input whose focus the host was told of last, the input that owns the
    // keyboard with the page depth it was focused at, and the keyboard's height (logical px).
    std::optional<std::string> m_last_focus_id;
    std::optional<std::pair<std::string, size_t>> m_keyboard_owner;
    double m_keyboard_height { 0 };
    // The pointer's current press.
    input::PressState m_press;
    float m_tap_scroll { 0 };

    // Host interface.
    HostEvents m_events;
    size_t m_dropped_run { 0 };
    // Native host views: the last "nativeViews" comparison text, the web views' messages.
    std::optional<std::string> m_native_views_text;
    engine_host_views::Refusals m_native_views_refusals;
    engine_webview::Messages m_webview_messages;
    // Host-played videos: what the last "videos" event said.
    engine_video_feed::Sync m_video_sync;
    engine_video_feed::PaintWatch m_video_watch;
    // Picture-in-picture: the open state the script was told last, and a leave event waiting
    // for its page.
    std::optional<bool> m_pip_active;
    std::optional<engine_pip::Leave> m_pip_leave;
    bool m_video_fed_changed = false; // a host-fed video's frame or state changed
    // Host-played live players: what each reported since it was loaded.
    engine_live_player::LiveStates m_live_states;

    // Frame pipeline.
    frame::FrameState m_fs;
    uint64_t m_font_engine { 0 };
};

} // namespace zrv::host
