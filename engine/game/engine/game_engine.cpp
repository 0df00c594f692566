/*
 * Opens a mini game from its package folder and starts its entry script. create checks the
 * package, switches the process-wide settings to this game, builds the shared parts, registers the
 * script natives and installs the runtime guards; run_entry then registers the modules, publishes
 * the package tables as script globals and runs the entry. The natives share the canvases, clock,
 * pacer and similar parts with the engine through shared pointers. An error before the engine is
 * returned destroys the half-built object, and its destructor puts the process settings back. A
 * script that fails is reported, not returned as an error.
 */
#include "engine/game/engine/game_engine.h"

#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "engine/base/data_dir.h"
#include "engine/base/env.h"
#include "engine/base/file.h"
#include "engine/base/numeric.h"
#include "engine/base/utf8.h"
#include "engine/game/audio/sounds.h"
#include "engine/game/audio/web/native.h"
#include "engine/game/buttons.h"
#include "engine/game/canvas/fonts.h"
#include "engine/game/canvas/game_canvases.h"
#include "engine/game/canvas/natives.h"
#include "engine/game/config.h"
#include "engine/game/debug.h"
#include "engine/game/engine/console_clock.h"
#include "engine/game/engine/game_clock.h"
#include "engine/game/engine/open_data.h"
#include "engine/game/game_audio.h"
#include "engine/game/image/image_store.h"
#include "engine/game/loader.h"
#include "engine/game/package.h"
#include "engine/game/platform/scan.h"
#include "engine/game/plugin.h"
#include "engine/game/raf_pacer.h"
#include "engine/game/wasm/module_file.h"
#include "engine/game/webgl/natives.h"
#include "engine/game/webgl/webgl.h"
#include "engine/game/worker/workers.h"
#include "engine/host/engine_options.h"
#include "engine/host/overlay/debug_console.h"
#include "engine/host/page_loader.h"
#include "engine/inner_audio/decode.h"
#include "engine/js/app_scope.h"
#include "engine/js/bridge.h"
#include "engine/js/js_runtime.h"
#include "engine/js/spidermonkey.h"
#include "engine/package/profile.h"
#include "engine/runtime/app.h"

namespace fs = std::filesystem;

namespace zrv::game {

// The process-wide settings a game takes over (data folder, app scope, page-loader path),
// saved first and put back when creation fails or the game goes, so that a game created or
// destroyed beside a running mini program leaves that program's settings as they were.
struct ProcessSettings {
    // Constructing the struct is what takes the snapshot, through these initialisers, so it has to
    // happen before create changes any of the three settings.
    fs::path app_path = host::page_loader::get_app_path();
    fs::path data_dir = zrv::host_data_dir();
    std::optional<std::string> scope = js::app_scope_name();

