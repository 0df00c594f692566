#pragma once

#include "engine/gfx/color.h"
#include "engine/interaction/hit_rect.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// What one paint of a page leaves for hit testing, the host and the page services: the
// event bindings of painted nodes, the fixed-layer roots, the stuck headers that hide what
// lies under them, pickers, host regions and scroll-view records. Rebuilt by every paint;
// the fixed layer's part survives a repaint of the page layer alone. Rects are logical px,
// page coordinates in the page layer and viewport coordinates in the fixed layer.
// Engine thread.
namespace zrv::wxml_renderer {

using interaction::HitRect;
using Dataset = std::map<std::string, std::string>;

// The fixed-layer root a binding was painted in, and the root enclosing that one.
struct FixedLayerRef {
    std::uint32_t index = 0;
    std::optional<std::uint32_t> parent;
    bool operator==(const FixedLayerRef&) const = default;
};

// One handler of one painted node.
struct EventBinding {
    std::string event_type;
    std::string handler;
    std::string tag;
    std::string id; // the "id" attribute, empty when absent
    std::string component_id;
    std::string owner;
    std::optional<FixedLayerRef> layer;
    Dataset dataset;
    HitRect rect;
    bool is_catch = false;
    bool is_capture = false;
    bool is_mut = false;
    bool in_fixed = false;
    bool operator==(const EventBinding&) const = default;
};

// A header painted away from its layout place (stuck): `hit` where it shows, `bounds` its
// layout rect. Bindings recorded before it and lying under `hit` are hidden by it, except
// its ancestors, whose rects enclose `bounds`.
struct Occluder {
    HitRect hit;
    HitRect bounds;
    size_t first_binding = 0;
    bool operator==(const Occluder&) const = default;
};

// A queued "load" or "error" call of an image node; `natural` is set for "load".
struct ImageEvent {
    std::string handler;
    std::string owner;
    std::string id;
    std::string kind;
    Dataset dataset;
    std::optional<std::pair<float, float>> natural;
    bool operator==(const ImageEvent&) const = default;
};

// One painted picker with its settings.
struct PickerBinding {
    std::string id;
    std::string mode;
    std::vector<std::string> range;
    std::vector<std::vector<std::string>> columns;
    std::string value, fields, start, end, header_text, custom_item, level;
    std::optional<std::string> on_change, on_columnchange, on_cancel;
    HitRect rect;
    bool disabled = false;
    bool in_fixed = false;
    bool operator==(const PickerBinding&) const = default;
};

// A painted input or textarea, for the host's native editor.
struct InputRegion {
    std::string id;
    std::string tag;
    std::map<std::string, std::string> attrs;
    bool in_fixed = false;
    bool operator==(const InputRegion&) const = default;
};

// A handler of a host-drawn node, as the host receives it.
struct NativeBinding {
    std::string event_type;
    std::string handler;
    std::string owner;
    Dataset dataset;
    bool operator==(const NativeBinding&) const = default;
};

// A placeholder of a tag the host draws itself (map, camera...).
struct NativeRegion {
    std::string tag;
    std::string key; // component id
    std::string id; // host id: "id" attribute, else tag "#" n
    std::vector<NativeBinding> bindings;
    std::map<std::string, std::string> attrs;
    HitRect rect;
    bool in_fixed = false;
    bool operator==(const NativeRegion&) const = default;
};

struct TwoLevelRefresher {
    float threshold = 150;
    float close_threshold = 80;
    float height = 0;
    bool scroll_enabled = false;
    bool triggered = false;
    bool operator==(const TwoLevelRefresher&) const = default;
};

struct RefresherConfig {
    float threshold = 45;
    std::string default_style = "black";
    std::optional<Color> background;
    bool triggered = false;
    std::vector<std::string> rt_keys;
    std::optional<TwoLevelRefresher> two_level;
    bool operator==(const RefresherConfig&) const = default;
};

// One painted scroll-view, for the page services and the painter's scroll bars.
struct ScrollViewInfo {
    std::string key;
    std::string comp;
    std::vector<std::string> siv_keys;
    std::optional<RefresherConfig> refresher;
    HitRect rect;
    float content_width = 0, content_height = 0;
    float upper_threshold = 50, lower_threshold = 50;
    bool horizontal = false;
    bool both = false;
    bool scrollable = false;
    bool fixed = false;
    bool enhanced = false;
    bool back_to_top = false;
    bool show_scrollbar = false;
    bool operator==(const ScrollViewInfo&) const = default;
};

// A header's stuck state changed during the paint.
struct StickEvent {
    std::string component_id;
    bool stuck = false;
    bool operator==(const StickEvent&) const = default;
};

// The registration lists of the last paint, and the painter's state they are recorded
// under.
struct Registrations {
    std::vector<EventBinding> event_bindings;
    std::vector<HitRect> fixed_rects; // one per fixed-layer root, in painting order
    std::vector<Occluder> occluders;
    std::vector<PickerBinding> picker_bindings;
    std::vector<InputRegion> input_regions;
    std::vector<NativeRegion> view_regions;
    std::vector<ScrollViewInfo> scroll_views;
    std::vector<StickEvent> stick_events;
    std::vector<ImageEvent> image_events;
    std::set<std::pair<std::string, std::string>> seen_image_events; // (component id, src)

    // Set by the fixed-layer painter around each fixed root.
    std::optional<FixedLayerRef> current_fixed_layer;
    // Added to every registered rect while a subtree paints into an off-screen group, so
    // registrations stay in page coordinates; logical px.
    float offset_x = 0, offset_y = 0;
    // Packed layout ids of the stuck headers the sticky pass paints at their stuck place;
    // subtree registration skips them (they register where they are shown).
    std::set<std::uint64_t> stuck_nodes;

    // Before a page-only repaint: everything of the page layer goes, the fixed layer's
    // regions stay.
    void keep_fixed_only();
    // Before a fixed-layer repaint: the fixed layer's entries go.
    void clear_fixed();
};

} // namespace zrv::wxml_renderer
