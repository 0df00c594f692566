#include "engine/host/mini_engine.h"
#include "engine/interaction/caret_blink.h"
#include "engine/renderer/components/progress_anim.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "engine/base/ascii.h"
#include "engine/base/numeric.h"
#include "engine/canvas/images.h"
#include "engine/compositor/backend/select.h"
#include "engine/host/chrome/tabbar.h"
#include "engine/host/component_mount.h"
#include "engine/js/app_scope.h"
#include "engine/js/data_dir.h"
#include "engine/js/js_runtime.h"
#include "engine/js/thread_engine.h"
#include "engine/package/about.h"
#include "engine/package/profile.h"
#include "engine/parser/wxss/calc_env.h"
#include "engine/renderer/anim/clock.h"
#include "engine/renderer/components/image/load.h"
#include "engine/renderer/components/image_cache.h"
#include "engine/renderer/components/input/auto_height.h"
#include "engine/renderer/components/picker.h"
#include "engine/renderer/components/picker_view/state.h"
#include "engine/renderer/components/row_cache.h"
#include "engine/renderer/components/video/players.h"
#include "engine/renderer/wxml_renderer/profile_detect.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"
#include "engine/text/faces.h"
#include "engine/text/family.h"
#include "engine/text/text_renderer.h"

namespace zrv::host {

namespace fs = std::filesystem;

namespace {

// A file-size limit must not kill the process while it writes caches and storage: the write
// fails with EFBIG instead, which the writers already report.
void ignore_file_size_signal()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

// The process-wide settings creation changes, saved first and put back when creation fails,
// so that a refused package leaves the running one's settings as they were.
class ProcessSettings {
public:
    ProcessSettings()
        : m_app_path(page_loader::get_app_path())
        , m_data_dir(js::host_data_dir())
        , m_scope(js::app_scope_name())
        , m_profile(wxml_renderer::detect::host_default())
        , m_tabbar(chrome::tabbar::tabbar_height())
    {
    }
    ~ProcessSettings()
    {
        if (m_kept) return;
        wxml_renderer::detect::set_host_default(m_profile);
        if (page_loader::get_app_path() != m_app_path) page_loader::set_app_path(m_app_path);
        js::set_data_dir(m_data_dir);
        js::set_app_scope(m_scope ? std::optional<std::string_view>(*m_scope) : std::nullopt);
        chrome::tabbar::set_tabbar_height(m_tabbar);
    }
    void keep() { m_kept = true; }

private:
    fs::path m_app_path;
    fs::path m_data_dir;
    std::optional<std::string> m_scope;
    std::optional<std::string> m_profile;
    uint32_t m_tabbar;
    bool m_kept { false };
};

uint32_t device_px(float logical, float ratio)
{
    return std::max<uint32_t>(saturate_cast<uint32_t>(logical * ratio), 1);
}

uint64_t ms_since(Instant from, Instant to)
{
    if (to <= from) return 0;
    const auto d = to - from;
    return uint64_t(std::chrono::duration_cast<std::chrono::seconds>(d).count()) * 1000
        + uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() % 1000000000)
        / 1000000;
}

} // namespace

std::optional<NavKind> nav_kind_of(std::string_view type)
{
    if (type == "navigateTo") return NavKind::NavigateTo;
    if (type == "navigateBack") return NavKind::NavigateBack;
    if (type == "switchTab") return NavKind::SwitchTab;
    if (type == "redirectTo") return NavKind::RedirectTo;
    if (type == "reLaunch") return NavKind::ReLaunch;
    return std::nullopt;
}

std::string_view nav_kind_name(NavKind kind)
{
    switch (kind) {
    case NavKind::NavigateTo:
        return "navigateTo";
    case NavKind::NavigateBack:
        return "navigateBack";
    case NavKind::SwitchTab:
        return "switchTab";
    case NavKind::RedirectTo:
        return "redirectTo";
    case NavKind::ReLaunch:
        return "reLaunch";
    }
    return "navigateTo";
}

Result<std::unique_ptr<MiniEngine>> MiniEngine::create(const fs::path& app_dir,
    std::optional<fs::path> data_dir, uint32_t width, uint32_t height, float pixel_ratio)
{
    return new_with_env(
        app_dir, std::move(data_dir), width, height, backend::HostEnv::from_process(), pixel_ratio);
}

