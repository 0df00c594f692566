/*
 * Runs a mini game behind a C handle. Calls that reach the engine go through guarded, which checks
 * the handle and the thread and turns an exception into a fallback value. The first exception
 * poisons the handle for good: the engine is set aside, later engine calls answer their fallback,
 * and the host learns of it through the error text and one event. Texts are returned from strings
 * kept in the handle, apart from the replay reply, which the host frees. A host typically pumps,
 * polls events, then reads pixels or presents to a layer.
 */
#include "zorvane/zorvane.h"

#include "engine/base/assert.h"
#include "engine/base/numeric.h"
#include "engine/base/utf8.h"
#include "engine/ffi/guard.h"
#include "engine/game/engine/game_engine.h"
#include "engine/game/engine/game_options.h"
#include "engine/game/loader.h"
#include "engine/json/json.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

using zrv::game::GameEngine;

// The mini-game handle behind ZrvGame*: the game (or nothing once a fault lost it), the texts
// handed out, the failure event and the native layer's bookkeeping. Used only on the thread
// that created it.
struct ZrvGame {
    // The running game; null once a fault lost it. The lost game is no longer called, but it
    // is still torn down with the handle: a script runtime left alive at exit would crash
    // the process while it shuts the script engine down.
    GameEngine* engine { nullptr };
    GameEngine* lost { nullptr };
    // Set by the first fault and never cleared; a new handle is the only way on.
    bool poisoned { false };
    std::string last_error;
    // Kept apart from the engine's own events because it must still be delivered once the engine
    // is no longer called.
    std::optional<std::string> failure_event;

    // One string for each function that returns text, so a result stays valid until the same
    // function hands out its next text or the handle is destroyed.
    std::string last_error_out;
    std::string polled_event;
    std::string eval_result;
    std::string audio_stats;

    // The host's layer, borrowed and never freed here. Null means none is attached.
    void* layer { nullptr };
    // The size the host last reported for the layer, followed by the size the engine last asked
    // for. Presenting needs the two to match.
    uint32_t layer_width { 0 };
    uint32_t layer_height { 0 };
    uint32_t want_width { 0 };
    uint32_t want_height { 0 };

    std::thread::id owner { std::this_thread::get_id() };
};

namespace {

using namespace zrv;

constexpr const char* kPanicPrefix = "引擎内部错误（panic），实例已失效，请销毁重建：";

// Rethrows the exception being handled to read its text, so it may be called only from inside a
// catch block; elsewhere the bare throw would end the process.
std::string fault_text()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what()[0] ? e.what() : "未知 panic";
    } catch (...) {
        return "未知 panic";
    }
}

// Poisons the handle after a fault: the game is lost for good, the host hears of it through
// the failure event and destroys the handle.
void poison(ZrvGame& g, std::string text)
{
    // Set before the steps that can throw, so the handle counts as dead even if building the texts
    // fails.
    g.poisoned = true;
    g.last_error = kPanicPrefix + text;
    g.failure_event = json::write(
        JsonValue { { "kind", "panic" }, { "message", std::move(text) }, { "type", "error" } });
    // A lost game must not keep sounding from its device stream.
    if (g.engine) g.engine->silence();
    // Moved, not deleted: the fault may have come from deep inside this engine's own calls, and
    // zrv_game_destroy deletes it later.
    g.lost = std::exchange(g.engine, nullptr);
}

bool usable(const ZrvGame* g)
{
    return g && !g->poisoned && g->engine;
}

// The common way into the engine. A null, poisoned or empty handle answers the fallback without
// running the body. It is noexcept because no exception may cross the C boundary.
template <typename T, typename Body>
T guarded(ZrvGame* g, std::string_view function, T fallback, Body&& body) noexcept
{
    if (!usable(g)) return fallback;
    // The game's script runtime is bound to the thread that created it.
    ZRV_ASSERT(g->owner == std::this_thread::get_id());
    try {
        // Inside the try, so anything the hook throws poisons the handle just like a fault in the
        // body.
        ffi::run_fault_hook(function);
        return body(*g->engine);
    } catch (...) {
        // Poisoning allocates strings and calls the engine, so it can throw itself. The inner
        // handler then does the minimum without allocating: the handle is dead and the engine is
        // kept for teardown, though the failure event may be missing.
        try {
            poison(*g, fault_text());
        } catch (...) {
            g->poisoned = true;
            g->lost = std::exchange(g->engine, nullptr);
        }
        return fallback;
    }
}

