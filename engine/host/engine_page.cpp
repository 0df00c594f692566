#include <algorithm>

#include "engine/base/numeric.h"
#include "engine/host/chrome/tabbar.h"
#include "engine/host/component_mount.h"
#include "engine/host/mini_engine.h"
#include "engine/host/native_views/camera.h"
#include "engine/host/overlay/action_sheet.h"
#include "engine/host/overlay/image_preview/motion.h"
#include "engine/host/page_keep.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/parser/wxss/parser.h"
#include "engine/renderer/components/host_view.h"
#include "engine/renderer/components/video/host_feed.h"
#include "engine/renderer/components/video/video_component.h"
#include "engine/renderer/wxml_renderer/host_regions.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

namespace zrv::host {

using component_mount::js_str;

SavedView::SavedView() = default;
SavedView::SavedView(SavedView&&) noexcept = default;
SavedView& SavedView::operator=(SavedView&&) noexcept = default;
SavedView::~SavedView() = default;

void Keep::forget_renderers()
{
    for (auto& view : covered)
        view.renderer.reset();
    for (auto& [route, entry] : tabs)
        entry.second.renderer.reset();
}

void Keep::clear()
{
    covered.clear();
    tabs.clear();
}

uint32_t MiniEngine::saturate_device(uint32_t logical) const
{
    return saturate_cast<uint32_t>(float(logical) * m_ratio);
}

Result<void> MiniEngine::navigate_to(std::string_view route_in, const navigation::Query& query)
{
    const std::string route = navigation::strip_slashes(route_in);
    auto it = m_page_map.find(route);

    // The script's window height follows the bar of the page being opened.
    if (it != m_page_map.end() && m_options.navigation_bar) {
        const float bar = route_has_nav(route)
            ? m_options.status_bar_height() + (m_options.is_android() ? 48.0f : 44.0f)
            : 0.0f;
        const float window = std::max(float(m_height) - bar, 1.0f);
        if (m_last_nav_window_height != window) {
            m_last_nav_window_height = window;
            engine_options::install_system_info(*m_app, system_info_with_window(window));
        }
    }
    if (it == m_page_map.end()) return Error::make(ErrorKind::NotFound, "页面不存在: " + route);
    const page_loader::PageInfo& info = it->second;

    auto nodes = wxml::parse(info.wxml);
    if (nodes.is_error())
        return Error::make(ErrorKind::Parse, "WXML 解析失败: " + nodes.error().message);
    auto styles = ZRV_TRY(page_styles(info));

    // The script runs and its first hooks fire.
    (void)m_app->call_function("__resetOpeningComponents");
    const std::string pending[] = { route };
    (void)m_app->call_function("__setPendingRoute", pending);
    if (auto loaded = m_app->load_module_script(route, info.js); loaded.is_error()) {
        // The developer hears why the page did not open, in the console and the host's error
        // line, among the lines the script printed before it threw.
        const std::string line[]
            = { "[ERROR] 页面脚本出错，页面没有打开：" + loaded.error().message };
        (void)m_app->call_function("__native_print", line);
        (void)m_app->call_function("__abandonOpeningPage");
        return loaded.release_error();
    }
    (void)m_app->call_function("__ensureOpeningPage");
    JsonValue query_json = JsonValue::object();
    for (const auto& [key, value] : query)
        query_json[key] = value;
    // Each first hook goes to the new page only while it is still the current one: a
    // navigateBack in its onLoad has removed it already, and the page below is shown again by
    // the back step that follows, not by these hooks.
    const auto opening_current = [&] {
        auto r = m_app->call_function("__openingPageCurrent");
        return r.is_ok() && r.value() == "1";
    };
    navigation::PageInstance page;
    page.route = route;
    page.nodes = navigation::remove_manual_tabbar(nodes.value());
    page.style = std::move(styles.sheet);
    page.query = query;
    page.templates = std::move(styles.templates);
    // The page's components are attached before its first hooks, so that selectComponent
    // finds them in onLoad and onReady; components that the hooks' data changes bring in are
    // mounted by the render that follows.
    auto mounted = component_mount::mount_page_components(
        *m_app, info.components, page.nodes, &page.site_lists);
    const auto entries
        = [&] { return m_app->shared_runtime()->entries.load(std::memory_order_relaxed); };
    const uint64_t mounted_at = entries();
    if (opening_current()) (void)m_app->call_page_hook("onLoad", json::write(query_json));
    if (opening_current()) (void)m_app->call_page_hook("onShow", "");
    if (opening_current()) (void)m_app->call_page_hook("onReady", "");
    // The mount's data holds only while no script ran after it.
    if (entries() != mounted_at) mounted.reset();
    m_pages.push_back(std::move(page));
    keep_mounted_data(std::move(mounted));

    m_page_opened_ms = m_host_tick ? m_host_tick->first : 0;
    m_page_changed = true;
    const float viewport = viewport_height();
    m_scroll = interaction::ScrollController::make(viewport, viewport);
    clear_page_state();
    update_renderers();
    m_full_repaint = true;
    return {};
}

Result<MiniEngine::PageStyles> MiniEngine::page_styles(const page_loader::PageInfo& page)
{
    PageStyles out;
    std::string component_css;
    std::vector<std::string> isolated;
    for (const auto& component : page.components) {
        auto nodes = wxml::parse(component.wxml);
        if (nodes.is_error()) continue;
        out.templates.insert_or_assign(component.tag, nodes.release_value());
        component_css += '\n';
        component_css += component.wxss;
        if (component.isolated) isolated.push_back(component.tag);
    }

    // Under an engine-drawn bar the status-bar inset is already taken by the bar.
    if (m_options.safe_area && m_options.safe_area->top > 0 && route_has_nav(page.path)) {
        EngineOptions options = m_options;
        options.safe_area->top = 0;
        apply_env_context(options, float(m_width), float(m_height));
    } else {
        apply_env_context(m_options, float(m_width), float(m_height));
    }

    // Page rules before the sentinel stay global; component rules after it get scoped.
    std::string text = m_app_wxss;
    text += '\n';
    text += page.wxss;
    text += '\n';
    text += "__zorv_scope_mark__{z-index:0}";
    text += component_css;
    if (auto r = wxss::WxssParser(text).parse_into(out.sheet); r.is_error())
        return Error::make(ErrorKind::Parse, "WXSS 解析失败: " + r.error().message);
    out.sheet.resolve_variables();
    out.sheet.mark_scopes(isolated);
    return out;
}

void MiniEngine::update_renderers()
{
    // The host's same-layer tags; the next tick reports the views of the new renderer.
    const std::vector<std::string> same_layer = m_options.same_layer_views();
    components::host_view::set_tags(same_layer);
    components::host_view::set_gesture_tags(m_options.same_layer_gestures);
    // Videos the host plays and feeds, or shows natively over the page.
    components::video::host_feed::set_host_feeds_video(m_options.same_layer_video());
    components::video::host_feed::set_host_feeds_live(m_options.same_layer_live());
    m_video_sync.rebuild = true;
    {
        const std::vector<std::string> overlay = m_options.overlay_components();
        components::video::set_host_owns_video(
            std::find(overlay.begin(), overlay.end(), "video") != overlay.end());
    }
    families::reset_page_components();
    engine_camera::reset();
    engine_canvas_check::reset();
    // Prefetch plans belong to the renderer they were made from: a new renderer counts its
    // layout generations from the start again.
    m_fs.prefetch = {};
    if (m_pages.empty()) return;
    const auto& top = m_pages.back();
    auto renderer = wxml_renderer::WxmlRenderer::create(wxss::StyleSheet(top.style),
        float(m_page_width), std::max(float(m_height) - nav_height(), 1.0f), m_ratio);
    renderer->set_component_templates(top.templates);
    // Tags the host draws over the page itself get no placeholder of ours.
    wxml_renderer::host_regions::set_native_components(
        renderer->paint_state(), m_options.overlay_components());
    // A new renderer starts with the engine's transform-layer setting, not off until the
    // next frame step switches it.
    if (xform_layers_wanted()) renderer->painter().set_xform_layers(true);
    m_renderer = std::move(renderer);
    if (m_custom_tab_bar)
        m_tabbar_renderer
            = wxml_renderer::WxmlRenderer::create(wxss::StyleSheet(m_custom_tab_bar->sheet),
                float(m_page_width), float(chrome::tabbar::tabbar_height()), m_ratio);
    pin_animation_time(m_pinned_anim_time);
}

void MiniEngine::pin_animation_time(std::optional<float> seconds)
{
    m_pinned_anim_time = seconds;
    if (seconds) overlay::action_sheet::set_frame_time(double(*seconds));
    overlay::input_clock::set_base(
        seconds ? std::optional<double>(double(*seconds)) : std::nullopt);
    const std::optional<double> pinned
        = seconds ? std::optional<double>(double(*seconds)) : std::nullopt;
    for (auto* renderer : { m_renderer.get(), m_tabbar_renderer.get() })
        if (renderer && renderer->paint_state().pinned_anim_time != pinned) {
            renderer->paint_state().pinned_anim_time = pinned;
            m_redraw_all = true;
        }
}

SavedView MiniEngine::take_view()
{
    m_scroll.settle();
    SavedView view;
    view.renderer = std::move(m_renderer);
    // A covered page keeps its render tree; its off-screen rasters are made again on return.
    if (view.renderer) view.renderer->drop_offscreen_caches();
    view.scroll = m_scroll;
    const float viewport = viewport_height();
    m_scroll = interaction::ScrollController::make(viewport, viewport);
    view.painted = m_interaction.take_painted();
    view.interaction = m_interaction.take_page_state();
    return view;
}

void MiniEngine::put_back_view(std::optional<SavedView> view)
{
    if (!view) {
        clear_page_state();
        const float viewport = viewport_height();
        m_scroll = interaction::ScrollController::make(viewport, viewport);
        m_renderer.reset();
        update_renderers();
    } else {
        m_scroll = view->scroll;
        m_fs.prefetch = {};
        // Freeing the left page's render tree waits for the end of the tick.
        m_left_renderer = std::exchange(m_renderer, std::move(view->renderer));
        if (view->render_data) leave_behind(std::move(*view->render_data));
        m_interaction.restore_page_state(std::move(view->interaction));
        if (!m_renderer) update_renderers();
    }
    m_page_changed = true;
    // The covered page's kept pixels come back when they still fit; otherwise it is painted
    // again.
    if (!view || !restore_kept_canvas(view->keep_token)) m_full_repaint = true;
}

void MiniEngine::leave_behind(navigation::PageInstance page)
{
    if (m_left_pages.size() >= kMaxLeftBehind) m_left_pages.clear();
    m_left_pages.push_back(std::move(page));
}

void MiniEngine::leave_behind(JsonValue data)
{
    // Scalars and empty containers cost nothing to free.
    if (data.empty()) return;
    if (m_left_data.size() >= kMaxLeftBehind) m_left_data.clear();
    m_left_data.push_back(std::move(data));
}

void MiniEngine::free_left_behind()
{
    m_left_renderer.reset();
    m_left_pages.clear();
    m_left_data.clear();
}

void MiniEngine::remount_top_components()
{
    if (m_pages.empty()) return;
    auto it = m_page_map.find(m_pages.back().route);
    if (it == m_page_map.end() || it->second.components.empty()) return;
    // Its instances kept their data while it was covered or hidden: the page comes back as it
    // was, and renders from them.
    if (auto live = m_app->eval("__resumePageComponents()");
        live.is_ok() && live.value() == "true") {
        m_mounted_data.reset();
        return;
    }
    (void)m_app->call_function("__resetPageComponents");
    auto& top = m_pages.back();
    keep_mounted_data(component_mount::mount_page_components(
        *m_app, it->second.components, top.nodes, &top.site_lists));
}

void MiniEngine::keep_mounted_data(std::optional<component_mount::Mounted> mounted)
{
    m_mounted_data.reset();
    if (!mounted || m_pages.empty()) return;
    // The mount expanded the templates of the components whose scripts loaded; the page
    // renders with every component whose template parsed. Only the same set gives the same
    // data.
    const auto& templates = m_pages.back().templates;
    if (mounted->tags.size() != templates.size()) return;
    for (const auto& tag : mounted->tags)
        if (!templates.contains(tag)) return;
    m_mounted_data = MountedData { std::move(mounted->data),
        m_app->shared_runtime()->entries.load(std::memory_order_relaxed), m_pages.size() };
}

JsonValue MiniEngine::top_render_data()
{
    std::optional<MountedData> mounted = std::exchange(m_mounted_data, std::nullopt);
    auto& top = m_pages.back();
    if (mounted && mounted->depth == m_pages.size()
        && mounted->js_entries == m_app->shared_runtime()->entries.load(std::memory_order_relaxed))
        return std::move(mounted->data);
    return component_mount::render_data(*m_app, top.nodes, top.templates, nullptr, &top.site_lists);
}

namespace page_keep {

bool switch_tab_js(
    runtime::MiniApp& app, std::string_view route, const std::vector<std::string>& tab_routes)
{
    JsonValue tabs = JsonValue::array();
    for (const auto& r : tab_routes)
        tabs.push_back(r);
    auto result = app.eval("__switchTabTo(" + js_str(route) + ", " + json::write(tabs) + ")");
    return result.is_ok() && result.value() == "true";
}

void drop_tab_js(runtime::MiniApp& app, std::string_view route)
{
    (void)app.eval("__dropTab(" + js_str(route) + ")");
}

void relaunch_js(runtime::MiniApp& app)
{
    (void)app.eval("__reLaunchAll()");
}

} // namespace page_keep

} // namespace zrv::host