Result<std::unique_ptr<MiniEngine>> MiniEngine::new_with_env(const fs::path& app_dir,
    std::optional<fs::path> data_dir, uint32_t width, uint32_t height, backend::HostEnv env,
    float pixel_ratio)
{
    return new_with_options(app_dir, std::move(data_dir), width, height, std::move(env),
        ZRV_MUST(EngineOptions::from_json("")), pixel_ratio);
}

Result<std::unique_ptr<MiniEngine>> MiniEngine::new_with_options(const fs::path& app_dir,
    std::optional<fs::path> data_dir, uint32_t width, uint32_t height, backend::HostEnv env,
    EngineOptions options, float pixel_ratio)
{
    // SpiderMonkey's process start-up runs while the package is read, and the first engine of a
    // process loads the fonts meanwhile (the configuration parse alone takes tens of
    // milliseconds on a busy machine, and the page's first layout needs the faces). A failed
    // creation waits for the thread before it returns.
    js::ThreadEngine::prepare_thread();
    std::thread font_preload = text::preload_shared_fonts();
    struct JoinOnReturn {
        std::thread& thread;
        ~JoinOnReturn()
        {
            if (thread.joinable()) thread.join();
        }
    } join_on_return { font_preload };
    ignore_file_size_signal();
    ProcessSettings saved;

    // The package must be a mini program.
    ZRV_TRY(package::profile::require_mini_program(app_dir));

    // Backend: always the CPU at creation; the GPU opens once a surface is attached.
    for (const auto& line : env.warnings(backend::kEmbeddingHost))
        std::fprintf(stderr, "%s\n", line.c_str());
    backend::SelectInput select;
    if (const auto* pref = env.backend.valid()) {
        select.pref = *pref;
        select.source = backend::PrefSource::Env;
    }
    backend::BackendStatus status = backend::select::pre_gpu(select).value_or(
        backend::BackendStatus::preferred_cpu(select.source));
    std::fprintf(stderr, "🎨 渲染后端：CPU — %s\n", status.reason.c_str());

    // Process-wide settings.
    if (data_dir) js::set_data_dir(*data_dir);
    js::set_app_scope(std::nullopt);
    width = std::max<uint32_t>(width, 1);
    height = std::max<uint32_t>(height, 1);
    if (!(pixel_ratio > 0.1f)) pixel_ratio = 1.0f;
    wxml_renderer::detect::set_host_default(options.default_renderer
            ? std::optional<std::string_view>(*options.default_renderer)
            : std::nullopt);
    page_loader::AppJson app_json = page_loader::open_package(app_dir);

    // The script's tab-bar changes belong to the program that made them.
    chrome::tabbar_api::reset();
    std::unique_ptr<MiniEngine> engine(new MiniEngine());
    MiniEngine& e = *engine;
    // Font families the mini program adds belong to this engine alone.
    static std::atomic<text::faces::EngineId> s_font_engines { text::faces::kNoEngine };
    e.m_font_engine = ++s_font_engines;
    const text::faces::EngineScope font_scope(e.m_font_engine);
    e.m_font_preload = std::move(font_preload);
    e.m_app_path = app_dir;
    e.m_env = std::move(env);
    e.m_backend = std::move(status);
    e.m_width = width;
    e.m_height = height;
    e.m_ratio = pixel_ratio;
    e.m_options = std::move(options);
    e.m_start = std::chrono::steady_clock::now();
    e.m_fs.host_width = width;
    e.m_fs.stats = frame::FrameStats(e.m_env.fps);
    e.m_fs.damage.no_damage = e.m_env.no_damage;
    e.m_fs.damage.damage_log = e.m_env.damage_log;

    // Split view and the page width.
    {
        bool requested = false;
        double min_width = 600;
        const JsonValue& f = e.m_options.frameset_entries;
        const JsonValue* mode = f.is_object() && f.contains("frameset") ? &f["frameset"] : nullptr;
        if (mode && mode->is_boolean())
            requested = mode->get<bool>();
        else if (mode && mode->is_string() && (*mode == "on" || *mode == "auto"))
            requested = true;
        else if (mode && mode->is_string() && *mode == "off")
            requested = false;
        else if (app_json.parsed.is_object())
            requested = app_json.parsed.value("frameset", false) == true
                && app_json.parsed.value("resizable", false) == true;
        if (f.is_object() && f.contains("framesetMinWidth") && f["framesetMinWidth"].is_number())
            min_width = f["framesetMinWidth"].get<double>();
        e.m_split_active = requested && min_width <= double(width);
        e.m_fs.split_enabled = requested;
        e.m_fs.split_min_width = float(min_width);
    }
    e.m_page_width = e.m_split_active ? std::max<uint32_t>(width >> 1, 1) : width;
    // The frame is one pane wide: the host shows the live page in its pane and the side
    // shot beside it.
    e.m_width = e.m_page_width;

    ZRV_TRY(e.create_runtime(e.m_page_width));
    if (e.m_options.virtual_clock) e.use_virtual_clock();
    e.m_app_json_text = std::move(app_json.text);
    ZRV_TRY(e.load_package(e.m_app_json_text, app_json.from_file ? &app_json.parsed : nullptr));
    if (app_json.parsed.is_object())
        if (auto it = app_json.parsed.find("window"); it != app_json.parsed.end())
            e.m_raw_window = *it;

    e.create_canvases();
    e.m_scroll = interaction::ScrollController::make(float(height), float(height));
    e.m_debug = EngineDebug::make(e.m_options, app_dir);
    std::vector<std::string> ignored;
    e.m_capsule = chrome::CapsulePad(chrome::capsule_buttons::build(chrome::capsule_buttons::parse(
        e.m_options.capsule_buttons ? &*e.m_options.capsule_buttons : nullptr, &ignored)));
    // Press and toggle stamps on the page animation clock, which the painter eases them on
    // (a virtual clock or pinned frames included).
    {
        interaction::InteractionClocks clocks;
        clocks.animation_seconds = [&e] { return float(e.animation_seconds()); };
        e.m_interaction = interaction::InteractionManager(std::move(clocks));
    }
    // Leaving a page closes what it opened over itself.
    e.m_interaction.set_on_clear_page([&e] { e.on_page_state_cleared(); });
    // The caret blinks on the frame clock, so virtual-clock runs paint fixed phases.
    interaction::caret_blink::use_clock(&frame_clock::now);
    interaction::caret_blink::use_owner(&components::swiper::current_owner);
    // Pictures the previous program loaded, gave up on or was fading in are not this one's.
    components::image::reset_image_state();
    saved.keep();
    return engine;
}

