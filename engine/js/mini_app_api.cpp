/*
 * Chooses which compiled-in JavaScript modules a program gets and in what order, then runs them in
 * its runtime. One table holds each module's name and text; its split into a common and a game
 * part, together with a shared-names list, yields the sequence for a profile.
 * MiniAppApi::init_profile walks that sequence under the runtime's lock and stops at the first
 * module that fails. For profile 0 it registers the framework's string compiler before the
 * modules, and bans string compilation and installs the guards after them.
 */
#include "engine/js/mini_app_api.h"

#include <cstdio>
#include <fmt/format.h>

#include "engine/base/log.h"
#include "engine/js/api_alias.h"
#include "engine/js/guards.h"
#include "engine/js/js_runtime.h"
#include "engine/js/platform.h"

// Texts of the framework modules, in one table the linker must resolve. Each text named here is
// a strong reference, so the object that holds it is pulled out of its subsystem's static
// library; a weak reference would read as an empty module whenever nothing else happened to
// pull that object in. The start-up line names any module that still reads as empty. A
// subsystem adding its module declares its text below and puts it in the table.
extern "C" {
// The bounds are left open, so sizeof cannot give a text's length here. The order of these
// declarations has no effect; the table below decides the order in which modules run.
extern const char zrv_framework_js_module[];
extern const char zrv_framework_js_console[];
extern const char zrv_framework_js_fake_clock[];
extern const char zrv_framework_js_wx_object[];
extern const char zrv_framework_js_codec[];
extern const char zrv_framework_js_host_objects[];
extern const char zrv_framework_js_api_probe[];
extern const char zrv_framework_js_api_alias[];
extern const char zrv_framework_js_no_eval[];
extern const char zrv_framework_js_game_raf[];
extern const char zrv_framework_js_game_input[];
extern const char zrv_framework_js_game_pc[];
extern const char zrv_framework_js_game_buttons[];
extern const char zrv_framework_js_game_lifecycle[];
extern const char zrv_framework_js_wxs[];
extern const char zrv_framework_js_timer[];
extern const char zrv_framework_js_storage[];
extern const char zrv_framework_js_ui[];
extern const char zrv_framework_js_app_page[];
extern const char zrv_framework_js_app_hooks[];
extern const char zrv_framework_js_lifecycle[];
extern const char zrv_framework_js_page_components[];
extern const char zrv_framework_js_host[];
extern const char zrv_framework_js_host_media[];
extern const char zrv_framework_js_system[];
extern const char zrv_framework_js_host_capabilities[];
extern const char zrv_framework_js_base_ext[];
extern const char zrv_framework_js_page_ext[];
extern const char zrv_framework_js_animate[];
extern const char zrv_framework_js_worklet[];
extern const char zrv_framework_js_open_type[];
extern const char zrv_framework_js_component[];
extern const char zrv_framework_js_component_tree[];
extern const char zrv_framework_js_tabbar[];
extern const char zrv_framework_js_route_ext[];
extern const char zrv_framework_js_app_info[];
extern const char zrv_framework_js_device[];
extern const char zrv_framework_js_route[];
extern const char zrv_framework_js_network[];
extern const char zrv_framework_js_fs[];
extern const char zrv_framework_js_canvas[];
extern const char zrv_framework_js_canvas2d[];
extern const char zrv_framework_js_media[];
extern const char zrv_framework_js_query[];
extern const char zrv_framework_js_socket[];
extern const char zrv_framework_js_game_global[];
extern const char zrv_framework_js_game_coverview[];
extern const char zrv_framework_js_game_proxies[];
extern const char zrv_framework_js_game_compat[];
extern const char zrv_framework_js_game_opendata[];
extern const char zrv_framework_js_game_opendata_env[];
extern const char zrv_framework_js_game_opendata_wx[];
extern const char zrv_framework_js_game_keyboard[];
extern const char zrv_framework_js_game_surface[];
extern const char zrv_framework_js_game_window[];
extern const char zrv_framework_js_game_canvas[];
extern const char zrv_framework_js_game_webgl_consts[];
extern const char zrv_framework_js_game_webgl[];
extern const char zrv_framework_js_game_webgl2[];
extern const char zrv_framework_js_game_image[];
extern const char zrv_framework_js_net_socket[];
extern const char zrv_framework_js_game_wasm[];
extern const char zrv_framework_js_game_webaudio[];
extern const char zrv_framework_js_audio[];
extern const char zrv_framework_js_webaudio[];
extern const char zrv_framework_js_media_ext[];
extern const char zrv_framework_js_game_audio[];
extern const char zrv_framework_js_game_worker_codec[];
extern const char zrv_framework_js_game_worker[];
extern const char zrv_framework_js_worker_mq[];
}