    void restore() const
    {
        if (host::page_loader::get_app_path() != app_path)
            host::page_loader::set_app_path(app_path);
        zrv::set_data_dir(data_dir);
        // The view points into this struct's own string, and a scope that was absent at the
        // snapshot is put back as absent.
        js::set_app_scope(scope ? std::optional<std::string_view>(*scope) : std::nullopt);
    }
};

namespace {

constexpr uint64_t kDefaultWatchdogMs = 5000;
constexpr uint64_t kDefaultMemoryLimit = 1073741824;
// 268435456 bytes, handed to read_file_bytes as the limit for both game.json and game.js.
constexpr uint64_t kMaxScriptBytes = 256ull << 20;

// Fills `error` only on failure, so the caller may reuse one string for several reads.
std::optional<std::string> read_text(const fs::path& path, std::string& error)
{
    auto bytes = zrv::read_file_bytes(path, kMaxScriptBytes);
    if (bytes.is_error()) {
        error = bytes.error().message;
        return std::nullopt;
    }
    return std::string(bytes.value().begin(), bytes.value().end());
}

// Applies ZORV_GAME_DPR as an upper bound, never as a replacement: with a cap of 2, a host ratio
// of 3 becomes 2 and a ratio of 1 stays 1. The variable is read on the first call and kept for the
// process; text without a leading number, a non-finite value or one below 1 means no cap.
float effective_ratio(float host_ratio)
{
    static const std::optional<float> cap = []() -> std::optional<float> {
        auto v = env::get("ZORV_GAME_DPR");
        if (!v) return std::nullopt;
        char* end = nullptr;
        const float f = std::strtof(v->c_str(), &end);
        if (end == v->c_str() || !std::isfinite(f) || f < 1.0f) return std::nullopt;
        return f;
    }();
    return cap ? std::min(host_ratio, *cap) : host_ratio;
}

// The environment wins over the creation option, which wins over the default. A variable that does
// not parse falls through to the option rather than failing.
uint64_t watchdog_limit_ms(const GameOptions& options)
{
    if (auto v = env::get("ZORV_GAME_WATCHDOG_MS"))
        if (auto ms = js::parse_u64(*v)) return *ms;
    return options.watchdog_ms.value_or(kDefaultWatchdogMs);
}

} // namespace

// Classifies by substring, with the interrupt test first, so a text holding both phrases is
// "watchdog". The result may be the caller's own `fallback` view, so that text must outlive it;
// the callers here pass literals.
std::string_view error_kind(std::string_view text, std::string_view fallback)
{
    if (text.find("interrupted") != std::string_view::npos) return "watchdog";
    if (text.find("out of memory") != std::string_view::npos) return "oom";
    return fallback;
}

// Splits an error text into its first line and the trimmed remainder: "JS Exception: TypeError:
// x", a newline and "  at f" give "TypeError: x" and "at f". A text with one line gives an empty
// second part.
std::pair<std::string, std::string> split_exception(std::string_view text)
{
    constexpr std::string_view kPrefix = "JS Exception: ";
    if (text.starts_with(kPrefix)) text.remove_prefix(kPrefix.size());
    const size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return { std::string(text), {} };
    std::string_view rest = text.substr(nl + 1);
    // The cast is needed because isspace is undefined for negative char values, which UTF-8 bytes
    // can be.
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
        rest.remove_prefix(1);
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back())))
        rest.remove_suffix(1);
    return { std::string(text.substr(0, nl)), std::string(rest) };
}

std::string dir_name(const fs::path& root)
{
    fs::path p = root;
    // A path with a trailing slash has no filename: "/games/foo/" steps up to "/games/foo" and
    // yields "foo". The root "/" still has none after that and ends as "game".
    if (!p.has_filename()) p = p.parent_path();
    std::string name = p.filename().string();
    if (name.empty() || !utf8::is_valid(name)) return "game";
    return name;
}

GameEngine::~GameEngine()
{
    // The open-data context and the app go first: their natives hold the shared parts.
    m_opendata.reset();
    m_app.reset();
    m_workers.reset();
    m_audio.reset();
    // Restored after the app, workers and audio are released, so they shut down while the game's
    // own settings are still in force.
    if (m_settings) m_settings->restore();
}