Result<void> MiniEngine::create_runtime(uint32_t page_width)
{
    // The engines of a thread share one zone: the inline-cache code the JIT made for an
    // earlier engine serves this one too.
    auto app = [&] {
        js::JsRuntime::EngineZoneScope zone;
        return runtime::MiniApp::create(page_width, m_height);
    }();
    if (app.is_error()) return app.release_error();
    m_app = app.release_value();
    ZRV_TRY(m_app->init_profile(0));

    engine_options::install_system_info(
        *m_app, engine_options::system_info(page_width, m_height, m_options, m_ratio));
    engine_options::install_launch_context(
        *m_app, package::about::project_app_id(m_app_path), m_options.launch_options);
    m_app->install_host_apis(m_options.host_apis);
    engine_options::install_native_flags(*m_app, m_options);
    apply_env_context(m_options, float(page_width), float(m_height));
    return {};
}

Result<void> MiniEngine::load_package(std::string_view app_json_text, const JsonValue* app_json)
{
    // The routing module checks targets against app.json; it reads the text from here until
    // the file-system natives serve package files.
    (void)m_app->eval("globalThis.__hostAppJson = " + component_mount::js_str(app_json_text) + ";");
    size_t count = 0;
    (void)m_app->register_modules_recursive(m_app_path, m_app_path, count);
    ZRV_TRY(m_app->load_module_script("app", page_loader::load_app_js()));

    auto config = config::read_app_config(app_json_text);
    if (config.is_error())
        return Error::make(ErrorKind::Parse, "app.json 解析失败: " + config.error().message);
    m_config = config.release_value();

    m_app_wxss = page_loader::load_app_wxss();
    if (m_config.wants_custom_tab_bar()) {
        auto bar = page_loader::load_custom_tabbar_with_app_wxss(m_app_wxss);
        if (bar.is_error()) return bar.release_error();
        m_custom_tab_bar = bar.release_value();
    }
    measure_custom_tab_bar();

    m_page_map = page_loader::load_all_pages(app_json);
    // A tab that names no page would show nothing when tapped: say so now.
    if (m_config.tab_bar)
        for (const auto& item : m_config.tab_bar->list)
            if (!m_page_map.contains(navigation::strip_slashes(item.page_path)))
                std::fprintf(stderr, "⚠️ tabBar 项「%s」指向的页面不存在: %s\n",
                    item.text.c_str(), item.page_path.c_str());
    if (m_config.entry_names_no_page())
        std::fprintf(stderr,
            "⚠️ entryPagePath 指向的页面不存在: %s，改为打开 %s\n",
            m_config.entry_page_path.c_str(), m_config.home_route().c_str());
    return {};
}

