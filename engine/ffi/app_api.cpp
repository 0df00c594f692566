// The mini-program family of the C interface: thin shells that check and convert their
// arguments, call one engine operation and map its outcome to a C result.

#include "engine/ffi/app_handle.h"

#include "engine/base/numeric.h"
#include "engine/compositor/backend/host_env.h"
#include "engine/ffi/app_input.h"
#include "engine/host/engine_options.h"
#include "engine/inner_audio/inner.h"
#include "engine/json/json.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>

using zrv::ffi::cstr;
using zrv::ffi::guard;
using zrv::ffi::guard_app;
using zrv::ffi::guard_app_void;
using zrv::host::MiniEngine;

namespace zrv::ffi {

// Successful calls do not clear the text, so it describes the latest recorded failure and not
// necessarily the latest call.
void set_last_error(ZrvApp& app, std::string text)
{
    app.last_error = std::move(text);
}

// The fault is reported twice: as the handle's last error and as a "crash" event, which
// zrv_app_poll_event hands out later.
void record_fault(ZrvApp& app, std::string_view function)
{
    const std::string what = describe_current_fault();
    const std::string message = fmt::format("内部错误：{}: {}", function, what);
    set_last_error(app, message);
    JsonValue event = JsonValue::object();
    event["type"] = "crash";
    event["message"] = message;
    event["stack"] = "";
    app.fault_events.push_back(json::write(event));
}

namespace {

// The handle's text slot filled with `text` (NULs removed), and its pointer.
const char* fill_slot(std::string& slot, std::string text)
{
    // The caller gets a pointer into the handle, good until the same slot is filled again or the
    // handle is destroyed. Removing NULs keeps a C reader from stopping in the middle of the text.
    slot = strip_nul(std::move(text));
    return slot.c_str();
}

// Shared by both constructors; with_options false ignores options_json. No handle exists yet to
// hold an error, so option and engine failures go to stderr under the exported function's name and
// the result is null.
ZrvApp* create(std::string_view function, const char* app_dir, const char* data_dir, uint32_t width,
    uint32_t height, const char* options_json, bool with_options, float dpr)
{
    auto app_path = cstr(app_dir);
    if (!app_path) return nullptr;
    std::optional<std::filesystem::path> data;
    // A data directory that yields no text is not an error: the engine receives nullopt.
    if (auto text = cstr(data_dir)) data = std::filesystem::path(*text);

    auto options
        = host::EngineOptions::from_json(with_options ? cstr(options_json).value_or("") : "");
    if (options.is_error()) {
        std::fprintf(stderr, "❌ %s 选项错误: %s\n", std::string(function).c_str(),
            options.error().message.c_str());
        return nullptr;
    }
    auto engine = MiniEngine::new_with_options(*app_path, std::move(data), width, height,
        backend::HostEnv::from_process(), options.release_value(), dpr);
    if (engine.is_error()) {
        std::fprintf(stderr, "❌ %s 失败: %s\n", std::string(function).c_str(),
            engine.error().message.c_str());
        return nullptr;
    }
    // Allocated after the engine has been built, so no failure above has a handle to free. The
    // caller owns it and gives it back through zrv_app_destroy.
    auto* app = new ZrvApp;
    app->engine = engine.release_value();
    return app;
}

} // namespace

} // namespace zrv::ffi

