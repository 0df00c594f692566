// The web game family of the C interface: a host that shows the game in its own web view.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/base/file.h"
#include "engine/ffi/guard.h"
#include "engine/game/config.h"
#include "engine/game/engine/game_options.h"
#include "engine/game/engine/platform_decision.h"
#include "engine/game/platform/scan.h"
#include "engine/game/web/resource.h"
#include "engine/game/web/web_game.h"
#include "zorvane/zorvane.h"

using zrv::game::web::WebGame;

// What the host holds as an opaque pointer. The mutex lets one call at a time into the game, and
// deleting the handle deletes the game with it.
struct ZrvWebGame {
    std::mutex lock;
    bool poisoned { false };
    std::unique_ptr<WebGame> game;
};

namespace zrv::ffi::game::web {

namespace {

// The content types handed out, each kept as one C string for the life of the process.
struct Mimes {
    std::mutex lock;
    // Strings are held by pointer so that growing the vector moves only the pointers. Stored
    // directly, a short string could keep its characters inside the moved object, and pointers
    // handed out earlier would dangle.
    std::vector<std::unique_ptr<std::string>> types;
};

Mimes& mimes()
{
    // Never deleted, so the pointers handed out stay readable even while other statics are being
    // destroyed at exit.
    static Mimes* table = new Mimes();
    return *table;
}

} // namespace

// Copies the text into a malloc block that the receiver must release with free. No text gives
// NULL, while empty text gives a one-byte block holding just the terminator, so the two stay
// distinct. A text of 'a', NUL, 'b' comes out as "ab" in 3 bytes.
char* out(const std::optional<std::string>& text)
{
    if (!text) return nullptr;
    const std::string clean = strip_nul(*text);
    char* copy = static_cast<char*>(std::malloc(clean.size() + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, clean.c_str(), clean.size() + 1);
    return copy;
}

const char* mime_pointer(std::string_view type)
{
    Mimes& m = mimes();
    std::lock_guard guard(m.lock);
    // A type seen before gets its first pointer back, so the table grows with the number of
    // distinct types and not with the number of requests.
    for (const auto& t : m.types)
        if (*t == type) return t->c_str();
    m.types.push_back(std::make_unique<std::string>(type));
    return m.types.back()->c_str();
}

// Runs `body` on the handle's game under its lock; a fault marks the lock poisoned and answers
// `fallback`. Later calls still proceed.
template <typename T, typename Body>
T with_game(ZrvWebGame* handle, const char* name, T fallback, Body&& body) noexcept
{
    // Must come before the lock, since the mutex lives inside the handle.
    if (!handle) return fallback;
    std::lock_guard guard(handle->lock);
    if (!handle->game) return fallback;
    try {
        run_fault_hook(name);
        // The body runs with the handle's mutex held, and that mutex is not recursive: a body must
        // not call another function that locks the same handle. The result is built before the
        // lock is released.
        return body(*handle->game);
    } catch (...) {
        handle->poisoned = true;
        return fallback;
    }
}

// A bad path, an unreadable file and a failed parse all end as an empty optional, so callers
// cannot tell them apart; both exported functions that use this turn it into -1.
std::optional<zrv::game::GameConfig> read_config(const char* dir)
{
    auto folder = cstr(dir);
    if (!folder) return std::nullopt;
    auto bytes = zrv::read_file_bytes(std::filesystem::path(*folder) / "game.json", 16u << 20);
    if (bytes.is_error()) return std::nullopt;
    auto config = zrv::game::GameConfig::parse(std::string_view(
        reinterpret_cast<const char*>(bytes.value().data()), bytes.value().size()));
    if (config.is_error()) return std::nullopt;
    return config.release_value();
}

} // namespace zrv::ffi::game::web

namespace wg = zrv::ffi::game::web;

extern "C" {

ZRV_API ZrvWebGame* zrv_wg_create(const char* game_dir, const char* data_dir, uint32_t width,
    uint32_t height, const char* options_json, float pixel_ratio)
{
    return zrv::ffi::guard(
        "zrv_wg_create", static_cast<ZrvWebGame*>(nullptr), [&]() -> ZrvWebGame* {
            // Expected failures leave a line on stderr before answering NULL. A thrown fault is
            // caught by guard() instead and answers NULL without that line.
            auto fail = [](const std::string& text) -> ZrvWebGame* {
                std::fprintf(stderr, "❌ zrv_wg_create 失败：%s\n", text.c_str());
                return nullptr;
            };
            auto dir = zrv::ffi::cstr(game_dir);
            if (!dir) return fail("app_dir 为空");
            // Options that are NULL or not valid UTF-8 are parsed as empty text, whereas a missing
            // data_dir further down reaches create() as an empty optional.
            auto options
                = zrv::game::GameOptions::from_json(zrv::ffi::cstr(options_json).value_or(""));
            if (options.is_error()) return fail(options.error().message);
            auto game = WebGame::create(
                *dir, zrv::ffi::cstr(data_dir), width, height, options.value(), pixel_ratio);
            if (game.is_error()) return fail(game.error().message);
            // The handle is allocated only once the game exists, so a non-null handle from here
            // holds a game.
            auto* handle = new ZrvWebGame();
            handle->game = game.release_value();
            return handle;
        });
}

ZRV_API void zrv_wg_destroy(ZrvWebGame* game)
{
    // Deleting NULL does nothing. The handle's lock is not taken, because the mutex goes away with
    // the handle: the host must make sure that no other call on it is running or will follow.
    zrv::ffi::guard_void("zrv_wg_destroy", [&] { delete game; });
}

ZRV_API char* zrv_wg_call(ZrvWebGame* game, const char* message)
{
    // A NULL handle answers an allocated empty string, unlike a fault in the call, which answers
    // NULL.
    if (!game) return wg::out(std::string());
    return wg::with_game(game, "zrv_wg_call", static_cast<char*>(nullptr),
        [&](WebGame& g) { return wg::out(g.call_message(zrv::ffi::cstr(message).value_or(""))); });
}

ZRV_API void zrv_wg_post(ZrvWebGame* game, const char* message)
{
    // with_game() has to return a value, so calls without a result pass and return a dummy 0.
    wg::with_game(game, "zrv_wg_post", 0, [&](WebGame& g) {
        g.post_message(zrv::ffi::cstr(message).value_or(""));
        return 0;
    });
}

ZRV_API char* zrv_wg_take_js(ZrvWebGame* game)
{
    return wg::with_game(game, "zrv_wg_take_js", static_cast<char*>(nullptr),
        [&](WebGame& g) { return wg::out(g.take_js()); });
}

ZRV_API char* zrv_wg_take_event(ZrvWebGame* game)
{
    return wg::with_game(game, "zrv_wg_take_event", static_cast<char*>(nullptr),
        [&](WebGame& g) { return wg::out(g.take_event()); });
}

ZRV_API int32_t zrv_wg_pending(ZrvWebGame* game)
{
    return wg::with_game(
        game, "zrv_wg_pending", int32_t { 0 }, [&](WebGame& g) { return g.pending() ? 1 : 0; });
}

ZRV_API int32_t zrv_wg_debug_enabled(ZrvWebGame* game)
{
    return wg::with_game(
        game, "zrv_wg_debug_enabled", int32_t { 0 }, [&](WebGame& g) { return g.debug() ? 1 : 0; });
}

ZRV_API void zrv_wg_set_debug(ZrvWebGame* game, int32_t on)
{
    wg::with_game(game, "zrv_wg_set_debug", 0, [&](WebGame& g) {
        g.set_debug(on != 0);
        return 0;
    });
}

ZRV_API void zrv_wg_set_debug_allowed(ZrvWebGame* game, int32_t allowed)
{
    wg::with_game(game, "zrv_wg_set_debug_allowed", 0, [&](WebGame& g) {
        g.set_debug_allowed(allowed != 0);
        return 0;
    });
}

ZRV_API void zrv_wg_set_background(ZrvWebGame* game, int32_t hidden)
{
    wg::with_game(game, "zrv_wg_set_background", 0, [&](WebGame& g) {
        g.set_background(hidden != 0);
        return 0;
    });
}

ZRV_API void zrv_wg_resize(
    ZrvWebGame* game, uint32_t width, uint32_t height, const char* orientation, float pixel_ratio)
{
    wg::with_game(game, "zrv_wg_resize", 0, [&](WebGame& g) {
        // Kept in a named local because resize() receives only a view into it; the string lives
        // until the lambda returns. NULL or invalid text is passed as no orientation.
        auto word = zrv::ffi::cstr(orientation);
        g.resize(width, height, word ? std::optional<std::string_view>(*word) : std::nullopt,
            pixel_ratio);
        return 0;
    });
}

ZRV_API void zrv_wg_set_safe_area(
    ZrvWebGame* game, float top, float right, float bottom, float left)
{
    wg::with_game(game, "zrv_wg_set_safe_area", 0, [&](WebGame& g) {
        g.set_safe_area(top, right, bottom, left);
        return 0;
    });
}

ZRV_API void zrv_wg_menu_button(
    ZrvWebGame* game, float* left, float* top, float* width, float* height)
{
    // Starts from a default rectangle so that each non-null output is written even for a NULL
    // handle or after a fault. The host may pass NULL for values it does not want.
    zrv::game::MenuButtonRect rect;
    if (game)
        rect = wg::with_game(game, "zrv_wg_menu_button", zrv::game::MenuButtonRect {},
            [&](WebGame& g) { return g.menu_button(); });
    if (left) *left = rect.left;
    if (top) *top = rect.top;
    if (width) *width = rect.width;
    if (height) *height = rect.height;
}

ZRV_API void zrv_wg_dispatch_event(ZrvWebGame* game, const char* name, const char* payload_json)
{
    wg::with_game(game, "zrv_wg_dispatch_event", 0, [&](WebGame& g) {
        // A missing name becomes empty text and a missing payload becomes an empty JSON object, so
        // the game gets strings in either case.
        g.dispatch_event(
            zrv::ffi::cstr(name).value_or(""), zrv::ffi::cstr(payload_json).value_or("{}"));
        return 0;
    });
}

ZRV_API void zrv_wg_host_reply(ZrvWebGame* game, uint32_t id, int32_t ok, const char* reply_json)
{
    wg::with_game(game, "zrv_wg_host_reply", 0, [&](WebGame& g) {
        g.host_reply(id, ok != 0, zrv::ffi::cstr(reply_json).value_or("{}"));
        return 0;
    });
}

ZRV_API uint8_t* zrv_wg_resource(
    ZrvWebGame* game, const char* target, size_t* length, const char** content_type)
{
    return zrv::ffi::guard("zrv_wg_resource", static_cast<uint8_t*>(nullptr), [&]() -> uint8_t* {
        auto text = zrv::ffi::cstr(target);
        if (!text) return nullptr;
        std::optional<zrv::game::web::Resource> answer;
        // Asked first and without the handle's lock, so a target handled here neither waits for a
        // running call nor needs a handle at all. `handled` is final: with an empty answer the
        // result is NULL and the game is not asked.
        auto early = zrv::game::web::resource::unlocked(*text);
        if (early.handled)
            answer = std::move(early.answer);
        else
            answer
                = wg::with_game(game, "zrv_wg_resource", std::optional<zrv::game::web::Resource> {},
                    [&](WebGame& g) { return g.resource(*text); });
        if (!answer) return nullptr;
        const char* type = wg::mime_pointer(answer->type);
        const size_t size = answer->body.size();
        // malloc(0) may return NULL, which would read as a failure, so an empty body asks for one
        // byte.
        uint8_t* body = static_cast<uint8_t*>(std::malloc(size ? size : 1));
        if (!body) return nullptr;
        if (size) std::memcpy(body, answer->body.data(), size);
        // The outputs are written only on success; a NULL result leaves them as they were. The
        // content type points into the process-wide table and must not be freed, while the body
        // belongs to the caller.
        if (length) *length = size;
        if (content_type) *content_type = type;
        return body;
    });
}

ZRV_API void zrv_wg_free_bytes(uint8_t* body, size_t length)
{
    if (!body || length == 0) return;
    std::free(body);
}

// Answers -1 when game.json cannot be read or parsed or a fault occurs, 1 when the config has an
// open data context, 3 when the platform is decided as Tt, and 0 otherwise. The open data context
// is tested first, so such a package is not scanned here.
ZRV_API int32_t zrv_wg_support(const char* game_dir)
{
    return zrv::ffi::guard("zrv_wg_support", int32_t { -1 }, [&]() -> int32_t {
        auto config = wg::read_config(game_dir);
        if (!config) return -1;
        if (config->open_data_context) return 1;
        // Dereferenced without a check because read_config() has already succeeded with this same
        // path.
        const std::filesystem::path root(*zrv::ffi::cstr(game_dir));
        const auto decision
            = zrv::game::platform::decide(std::nullopt, root, std::nullopt, [&root] {
                  // Passed as a callback, so the package is scanned only if decide() calls it.
                  // Both counts have the same type, so swapping tt and wx would still compile.
                  const auto uses = zrv::game::platform::scan::scan_package(root);
                  return std::pair<uint64_t, uint64_t> { uses.tt, uses.wx };
              });
        return decision.platform == zrv::game::Platform::Tt ? 3 : 0;
    });
}

ZRV_API int32_t zrv_wg_wanted(const char* game_dir)
{
    return zrv::ffi::guard("zrv_wg_wanted", int32_t { -1 }, [&]() -> int32_t {
        auto config = wg::read_config(game_dir);
        if (!config) return -1;
        const zrv::JsonValue& raw = config->raw;
        // The key with the plus sign wins when it is true: with it true and the plain key false,
        // the answer is 2. When it is false or not a boolean, the plain key decides between 1 and
        // 0, and a plain key that is not a boolean counts as absent.
        if (auto it = raw.find("iOSHighPerformance+");
            it != raw.end() && it->is_boolean() && it->get<bool>())
            return 2;
        if (auto it = raw.find("iOSHighPerformance"); it != raw.end() && it->is_boolean())
            return it->get<bool>() ? 1 : 0;
        return 0;
    });
}

} // extern "C"