Result<std::unique_ptr<GameEngine>> GameEngine::create(const fs::path& root,
    const std::optional<fs::path>& data_dir, uint32_t width, uint32_t height, GameOptions options,
    float pixel_ratio)
{
    std::unique_ptr<GameEngine> engine(new GameEngine());
    GameEngine& e = *engine;
    // Taken before anything below changes the folders or the scope. From here on, each early
    // return goes through the destructor, which restores them.
    e.m_settings = std::make_unique<ProcessSettings>();
    e.m_root = root;
    e.m_options = std::move(options);
    // `options` has been moved from, so the rest of the function reads the engine's copy through
    // this reference.
    const GameOptions& opt = e.m_options;

    // Package kind and files.
    pixel_ratio = effective_ratio(pixel_ratio);
    auto kind = zrv::package::profile::detect(root);
    if (auto* err = std::get_if<zrv::package::ProfileError>(&kind)) {
        const std::string shown = root.string();
        if (err->kind == zrv::package::ProfileError::Kind::Both)
            return Error::make(ErrorKind::InvalidArgument,
                fmt::format(
                    "{} 下同时有 app.json 与 game.json：一个包只能是小程序或小游戏之一", shown));
        return Error::make(ErrorKind::InvalidArgument,
            fmt::format("不是小程序也不是小游戏：{} 下没有 app.json / game.json", shown));
    }
    if (std::get<zrv::package::Profile>(kind) == zrv::package::Profile::MiniProgram)
        return Error::make(ErrorKind::InvalidArgument,
            fmt::format("{} 是小程序（有 app.json），不能按小游戏打开", root.string()));
    std::string io_error;
    auto game_json = read_text(root / "game.json", io_error);
    if (!game_json)
        return Error::make(ErrorKind::Io, fmt::format("读不出 game.json：{}", io_error));
    // Both package files are read and the config parsed before the process-wide settings change,
    // so a broken package fails without having switched anything.
    e.m_config = ZRV_TRY(GameConfig::parse(*game_json));
    // Read in remote mode too, where it is not run, so a package without a readable game.js fails
    // either way.
    auto game_js = read_text(root / "game.js", io_error);
    if (!game_js) return Error::make(ErrorKind::Io, fmt::format("读不出 game.js：{}", io_error));

    // Process-wide folders. The app's storage file and wxfile root are fixed from these when
    // its framework starts, so a program running beside the game keeps its own.
    if (data_dir) zrv::set_data_dir(*data_dir);
    // The scan goes in as a callback returning the tt and wx use counts, which leaves it to decide
    // whether the package needs walking at all.
    const platform::Decision decision = platform::decide(opt.platform, root, opt.app_id, [&root] {
        const platform::scan::Uses uses = platform::scan::scan_package(root);
        return std::pair<uint64_t, uint64_t> { uses.tt, uses.wx };
    });
    e.m_platform = decision.platform;
    // The scope that names the game's data comes from the creation option first, then, for tt,
    // from the project's own app id, and last from the folder name.
    if (opt.app_id)
        e.m_scope = *opt.app_id;
    else if (auto id = e.m_platform == Platform::Tt ? platform::project_appid(root) : std::nullopt)
        e.m_scope = *id;
    else
        e.m_scope = dir_name(root);
    js::set_app_scope(e.m_scope);
    // Read back so that m_scope holds the name in force; the requested one stays if none is
    // reported.
    e.m_scope = js::app_scope_name().value_or(e.m_scope);
    // Has to follow set_app_scope, since it takes the folder of the scope now in force.
    // debug::initial later looks for its marker there.
    e.m_debug_dir = js::app_scope();
    host::page_loader::set_app_path(root);

    // Window and rotation.
    width = std::max<uint32_t>(width, 1);
    // A zero width or height becomes 1, so the app and canvases are not created with an empty
    // side.
    height = std::max<uint32_t>(height, 1);
    e.m_game_orientation = e.m_config.orientation;
    // An upright window showing a landscape game is rotated inside the engine: 390 by 844 becomes
    // 844 by 390 with a clockwise turn, or a counter-clockwise one for LandscapeLeft. A square
    // window counts as upright. Everything created below uses the swapped size.
    if (width <= height && opt.rotate_in_engine
        && e.m_game_orientation != GameOrientation::Portrait) {
        e.m_rotation = e.m_game_orientation == GameOrientation::LandscapeLeft
            ? Rotation::CounterClockwise
            : Rotation::Clockwise;
        std::swap(width, height);
    }
    e.m_window_width = width;
    e.m_window_height = height;
    e.m_app = ZRV_TRY(runtime::MiniApp::create(width, height));
    // Written so that NaN, which fails the comparison, falls back to 1 together with zero,
    // negative and tiny ratios.
    e.m_pixel_ratio = pixel_ratio > 0.1f ? pixel_ratio : 1.0f;

    // Shared parts.
    e.m_canvases = std::make_shared<canvas::GameCanvases>(width, height);
    e.m_canvases->mode = canvas::parse_mode(
        opt.canvas2d ? std::optional<std::string_view>(*opt.canvas2d) : std::nullopt);
    e.m_canvases->prefer_software_gl = opt.rotate_in_engine || opt.fixed_clock;
    if (auto backend = env::get("ZORV_WEBGL"))
        e.m_canvases->gl_backend = *backend;
    else
        e.m_canvases->gl_backend = opt.webgl.value_or("auto");
    e.m_images = std::make_shared<image::ImageStore>(root);
    e.m_webgl = std::make_shared<webgl::WebGl>(opt.webgl.value_or("auto"), opt.fixed_clock,
        config::webgl_msaa_samples(opt.webgl_msaa
                ? std::optional<int32_t>(int32_t(std::min<uint32_t>(*opt.webgl_msaa, INT32_MAX)))
                : std::nullopt),
        opt.fault);
    e.m_buttons = std::make_shared<Buttons>();
    e.m_od_shared = std::make_shared<OpenDataShared>();
    e.m_pacer = std::make_shared<RafPacer>(60);
    bool adaptive = opt.adaptive_fps;
    // When set, the variable overrides the option in both directions: "0" turns adaptive pacing
    // off and any other value turns it on. A fixed clock rules it out regardless.
    if (auto v = env::get("ZORV_GAME_ADAPTIVE_FPS")) adaptive = *v != "0";
    if (adaptive && !opt.fixed_clock) e.m_pacer->enable_adaptive();
    // Created before register_natives, which copies this pointer into __game_now and asks it
    // whether the clock is fixed.
    e.m_clock = std::make_shared<GameClock>(opt.fixed_clock);
    {
        // The scope object covers just the console's construction; its destructor hands the input
        // clock back at the closing brace.
        ConsoleClockScope console_clock(e.console_seconds());
        e.m_console = std::make_unique<zrv::overlay::debug_console::DebugConsole>();
    }

    // The natives capture the shared parts built above, so those must exist by now; audio and
    // workers are created inside the call.
    ZRV_TRY(e.register_natives());
    // A game written for tt finds its API under that name.
    e.m_app->set_api_namespace(e.m_platform == Platform::Tt ? "tt" : "wx");
    if (auto r = e.m_app->init_profile(1); r.is_error()) return r.release_error();
    if (!opt.host_apis.empty()) e.m_app->install_host_apis(opt.host_apis);
    e.m_host_system_info = opt.system_info;
    e.init_window_chrome();
    e.install_window_info();
    host::engine_options::install_launch_context(*e.m_app, e.m_scope, opt.launch_options);
    (void)e.m_app->eval(fmt::format("globalThis.__networkTimeout = {};",
        json::write(JsonValue { { "request", e.m_config.request_timeout_ms },
            { "connectSocket", e.m_config.connect_socket_timeout_ms },
            { "uploadFile", e.m_config.upload_file_timeout_ms },
            { "downloadFile", e.m_config.download_file_timeout_ms } })));

    // Guards.
    {
        // The ull factor makes the product 64-bit: 4096 MB gives 4294967296 bytes, which 32 bits
        // cannot hold. Without the option the limit equals 1024 MB.
        const uint64_t limit
            = opt.js_memory_limit_mb ? *opt.js_memory_limit_mb * 1048576ull : kDefaultMemoryLimit;
        // The runtime lock is held for this block alone and released before the calls on m_app
        // that follow.
        js::RuntimeLock lock(*e.m_app->shared_runtime());
        auto [rejections, watchdog] = lock.runtime().install_guards(watchdog_limit_ms(opt), limit);
        e.m_rejections = rejections;
        e.m_watchdog = watchdog;
    }
    e.m_logs.emplace(opt.log_all);
    e.m_fault = opt.fault;
    // Here the creation option wins and the environment fills in only when it is absent, the
    // reverse of the watchdog and WebGL settings.
    if (!e.m_fault)
        if (auto v = env::get("ZORV_GAME_FAULT")) e.m_fault = *v;
    // The three landscape codes collapse into one word; the turn direction was already settled in
    // m_rotation.
    e.m_orientation = e.m_game_orientation == GameOrientation::Portrait ? "portrait" : "landscape";
    e.m_remote = opt.remote;
    // When debugging is not allowed, neither the option nor the marker file is consulted.
    if (opt.debug_allowed) e.m_debug_open = debug::initial(opt.debug, e.m_debug_dir);
    e.m_console->set_enabled(e.m_debug_open);

    e.announce_orientation();
    e.announce_platform(decision.reason);
    // Equality with the folder name is how the fallback above is recognised. Data filed under that
    // name is no longer found once the folder is renamed, hence the warning.
    if (!opt.app_id && e.m_scope == dir_name(root))
        e.host_log(
            fmt::format("⚠️ 创建选项没给 appId，数据命名空间回落成包目录名 "
                        "\"{}\"：换了解包目录名存档就会丢",
                e.m_scope));
    // Tells the host that its value has no effect; "mac" and non-string values pass without a
    // message.
    if (auto it = opt.system_info.find("platform");
        it != opt.system_info.end() && it->is_string() && it->get<std::string>() != "mac")
        e.host_log(fmt::format("⚠️ 宿主给的 systemInfo.platform=\"{}\" "
                               "被忽略：小游戏实例按编译目标报 \"mac\"",
            it->get<std::string>()));
    for (const std::string& w : e.m_config.warnings)
        e.host_log(fmt::format("⚠️ {}", w));
    if (env::get("ZORV_GAME_LOG") && !e.m_config.unknown_keys.empty()) {
        std::string keys;
        // The separator is empty for the first key, so keys a and b are listed as "a", "b", each
        // in quotes.
        for (const std::string& k : e.m_config.unknown_keys)
            keys += (keys.empty() ? "" : ", ") + config::debug_quoted(k);
        e.host_log(fmt::format("🎮 game.json 未知字段：[{}]", keys));
    }

    // The web mode's replay engine runs no package script.
    if (e.m_remote) {
        e.remote_init();
        return engine;
    }
    // Returns nothing: a failing game script goes to report_error, and the caller still receives a
    // live engine.
    e.run_entry(*game_js);
    e.after_js();
    return engine;
}