void MiniEngine::measure_custom_tab_bar()
{
    // The previous engine's height must not survive into this one.
    chrome::tabbar::set_tabbar_height(50);
    if (!m_custom_tab_bar) return;
    measure_custom_tabbar_height();
    if (custom_tabbar_live::mount(*m_app, m_custom_tab_bar->js))
        if (auto data = custom_tabbar_live::take_data(*m_app, m_custom_tab_bar->version))
            m_custom_tab_bar->data = std::move(*data);
}

void MiniEngine::create_canvases()
{
    const float w = float(m_page_width);
    const float h = float(m_height);
    auto canvas = [&](float lw, float lh) {
        auto made = Canvas::create(
            device_px(lw, m_ratio), device_px(lh, m_ratio), CanvasBacking::LargePages);
        return made.is_ok() ? made.release_value() : ZRV_MUST(Canvas::create(1, 1));
    };
    m_page_canvas = std::make_unique<compositor::PageCanvas>(canvas(w, std::max(h, 1500.0f)));
    m_fixed_canvas = std::make_unique<compositor::LayerCanvas>(canvas(w, h));
    float bottom = 0;
    if (!m_custom_tab_bar && m_options.safe_area)
        bottom = std::max(m_options.safe_area->bottom, 0.0f);
    m_tabbar_canvas = std::make_unique<compositor::LayerCanvas>(
        canvas(w, float(chrome::tabbar::tabbar_height()) + bottom));
}

MiniEngine::~MiniEngine()
{
    if (m_font_preload.joinable()) m_font_preload.join();
    {
        const components::swiper::OwnerScope owner(reinterpret_cast<std::uintptr_t>(this));
        components::swiper::clear();
        components::swiper::motion::set_clock_ms(0);
        interaction::caret_blink::forget();
        components::progress_anim::clear();
        components::picker_view::clear();
        components::picker::clear();
        components::input::auto_height::forget();
    }
    report_drops();
    if (m_virtual_start && m_app) m_app->set_clock(std::nullopt);
    m_renderer.reset();
    m_tabbar_renderer.reset();
    m_keep.clear();
    m_pages.clear();
    m_app.reset();
    components::image::reset_image_state();
    // The players belong to this engine: one made next on this thread starts without them.
    components::video::players::clear();
    // The families it added, and the font files downloaded for it, go with it.
    text::faces::dispose_engine(m_font_engine);
}

Result<void> MiniEngine::launch(std::optional<std::string_view> route)
{
    const text::faces::EngineScope fonts(m_font_engine);
    const std::string target = route ? std::string(*route) : home_route();
    const auto url = navigation::parse_url(target);
    components::pip::clear();
    m_pip_leave.reset();
    // The app shows before its first page loads: App.onShow follows App.onLaunch (run with
    // app.js) and comes before the page's onLoad. A launch retried after a failed one does
    // not show the app twice.
    if (!m_app->running())
        if (auto r = m_app->start(); r.is_error())
            std::fprintf(stderr, "⚠️ App.onShow 执行失败: %s\n", r.error().message.c_str());
    return navigate_to(url.route, url.query);
}

std::string MiniEngine::current_route() const
{
    return m_pages.empty() ? std::string() : m_pages.back().route;
}

Result<std::string> MiniEngine::eval(std::string_view source)
{
    const text::faces::EngineScope fonts(m_font_engine);
    return m_app->eval(source);
}

bool MiniEngine::is_tab_bar_page(std::string_view route) const
{
    return !chrome::tabbar_api::hidden() && m_config.is_tab_route(route);
}

float MiniEngine::viewport_height() const
{
    float tab = 0;
    if (is_tab_bar_page(current_route())) {
        tab = float(chrome::tabbar::tabbar_height());
        if (!m_custom_tab_bar && m_options.safe_area)
            tab += std::max(m_options.safe_area->bottom, 0.0f);
    }
    return std::max(std::max(float(m_height) - nav_height(), 1.0f) - tab, 1.0f);
}

void MiniEngine::scroll_to(float y)
{
    m_scroll.jump_to(y);
    m_fs.scrolled = true;
}

void MiniEngine::trim_memory()
{
    // The process-wide caches first: decoded and scaled pictures, font files by path, this
    // thread's gradient rows and the shared fonts' glyph bitmaps. Everything is made again on
    // first use.
    components::image_cache::clear_image_caches();
    images::clear_scaled_image_caches();
    text::family::clear_caches();
    components::row_cache::clear();
    if (const auto fonts = text::shared_fonts()) fonts->clear_glyph_bitmaps();
    pack_kept_canvases();
    m_app->collect_garbage();
}

