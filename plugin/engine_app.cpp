/*
 * Loads the engine library on first use and wraps its C functions as an EngineApp. The factory
 * from c_api_engine fetches one process-wide table of function pointers, hands over the font
 * defaults, creates a ZrvApp and gives it to a wrapper that destroys it at the end. A single list
 * of names is expanded twice, once to declare the pointers and once to look them up, so the two
 * cannot drift apart. A failed load or a failed creation comes out as a null engine.
 */
#include "plugin/engine_app.h"

#include "plugin/zorv_fonts.h"

#include <zorvane/zorvane.h>

#include <QCoreApplication>

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zrv::plugin {

namespace {

// The engine's C functions the plugin calls. The engine library (with SpiderMonkey and every
// codec behind it) is loaded when the first mini program starts, not with the IDE, which keeps
// some fifty libraries out of every launch.
// clang-format off
#define ZRV_ENGINE_FUNCTIONS(X) \
    X(zrv_app_back) \
    X(zrv_app_create_ex) \
    X(zrv_app_debug_enabled) \
    X(zrv_app_destroy) \
    X(zrv_app_dispatch_event) \
    X(zrv_app_eval) \
    X(zrv_app_frame_damage) \
    X(zrv_app_host_reply) \
    X(zrv_app_key) \
    X(zrv_app_last_error) \
    X(zrv_app_launch) \
    X(zrv_app_native_view_event) \
    X(zrv_app_navigate) \
    X(zrv_app_on_hide) \
    X(zrv_app_on_show) \
    X(zrv_app_pixel_size) \
    X(zrv_app_pixels_into) \
    X(zrv_app_pixels_rect_into) \
    X(zrv_app_pointer2) \
    X(zrv_app_pointer_cancel) \
    X(zrv_app_pointer_down) \
    X(zrv_app_pointer_move) \
    X(zrv_app_pointer_move_at) \
    X(zrv_app_pointer_up) \
    X(zrv_app_poll_event) \
    X(zrv_app_pump_ex) \
    X(zrv_app_resize) \
    X(zrv_app_set_debug) \
    X(zrv_app_set_debug_allowed) \
    X(zrv_app_set_keyboard_shift) \
    X(zrv_app_set_safe_area) \
    X(zrv_app_text_input) \
    X(zrv_app_trim_memory) \
    X(zrv_app_wants_tick) \
    X(zrv_app_wheel) \
    X(zrv_set_default)
// clang-format on

struct EngineLibrary {
// The pointer type is taken from the header's own declaration, so a changed signature shows up
// when the calls below are compiled. The operand of decltype is not evaluated, so naming the
// function here does not make the plugin link against the engine.
#define ZRV_ENGINE_FIELD(name) decltype(&::name) name = nullptr;
    ZRV_ENGINE_FUNCTIONS(ZRV_ENGINE_FIELD)
#undef ZRV_ENGINE_FIELD
};

// Loads the library once: beside the executable first (an installed IDE), then where the build
// put it. Null, said once on standard error, when it cannot be loaded or lacks a function.
const EngineLibrary* engine_library()
{
    // The initializer runs once, and concurrent first callers wait for it. A null result is kept
    // as well, so a failed load is not tried again in this process.
    static const EngineLibrary* loaded = []() -> const EngineLibrary* {
        std::vector<std::string> candidates;
        // applicationDirPath needs an application object; without one, only the build's path is
        // tried.
        if (QCoreApplication::instance())
            candidates.push_back(
                QCoreApplication::applicationDirPath().toStdString() + "/libzorvane_engine.so");
        candidates.emplace_back(ZRV_ENGINE_LIBRARY_PATH);
        // Gathers the reason for each failed candidate. It is printed only when none loads, so a
        // miss beside the executable stays silent if the build's library then works.
        std::string errors;
        for (const std::string& path : candidates) {
            // Kept loaded for the rest of the run: engines may be made again at any time.
            void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                // dlerror may return null, and a std::string cannot be built from null, so the
                // path stands in for the reason.
                const char* why = ::dlerror();
                errors += std::string(why ? why : path.c_str()) + "\n";
                continue;
            }
            // Not freed on success: the static pointer and every CApiEngineApp refer to this table
            // until the process ends.
            auto* lib = new EngineLibrary();
            const char* missing = nullptr;
// The name serves both as the field and, turned into text, as the symbol to look up. Only the
// first absent name is kept for the message.
#define ZRV_ENGINE_RESOLVE(name)                                                                   \
    lib->name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                       \
    if (!lib->name && !missing) missing = #name;
            ZRV_ENGINE_FUNCTIONS(ZRV_ENGINE_RESOLVE)
#undef ZRV_ENGINE_RESOLVE
            if (missing) {
                // A library that opens but lacks a function ends the search, so the next candidate
                // is not tried.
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

// Owns one ZrvApp handle; each method is one C call.
class CApiEngineApp final : public EngineApp {
public:
    // Takes ownership of app, which the factory has already checked for null.
    CApiEngineApp(const EngineLibrary& lib, ZrvApp* app)
        : m_lib(lib)
        , m_app(app)
    {
    }
    ~CApiEngineApp() override { m_lib.zrv_app_destroy(m_app); }

    bool launch(const std::optional<std::string>& route) override
    {
        // No route goes over as null, while an empty route goes over as an empty string, so the
        // engine can tell them apart.
        return m_lib.zrv_app_launch(m_app, route ? route->c_str() : nullptr) == 1;
    }
    std::string last_error() override
    {
        const char* text = m_lib.zrv_app_last_error(m_app);
        // Copied into a string at once, so the result does not depend on how long the engine keeps
        // its text.
        return text ? text : "";
    }
    std::uint32_t pump(std::uint64_t now_ms) override
    {
        return static_cast<std::uint32_t>(m_lib.zrv_app_pump_ex(m_app, now_ms));
    }
    void pixel_size(std::uint32_t& width, std::uint32_t& height) override
    {
        m_lib.zrv_app_pixel_size(m_app, &width, &height);
    }
    std::size_t pixels_into(void* dst, std::size_t len, std::uint32_t stride, bool bgra) override
    {
        return m_lib.zrv_app_pixels_into(
            m_app, dst, len, stride, bgra ? ZRV_PIXEL_BGRA8 : ZRV_PIXEL_RGBA8);
    }
    std::optional<FrameRect> frame_damage() override
    {
        FrameRect rect;
        // The call fills the four fields through pointers; they are handed on only when it answers
        // 1.
        if (m_lib.zrv_app_frame_damage(m_app, &rect.x, &rect.y, &rect.width, &rect.height) != 1)
            return std::nullopt;
        return rect;
    }
    std::size_t pixels_rect_into(
        void* dst, std::size_t len, std::uint32_t stride, bool bgra, const FrameRect& rect) override
    {
        return m_lib.zrv_app_pixels_rect_into(m_app, dst, len, stride,
            bgra ? ZRV_PIXEL_BGRA8 : ZRV_PIXEL_RGBA8, rect.x, rect.y, rect.width, rect.height);
    }
    std::optional<std::string> poll_event() override
    {
        const char* text = m_lib.zrv_app_poll_event(m_app);
        // Null becomes no value while an empty text stays a value, so a caller draining events can
        // stop at the first nullopt.
        if (!text) return std::nullopt;
        return std::string(text);
    }
    bool resize(std::uint32_t width, std::uint32_t height, float dpr) override
    {
        return m_lib.zrv_app_resize(m_app, width, height, dpr) == 1;
    }
    void on_show() override { m_lib.zrv_app_on_show(m_app); }
    void on_hide() override { m_lib.zrv_app_on_hide(m_app); }
    void trim_memory() override { m_lib.zrv_app_trim_memory(m_app); }
    void pointer_down(float x, float y) override { m_lib.zrv_app_pointer_down(m_app, x, y); }
    void pointer_move(float x, float y, std::optional<double> t) override
    {
        // A move that carries no time uses the untimed function, so no invented time reaches the
        // engine.
        if (t)
            m_lib.zrv_app_pointer_move_at(m_app, x, y, *t);
        else
            m_lib.zrv_app_pointer_move(m_app, x, y);
    }
    void pointer_up(float x, float y) override { m_lib.zrv_app_pointer_up(m_app, x, y); }
    void pointer_cancel() override { m_lib.zrv_app_pointer_cancel(m_app); }
    void pointer2(std::int32_t phase, float x, float y) override
    {
        m_lib.zrv_app_pointer2(m_app, phase, x, y);
    }
    void wheel(float dy, bool precise) override { m_lib.zrv_app_wheel(m_app, dy, precise ? 1 : 0); }
    void text_input(const std::string& text) override
    {
        // No length is passed, so a NUL inside the text would end it early on the C side.
        m_lib.zrv_app_text_input(m_app, text.c_str());
    }
    void key(const std::string& name) override { m_lib.zrv_app_key(m_app, name.c_str()); }
    bool navigate(const std::string& url) override
    {
        return m_lib.zrv_app_navigate(m_app, url.c_str()) == 1;
    }
    bool back() override { return m_lib.zrv_app_back(m_app) == 1; }
    void set_safe_area(float top, float right, float bottom, float left) override
    {
        m_lib.zrv_app_set_safe_area(m_app, top, right, bottom, left);
    }
    void set_keyboard_shift(float shift) override
    {
        m_lib.zrv_app_set_keyboard_shift(m_app, shift);
    }
    void host_reply(std::uint32_t id, bool ok, const std::string& result_json) override
    {
        m_lib.zrv_app_host_reply(m_app, id, ok ? 1 : 0, result_json.c_str());
    }
    void native_view_event(
        const std::string& key, const std::string& name, const std::string& detail_json) override
    {
        m_lib.zrv_app_native_view_event(m_app, key.c_str(), name.c_str(), detail_json.c_str());
    }
    std::int32_t dispatch_event(const std::string& name, const std::string& payload_json) override
    {
        // The engine's integer is handed back as it is, not reduced to a bool.
        return m_lib.zrv_app_dispatch_event(m_app, name.c_str(), payload_json.c_str());
    }
    std::optional<std::string> eval(const std::string& code) override
    {
        const char* text = m_lib.zrv_app_eval(m_app, code.c_str());
        if (!text) return std::nullopt;
        return std::string(text);
    }
    // Any nonzero answer counts as true here and in debug_enabled, whereas launch, resize,
    // navigate and back accept only 1.
    bool wants_tick() override { return m_lib.zrv_app_wants_tick(m_app) != 0; }
    bool debug_enabled() override { return m_lib.zrv_app_debug_enabled(m_app) != 0; }
    void set_debug(bool on) override { m_lib.zrv_app_set_debug(m_app, on ? 1 : 0); }
    void set_debug_allowed(bool allowed) override
    {
        m_lib.zrv_app_set_debug_allowed(m_app, allowed ? 1 : 0);
    }

private:
    const EngineLibrary& m_lib;
    ZrvApp* m_app;
};

} // namespace

EngineFactory c_api_engine()
{
    // Making the factory loads nothing; the library is opened when the factory is first called.
    return [](const EngineStart& start) -> std::unique_ptr<EngineApp> {
        const EngineLibrary* lib = engine_library();
        // Must come before the font step, whose callback calls through this pointer.
        if (!lib) return nullptr;
        // The font choices reach the engine as its defaults, not through the environment,
        // which the IDE's other threads read meanwhile. Only the first engine's count.
        ZorvFonts::install(start.dpr, [lib](const char* name, const std::string& value) {
            (void)lib->zrv_set_default(name, value.c_str());
        });
        // Runs after the font defaults are set, so the engine is created with them in place. An
        // empty data_dir is passed as null, but options is passed even when empty.
        ZrvApp* app = lib->zrv_app_create_ex(start.app_dir.c_str(),
            start.data_dir.empty() ? nullptr : start.data_dir.c_str(), start.width, start.height,
            start.options.c_str(), start.dpr);
        // Stops a null handle here, since the wrapper's methods and destructor pass theirs on
        // without a check.
        if (!app) return nullptr;
        return std::make_unique<CApiEngineApp>(*lib, app);
    };
}

} // namespace zrv::plugin
