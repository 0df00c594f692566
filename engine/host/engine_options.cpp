/*
 * Reads the host's options from JSON and passes what follows from them to the script.
 * EngineOptions::from_json fills the struct, the small queries after it derive answers from its
 * component lists and system info, and the engine_options functions turn it into script globals. A
 * value of the wrong type is mostly treated as absent, so one bad option does not stop the rest.
 * system_info only builds the object; install_system_info is what makes it visible to the script.
 */
#include "engine/host/engine_options.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "engine/base/ascii.h"
#include "engine/host/chrome/capsule.h"
#include "engine/runtime/app.h"

namespace zrv::host {

namespace {

// A missing key or a value that is not an array gives an empty list, and elements that are not
// strings are skipped: ["video", 3] gives just "video".
std::vector<std::string> string_list(const JsonValue& object, std::string_view key)
{
    std::vector<std::string> out;
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return out;
    for (const auto& element : *it)
        if (element.is_string()) out.push_back(element.get<std::string>());
    return out;
}

// Only the JSON value true counts; 1 and "true" are read as false.
bool literal_true(const JsonValue& object, std::string_view key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Keeps "not given" apart from false, for options where the reader has to know the difference.
std::optional<bool> optional_bool(const JsonValue& object, std::string_view key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

// Missing and non-numeric insets are 0, and so are negative ones: -5 gives 0.
float inset(const JsonValue& area, std::string_view key)
{
    auto it = area.find(key);
    if (it == area.end() || !it->is_number()) return 0;
    return std::max(static_cast<float>(it->get<double>()), 0.0f);
}

bool contains(const std::vector<std::string>& list, std::string_view value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

// Blank text and "null" give the default options. Only text that does not parse, or a top level
// that is not an object, is an error.
Result<EngineOptions> EngineOptions::from_json(std::string_view text)
{
    EngineOptions options;
    const std::string_view trimmed = ascii::trim(text);
    if (trimmed.empty() || trimmed == "null") return options;
    auto parsed = json::parse(trimmed);
    if (parsed.is_error())
        return Error::make(ErrorKind::Parse, "选项 JSON 解析失败: " + parsed.error().message);
    const JsonValue& v = parsed.value();
    if (!v.is_object()) return Error::make(ErrorKind::InvalidArgument, "选项必须是 JSON 对象");

    if (auto it = v.find("systemInfo"); it != v.end() && it->is_object())
        for (auto entry = it->begin(); entry != it->end(); ++entry)
            options.host_system_info[entry.key()] = entry.value();
    // The values are set by position, so their order has to follow the fields of SafeArea. An
    // object with only "top" still sets safe_area, with the other three at 0.
    if (auto it = v.find("safeArea"); it != v.end() && it->is_object())
        options.safe_area = SafeArea { inset(*it, "top"), inset(*it, "right"), inset(*it, "bottom"),
            inset(*it, "left") };
    options.host_apis = string_list(v, "hostApis");
    options.host_drawn_components = string_list(v, "nativeComponents");
    options.same_layer = string_list(v, "sameLayer");
    options.same_layer_gestures = string_list(v, "sameLayerGestures");
    options.menu_button = literal_true(v, "menuButton");
    // Kept as raw JSON of whatever type; system_info hands it to the capsule parser later.
    if (auto it = v.find("capsuleButtons"); it != v.end()) options.capsule_buttons = *it;
    options.navigation_bar = literal_true(v, "navigationBar");
    options.route_animation = literal_true(v, "routeAnimation");
    options.virtual_clock = literal_true(v, "virtualClock");
    options.anim_hold = optional_bool(v, "animHold");
    options.xform_layers = optional_bool(v, "xformLayers");
    if (auto it = v.find("defaultRenderer"); it != v.end() && it->is_string())
        options.default_renderer = it->get<std::string>();
    if (auto it = v.find("launchOptions"); it != v.end() && it->is_object())
        options.launch_options = *it;
    options.debug = optional_bool(v, "debug");
    // Only an explicit false denies debugging; a missing key or another type does not.
    if (auto it = v.find("debugAllowed"); it != v.end() && it->is_boolean() && !it->get<bool>())
        options.debug_denied = true;

    // Holds just the keys the host gave, unchecked, so a reader can still tell an absent key from
    // a set one.
    options.frameset_entries = JsonValue::object();
    for (std::string_view key : { "frameset", "framesetMinWidth" })
        if (auto it = v.find(key); it != v.end()) options.frameset_entries[std::string(key)] = *it;
    return options;
}

bool EngineOptions::same_layer_video() const
{
    return contains(same_layer, "video");
}

// "live-player" alone is not enough; "video" has to be listed too.
bool EngineOptions::same_layer_live() const
{
    return contains(same_layer, "video") && contains(same_layer, "live-player");
}

// The tags besides the two that have queries of their own above.
std::vector<std::string> EngineOptions::same_layer_views() const
{
    std::vector<std::string> out;
    for (const auto& tag : same_layer)
        if (tag != "video" && tag != "live-player") out.push_back(tag);
    return out;
}

// What the host draws but does not place in the same layer: with "map" and "video" drawn and
// "video" in the same layer, only "map" remains.
std::vector<std::string> EngineOptions::overlay_components() const
{
    std::vector<std::string> out;
    for (const auto& tag : host_drawn_components)
        if (!contains(same_layer, tag)) out.push_back(tag);
    return out;
}

// Falls back to "devtools" when the host gives no platform or one that is not a string.
std::string EngineOptions::platform() const
{
    auto it = host_system_info.find("platform");
    if (it != host_system_info.end() && it->second.is_string())
        return it->second.get<std::string>();
    return "devtools";
}

bool EngineOptions::is_android() const
{
    return ascii::equals_ignore_case(platform(), "android");
}

} // namespace zrv::host

namespace zrv::host::engine_options {

namespace {

JsonValue num(float value)
{
    return JsonValue(static_cast<double>(value));
}

// A failed install is only logged and the caller goes on.
void report(const Result<std::string>& result, std::string_view what)
{
    if (result.is_error())
        std::fprintf(stderr, "⚠️  %.*s失败: %s\n", int(what.size()), what.data(),
            result.error().message.c_str());
}

} // namespace

// Builds the object from the window size and insets, then lets the host's entries replace what was
// computed. Width and height serve as both screen and window size.
JsonValue system_info(uint32_t width, uint32_t height, const EngineOptions& options, float ratio)
{
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Without a safe area from the host, only the top has an inset, of 20, which is also the
    // status bar height.
    float t = 20, r = 0, b = 0, l = 0;
    if (options.safe_area) {
        t = options.safe_area->top;
        r = options.safe_area->right;
        b = options.safe_area->bottom;
        l = options.safe_area->left;
    }
    JsonValue info = JsonValue::object();
    info["screenWidth"] = num(w);
    info["screenHeight"] = num(h);
    info["windowWidth"] = num(w);
    info["windowHeight"] = num(h);
    info["pixelRatio"] = num(ratio);
    info["devicePixelRatio"] = num(ratio);
    info["statusBarHeight"] = num(t);
    // Here right and bottom are positions, while safeAreaInsets holds distances from the edges. At
    // 375 by 812 with the default insets, right is 375, bottom 812 and height 792. Insets larger
    // than the window give a size of 0, not a negative one.
    info["safeArea"] = { { "left", num(l) }, { "right", num(w - r) }, { "top", num(t) },
        { "bottom", num(h - b) }, { "width", num(std::max(w - l - r, 0.0f)) },
        { "height", num(std::max(h - t - b, 0.0f)) } };
    info["safeAreaInsets"]
        = { { "top", num(t) }, { "right", num(r) }, { "bottom", num(b) }, { "left", num(l) } };
    // A square window counts as portrait.
    info["deviceOrientation"] = w > h ? "landscape" : "portrait";
    // Replaces whole values without merging: a host "safeArea" with one field drops the other
    // computed ones.
    for (const auto& [key, value] : options.host_system_info)
        info[key] = value;

    // A capsule of other than two segments has a width the script's own formula cannot know.
    std::vector<std::string> quiet;
    const size_t buttons = chrome::capsule_buttons::parse(
        options.capsule_buttons ? &*options.capsule_buttons : nullptr, &quiet)
                               .size();
    // With no buttons there is no rectangle to give, and a menuButton from the host is left as it
    // is.
    if (options.menu_button && buttons != 0 && buttons != 2
        && !options.host_system_info.contains("menuButton")) {
        // Computed from info after the host's entries are in, so the capsule follows the values
        // the script will see.
        const Rect rect = chrome::capsule::rect_for(info, buttons);
        info["menuButton"] = { { "left", num(rect.x) }, { "top", num(rect.y) },
            { "width", num(rect.width) }, { "height", num(rect.height) },
            { "right", num(rect.right()) }, { "bottom", num(rect.bottom()) } };
    }
    return info;
}

void install_system_info(runtime::MiniApp& app, const JsonValue& info)
{
    report(app.eval("globalThis.__hostSystemInfo = " + json::write(info) + ";"), "安装系统信息");
}

// Same-layer tags come first in their given order, then the host-drawn ones not yet listed:
// "video" with "map" and "video" gives "video", "map".
std::vector<std::string> host_components(const EngineOptions& options)
{
    std::vector<std::string> list = options.same_layer;
    for (const auto& tag : options.host_drawn_components)
        if (std::find(list.begin(), list.end(), tag) == list.end()) list.push_back(tag);
    return list;
}

void install_native_flags(runtime::MiniApp& app, const EngineOptions& options)
{
    JsonValue components = host_components(options);
    // The camera needs only its own tag, unlike the live player, which also needs "video".
    const bool camera = std::find(options.same_layer.begin(), options.same_layer.end(), "camera")
        != options.same_layer.end();
    report(app.eval(fmt::format("globalThis.__sameLayerLive = {}; globalThis.__sameLayerCamera = "
                                "{}; globalThis.__hostComponents = {};",
               options.same_layer_live(), camera, json::write(components))),
        "安装原生组件开关");
}

// Both globals are always set: without launch options the second one is null, so the script can
// read it without a check for its existence.
void install_launch_context(
    runtime::MiniApp& app, std::string_view app_id, const std::optional<JsonValue>& launch)
{
    // Written as a JSON string, quotes included, so that characters in the id cannot end the
    // literal early.
    std::string id;
    json::write_string(app_id, id);
    report(
        app.eval(fmt::format("globalThis.__projectAppId = {}; globalThis.__hostLaunchOptions = {};",
            id, launch ? json::write(*launch) : std::string("null"))),
        "安装启动参数");
}

} // namespace zrv::host::engine_options