// Lifecycle.

void MiniEngine::on_hide()
{
    if (m_hidden) return;
    m_hidden = true;
    (void)m_app->eval("typeof __dispatchPage === 'function' && __dispatchPage('onHide')");
    (void)m_app->eval("__dispatchApp('onHide')");
    // In the background the resampled pictures and gradient rows only hold memory; they are
    // made again on the first frames after showing.
    images::clear_scaled_image_caches();
    components::row_cache::clear();
    m_frame = {};
    m_frame.shrink_to_fit();
    m_fs.frame_rows.reset();
    if (!m_shots.empty()) m_shots.back().pack();
    pack_kept_canvases();
    m_overlays_dirty = true;
    if (std::getenv("ZORV_MEM_LOG"))
        std::fprintf(stderr, "🧠 %s\n", memory_report_line().c_str());
}

void MiniEngine::on_show()
{
    if (m_parked || !m_hidden) return;
    m_hidden = false;
    (void)m_app->eval("__dispatchApp('onShow')");
    (void)m_app->eval("typeof __dispatchPage === 'function' && __dispatchPage('onShow')");
    m_overlays_dirty = true;
}

bool MiniEngine::suspend()
{
    if (m_parked) return false;
    on_hide();
    auto parked = std::make_unique<Parked>();
    parked->app_path = page_loader::get_app_path();
    parked->data_dir = js::host_data_dir();
    parked->app_scope = js::app_scope_name();
    parked->tabbar_height = chrome::tabbar::tabbar_height();
    parked->families = families::park_families();
    m_parked = std::move(parked);
    return true;
}

bool MiniEngine::resume(const JsonValue* enter_options)
{
    if (!m_parked) return false;
    std::unique_ptr<Parked> parked = std::move(m_parked);
    page_loader::set_app_path(parked->app_path);
    js::set_data_dir(parked->data_dir);
    js::set_app_scope(
        parked->app_scope ? std::optional<std::string_view>(*parked->app_scope) : std::nullopt);
    chrome::tabbar::set_tabbar_height(std::clamp<uint32_t>(parked->tabbar_height, 24, 200));
    families::unpark_families(std::move(parked->families));
    // The engine that ran meanwhile filled the picture caches with its own sources.
    components::image_cache::clear_image_caches();
    images::clear_scaled_image_caches();
    if (enter_options)
        (void)m_app->eval("globalThis.__hostEnterOptions = " + json::write(*enter_options) + ";");
    on_show();
    return true;
}

void MiniEngine::apply_env_context(const EngineOptions& options, float width, float height)
{
    wxss::EnvContext env = wxss::EnvContext::make_default();
    if (auto it = options.host_system_info.find("theme");
        it != options.host_system_info.end() && it->second.is_string())
        env.dark = ascii::equals_ignore_case(it->second.get<std::string>(), "dark");
    const SafeArea area = options.safe_area.value_or(SafeArea {});
    env.safe_top = area.top;
    env.safe_right = area.right;
    env.safe_bottom = area.bottom;
    env.safe_left = area.left;
    env.viewport_width = width;
    env.viewport_height = height;
    wxss::calc_env::set_env_context(env);
}

void MiniEngine::use_virtual_clock()
{
    const Instant now = std::chrono::steady_clock::now();
    m_virtual_on = true;
    m_virtual_start = now;
    m_virtual_ms = 0;
    m_app->set_clock(now);
    // Date() called without new must still give a string, as the real one does.
    (void)m_app->eval(R"((function () {
  var Real = Date, base = Real.now();
  globalThis.__vclock = 0;
  function VDate() {
    if (!new.target) return new Real(base + globalThis.__vclock).toString();
    if (arguments.length === 0) return new Real(base + globalThis.__vclock);
    return new (Function.prototype.bind.apply(Real, [null].concat(Array.prototype.slice.call(arguments))))();
  }
  VDate.prototype = Real.prototype;
  VDate.now = function () { return base + globalThis.__vclock; };
  VDate.parse = Real.parse;
  VDate.UTC = Real.UTC;
  globalThis.Date = VDate;
})())");
}

uint64_t MiniEngine::mono_ms() const
{
    const Instant now = std::chrono::steady_clock::now();
    if (!m_host_tick) return ms_since(m_start, now);
    if (m_virtual_on) return m_host_tick->first;
    return m_host_tick->first + ms_since(m_host_tick->second, now);
}