namespace {

// What a game's decodeAudioData runs on its decoding threads.
std::variant<inner_audio::Pcm, audio::web::DecodeError> decode_for_webaudio(
    std::vector<std::uint8_t> bytes, std::string_view ext)
{
    auto r = inner_audio::decode::decode_bytes(std::move(bytes), ext);
    // Samples are moved out on success; otherwise the variant holds a Failure, whose code and
    // message are carried over into the web audio error type.
    if (auto* pcm = std::get_if<inner_audio::Pcm>(&r)) return std::move(*pcm);
    auto& f = std::get<inner_audio::decode::Failure>(r);
    return audio::web::DecodeError { f.code, std::move(f.message) };
}

} // namespace

// Registers the functions that game scripts call, under one runtime lock, and stops at the first
// failure. The lambdas capture copies of shared pointers instead of `this`, so each part lives as
// long as the runtime holds its native, whatever members the engine resets first.
Result<void> GameEngine::register_natives()
{
    js::RuntimeLock lock(*m_app->shared_runtime());
    js::JsRuntime& rt = lock.runtime();
    ZRV_TRY(canvas::register_natives(rt, m_canvases, m_images, canvas::Domain::Main));
    std::shared_ptr<canvas::GameCanvases> canvases = m_canvases;
    ZRV_TRY(rt.register_fast("__game_cover_layer",
        [canvases](JSContext*, std::span<const JS::Value> args,
            JS::MutableHandleValue rval) -> Result<void> {
            rval.setUndefined();
            // Anything but a number at or above 0 (NaN included) clears the cover.
            const double id = !args.empty() && args[0].isNumber() ? args[0].toNumber() : -1;
            if (id >= 0)
                canvases->cover = saturate_cast<uint32_t>(id);
            else
                canvases->cover.reset();
            canvases->cover_writes = std::numeric_limits<uint64_t>::max();
            return {};
        }));
    ZRV_TRY(image::register_natives(rt, m_images));
    ZRV_TRY(webgl::register_natives(rt, m_webgl, m_canvases, m_images));
    m_audio = std::make_shared<audio::GameAudio>(
        m_root.string(), audio::open_output(m_options.fixed_clock, m_options.fault));
    // A plain function pointer with no engine state behind it, which suits code called from
    // decoding threads.
    audio::web::set_decoder(&decode_for_webaudio);
    ZRV_TRY(audio::sounds::register_natives(rt, m_audio));
    ZRV_TRY(audio::web::register_native(rt, m_audio));
    ZRV_TRY(canvas::fonts::register_natives(rt, m_root));
    rt.allow_wasm(true);
    ZRV_TRY(wasm::register_natives(rt, m_root));
    m_workers = std::make_shared<worker::Workers>(m_root, m_config);
    ZRV_TRY(worker::Workers::register_natives(rt, m_workers));
    std::shared_ptr<Buttons> buttons = m_buttons;
    ZRV_TRY(rt.register_function(
        "__game_button", [buttons](std::vector<std::string>& args) -> std::string {
            const std::string op = args.empty() ? std::string() : args[0];
            // Stays a default value when the second argument is missing or is not valid JSON; the
            // button call is made all the same. The script gets an empty string back in every
            // case.
            JsonValue options;
            if (args.size() > 1)
                if (auto parsed = json::parse(args[1]); parsed.is_ok())
                    options = parsed.release_value();
            buttons->call(op, options);
            return "";
        }));
    ZRV_TRY(register_open_data_main(rt, m_od_shared, m_config.open_data_context.has_value()));
    std::shared_ptr<RafPacer> pacer = m_pacer;
    ZRV_TRY(rt.register_fast("__game_set_fps",
        [pacer](JSContext*, std::span<const JS::Value> args,
            JS::MutableHandleValue rval) -> Result<void> {
            rval.setUndefined();
            if (args.empty() || !args[0].isNumber()) return {};
            // A missing or non-numeric argument, or a number script_fps rejects, leaves the
            // current rate as it was.
            if (auto fps = script_fps(args[0].toNumber())) pacer->set_fps(*fps);
            return {};
        }));
    std::shared_ptr<GameClock> clock = m_clock;
    ZRV_TRY(rt.register_fast("__game_now",
        [clock](
            JSContext*, std::span<const JS::Value>, JS::MutableHandleValue rval) -> Result<void> {
            // On a fixed clock this is the time of the last tick, so repeated calls within one
            // tick return the same number.
            rval.setDouble(clock->now_ms());
            return {};
        }));
    // Copying the flag is enough because GameClock sets it in its constructor and has no way to
    // change it.
    const bool fixed = m_clock->fixed();
    ZRV_TRY(rt.register_fast("__game_clock_fixed",
        [fixed](
            JSContext*, std::span<const JS::Value>, JS::MutableHandleValue rval) -> Result<void> {
            rval.setBoolean(fixed);
            return {};
        }));
    return {};
}

