#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/result.h"
#include "engine/json/json.h"

namespace zrv::runtime {
class MiniApp;
}

// The host's options JSON in typed form: which APIs and components the host serves, the device
// it simulates, the chrome the engine draws and the launch context. Parsed before the engine
// exists and owned by it; plain value, any thread.
namespace zrv::host {

struct SafeArea {
    float top { 0 };
    float right { 0 };
    float bottom { 0 };
    float left { 0 };
    bool operator==(const SafeArea&) const = default;
};

struct EngineOptions {
    std::vector<std::string> host_apis;
    std::vector<std::string> host_drawn_components;
    std::vector<std::string> same_layer;
    std::vector<std::string> same_layer_gestures;
    // The raw "capsuleButtons" value, read by the capsule's own parser whatever its type.
    std::optional<JsonValue> capsule_buttons;
    std::optional<std::string> default_renderer;
    JsonValue frameset_entries; // null for an empty options text, else an object
    std::optional<JsonValue> launch_options;
    std::map<std::string, JsonValue> host_system_info;
    std::optional<SafeArea> safe_area;
    bool menu_button { false };
    bool navigation_bar { false };
    bool route_animation { false };
    // Timers, Date and untimed input follow the host's pump times only (scripted runs).
    bool virtual_clock { false };
    bool debug_denied { false };
    std::optional<bool> anim_hold;
    // Animated subtrees that turn or scale composed as layers of their own ("xformLayers"):
    // set, it decides over ZORV_XFORM_LAYERS and the compositor's support.
    std::optional<bool> xform_layers;
    std::optional<bool> debug;

    // Blank text and "null" give the defaults; bad JSON or a non-object is an error.
    [[nodiscard]] static Result<EngineOptions> from_json(std::string_view text);

    [[nodiscard]] bool same_layer_video() const;
    [[nodiscard]] bool same_layer_live() const;
    [[nodiscard]] std::vector<std::string> same_layer_views() const;
    [[nodiscard]] std::vector<std::string> overlay_components() const;
    [[nodiscard]] std::string platform() const;
    [[nodiscard]] bool is_android() const;
    // Status bar height: the safe area's top inset, else 20.
    [[nodiscard]] float status_bar_height() const { return safe_area ? safe_area->top : 20.0f; }
};

} // namespace zrv::host

// The device description handed to the mini program, and the scripts that install it and the
// launch context. Engine thread (the install calls enter the logic runtime).
namespace zrv::host::engine_options {

[[nodiscard]] JsonValue system_info(
    uint32_t width, uint32_t height, const EngineOptions& options, float pixel_ratio);

// Each evaluates one script; a failure is printed and otherwise ignored.
void install_system_info(runtime::MiniApp& app, const JsonValue& info);
void install_native_flags(runtime::MiniApp& app, const EngineOptions& options);
void install_launch_context(
    runtime::MiniApp& app, std::string_view app_id, const std::optional<JsonValue>& launch);

// The same-layer list followed by each native component not already in it.
[[nodiscard]] std::vector<std::string> host_components(const EngineOptions& options);

} // namespace zrv::host::engine_options