extern "C" {

ZrvApp* zrv_app_create(
    const char* app_dir, const char* data_dir, uint32_t width, uint32_t height, float dpr)
{
    // Uses guard and not guard_app because there is no handle yet; a caught fault gives null.
    return guard("zrv_app_create", static_cast<ZrvApp*>(nullptr), [&] {
        return zrv::ffi::create(
            "zrv_app_create", app_dir, data_dir, width, height, nullptr, false, dpr);
    });
}

ZrvApp* zrv_app_create_ex(const char* app_dir, const char* data_dir, uint32_t width,
    uint32_t height, const char* options_json, float dpr)
{
    return guard("zrv_app_create_ex", static_cast<ZrvApp*>(nullptr), [&] {
        return zrv::ffi::create(
            "zrv_app_create_ex", app_dir, data_dir, width, height, options_json, true, dpr);
    });
}

void zrv_app_destroy(ZrvApp* app)
{
    // Null is accepted and does nothing.
    if (!app) return;
    // The handle belongs to one thread, and destruction has to happen there too.
    ZRV_ASSERT(app->owner == std::this_thread::get_id());
    // Text pointers returned earlier point into the handle and die with it.
    zrv::ffi::guard_void("zrv_app_destroy", [&] { delete app; });
}

// Returns the stored text itself, not a copy, and null when nothing was recorded. Copy it before
// the next call on the handle, since a new failure replaces the string. Reading does not clear it.
const char* zrv_app_last_error(ZrvApp* app)
{
    return guard_app(app, "zrv_app_last_error", static_cast<const char*>(nullptr),
        [](ZrvApp& a, MiniEngine&) -> const char* {
            return a.last_error.empty() ? nullptr : a.last_error.c_str();
        });
}

int32_t zrv_app_launch(ZrvApp* app, const char* route)
{
    return guard_app(app, "zrv_app_launch", int32_t(0), [&](ZrvApp& a, MiniEngine& e) {
        auto text = cstr(route);
        // A route without text is passed on as nullopt and the launch still goes ahead, unlike
        // zrv_app_navigate, which needs its url.
        auto launched = e.launch(text ? std::optional<std::string_view>(*text) : std::nullopt);
        if (launched.is_error()) {
            zrv::ffi::set_last_error(a, launched.error().message);
            return 0;
        }
        return 1;
    });
}

int32_t zrv_app_navigate(ZrvApp* app, const char* url)
{
    return guard_app(app, "zrv_app_navigate", int32_t(0), [&](ZrvApp& a, MiniEngine& e) {
        auto text = cstr(url);
        // Returns 0 without recording an error; last_error is written only when the engine itself
        // refuses the url.
        if (!text) return 0;
        auto done = e.navigate(*text);
        if (done.is_error()) {
            zrv::ffi::set_last_error(a, done.error().message);
            return 0;
        }
        return 1;
    });
}

int32_t zrv_app_back(ZrvApp* app)
{
    return guard_app(
        app, "zrv_app_back", int32_t(0), [](ZrvApp&, MiniEngine& e) { return e.back() ? 1 : 0; });
}

uint32_t zrv_app_page_depth(ZrvApp* app)
{
    return guard_app(app, "zrv_app_page_depth", uint32_t(0),
        [](ZrvApp&, MiniEngine& e) { return uint32_t(e.pages().size()); });
}

void zrv_app_on_show(ZrvApp* app)
{
    guard_app_void(app, "zrv_app_on_show", [](ZrvApp&, MiniEngine& e) { e.on_show(); });
}

void zrv_app_on_hide(ZrvApp* app)
{
    guard_app_void(app, "zrv_app_on_hide", [](ZrvApp&, MiniEngine& e) { e.on_hide(); });
}

int32_t zrv_app_suspend(ZrvApp* app)
{
    return guard_app(app, "zrv_app_suspend", int32_t(0),
        [](ZrvApp&, MiniEngine& e) { return e.suspend() ? 1 : 0; });
}

// Returns 1 when the engine reports that it resumed, otherwise 0.
int32_t zrv_app_resume(ZrvApp* app, const char* enter_options_json)
{
    return guard_app(app, "zrv_app_resume", int32_t(0), [&](ZrvApp&, MiniEngine& e) {
        std::optional<zrv::JsonValue> options;
        if (auto text = cstr(enter_options_json)) {
            auto parsed = zrv::json::parse(*text);
            // Options that do not parse are treated like absent ones, so the app still resumes.
            if (parsed.is_ok()) options = parsed.release_value();
        }
        // The engine gets a pointer to a local of this lambda, valid for the duration of the call
        // only.
        return e.resume(options ? &*options : nullptr) ? 1 : 0;
    });
}

void zrv_app_trim_memory(ZrvApp* app)
{
    guard_app_void(app, "zrv_app_trim_memory", [](ZrvApp&, MiniEngine& e) { e.trim_memory(); });
}

// Null means no code or a failed evaluation, and only the latter sets last_error. A result stays
// readable until the next successful eval, because a failing one leaves the slot alone.
const char* zrv_app_eval(ZrvApp* app, const char* code)
{
    return guard_app(app, "zrv_app_eval", static_cast<const char*>(nullptr),
        [&](ZrvApp& a, MiniEngine& e) -> const char* {
            auto source = cstr(code);
            if (!source) return nullptr;
            auto result = e.eval(*source);
            if (result.is_error()) {
                // NULs are removed here as well, so that the C string returned by
                // zrv_app_last_error shows the whole message.
                zrv::ffi::set_last_error(a, zrv::ffi::strip_nul(result.error().message));
                return nullptr;
            }
            return zrv::ffi::fill_slot(a.eval_result, result.release_value());
        });
}

// Hands out one event per call, and null once neither queue has any, so a host can loop until
// null. Each event overwrites the slot of the one before and must be consumed first.
const char* zrv_app_poll_event(ZrvApp* app)
{
    return guard_app(app, "zrv_app_poll_event", static_cast<const char*>(nullptr),
        [](ZrvApp& a, MiniEngine& e) -> const char* {
            // Recorded faults come before the engine's own events, oldest first.
            if (!a.fault_events.empty()) {
                // The text is moved out before pop_front destroys the element.
                std::string text = std::move(a.fault_events.front());
                a.fault_events.pop_front();
                return zrv::ffi::fill_slot(a.polled_event, std::move(text));
            }
            auto event = e.poll_event();
            if (!event) return nullptr;
            return zrv::ffi::fill_slot(a.polled_event, std::move(*event));
        });
}

int32_t zrv_app_dispatch_event(ZrvApp* app, const char* name, const char* payload_json)
{
    return guard_app(app, "zrv_app_dispatch_event", int32_t(0), [&](ZrvApp&, MiniEngine& e) {
        auto event = cstr(name);
        if (!event) return int32_t(0);
        // A missing payload becomes an empty JSON object, while a missing name above stops the
        // call with 0. The engine's own dispatch result is returned otherwise.
        const std::string payload = cstr(payload_json).value_or("{}");
        return int32_t(e.dispatch_event(*event, payload));
    });
}

int32_t zrv_app_native_view_event(
    ZrvApp* app, const char* key, const char* name, const char* detail_json)
{
    return guard_app(
        app, "zrv_app_native_view_event", int32_t(0), [&](ZrvApp&, MiniEngine& e) -> int32_t {
            auto view = cstr(key);
            auto event = cstr(name);
            if (!view || !event) return 0;
            // The detail starts as an empty object and is replaced only by text that parses, so
            // bad JSON loses the detail but not the event. View key and event name are both
            // required.
            zrv::JsonValue detail = zrv::JsonValue::object();
            if (auto text = cstr(detail_json)) {
                auto parsed = zrv::json::parse(*text);
                if (parsed.is_ok()) detail = parsed.release_value();
            }
            return e.dispatch_native_view_event(*view, *event, detail);
        });
}

int32_t zrv_app_host_reply(ZrvApp* app, uint32_t call_id, int32_t ok, const char* result_json)
{
    return guard_app(app, "zrv_app_host_reply", int32_t(0), [&](ZrvApp&, MiniEngine& e) {
        const std::string result = cstr(result_json).value_or("{}");
        // Any nonzero ok counts as success. call_id says which host call is answered, and 0 comes
        // back when the engine does not accept the reply.
        return e.host_reply(call_id, ok != 0, result) ? 1 : 0;
    });
}

const char* zrv_app_audio_stats(ZrvApp* app)
{
    // The inner audio lives on the engine's thread, which is the handle's.
    return guard_app(app, "zrv_app_audio_stats", static_cast<const char*>(nullptr),
        [](ZrvApp& a, MiniEngine&) -> const char* {
            // Has a slot of its own, so reading the statistics leaves an eval result or a polled
            // event intact.
            return zrv::ffi::fill_slot(a.audio_stats, zrv::inner_audio::stats_json());
        });
}

int32_t zrv_app_debug_enabled(ZrvApp* app)
{
    return guard_app(app, "zrv_app_debug_enabled", int32_t(0),
        [](ZrvApp&, MiniEngine& e) { return e.debug().console.enabled() ? 1 : 0; });
}

void zrv_app_set_debug(ZrvApp* app, int32_t on)
{
    guard_app_void(app, "zrv_app_set_debug", [&](ZrvApp&, MiniEngine& e) { e.set_debug(on != 0); });
}

void zrv_app_set_debug_allowed(ZrvApp* app, int32_t allowed)
{
    guard_app_void(app, "zrv_app_set_debug_allowed", [&](ZrvApp&, MiniEngine& e) {
        // Read before the permission changes, since the call below can switch the console off.
        // With the console on and allowed 0 the two readings differ and a redraw is requested;
        // with it already off nothing is marked.
        const bool was_on = e.debug().console.enabled();
        e.set_debug_allowed(allowed != 0);
        // Withdrawn while on: the console disappears, so the frame is drawn again.
        if (was_on && !e.debug().console.enabled()) e.mark_structural();
    });
}

} // extern "C"