template <typename Body>
void guarded_void(ZrvGame* g, std::string_view function, Body&& body) noexcept
{
    (void)guarded(g, function, 0, [&](GameEngine& e) {
        // The body returns nothing, so a dummy 0 serves as the result guarded needs.
        body(e);
        return 0;
    });
}

// Stores the text in the slot and returns a pointer into it. The pointer that came from the same
// slot before becomes invalid.
const char* hand_out(std::string& slot, std::string text)
{
    slot = ffi::strip_nul(std::move(text));
    return slot.c_str();
}

// Decodes and encodes the text again, so each sequence is replaced by what the decoder made of it.
// The text must not be null.
std::string lossy(const char* text)
{
    const std::string_view in(text);
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const utf8::Decoded d = utf8::decode(in, i);
        utf8::append(out, d.cp);
        i += d.length;
    }
    return out;
}

// Missing or unparsable JSON becomes an empty object, so the engine always receives text that
// parses.
std::string json_or_empty(const char* text)
{
    auto s = ffi::cstr(text);
    if (!s || json::parse(*s).is_error()) return "{}";
    return *s;
}

} // namespace

extern "C" {

// Builds the engine first and the handle last. Every failure is printed to stderr and answers
// null, since there is no handle yet to keep an error in. The calling thread becomes the owner,
// and engine calls on the handle must come from it.
ZRV_API ZrvGame* zrv_game_create(const char* game_dir, const char* data_dir, uint32_t width,
    uint32_t height, const char* options_json, float pixel_ratio)
{
    try {
        auto dir = ffi::cstr(game_dir);
        if (!dir) {
            std::fprintf(stderr, "❌ zrv_game_create 失败: app_dir 为空\n");
            return nullptr;
        }
        // Missing options are read as an empty text; options that cannot be read stop the
        // creation.
        auto options = game::GameOptions::from_json(ffi::cstr(options_json).value_or(""));
        if (options.is_error()) {
            std::fprintf(stderr, "❌ zrv_game_create 失败: %s\n", options.error().message.c_str());
            return nullptr;
        }
        std::optional<std::filesystem::path> data;
        if (auto d = ffi::cstr(data_dir)) data = std::filesystem::path(*d);
        ffi::run_fault_hook("zrv_game_create");
        auto engine
            = GameEngine::create(*dir, data, width, height, options.release_value(), pixel_ratio);
        if (engine.is_error()) {
            std::fprintf(stderr, "❌ zrv_game_create 失败: %s\n", engine.error().message.c_str());
            return nullptr;
        }
        // The handle is allocated before the engine is released into it, so a failed allocation
        // leaks neither.
        auto handle = std::make_unique<ZrvGame>();
        handle->engine = engine.release_value().release();
        return handle.release();
    } catch (...) {
        // Fetching the fault text can throw as well, and nothing may leave this function.
        try {
            std::fprintf(stderr, "❌ zrv_game_create panic: %s\n", fault_text().c_str());
        } catch (...) {
        }
        return nullptr;
    }
}

// Frees the handle and whichever engine it holds; a null handle is ignored. Must run on the owner
// thread.
ZRV_API void zrv_game_destroy(ZrvGame* game)
{
    if (!game) return;
    ZRV_ASSERT(game->owner == std::this_thread::get_id());
    // First, while the engine still exists, because detaching calls into it. A fault here moves
    // the engine to the lost slot, where the second delete finds it.
    zrv_game_detach_layer(game);
    try {
        delete game->engine;
    } catch (...) {
    }
    try {
        delete game->lost;
    } catch (...) {
    }
    delete game;
}

// A null handle counts as poisoned.
ZRV_API int32_t zrv_game_is_poisoned(ZrvGame* game)
{
    return !game || game->poisoned ? 1 : 0;
}

// Works on a poisoned handle too, since that is when the text matters most. It is not cleared by
// reading.
ZRV_API const char* zrv_game_last_error(ZrvGame* game)
{
    if (!game) return nullptr;
    try {
        return hand_out(game->last_error_out, game->last_error);
    } catch (...) {
        return "";
    }
}

// Advances the game to the host's time and returns flag bits. Only the four bits named here pass
// from the engine to the host.
ZRV_API uint32_t zrv_game_pump_ex(ZrvGame* game, uint64_t host_us)
{
    if (!game) return 0;
    uint32_t bits = guarded(game, "zrv_game_pump_ex", 0u, [&](GameEngine& e) {
        return e.pump_ex(host_us)
            & (ZRV_GAME_FRAME_READY | ZRV_GAME_WANTS_TICK | ZRV_GAME_EVENTS
                | ZRV_GAME_TIMER_PENDING);
    });
    // Added after the guarded call, so a fault during this very pump is announced at once. On a
    // dead handle the bit stays set until zrv_game_poll_event takes the event.
    if (game->failure_event) bits |= ZRV_GAME_EVENTS;
    return bits;
}

// -1 means that nothing is due or the game is lost; times too large for int64_t are clamped to its
// maximum.
ZRV_API int64_t zrv_game_next_wake_us(ZrvGame* game)
{
    return guarded(game, "zrv_game_next_wake_us", int64_t { -1 }, [](GameEngine& e) -> int64_t {
        auto due = e.next_wake_us();
        if (!due) return -1;
        return *due > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(*due);
    });
}

ZRV_API uint32_t zrv_game_preferred_fps(ZrvGame* game)
{
    return guarded(
        game, "zrv_game_preferred_fps", 60u, [](GameEngine& e) { return e.preferred_fps(); });
}

// Either pointer may be null. Without a usable game both sizes are 0.
ZRV_API void zrv_game_frame_size(ZrvGame* game, uint32_t* width, uint32_t* height)
{
    auto size = guarded(
        game, "zrv_game_frame_size", std::pair<uint32_t, uint32_t> { 0, 0 }, [](GameEngine& e) {
            const GameEngine::Frame f = e.frame_rgba();
            return std::pair { f.width, f.height };
        });
    if (width) *width = size.first;
    if (height) *height = size.second;
}

// Copies the current frame into the host's rows and returns its height, or 0 when nothing was
// copied. Padding between rows is left untouched.
ZRV_API int32_t zrv_game_pixels_into(
    ZrvGame* game, uint8_t* dst, size_t len, size_t stride, uint32_t pixel_format)
{
    if (!dst) return 0;
    return guarded(game, "zrv_game_pixels_into", int32_t { 0 }, [&](GameEngine& e) -> int32_t {
        const GameEngine::Frame f = e.frame_rgba();
        if (f.width == 0 || f.height == 0) return 0;
        // Every size in 64 bits: a host's stride times the height must not wrap around.
        const uint64_t row_bytes = uint64_t(f.width) * 4;
        if (uint64_t(stride) < row_bytes) return 0;
        // Dividing avoids the overflow of stride times height: with len 100 and height 3 a stride
        // of 33 passes (99 bytes) and 34 is refused. The last row must have room for a full stride
        // too. The height is known not to be 0 here.
        if (uint64_t(stride) > uint64_t(len) / f.height) return 0;
        // The engine's own frame must hold all rows as well before any is read.
        if (f.bytes.size() < row_bytes * f.height) return 0;
        for (uint32_t y = 0; y < f.height; ++y) {
            const uint8_t* src = f.bytes.data() + row_bytes * y;
            uint8_t* out = dst + uint64_t(stride) * y;
            // Swaps red and blue for BGRA; any other format value copies the rows as RGBA.
            if (pixel_format == ZRV_PIXEL_BGRA8) {
                for (uint32_t x = 0; x < f.width; ++x) {
                    out[4 * x] = src[4 * x + 2];
                    out[4 * x + 1] = src[4 * x + 1];
                    out[4 * x + 2] = src[4 * x];
                    out[4 * x + 3] = src[4 * x + 3];
                }
            } else {
                std::memcpy(out, src, row_bytes);
            }
        }
        return f.height > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(f.height);
    });
}

// Without a usable game the default rectangle is written. Each pointer may be null.
ZRV_API void zrv_game_menu_button(ZrvGame* game, float* x, float* y, float* width, float* height)
{
    const auto r = guarded(game, "zrv_game_menu_button", GameEngine::MenuRect {},
        [](GameEngine& e) { return e.menu_button_rect(); });
    if (x) *x = r.left;
    if (y) *y = r.top;
    if (width) *width = r.width;
    if (height) *height = r.height;
}

ZRV_API void zrv_game_resize(
    ZrvGame* game, uint32_t width, uint32_t height, const char* orientation, float pixel_ratio)
{
    std::optional<std::string> name = ffi::cstr(orientation);
    // Any other name, including one in different letter case, is passed on as no orientation at
    // all; the resize still takes place.
    if (name && *name != "portrait" && *name != "landscape" && *name != "landscapeReverse")
        name.reset();
    guarded_void(game, "zrv_game_resize", [&](GameEngine& e) {
        e.resize(width, height, name ? std::optional<std::string_view>(*name) : std::nullopt,
            pixel_ratio);
    });
}

ZRV_API void zrv_game_set_safe_area(ZrvGame* game, float top, float right, float bottom, float left)
{
    guarded_void(game, "zrv_game_set_safe_area", [&](GameEngine& e) {
        // The engine installs the window information again only when the insets changed.
        e.set_safe_area(
            non_negative(top), non_negative(right), non_negative(bottom), non_negative(left));
    });
}

ZRV_API void zrv_game_set_background(ZrvGame* game, int32_t hidden)
{
    guarded_void(
        game, "zrv_game_set_background", [&](GameEngine& e) { e.set_background(hidden != 0); });
}

ZRV_API void zrv_game_touch(
    ZrvGame* game, int32_t phase, int32_t id, uint64_t time_us, float x, float y, float force)
{
    // Checked while still signed: a negative phase would become a large number in the cast below.
    if (phase < 0 || phase > 3) return;
    guarded_void(game, "zrv_game_touch",
        [&](GameEngine& e) { e.touch(uint32_t(phase), id, time_us, x, y, force); });
}

ZRV_API void zrv_game_mouse(
    ZrvGame* game, int32_t kind, int32_t button, uint64_t time_us, float x, float y)
{
    if (kind < 0 || kind > 2) return;
    guarded_void(game, "zrv_game_mouse",
        [&](GameEngine& e) { e.mouse(uint32_t(kind), uint32_t(button), time_us, x, y); });
}

ZRV_API void zrv_game_wheel(
    ZrvGame* game, uint64_t time_us, float dx, float dy, float dz, float x, float y)
{
    guarded_void(
        game, "zrv_game_wheel", [&](GameEngine& e) { e.wheel(time_us, dx, dy, dz, x, y); });
}

ZRV_API void zrv_game_key(
    ZrvGame* game, int32_t down, const char* key, const char* code, uint64_t time_us)
{
    guarded_void(game, "zrv_game_key", [&](GameEngine& e) {
        // A missing key or code is sent as an empty text, so the event itself still arrives.
        e.key(down != 0, ffi::cstr(key).value_or(""), ffi::cstr(code).value_or(""), time_us);
    });
}

// Runs a script and returns its result as text. A script error answers null and leaves its message
// for zrv_game_last_error; unlike a fault, it does not poison the handle.
ZRV_API const char* zrv_game_eval(ZrvGame* game, const char* code)
{
    auto source = ffi::cstr(code);
    if (!source || !game || game->poisoned) return nullptr;
    if (!game->engine) {
        game->last_error = "实例为空或已失效";
        return nullptr;
    }
    return guarded(game, "zrv_game_eval", static_cast<const char*>(nullptr),
        [&](GameEngine& e) -> const char* {
            auto r = e.eval(*source);
            if (r.is_error()) {
                game->last_error = r.error().message;
                return nullptr;
            }
            return hand_out(game->eval_result, r.release_value());
        });
}

// Without an event name nothing is sent and the answer is 0, the same as for a lost game.
ZRV_API int32_t zrv_game_dispatch_event(ZrvGame* game, const char* name, const char* payload_json)
{
    auto event = ffi::cstr(name);
    if (!event) return 0;
    const std::string payload = json_or_empty(payload_json);
    return guarded(game, "zrv_game_dispatch_event", int32_t { 0 },
        [&](GameEngine& e) { return int32_t(e.dispatch_event(*event, payload)); });
}

// Answers a request by its id; the result is 1 when the engine accepts the reply, otherwise 0.
ZRV_API int32_t zrv_game_host_reply(ZrvGame* game, uint32_t id, int32_t ok, const char* result_json)
{
    const std::string result = json_or_empty(result_json);
    return guarded(game, "zrv_game_host_reply", int32_t { 0 },
        [&](GameEngine& e) { return e.host_reply(id, ok != 0, result) ? 1 : 0; });
}

ZRV_API const char* zrv_game_poll_event(ZrvGame* game)
{
    if (!game) return nullptr;
    // Comes before the guarded call, which would answer null on a poisoned handle and hide the
    // event. It is delivered once, ahead of whatever the lost engine still had queued.
    if (game->failure_event) {
        std::string event = std::move(*game->failure_event);
        game->failure_event.reset();
        return hand_out(game->polled_event, std::move(event));
    }
    return guarded(game, "zrv_game_poll_event", static_cast<const char*>(nullptr),
        [&](GameEngine& e) -> const char* {
            auto event = e.poll_event();
            if (!event) return nullptr;
            return hand_out(game->polled_event, std::move(*event));
        });
}

ZRV_API void zrv_game_set_debug(ZrvGame* game, int32_t on)
{
    guarded_void(game, "zrv_game_set_debug", [&](GameEngine& e) { e.set_debug(on != 0); });
}

ZRV_API void zrv_game_set_debug_allowed(ZrvGame* game, int32_t allowed)
{
    guarded_void(game, "zrv_game_set_debug_allowed",
        [&](GameEngine& e) { e.set_debug_allowed(allowed != 0); });
}

ZRV_API int32_t zrv_game_debug_enabled(ZrvGame* game)
{
    return guarded(game, "zrv_game_debug_enabled", int32_t { 0 },
        [](GameEngine& e) { return e.debug_enabled() ? int32_t { 1 } : int32_t { 0 }; });
}

ZRV_API void zrv_game_memory_warning(ZrvGame* game, int32_t level)
{
    guarded_void(game, "zrv_game_memory_warning", [&](GameEngine& e) { e.memory_warning(level); });
}

ZRV_API void zrv_game_audio_interruption(ZrvGame* game, int32_t begin)
{
    guarded_void(game, "zrv_game_audio_interruption",
        [&](GameEngine& e) { e.audio_interruption(begin != 0); });
}

ZRV_API const char* zrv_game_audio_stats(ZrvGame* game)
{
    return guarded(game, "zrv_game_audio_stats", static_cast<const char*>(nullptr),
        [&](GameEngine& e) { return hand_out(game->audio_stats, e.audio_stats()); });
}

// Remembers the host's layer, letting go of an earlier one first. Both sizes restart at 0, so the
// host has to report the layer's size before a frame of a real size can be presented. A poisoned
// handle answers 0 and ends up without a layer.
ZRV_API int32_t zrv_game_attach_layer(ZrvGame* game, void* layer)
{
    if (!game || !layer) return 0;
    zrv_game_detach_layer(game);
    if (game->poisoned) return 0;
    game->layer = layer;
    game->layer_width = game->layer_height = 0;
    game->want_width = game->want_height = 0;
    return 1;
}

ZRV_API void zrv_game_detach_layer(ZrvGame* game)
{
    if (!game || !game->layer) return;
    // Cleared before the engine is called, so the handle no longer points at the layer even if
    // that call faults.
    game->layer = nullptr;
    game->layer_width = game->layer_height = 0;
    game->want_width = game->want_height = 0;
    // The window surfaces made on the layer go before the host destroys it.
    guarded_void(game, "zrv_game_detach_layer", [](GameEngine& e) { e.webgl_detach_window(); });
}

// The host reports the layer's actual size here, after creating or resizing it.
ZRV_API void zrv_game_layer_size(ZrvGame* game, uint32_t width, uint32_t height)
{
    if (!game) return;
    game->layer_width = width;
    game->layer_height = height;
}

// The size the engine asked for in its last present attempt, 0 x 0 before the first.
ZRV_API void zrv_game_layer_want(ZrvGame* game, uint32_t* width, uint32_t* height)
{
    if (width) *width = game ? game->want_width : 0;
    if (height) *height = game ? game->want_height : 0;
}

// Presents the frame on the attached layer. If the layer does not have the size the engine wants,
// the hook records the wish and answers false; the host reads it with zrv_game_layer_want,
// resizes, reports through zrv_game_layer_size and presents again. 2 means there is no layer or
// nothing was presented, 0 a null or lost game.
ZRV_API int32_t zrv_game_present_layer(ZrvGame* game)
{
    if (!game || game->poisoned) return 0;
    if (!game->layer) return 2;
    // The engine asks for the size it wants; the answer is whether the layer has it now.
    const GameEngine::LayerHook hook = [](void* context, uint32_t width, uint32_t height) {
        // The hook has no captures, so that it converts to a plain function pointer; the handle
        // arrives as the context.
        ZrvGame* g = static_cast<ZrvGame*>(context);
        g->want_width = width;
        g->want_height = height;
        return g->layer_width == width && g->layer_height == height;
    };
    return guarded(game, "zrv_game_present_layer", int32_t { 0 }, [&](GameEngine& e) {
        const auto out = e.webgl_present_window(game->layer, false, game, hook);
        return out.presented ? out.value : int32_t { 2 };
    });
}

// Needs no game handle and so uses the general guard. Returns the number of scripts newly
// compiled, or -1 for a null argument or a fault.
ZRV_API int32_t zrv_game_precompile(const char* package_dir, const char* cache_dir)
{
    if (!package_dir || !cache_dir) return -1;
    return ffi::guard("zrv_game_precompile", int32_t { -1 }, [&]() -> int32_t {
        const std::string package = lossy(package_dir);
        const auto r = game::loader::precompile_package(package, lossy(cache_dir));
        std::fprintf(stderr, "📦 预编译 %s：%zu 段大脚本，新编 %zu 段，%llums\n", package.c_str(),
            r.large, r.compiled, static_cast<unsigned long long>(r.elapsed_ms));
        return r.compiled > size_t(INT32_MAX) ? INT32_MAX : int32_t(r.compiled);
    });
}

// Feeds recorded bytes to the engine and returns its reply, or null when there is none. The reply
// is a copy of its own, not a string in the handle, and must be given to zrv_wg_free_string.
ZRV_API char* zrv_game_replay(ZrvGame* game, const uint8_t* data, size_t len, uint32_t* flags)
{
    // A null pointer is accepted only together with length 0.
    if (!data && len != 0) return nullptr;
    // Zeroed first, so the host reads 0 and not a stale value when the call falls back.
    if (flags) *flags = 0;
    return guarded(
        game, "zrv_game_replay", static_cast<char*>(nullptr), [&](GameEngine& engine) -> char* {
            // Bit 0 of the flags: the step ended a frame that produced new pixels; bit 1: it
            // held a frame end at all.
            const zrv::game::remote::ReplayOut out
                = engine.replay(std::span<const uint8_t>(data, len)).wire();
            if (flags) *flags = out.flags();
            if (!out.reply) return nullptr;
            const std::string text = ffi::strip_nul(
                std::string(reinterpret_cast<const char*>(out.reply->data()), out.reply->size()));
            // Taken from malloc because zrv_wg_free_string releases it with free. The extra byte
            // is for the terminator, which the copy below includes.
            char* copy = static_cast<char*>(std::malloc(text.size() + 1));
            if (!copy) return nullptr;
            std::memcpy(copy, text.c_str(), text.size() + 1);
            return copy;
        });
}

ZRV_API void zrv_wg_free_string(char* text)
{
    std::free(text);
}

} // extern "C"
