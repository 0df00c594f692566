#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/compositor/backend/backend_types.h"
#include "engine/compositor/backend/select.h"
#include "engine/compositor/frame/cpu_compositor.h"
#include "engine/compositor/frame/frame_layers.h"
#include "engine/compositor/frame/page_canvas.h"
#include "engine/host/engine_options.h"
#include "engine/host/frame/damage.h"
#include "engine/host/frame/frame_clock.h"
#include "engine/host/frame/frame_stats.h"
#include "engine/host/frame/gpu.h"
#include "engine/host/frame/idle_rows.h"
#include "engine/host/frame/timing.h"
#include "engine/host/overlay/states.h"
#include "engine/renderer/wxml_renderer/damage/image_arrival.h"
#include "engine/renderer/wxml_renderer/interactions.h"

// What the frame pipeline keeps inside one engine between ticks: the clocks of the tick, the
// damage record, the painted band, the layer bookkeeping, the backend slots, the read-out
// buffer and the statistics. A field of MiniEngine; engine thread only.
namespace zrv::host::frame {

using Instant = std::chrono::steady_clock::time_point;

// One key or text entry that waits for a data refresh before it is applied.
struct ReplayEntry {
    enum class Kind : uint8_t { Text = 0, Key = 1 };
    Kind kind { Kind::Text };
    std::string text;
};

// The split-view key last reported to the host.
struct FramesetKey {
    uint32_t pane_width { 0 };
    uint8_t split_on { 2 }; // 0 off, 1 on, 2 nothing stored yet
    bool live_left { false };
    bool side_page { false };
    bool operator==(const FramesetKey&) const = default;
};

// Arrived pictures held back until the boxes that show them are prepared, so that they are
// painted once with their final pixels. `deadline` is on the tick clock (ms).
struct ArrivalWait {
    std::vector<std::string> arrived;
    std::vector<std::string> pending;
    uint64_t deadline { 0 };
};

// The prefetch planner's view of the page's image boxes, sorted by their top edge.
struct PrefetchPlans {
    std::vector<wxml_renderer::ImagePlan> plans;
    uint64_t generation { 0 };
    std::optional<uint64_t> planned_at;
    std::optional<float> last_offset;
};

struct KeyboardShift {
    float target { 0 };
    float start { 0 };
    float current { 0 };
    std::optional<uint64_t> started_ms;
};

struct FrameState {
    // The output rows composed since the damage query last took them, and whether that was
    // every row or is not known: the query compares only these rows with the picture it saw.
    std::vector<compositor::cpu::RowRange> composed_rows;
    bool composed_whole { true };
    // Tick.
    std::string tick_log;
    bool gpu_presented { false };
    bool gpu_present_owed { false };
    bool backend_changed { false };
    FramesetKey frameset_reported;
    uint8_t side_render_mark { 2 };
    std::optional<std::pair<uint64_t, Instant>> clock_anchor;
    bool clock_frozen { false };
    frame_clock::Anchor anchor;
    uint64_t last_frame_ms { 0 };
    double frame_interval { 0 };
    uint64_t last_tick_ms { 0 };
    FrameStats stats;

    // Frame step.
    KeyboardShift keyboard;
    std::optional<float> resampled_drag;
    std::optional<float> resampled_offset;
    std::vector<std::string> pressed_keys;
    bool caret_phase { false };
    // The focused input's box as last damaged: id, logical box, fixed-layer mark.
    struct FocusedBox {
        std::string id;
        Rect box;
        bool fixed { false };
        bool operator==(const FocusedBox&) const = default;
    };
    std::optional<FocusedBox> focused_box;
    std::vector<ReplayEntry> replay;
    // Pointer input's drag samples (oldest first), lead and the finger and offset it began at.
    std::vector<timing::DragSample> drag_ring;
    timing::DragLead drag_lead;
    std::optional<std::pair<float, float>> drag_origin;
    // Image arrivals and prefetch.
    std::optional<ArrivalWait> arrival_wait;
    PrefetchPlans prefetch;
    bool structural { false };
    bool scrolled { false };
    uint64_t keep_epoch { 0 };
    uint64_t font_generation { 0 };
    bool script_probe { false };

    // Feedback overlays the logic runtime asked for.
    std::optional<overlay::ToastState> toast;
    std::optional<Instant> toast_started;
    std::optional<overlay::LoadingState> loading;
    std::optional<overlay::ModalState> modal;

    // Damage planning and render passes.
    DamageState damage;
    PaintedBand painted_band;
    std::map<std::string, float> painted_offsets;
    std::optional<float> painted_scroll;
    bool mount_refresh { false };
    std::optional<std::pair<uint32_t, uint32_t>> fixed_rows;
    // The fixed layer's generation when it was last known to hold only zero bytes: a layer
    // that nothing is drawn on from there needs no scan of its rows, which would touch every
    // memory page of a layer never written.
    std::optional<uint64_t> fixed_blank_gen;
    bool fixed_redraw { true };
    // The last idle-row releases, which the next release compares against: the page canvas's
    // band rows kept around, and the fixed layer's content rows kept.
    std::optional<RowRelease> page_release;
    std::optional<RowRelease> fixed_release;
    // The fixed layer's handlers and root rects as its last paint left them, put back after
    // each page-layer paint (which drops every binding); for the renderer that painted them.
    std::vector<wxml_renderer::EventBinding> fixed_bindings;
    std::vector<interaction::HitRect> fixed_hit_rects;
    const void* fixed_bindings_of { nullptr };

    // Navigation bar raster.
    std::unique_ptr<compositor::LayerCanvas> nav_canvas;
    bool capsule_redraw { false };
    // The last native-view report carried a scroll velocity.
    bool native_view_velocity { false };

    // Output.
    std::vector<uint8_t> rgba;
    bool cpu_frame_written { false };
    // What the CPU output buffer's last composition was made from, so that the next frame
    // writes only the rows that changed; none when the next must be composed whole.
    std::optional<compositor::cpu::ComposedFrom> composed_from;
    // Which buffer row of the output holds each frame row: a scroll renames rows rather than
    // copying them. Put in order whenever the whole buffer is read or handed on.
    mutable compositor::RowOrder frame_rows;

    // Backend slots.
    std::optional<backend::BackendPref> backend_pref;
    std::optional<backend::SurfaceKind> surface_kind;
    std::optional<SurfaceSpec> host_surface;
    backend::DeviceInfo device_info;
    std::unique_ptr<GpuCompositor> gpu;
    std::unique_ptr<GpuCompositor> gpu_spare;
    std::optional<WarmHandle> gpu_warm;
    std::optional<std::string> gpu_failed;
    // ZORV_GPU_VERIFY's frame count, made with the first verified frame.
    std::unique_ptr<VerifyLog> gpu_verify;
    std::optional<std::pair<bool, uint32_t>> cpu_frame_pending;

    // Resize: the host's width before split view halves it, and split view's settings.
    uint32_t host_width { 0 };
    bool split_enabled { false };
    float split_min_width { 600 };
    // Split view: the still picture of the pane that is not live, and whether it must be
    // made again (the side pane scrolled).
    std::optional<compositor::PageShot> side_shot;
    bool side_dirty { false };
    std::optional<SafeArea> pending_safe_area;
};

} // namespace zrv::host::frame