void GameEngine::run_entry(std::string_view game_js)
{
    // Package scripts are registered as modules first, so that game.js can require them.
    const auto registering = std::chrono::steady_clock::now();
    m_watchdog.arm();
    const loader::Report report = loader::register_modules(*m_app, m_root);
    m_watchdog.disarm();
    // A module that fails to register does not stop the start; each failure is reported and the
    // entry still runs. error_kind turns "module" into "watchdog" or "oom" when the text says so.
    for (const loader::ModuleError& error : report.errors)
        report_error(error_kind(error.text, "module"),
            fmt::format("模块 {} 注册失败：{}", error.name, error.text));
    if (env::get("ZORV_GAME_LOG"))
        host_log(fmt::format("🎮 小游戏：{}（{}，{} 个模块，注册 {}ms，字节码缓存命中 {}）",
            m_root.string(), m_orientation, report.registered,
            std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - registering)
                .count(),
            report.cache_hits));
    // Set before the entry runs, so the app begins on game time. A fixed clock that has not ticked
    // has m_last at 0 and gives its own start instant.
    m_app->set_clock(m_clock->current_instant());
    // Runs between the two armed stretches, so installing packages and plugins is not under the
    // watchdog. The tables must be in place before the entry script looks at them.
    const std::optional<std::string> entry = install_packages(m_options.entry_subpackage);

    m_watchdog.arm();
    std::optional<Error> failed;
    if (entry) {
        // An independent subpackage starts by requiring its module, already registered above;
        // quoting makes the name a script string literal. Without one, the text of game.js is run
        // as module "game".
        if (auto r = m_app->eval(fmt::format("__require('', {})", json::quoted(*entry)));
            r.is_error())
            failed = r.release_error();
    } else if (auto r = loader::run_module(*m_app, "game", game_js); r.is_error()) {
        failed = r.release_error();
    }
    m_watchdog.disarm();
    // Reported after disarming, so the reporting itself is not timed.
    if (failed) report_error(error_kind(failed->message, "script"), failed->message);
}

