/*
 * Drives mini games through C functions looked up at run time in the engine library. One macro
 * list names the functions and is expanded twice, once into the fields of GameLibrary and once
 * into the lookups that fill them. c_api_game() returns a factory that loads the library on its
 * first call, installs the fonts, creates a game handle and wraps it in CApiGameApp, whose methods
 * forward to the table.
 */
#include "plugin/game_app.h"

#include "plugin/zorv_fonts.h"

#include <zorvane/zorvane.h>

#include <QCoreApplication>

#include <dlfcn.h>

#include <cstdio>
#include <vector>

namespace zrv::plugin {

namespace {

// The mini-game functions the game host calls, resolved from the engine library, which is
// loaded when the first game starts (as for mini programs).
// clang-format off
#define ZRV_GAME_FUNCTIONS(X) \
    X(zrv_game_create) \
    X(zrv_game_destroy) \
    X(zrv_game_dispatch_event) \
    X(zrv_game_eval) \
    X(zrv_game_frame_size) \
    X(zrv_game_host_reply) \
    X(zrv_game_is_poisoned) \
    X(zrv_game_last_error) \
    X(zrv_game_menu_button) \
    X(zrv_game_next_wake_us) \
    X(zrv_game_pixels_into) \
    X(zrv_game_poll_event) \
    X(zrv_game_pump_ex) \
    X(zrv_game_set_background) \
    X(zrv_game_set_debug_allowed) \
    X(zrv_game_touch) \
    X(zrv_set_default)
// clang-format on

struct GameLibrary {
// The field type is taken from the engine header's declaration, so a changed signature shows up
// when the callers are compiled. A function added to the list gets its field and its lookup
// together.
#define ZRV_GAME_FIELD(name) decltype(&::name) name = nullptr;
    ZRV_GAME_FUNCTIONS(ZRV_GAME_FIELD)
#undef ZRV_GAME_FIELD
};

// The static initializer runs once, even when several threads call in. A failure is remembered as
// well: after a null result, later calls return null without trying to load again.
const GameLibrary* game_library()
{
    static const GameLibrary* loaded = []() -> const GameLibrary* {
        std::vector<std::string> candidates;
        // The application directory is known only once an application object exists; without one,
        // just the built-in path is tried.
        if (QCoreApplication::instance())
            candidates.push_back(
                QCoreApplication::applicationDirPath().toStdString() + "/libzorvane_engine.so");
        candidates.emplace_back(ZRV_ENGINE_LIBRARY_PATH);
        std::string errors;
        for (const std::string& path : candidates) {
            // RTLD_NOW makes unresolved symbols fail here and not at a later call. RTLD_LOCAL
            // keeps the library's symbols out of global lookup, so they are fetched through the
            // handle.
            void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                // Read once into a variable, because dlerror() clears its message and a second
                // call would return null.
                const char* why = ::dlerror();
                errors += std::string(why ? why : path.c_str()) + "\n";
                continue;
            }
            auto* lib = new GameLibrary();
            const char* missing = nullptr;
#define ZRV_GAME_RESOLVE(name)                                                                     \
    lib->name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                       \
    if (!lib->name && !missing) missing = #name;
            ZRV_GAME_FUNCTIONS(ZRV_GAME_RESOLVE)
#undef ZRV_GAME_RESOLVE
            if (missing) {
                // A library that loads but lacks a function ends the search; the next candidate is
                // tried only when loading itself fails.
                std::fprintf(stderr, "引擎库缺少函数 %s：%s\n", missing, path.c_str());
                delete lib;
                return nullptr;
            }
            return lib;
        }
        std::fprintf(stderr, "引擎库加载不了：%s\n", errors.c_str());
        return nullptr;
    }();
    return loaded;
}

// Owns one game handle from construction to destruction. The function table is borrowed, and stays
// valid because game_library() does not free a table it has returned.
class CApiGameApp final : public GameApp {
public:
    CApiGameApp(const GameLibrary& lib, ZrvGame* game)
        : m_lib(lib)
        , m_game(game)
    {
    }
    ~CApiGameApp() override { m_lib.zrv_game_destroy(m_game); }

    std::uint32_t pump(std::uint64_t host_us) override
    {
        return m_lib.zrv_game_pump_ex(m_game, host_us);
    }
    bool poisoned() override { return m_lib.zrv_game_is_poisoned(m_game) != 0; }
    std::int64_t next_wake_us() override { return m_lib.zrv_game_next_wake_us(m_game); }
    void frame_size(std::uint32_t& width, std::uint32_t& height) override
    {
        m_lib.zrv_game_frame_size(m_game, &width, &height);
    }
    std::int32_t pixels_into(std::uint8_t* dst, std::size_t len, std::size_t stride) override
    {
        return m_lib.zrv_game_pixels_into(m_game, dst, len, stride, ZRV_PIXEL_BGRA8);
    }
    std::array<float, 4> menu_button() override
    {
        std::array<float, 4> r {};
        m_lib.zrv_game_menu_button(m_game, &r[0], &r[1], &r[2], &r[3]);
        return r;
    }
    void touch(std::int32_t phase, std::int32_t id, float x, float y) override
    {
        m_lib.zrv_game_touch(m_game, phase, id, 0, x, y, 0);
    }
    std::optional<std::string> eval(const std::string& code) override
    {
        // Null means the evaluation failed, and the reason is then read through last_error(). An
        // empty string is still a result.
        const char* result = m_lib.zrv_game_eval(m_game, code.c_str());
        if (!result) return std::nullopt;
        return std::string(result);
    }
    std::string last_error() override
    {
        const char* text = m_lib.zrv_game_last_error(m_game);
        return text ? text : "";
    }
    void host_reply(std::uint32_t id, bool ok, const std::string& json) override
    {
        (void)m_lib.zrv_game_host_reply(m_game, id, ok ? 1 : 0, json.c_str());
    }
    std::int32_t dispatch_event(const std::string& name, const std::string& json) override
    {
        return m_lib.zrv_game_dispatch_event(m_game, name.c_str(), json.c_str());
    }
    std::optional<std::string> poll_event() override
    {
        // Null means no event is waiting, which is what ends a caller's polling loop.
        const char* event = m_lib.zrv_game_poll_event(m_game);
        if (!event) return std::nullopt;
        return std::string(event);
    }
    void set_background(bool hidden) override
    {
        m_lib.zrv_game_set_background(m_game, hidden ? 1 : 0);
    }
    void set_debug_allowed(bool allowed) override
    {
        m_lib.zrv_game_set_debug_allowed(m_game, allowed ? 1 : 0);
    }

private:
    const GameLibrary& m_lib;
    ZrvGame* m_game;
};

} // namespace

GameFactory c_api_game()
{
    return [](const GameStart& start) -> std::unique_ptr<GameApp> {
        const GameLibrary* lib = game_library();
        if (!lib) return nullptr;
        // The fonts are passed to the engine as defaults before the game is created, so they are
        // in place when it starts.
        ZorvFonts::install(start.dpr, [lib](const char* name, const std::string& value) {
            (void)lib->zrv_set_default(name, value.c_str());
        });
        ZrvGame* game = lib->zrv_game_create(start.dir.c_str(), start.data_dir.c_str(), start.width,
            start.height, start.options.c_str(), start.dpr);
        if (!game) return nullptr;
        return std::make_unique<CApiGameApp>(*lib, game);
    };
}

} // namespace zrv::plugin