bool MiniEngine::anim_hold_wanted() const
{
    static const std::optional<bool> s_env = []() -> std::optional<bool> {
        const char* v = std::getenv("ZORV_ANIM_HOLD");
        if (!v) return std::nullopt;
        return std::string_view(v) != "0";
    }();
    const bool wanted = s_env ? *s_env : m_options.anim_hold.value_or(false);
    return wanted && !m_virtual_on && !m_pinned_anim_time;
}

void MiniEngine::set_debug(bool on)
{
    if (on && !m_debug.allowed) {
        m_debug.console.push("⚠ 宿主关掉了调试模式（debugAllowed: false）");
        return;
    }
    if (m_debug.console.enabled() == on) return;
    m_debug.console.set_enabled(on);
    engine_debug::persist(m_debug.marker, on);
    m_debug.console.push(on ? "🐞 调试模式已打开：右下角「调试」查看日志" : "🐞 调试模式已关闭");
    m_overlays_dirty = true;
}

void MiniEngine::set_debug_allowed(bool allowed)
{
    m_debug.allowed = allowed;
    if (!allowed && m_debug.console.enabled()) m_debug.console.set_enabled(false);
}

// Clocks and the parts of a tick.

double MiniEngine::animation_seconds() const
{
    // Between two ticks of a virtual clock, input belongs to the last tick's instant.
    if (m_virtual_on && m_virtual_start) {
        const Instant at = *m_virtual_start + std::chrono::milliseconds(m_virtual_ms);
        return std::max(std::chrono::duration<double>(at - anim::origin()).count(), 0.0);
    }
    return anim::now_secs();
}

void MiniEngine::advance_clock(uint64_t host_ms)
{
    const Instant now = std::chrono::steady_clock::now();
    if (m_virtual_on && m_host_tick && host_ms > m_host_tick->first) {
        m_virtual_ms += host_ms - m_host_tick->first;
        (void)m_app->eval(fmt::format("globalThis.__vclock = {};", m_virtual_ms));
    }
    m_host_tick = { host_ms, now };
    if (m_virtual_on && m_virtual_start)
        m_app->set_clock(*m_virtual_start + std::chrono::milliseconds(m_virtual_ms));
}

void MiniEngine::update_logic()
{
    if (auto r = m_app->update(); r.is_error())
        std::fprintf(stderr, "%s\n", r.error().message.c_str());
    if (m_app->bridge().take_page_dirty()) {
        m_page_changed = true;
        if (m_custom_tab_bar)
            if (auto data = custom_tabbar_live::take_data(*m_app, m_custom_tab_bar->version))
                m_custom_tab_bar->data = std::move(*data);
    }
}

void MiniEngine::apply_pending_navigation()
{
    auto text = m_app->eval("JSON.stringify(__pendingNavigation||null)");
    if (text.is_error() || text.value() == "null") return;
    // Only a request with a text "type" is taken; anything else stays for the script.
    auto parsed = json::parse(text.value());
    if (parsed.is_error() || !parsed.value().is_object()) return;
    const JsonValue& v = parsed.value();
    auto type = v.find("type");
    if (type == v.end() || !type->is_string()) return;
    (void)m_app->eval("__pendingNavigation=null");
    auto kind = nav_kind_of(type->get<std::string>());
    if (!kind) return;
    std::string url;
    if (auto u = v.find("url"); u != v.end() && u->is_string()) url = u->get<std::string>();
    apply_navigation({ *kind, std::move(url) });
}

void MiniEngine::render_top_page()
{
    if (m_pages.empty() || !m_renderer) return;
    if (!m_page_changed && !m_full_repaint && m_renderer->cached_layout()) return;
    const auto& top = m_pages.back();
    leave_behind(m_render_data.exchange(top_render_data()));
    const float viewport = viewport_height();
    (void)m_renderer->update_layout_if_needed(top.nodes, m_render_data.value(),
        wxml_renderer::Viewport { m_scroll.offset, viewport }, m_render_data.serial());
    // The scroll range follows the laid-out content.
    if (const auto& layout = m_renderer->cached_layout()) {
        m_scroll.set_page_extent(viewport, layout->content_height);
        if (m_scroll.offset > m_scroll.max_offset) m_scroll.jump_to(m_scroll.offset);
    }
    m_page_changed = false;
    m_full_repaint = false;
}

} // namespace zrv::host