// Publishes what the scripts need to know about packages and plugins, and returns the module to
// start from, or none for the main package.
std::optional<std::string> GameEngine::install_packages(
    const std::optional<std::string>& entry_name)
{
    const package::Description description = package::describe(m_root, m_config);
    for (const std::string& warning : description.warnings)
        host_log(fmt::format("⚠ {}", warning));
    const uint64_t main_bytes = package::main_bytes(m_root, m_config);
    std::optional<package::EntrySubpackage> entry;
    // An entry name that does not resolve is not fatal: it is logged and the game starts from the
    // main package.
    if (entry_name) {
        auto found = package::entry_subpackage(m_config, *entry_name);
        if (found.is_error())
            host_log(fmt::format("⚠ {}；从主包启动", found.error().message));
        else
            entry = found.release_value();
    }
    const plugin::Installed plugins = plugin::install(*m_app, m_root,
        m_options.plugin_dir ? std::optional<fs::path>(*m_options.plugin_dir) : std::nullopt,
        m_config);
    for (const std::string& line : plugins.log)
        host_log(line);
    // One script sets all five globals. Values go in as JSON or bare literals, and __gameEntrySub
    // is null when the main package starts.
    auto installed = m_app->eval(
        fmt::format("globalThis.__gameSubpackages = {}; globalThis.__gameEntrySub = {}; "
                    "globalThis.__gameMainBytes = {}; "
                    "globalThis.__gamePlugins = {}; globalThis.__gameWorkersSubpackage = {};",
            json::write(description.subpackages),
            entry ? json::quoted(entry->name) : std::string("null"), main_bytes,
            json::write(plugins.table), m_config.workers_is_subpackage ? "true" : "false"));
    // A failure here is reported and the start goes on, with the chosen entry still returned.
    if (installed.is_error())
        report_error(error_kind(installed.error().message, "script"), installed.error().message);
    if (!entry) return std::nullopt;
    // Doubled braces are fmt's escape, so the log shows loadSubpackage({name:'__GAME__'}).
    host_log(fmt::format("🎮 从独立分包 {} 启动：主包要 loadSubpackage({{name:'__GAME__'}})",
        config::debug_quoted(entry->name)));
    return entry->entry.module;
}

} // namespace zrv::game