namespace zrv::js {

namespace {

// Order matters twice: profile 0 runs the common entries exactly as listed, and the boundary
// between common and game entries is a plain index. "no-eval" closes the common part, so a new
// common module belongs before it, and a game module after it.
const Prelude kAllModules[] = {
    { "module", zrv_framework_js_module },
    { "console", zrv_framework_js_console },
    { "fake-clock", zrv_framework_js_fake_clock },
    { "wx-object", zrv_framework_js_wx_object },
    { "codec", zrv_framework_js_codec },
    { "timer", zrv_framework_js_timer },
    { "storage", zrv_framework_js_storage },
    { "ui", zrv_framework_js_ui },
    { "canvas", zrv_framework_js_canvas },
    { "media", zrv_framework_js_media },
    { "query", zrv_framework_js_query },
    { "canvas2d", zrv_framework_js_canvas2d },
    { "app-page", zrv_framework_js_app_page },
    { "app-hooks", zrv_framework_js_app_hooks },
    { "lifecycle", zrv_framework_js_lifecycle },
    { "page-components", zrv_framework_js_page_components },
    { "route", zrv_framework_js_route },
    { "device", zrv_framework_js_device },
    { "network", zrv_framework_js_network },
    { "host", zrv_framework_js_host },
    { "host-media", zrv_framework_js_host_media },
    { "system", zrv_framework_js_system },
    { "tabbar", zrv_framework_js_tabbar },
    { "socket", zrv_framework_js_socket },
    { "fs", zrv_framework_js_fs },
    { "audio", zrv_framework_js_audio },
    { "app-info", zrv_framework_js_app_info },
    { "host-capabilities", zrv_framework_js_host_capabilities },
    { "base-ext", zrv_framework_js_base_ext },
    { "host-objects", zrv_framework_js_host_objects },
    { "net-socket", zrv_framework_js_net_socket },
    { "route-ext", zrv_framework_js_route_ext },
    { "open-type", zrv_framework_js_open_type },
    { "page-ext", zrv_framework_js_page_ext },
    { "media-ext", zrv_framework_js_media_ext },
    { "worker-mq", zrv_framework_js_worker_mq },
    { "animate", zrv_framework_js_animate },
    { "worklet", zrv_framework_js_worklet },
    { "webaudio", zrv_framework_js_webaudio },
    { "component", zrv_framework_js_component },
    { "component-tree", zrv_framework_js_component_tree },
    { "wxs", zrv_framework_js_wxs },
    { "api-probe", zrv_framework_js_api_probe },
    { "api-alias", zrv_framework_js_api_alias },
    { "no-eval", zrv_framework_js_no_eval },
    { "game-global", zrv_framework_js_game_global },
    { "game-compat", zrv_framework_js_game_compat },
    { "game-surface", zrv_framework_js_game_surface },
    { "game-raf", zrv_framework_js_game_raf },
    { "game-image", zrv_framework_js_game_image },
    { "game-canvas", zrv_framework_js_game_canvas },
    { "game-webgl-consts", zrv_framework_js_game_webgl_consts },
    { "game-webgl", zrv_framework_js_game_webgl },
    { "game-webgl2", zrv_framework_js_game_webgl2 },
    { "game-wasm", zrv_framework_js_game_wasm },
    { "game-opendata", zrv_framework_js_game_opendata },
    { "game-opendata-env", zrv_framework_js_game_opendata_env },
    { "game-opendata-wx", zrv_framework_js_game_opendata_wx },
    { "game-input", zrv_framework_js_game_input },
    { "game-audio", zrv_framework_js_game_audio },
    { "game-coverview", zrv_framework_js_game_coverview },
    { "game-lifecycle", zrv_framework_js_game_lifecycle },
    { "game-window", zrv_framework_js_game_window },
    { "game-worker-codec", zrv_framework_js_game_worker_codec },
    { "game-worker", zrv_framework_js_game_worker },
    { "game-keyboard", zrv_framework_js_game_keyboard },
    { "game-buttons", zrv_framework_js_game_buttons },
    { "game-proxies", zrv_framework_js_game_proxies },
    { "game-webaudio", zrv_framework_js_game_webaudio },
    { "game-pc", zrv_framework_js_game_pc },
};

// Entries 0 to 44 are common, ending with "no-eval"; "game-global" at index 45 starts the game
// part. Adding a common module means raising this by one. Left at 45, the count would push
// "no-eval" into the game part: profile 0 would no longer run it, and the other profiles would.
constexpr size_t kCommonCount = 45;

} // namespace

// The whole table, whatever the profile. The view points at static storage, so it and pointers to
// its entries stay valid for the life of the process.
std::span<const Prelude> all_sources()
{
    return kAllModules;
}
std::span<const Prelude> common_modules()
{
    return std::span<const Prelude>(kAllModules, kCommonCount);
}
std::span<const Prelude> game_extra_modules()
{
    return std::span<const Prelude>(kAllModules).subspan(kCommonCount);
}

namespace {

// The common modules that profiles other than 0 also run. Only membership counts, as the run order
// comes from the table. Names are compared as text, so a misspelt one silently leaves its module
// out. "no-eval" is not listed, which matches init_profile banning string compilation for profile
// 0 alone.
constexpr std::string_view kGameShared[]
    = { "module", "console", "fake-clock", "wx-object", "codec", "timer", "storage", "ui", "device",
          "network", "host", "system", "socket", "fs", "audio", "app-info", "host-capabilities",
          "base-ext", "net-socket", "media-ext", "webaudio", "api-probe", "api-alias" };

} // namespace

// Profile 0 accepts any name, even one that is not in the table. Every other value is treated
// alike and accepts only the shared names; game modules answer false here, because sequence() adds
// them without asking.
bool in_profile(std::string_view name, int profile)
{
    if (profile == 0) return true;
    for (auto n : kGameShared)
        if (n == name) return true;
    return false;
}

// The run order for a profile, as pointers into the static table. Profile 0 gets the 45 common
// modules. Any other value gets 21 shared modules, then 23 game modules, then the 2 held back in
// the tail, 46 in all.
std::vector<const Prelude*> sequence(int profile)
{
    std::vector<const Prelude*> out;
    if (profile == 0) {
        for (const Prelude& p : common_modules())
            out.push_back(&p);
        return out;
    }
    // "api-probe" and "api-alias" sit among the common entries but are set aside here, so that
    // they run after the game modules instead of before them.
    std::vector<const Prelude*> tail;
    for (const Prelude& p : common_modules()) {
        if (!in_profile(p.name, profile)) continue;
        std::string_view name = p.name;
        (name == "api-probe" || name == "api-alias" ? tail : out).push_back(&p);
    }
    for (const Prelude& p : game_extra_modules()) {
        std::string_view name = p.name;
        // The prefix is 14 characters long with its final hyphen. "game-opendata" has 13 and stays
        // in the sequence, while "game-opendata-env" and "game-opendata-wx" are skipped; their
        // texts can still be had through game_prelude_source().
        if (name.size() >= 14 && name.starts_with("game-opendata-")) continue;
        out.push_back(&p);
    }
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Names the modules whose text is empty, joined with commas, for the start-up line. Returns an
// empty string when every module has text, which init_profile uses to pick the shorter message.
std::string empty_modules_note(std::span<const Prelude* const> modules)
{
    std::string names;
    size_t count = 0;
    for (const Prelude* p : modules) {
        if (!p->source().empty()) continue;
        // The count is tested before it is raised, so the first name gets no separator in front of
        // it.
        if (count++ > 0) names += ", ";
        names += p->name;
    }
    if (count == 0) return {};
    return fmt::format("其中 {} 段为空（所属子系统尚未构建）：{}", count, names);
}

// Searches the common part only, so a game module's name gives nullopt. A common module with an
// empty text gives an empty view instead, which keeps the two cases apart.
std::optional<std::string_view> prelude_source(std::string_view name)
{
    for (const Prelude& p : common_modules())
        if (name == p.name) return p.source();
    return std::nullopt;
}

// The game part's counterpart. An unknown name and a module with an empty text both come back as
// an empty view, so the caller cannot tell them apart.
std::string_view game_prelude_source(std::string_view name)
{
    for (const Prelude& p : game_extra_modules())
        if (name == p.name) return p.source();
    return {};
}

// Shares ownership of the runtime and its lock. The pointer must not be null: the methods that run
// code dereference it without a check.
MiniAppApi::MiniAppApi(std::shared_ptr<SharedRuntime> runtime, std::string ns)
    : m_runtime(std::move(runtime))
    , m_namespace(std::move(ns))
{
}

std::vector<std::string_view> MiniAppApi::prelude_names()
{
    return prelude_names_for(0);
}

// The names in the order in which init_profile would run them. The vector is the caller's; the
// views in it refer to the static table.
std::vector<std::string_view> MiniAppApi::prelude_names_for(int profile)
{
    std::vector<std::string_view> names;
    for (const Prelude* p : sequence(profile))
        names.emplace_back(p->name);
    return names;
}

// Holds the lock for the whole evaluation. A failure keeps its error kind and gains the module's
// name in front of the message; the script's result text is dropped.
Result<void> MiniAppApi::eval_module(std::string_view name, std::string_view source)
{
    std::lock_guard lock(m_runtime->lock);
    auto r = m_runtime->runtime->eval(source);
    if (r.is_error())
        return Error::make(r.error().kind, std::string(name) + ": " + r.error().message);
    return {};
}

// Prepares the runtime for one profile. The lock is taken anew for each step, so it is free
// between modules. The first failure returns at once and nothing is undone: modules that already
// ran stay in effect, and for profile 0 the ban and the guards are then not installed.
Result<void> MiniAppApi::init_profile(int profile)
{
    // Outside profile 0, a namespace other than "wx" is handed over entirely: none of the modules
    // below run for it. Profile 0 continues here whatever its namespace.
    if (profile != 0 && m_namespace != "wx") return init_platform(m_namespace);
    auto modules = sequence(profile);
    if (profile == 0) {
        std::lock_guard lock(m_runtime->lock);
        // Must come before the modules, so that "__NativeFunction" is already a global when their
        // code runs.
        ZRV_TRY(register_framework_compiler(*m_runtime->runtime));
        // Mini programs have no WebAssembly.
        (void)m_runtime->runtime->eval("delete globalThis.WebAssembly;");
    }
    // The modules are compiled-in text, so their compiled form is kept for later engines.
    for (const Prelude* p : modules) {
        std::lock_guard lock(m_runtime->lock);
        if (auto r = m_runtime->runtime->eval_resident(p->source()); r.is_error())
            return Error::make(r.error().kind, std::string(p->name) + ": " + r.error().message);
    }
    // An optional extra script, run after the whole sequence in every profile that gets this far.
    // It goes through eval because eval_resident needs text that lives as long as the process. Its
    // errors carry the same "api-alias" prefix as the module of that name.
    if (auto script = api_alias::extra_alias_script()) {
        std::lock_guard lock(m_runtime->lock);
        if (auto r = m_runtime->runtime->eval(*script); r.is_error())
            return Error::make(r.error().kind, "api-alias: " + r.error().message);
    }
    if (profile == 0) {
        std::lock_guard lock(m_runtime->lock);
        // The eval ban has run as the last module: from here on only the framework may build
        // code from strings.
        m_runtime->runtime->ban_string_compilation();
        GuardSettings settings = mini_guard_settings();
        m_runtime->runtime->install_mini_guards(settings.watchdog_ms, settings.memory_limit_bytes);
    }
    // Empty modules are no error: they were evaluated like the others and are counted in the
    // total, and the log line just names them.
    const std::string empty = empty_modules_note(modules);
    if (empty.empty())
        ZRV_CHATTER("js", "    prelude: {} 段 JS 已注入", modules.size());
    else
        ZRV_CHATTER("js", "    prelude: {} 段 JS 已注入（{}）", modules.size(), empty);
    return {};
}

// Gives the framework a Function constructor that still works once string compilation is banned.
// Arguments are passed on unchanged, so "a", "b", "return a + b" makes a two-parameter function,
// as new Function would.
Result<void> register_framework_compiler(JsRuntime& runtime)
{
    return runtime.register_raw(
        "__NativeFunction",
        [](JSContext* cx, JS::CallArgs& args) -> Result<void> {
            JS::RootedObject ctor(cx);
            // Asks the engine for the realm's own Function constructor rather than reading the
            // global property, so a program that replaces globalThis.Function does not change what
            // is built here.
            if (!JS_GetClassObject(cx, JSProto_Function, &ctor)) return pending_exception();
            // Lives until this native returns, so the permission covers the construction below and
            // not later calls of the function it makes.
            FrameworkCompileScope allow(JsRuntime::current(cx));
            JS::RootedValue ctor_value(cx, JS::ObjectValue(*ctor));
            JS::RootedObject made(cx);
            if (!JS::Construct(cx, ctor_value, JS::HandleValueArray(args), &made))
                return pending_exception();
            // Always an object on success, as a native that may be called with `new` must answer.
            args.rval().setObject(*made);
            return {};
        },
        Constructible::Yes);
}

} // namespace zrv::js
