/*
 * Carries out page navigation for the engine: it opens, leaves, replaces and restores pages, and
 * keeps what is needed to show a left page again. Script requests come in through
 * apply_navigation, host ones through navigate and back. The methods share m_pages, the views in
 * m_keep.covered for the pages below the top (bottom page first), the pictures in m_shots and the
 * painted canvases in m_kept_canvases, and these must change together. The script holds its own
 * page stack, so most paths also evaluate a matching script step, in a fixed order. A canvas is
 * tied to its view by a token, and prune_kept_canvases drops those whose token no view holds.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "engine/base/ascii.h"
#include "engine/base/numeric.h"
#include "engine/host/chrome/tabbar.h"
#include "engine/host/component_mount.h"
#include "engine/host/frame/gpu.h"
#include "engine/host/mini_engine.h"
#include "engine/host/overlay/image_preview/image_preview.h"
#include "engine/host/page_keep.h"
#include "engine/host/picker_sheet/picker_sheet.h"
#include "engine/host/services/video.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/renderer/components/video/fullscreen.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"
#include "engine/text/faces.h"

namespace zrv::host {

using navigation::parse_url;
using navigation::strip_slashes;

namespace {

// Pages deeper than this have no picture, so a swipe back to one of them gets a null shot from
// edge_frame.
constexpr size_t kMaxShots = 10;

void say_error(std::string_view line)
{
    // A string_view need not end in a zero byte, so the length is passed as the precision.
    std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
}

} // namespace

// Without the split view the option alone decides. With it, two pages sit side by side and nothing
// slides; from the third page on there is a slide, unless m_split_focus is set.
bool MiniEngine::animate_rule() const
{
    if (!m_options.route_animation) return false;
    return !m_split_active || (m_pages.size() >= 3 && !m_split_focus);
}

// Tells the script that a request failed, as the request's name, ":fail " and the error message.
// The text goes through js_str because it may hold quotes taken from a url, and the typeof test
// makes the call do nothing in a script without the hook.
void MiniEngine::fail_dropped_request(NavKind kind, const Error& error)
{
    const std::string text = std::string(nav_kind_name(kind)) + ":fail " + error.message;
    (void)m_app->eval(
        "typeof __routeFail==='function'&&__routeFail(" + component_mount::js_str(text) + ")");
}

void MiniEngine::apply_navigation(const NavRequest& request)
{
    // A slide still running points into m_shots, which the steps below change, so it ends first.
    drop_route_transition();
    // A navigateBack already shortened the script's stack; whatever comes after it in the same
    // tick must start from the stack the script sees.
    const uint32_t popped = navigation::take_logic_popped(*m_app);
    // A count of zero is passed on as it is: back_steps then removes one page and shortens the
    // script's stack itself.
    if (request.kind == NavKind::NavigateBack) {
        (void)back_steps(popped, animate_rule());
        return;
    }
    // These pages leave without a slide, since the next request replaces what is shown at once.
    if (popped > 0) (void)back_steps(popped, false);

    switch (request.kind) {
    case NavKind::NavigateTo: {
        // A missing route comes back from push_page as an error before anything has changed, so
        // only the script has to be told.
        const auto url = parse_url(request.url);
        if (auto r = push_page(url.route, url.query); r.is_error())
            fail_dropped_request(request.kind, r.error());
        break;
    }
    case NavKind::SwitchTab:
        switch_tab(request.url);
        break;
    case NavKind::RedirectTo:
        redirect_to(request.url);
        break;
    case NavKind::ReLaunch:
        relaunch(request.url);
        break;
    case NavKind::NavigateBack:
        break;
    }
}

// Moves the composed frame out of the engine, so m_frame is empty afterwards and has to be
// composed again before it can be shown or pictured.
compositor::PageShot MiniEngine::take_frame_shot()
{
    // The picture of a page is the composed frame, moved rather than drawn again; without a
    // composed frame of the surface's size the shot is empty. A frame the GPU presented is
    // composed on the CPU first.
    sync_cpu_frame();
    const uint32_t w = device_width();
    const uint32_t h = device_height();
    // A frame composed beyond the page's own layers may hold a slide or a swipe: both pages,
    // the dimming and the shadow. The picture is of the page alone, composed again for it.
    if (m_frame.size() == size_t(w) * h && !m_fs.composed_from) {
        drop_route_transition();
        // The swipe and the GPU compositor are set aside for this one composition, so neither
        // takes part in it, and both are put back right after it. Returning between the two steps
        // would lose them.
        auto swipe = std::exchange(m_press.edge, std::nullopt);
        std::unique_ptr<frame::GpuCompositor> gpu = std::move(m_fs.gpu);
        (void)compose_current();
        m_fs.gpu = std::move(gpu);
        m_press.edge = std::move(swipe);
    }
    std::vector<uint32_t> pixels;
    // The size is compared as size_t so that a large surface cannot overflow 32 bits. A frame of
    // another size is dropped and the shot becomes 0 by 0.
    if (m_frame.size() == size_t(w) * h) pixels = take_frame();
    m_frame = {};
    // The row record belongs to the frame that was just given away.
    m_fs.frame_rows.reset();
    return pixels.empty() ? compositor::PageShot::make(0, 0, {})
                          : compositor::PageShot::make(w, h, std::move(pixels));
}

// Must run while the page being covered is still the one composed. The last element of m_shots is
// thus the picture of the page directly below the top.
void MiniEngine::push_shot()
{
    auto shot = take_frame_shot();
    // Only the shot under the top page is shown by a swipe: older ones wait packed.
    if (!m_shots.empty()) m_shots.back().pack();
    // With 10 shots held, the oldest is erased before the new one goes in, so the count stays at
    // 10.
    if (m_shots.size() >= kMaxShots) m_shots.erase(m_shots.begin());
    m_shots.push_back(std::move(shot));
}

// Gives the frame of a running slide or, failing that, of a finger swipe; the slide wins when both
// exist. The result may point into m_shots, so it must not be kept across a push or pop.
std::optional<compositor::EdgeBackFrame> MiniEngine::edge_frame() const
{
    if (auto slide = m_route.frame(m_shots, device_width())) return slide;
    if (!m_press.edge) return std::nullopt;
    // The swipe: the live page moves right over the picture of the page below it.
    const input::EdgeBack& e = *m_press.edge;
    compositor::EdgeBackFrame out;
    // The distance is in page units and the offset in device pixels: 100 at a ratio of 3 gives
    // 300. A negative distance counts as 0.
    out.offset_px = saturate_round<uint32_t>(std::max(e.distance * m_ratio, 0.0f));
    out.shot = !m_shots.empty() && m_shots.back().has_pixels() ? &m_shots.back() : nullptr;
    // A distance of 100 over a width of 400 gives 0.25. The lower bound of 1 on the width avoids
    // dividing by zero.
    out.progress = std::clamp(e.distance / std::max(e.width, 1.0f), 0.0f, 1.0f);
    return out;
}

// Covers the current page and opens a new one on top. An unknown route is refused before any state
// is touched; a later failure is undone at the end, and the error is returned in both cases.
Result<void> MiniEngine::push_page(std::string_view route_in, const navigation::Query& query)
{
    const std::string route = strip_slashes(route_in);
    if (!m_page_map.contains(route))
        return Error::make(ErrorKind::NotFound, "页面不存在: " + route);
    pip_on_leave(components::pip::PipDir::Push);

    // The first page has nothing below it, so there is no onHide, picture or view to save, and
    // nothing to roll back.
    const bool covering = !m_pages.empty();
    if (covering) {
        push_split_page();
        (void)m_app->eval("__dispatchPage('onHide')");
        video::pause_on_navigate(*m_app, m_renderer.get(), m_interaction, mono_ms());
        // The picture is taken before the view and the canvases are moved away, because it may
        // have to compose the page once more.
        push_shot();
        SavedView view = take_view();
        // Data changed since the last render is fetched now, while this page is still the script's
        // top one. Clearing the flag keeps the change from being charged to the new page.
        if (m_page_changed) {
            m_render_data.assign(top_render_data());
            m_page_changed = false;
        }
        view.render_data = m_render_data.value();
        stash_page_canvas(view);
        // The view must be in the covered list before pruning: the canvas stashed a moment ago is
        // kept only because its token is found there.
        m_keep.covered.push_back(std::move(view));
        prune_kept_canvases();
    }

    auto opened = navigate_to(route, query);
    // In split view the new page opens in its own pane: a slide only when it covers a page
    // that stays on screen.
    if (opened.is_ok() && covering && animate_rule() && (!m_split_active || m_pages.size() >= 3))
        m_route.start_push();
    if (opened.is_ok() || !covering) return opened;
    // Tells whether the failed page got onto the stack. With one page covered and none added the
    // sizes are 1 and 1, so it is rolled back; had the new page been added they would be 1 and 2,
    // and the stack stays as it is.
    if (m_keep.covered.size() >= m_pages.size()) {
        // The new page did not open: the covered page comes back as it was.
        if (!m_shots.empty()) m_shots.pop_back();
        // push_shot packed this picture when a newer one went on top; it is again the one a swipe
        // shows.
        if (!m_shots.empty()) m_shots.back().unpack();
        SavedView view = std::move(m_keep.covered.back());
        m_keep.covered.pop_back();
        remount_top_components();
        put_back_view(std::move(view));
        (void)m_app->eval("__dispatchPage('onShow')");
    }
    return opened;
}

// For a back that starts in the engine: the number of pages the script has already popped is taken
// here and decides how many leave.
bool MiniEngine::back_with(bool animate)
{
    return back_steps(navigation::take_logic_popped(*m_app), animate);
}

// Removes pages until the engine's stack matches the script's. A logic_popped of 0 means the
// script has not popped yet, so one page goes and the script is told. The bottom page never
// leaves: a count of 5 on three pages stops at one. Returns false, with nothing changed, when
// there is no page to go back to.
bool MiniEngine::back_steps(uint32_t logic_popped, bool animate)
{
    if (m_pages.size() <= 1) return false;
    frameset_unswap();
    drop_route_transition();
    // The popped page's picture slides out over the page below.
    if (animate) m_route.start_pop(take_frame_shot());
    flush_webview_messages();
    pip_on_leave(components::pip::PipDir::Pop);

    const uint32_t n = std::max<uint32_t>(logic_popped, 1);
    std::optional<SavedView> view;
    // Each round drops a page, its picture and the view gathered in the round before. For pages A,
    // B, C and a count of 2, the first round takes B's view and the second replaces it with A's,
    // the only one put back.
    for (uint32_t i = 0; i < n && m_pages.size() > 1; ++i) {
        leave_behind(std::move(m_pages.back()));
        m_pages.pop_back();
        if (!m_shots.empty()) m_shots.pop_back();
        // Cleared every round so that, if the covered list runs out, the view of a page that has
        // just left is not used for the page now on top.
        view.reset();
        if (!m_keep.covered.empty()) {
            view = std::move(m_keep.covered.back());
            m_keep.covered.pop_back();
        }
    }
    if (!m_shots.empty()) m_shots.back().unpack();
    // Comes before onShow, which is called on __currentPage and so needs the script to be on the
    // page below already.
    if (logic_popped == 0) navigation::pop_logic_page(*m_app);
    // The page's own onShow, called as a method of the current page; without a current page
    // or an onShow the call fails and nothing runs, as the guarded script would do.
    (void)m_app->call_function("__currentPage.onShow");
    remount_top_components();
    put_back_view(std::move(view));
    // Views dropped in the loop leave their tokens behind; their canvases are released here.
    prune_kept_canvases();
    return true;
}

// Handles a back press from the outermost layer inwards: fullscreen video, image preview, picker
// sheet, the script's own interception, then the page stack. True means something took the press;
// false is left for the case where only the bottom page remains.
bool MiniEngine::back()
{
    if (components::video::fullscreen::exit()) {
        m_fs.damage.force_compose = true;
        return true;
    }
    // An open image preview or picker sheet closes first; the page stays.
    if (overlay::image_preview::visible()) {
        overlay::image_preview::begin_close();
        m_fs.damage.force_compose = true;
        return true;
    }
    // A sheet that is already closing does not take the press, which goes on to the page.
    if (auto& sheet = picker_sheet::slot(); sheet && !sheet->closing) {
        picker_sheet::cancel(*sheet);
        picker_sheet::flush(sheet, *m_app, m_renderer.get(), mono_ms());
        after_overlay_answer();
        m_fs.damage.force_compose = true;
        return true;
    }
    auto intercepted = m_app->call_function("__backIntercepted");
    // A failed call counts as not intercepted, so a script without this function still lets the
    // page go back.
    if (intercepted.is_ok() && ascii::trim(intercepted.value()) == "1") {
        // Runs the jobs the interception left queued before asking whether the page's data
        // changed; asked earlier, changes made in those jobs would be missed.
        m_app->pump_jobs();
        if (m_app->bridge().take_page_dirty()) m_page_changed = true;
        return true;
    }
    return back_with(animate_rule());
}

// The host's way to open a page: unlike apply_navigation, the error goes back to the caller and
// the script is not told. The font scope has to last for the whole push.
Result<void> MiniEngine::navigate(std::string_view url)
{
    const text::faces::EngineScope fonts(m_font_engine);
    drop_route_transition();
    const auto parsed = parse_url(url);
    return push_page(parsed.route, parsed.query);
}

// A trial run that changes no page state: the route must exist and its WXML and styles must parse,
// and the results are thrown away. Opening can still fail later, which switch_tab and relaunch
// handle on their own.
Result<void> MiniEngine::check_openable(const std::string& route)
{
    auto it = m_page_map.find(route);
    if (it == m_page_map.end()) return Error::make(ErrorKind::NotFound, "页面不存在: " + route);
    if (auto nodes = wxml::parse(it->second.wxml); nodes.is_error())
        return Error::make(ErrorKind::Parse, "WXML 解析失败: " + nodes.error().message);
    if (auto styles = page_styles(it->second); styles.is_error()) return styles.release_error();
    return {};
}

// Leaves only the target tab on the stack. Tab pages that were open move into m_keep.tabs with
// their views and other pages are discarded, so coming back to a tab can show it as it was left.
void MiniEngine::switch_tab(std::string_view url)
{
    frameset_unswap();
    flush_webview_messages();
    const std::string route = strip_slashes(parse_url(url).route);
    // Asks for exactly one page: the same tab with another page on top still has to go through the
    // full switch.
    if (m_pages.size() == 1 && m_pages.front().route == route) {
        // Already on that tab: nothing changes, but the caller still hears that the switch
        // succeeded instead of waiting for an onShow that never comes.
        (void)m_app->eval("typeof __routeCommit==='function'&&__routeCommit(__currentPage)");
        return;
    }
    // The old pages go only once the target is known to open.
    if (auto r = check_openable(route); r.is_error()) {
        say_error("⚠️ switchTab:fail " + r.error().message);
        fail_dropped_request(NavKind::SwitchTab, r.error());
        return;
    }
    const std::vector<std::string> tabs = m_config.tab_routes();
    const std::string previous = current_route();

    if (!m_pages.empty()) {
        SavedView top = take_view();
        // Only a tab page can be returned to, so the canvas of any other top page is not worth
        // keeping.
        if (m_config.is_tab_route(m_pages.back().route)) stash_page_canvas(top);
        // With the top view added, covered[i] belongs to m_pages[i]. For a tab page with a detail
        // page on it, index 0 is the tab's saved view and index 1 the detail's.
        m_keep.covered.push_back(std::move(top));
        for (size_t i = 0; i < m_pages.size(); ++i) {
            if (!m_config.is_tab_route(m_pages[i].route)) continue;
            SavedView view
                = i < m_keep.covered.size() ? std::move(m_keep.covered[i]) : SavedView {};
            // The route is copied out first because the page holding it is moved away in the next
            // statement.
            std::string key = m_pages[i].route;
            m_keep.tabs.insert_or_assign(
                std::move(key), std::make_pair(std::move(m_pages[i]), std::move(view)));
        }
        m_pages.clear();
    }
    m_shots.clear();
    // What is left in the list are views of pages that are not tabs, and moved-from ones.
    m_keep.covered.clear();
    drop_route_transition();

    const bool kept_by_script = page_keep::switch_tab_js(*m_app, route, tabs);
    // The entry is taken out whichever branch follows, so a page is never both on the stack and
    // among the kept tabs.
    auto entry = m_keep.tabs.extract(route);
    // A kept tab comes back only if the script and the engine both still have it. With one half
    // missing, the page is opened anew.
    if (kept_by_script && !entry.empty()) {
        m_pages.push_back(std::move(entry.mapped().first));
        remount_top_components();
        put_back_view(std::move(entry.mapped().second));
    } else {
        // The script's half would otherwise stay beside the fresh page that navigate_to is about
        // to make.
        if (kept_by_script) page_keep::drop_tab_js(*m_app, route);
        clear_page_state();
        m_renderer.reset();
        if (auto r = navigate_to(route, {}); r.is_error()) {
            fail_dropped_request(NavKind::SwitchTab, r.error());
            // The old pages are gone by now: the tab the switch left comes back, kept as a
            // switch would keep it, so the failed switch leaves it shown.
            if (!previous.empty()) restore_tab(previous, tabs);
        }
    }
    // Looks through the kept tabs as well as the covered views, so canvases of tabs that wait in
    // the background survive.
    prune_kept_canvases();
}

// Goes back to the tab left by a failed switch, with the same choice between kept and fresh page
// as switch_tab. A failure here is only logged, since the script has already been told that its
// request failed.
void MiniEngine::restore_tab(const std::string& route, const std::vector<std::string>& tabs)
{
    const bool kept_by_script = page_keep::switch_tab_js(*m_app, route, tabs);
    auto entry = m_keep.tabs.extract(route);
    if (kept_by_script && !entry.empty()) {
        m_pages.push_back(std::move(entry.mapped().first));
        remount_top_components();
        put_back_view(std::move(entry.mapped().second));
        return;
    }
    if (kept_by_script) page_keep::drop_tab_js(*m_app, route);
    clear_page_state();
    m_renderer.reset();
    if (auto r = navigate_to(route, {}); r.is_error())
        say_error("⚠️ 回不到原来的页面: " + r.error().message);
}

// Replaces the top page only: the pages below keep their views and pictures, so m_shots and
// m_keep.covered are left alone.
void MiniEngine::redirect_to(std::string_view url)
{
    const auto parsed = parse_url(url);
    const std::string route = strip_slashes(parsed.route);
    if (!m_page_map.contains(route)) {
        say_error("⚠️ redirectTo:fail 页面不存在: " + route);
        fail_dropped_request(
            NavKind::RedirectTo, Error::make(ErrorKind::NotFound, "页面不存在: " + route));
        return;
    }
    frameset_unswap();
    flush_webview_messages();
    (void)m_app->eval("if(__currentPage&&__currentPage.onUnload)__currentPage.onUnload()");
    // The page leaves the engine's stack between two script steps: onUnload runs while it is still
    // __currentPage, and __dropTopPage then removes it there.
    if (!m_pages.empty()) m_pages.pop_back();
    (void)m_app->eval("__dropTopPage()");
    clear_page_state();
    if (auto r = navigate_to(route, parsed.query); r.is_error())
        fail_dropped_request(NavKind::RedirectTo, r.error());
}

// Starts over with a single page. Unlike a tab switch it keeps nothing, kept tabs included, and it
// passes the url's query on. The target is checked first, since the old pages cannot be brought
// back after the clearing.
void MiniEngine::relaunch(std::string_view url)
{
    const auto parsed = parse_url(url);
    const std::string route = strip_slashes(parsed.route);
    frameset_unswap();
    flush_webview_messages();
    if (auto r = check_openable(route); r.is_error()) {
        say_error("⚠️ reLaunch:fail " + r.error().message);
        fail_dropped_request(NavKind::ReLaunch, r.error());
        return;
    }
    page_keep::relaunch_js(*m_app);
    m_pages.clear();
    m_shots.clear();
    m_keep.clear();
    m_kept_canvases.clear();
    drop_route_transition();
    clear_page_state();
    m_renderer.reset();
    if (auto r = navigate_to(route, parsed.query); r.is_error())
        fail_dropped_request(NavKind::ReLaunch, r.error());
}

// Works on a copy of the bar's data, to which it adds the index of the current page's tab: the
// third entry of the list gives selected = 2. On a page outside the list the data stays as it is.
JsonValue MiniEngine::custom_tabbar_data() const
{
    JsonValue data = m_custom_tab_bar ? m_custom_tab_bar->data : JsonValue::object();
    if (!m_config.tab_bar || m_pages.empty()) return data;
    const std::string& route = m_pages.back().route;
    for (size_t i = 0; i < m_config.tab_bar->list.size(); ++i)
        if (navigation::strip_slashes(m_config.tab_bar->list[i].page_path) == route) {
            // Null data becomes an object so it can take the index; data of another kind, such as
            // an array, is returned unchanged.
            if (data.is_null()) data = JsonValue::object();
            if (data.is_object()) data["selected"] = uint64_t(i);
            break;
        }
    return data;
}

wxml::NodeVec MiniEngine::custom_tabbar_nodes() const
{
    if (!m_custom_tab_bar) return {};
    return page_loader::in_tabbar_area(
        m_custom_tab_bar->nodes, float(chrome::tabbar::tabbar_height()));
}

// Sets the tab bar's height from the content of the custom bar, laid out at ratio 1 in a renderer
// made just for this. When neither attempt gives more than 1, the height set before stays.
void MiniEngine::measure_custom_tabbar_height()
{
    if (!m_custom_tab_bar) return;
    const page_loader::CustomTabBar& bar = *m_custom_tab_bar;
    const float window = float(m_height);
    auto measurer = wxml_renderer::WxmlRenderer::create(
        wxss::StyleSheet(bar.sheet), float(m_page_width), window, 1);
    float height = measurer->measure_content_height(bar.nodes, bar.data);
    // Written as a negation so that a NaN height also goes to the second attempt.
    if (!(height > 1)) {
        // Nothing in flow: the roots are positioned against the bar's area, so their own
        // boxes give its height.
        (void)measurer->update_layout_if_needed(page_loader::in_tabbar_area(bar.nodes, window),
            bar.data, wxml_renderer::Viewport { 0, window });
        if (const auto& layout = measurer->cached_layout())
            for (const auto& area : layout->roots)
                for (const auto& root : area.children)
                    height = std::max(height, layout->tree->layout(root.layout).size.height);
    }
    if (height > 1)
        chrome::tabbar::set_tabbar_height(
            std::clamp<uint32_t>(saturate_round<uint32_t>(height), 24, 200));
}

// Lays the bar out with its present data and returns one region per event binding, in the bar's
// own coordinates, with the node's dataset as attributes. The list is empty without a bar, its
// renderer or a layout.
std::vector<chrome::TabRegion> MiniEngine::custom_tabbar_regions()
{
    std::vector<chrome::TabRegion> out;
    if (!m_custom_tab_bar || !m_tabbar_renderer) return out;
    wxml_renderer::WxmlRenderer& bar = *m_tabbar_renderer;
    (void)bar.update_layout_if_needed(custom_tabbar_nodes(), custom_tabbar_data(),
        wxml_renderer::Viewport { 0, float(chrome::tabbar::tabbar_height()) });
    const auto& layout = bar.cached_layout();
    if (!layout) return out;
    // The bar is painted as a picture; its nodes with handlers are registered apart, so a
    // tap can be matched to the node it lands on.
    auto& reg = bar.paint_state().reg;
    // The registry outlives the call, so bindings of an earlier one would otherwise pile up.
    reg.event_bindings.clear();
    for (const auto& root : layout->roots)
        bar.painter().register_child_interactions(
            *layout->tree, root, 0, 0, nullptr, bar.paint_state());
    for (const wxml_renderer::EventBinding& b : reg.event_bindings) {
        chrome::TabRegion region;
        region.rect = Rect { b.rect.x, b.rect.y, b.rect.width, b.rect.height };
        for (const auto& [key, value] : b.dataset)
            region.attributes.emplace(key, value);
        out.push_back(std::move(region));
    }
    return out;
}

// Turns a tap into a tab switch, run through the same path as the script's own request. False
// means that no tab was hit.
bool MiniEngine::tap_native_tabbar(float x, float y)
{
    if (!m_config.tab_bar) return false;
    const chrome::TabBarConfig effective = chrome::tabbar_api::effective(*m_config.tab_bar);
    std::optional<chrome::TabSwitch> hit;
    if (m_custom_tab_bar) {
        // A custom bar's nodes name their tabs; the point goes to the bar's own coordinates.
        const std::vector<chrome::TabRegion> regions = custom_tabbar_regions();
        // In a window 800 high with a bar of 80 the top is 720, so a tap at y 750 lands at 30
        // within the bar.
        const float top = float(m_height) - float(chrome::tabbar::tabbar_height());
        hit = chrome::tabbar::nav_at_w(
            &regions, &effective, current_route(), x, y - top, float(m_page_width));
    } else {
        hit = chrome::tabbar::nav_at_w(&effective, current_route(), x, y, float(m_page_width));
    }
    if (!hit) return false;
    apply_navigation({ NavKind::SwitchTab, hit->page_path });
    return true;
}

// A token of 0 marks a view without a canvas. Views must be in the covered list or the kept tabs
// when this runs, or their canvases are lost.
void MiniEngine::prune_kept_canvases()
{
    std::vector<uint64_t> keys;
    for (const auto& view : m_keep.covered)
        if (view.keep_token) keys.push_back(view.keep_token);
    for (const auto& [route, entry] : m_keep.tabs)
        if (entry.second.keep_token) keys.push_back(entry.second.keep_token);
    m_kept_canvases.retain_tokens(keys);
    m_kept_canvases.trim();
}

// Moves the painted canvases and the records that describe them out of the engine, under a new
// token written into the view. When nothing valid is painted, the view is left as it is and the
// page has to be painted again later.
void MiniEngine::stash_page_canvas(SavedView& view)
{
    if (frame::KeptCanvases::disabled() || !m_fs.painted_band.valid) return;
    view.keep_token = ++m_keep_seq;
    frame::KeptCanvas kept;
    kept.token = view.keep_token;
    // restore_kept_canvas compares this with the epoch of its own time and refuses a canvas from
    // another one.
    kept.epoch = m_fs.keep_epoch;
    kept.band = std::make_pair(m_fs.painted_band.top, m_fs.painted_band.bottom);
    // The engine goes on with fresh transparent canvases of the same size.
    const Canvas& page = m_page_canvas->read();
    const Canvas& fixed = m_fixed_canvas->read();
    kept.page = frame::StoredPage(std::exchange(m_page_canvas,
        std::make_unique<compositor::PageCanvas>(frame::blank_layer(page.width(), page.height()))));
    kept.fixed = std::exchange(m_fixed_canvas,
        std::make_unique<compositor::LayerCanvas>(
            frame::blank_layer(fixed.width(), fixed.height())));
    // Canvas and records are only right together. Each record is reset as it leaves, so the next
    // page does not start with this page's bindings, scroll position or damage.
    frame::KeptRecords& r = kept.records;
    r.fixed_rows = std::exchange(m_fs.fixed_rows, std::nullopt);
    r.fixed_bindings = std::exchange(m_fs.fixed_bindings, {});
    r.fixed_hit_rects = std::exchange(m_fs.fixed_hit_rects, {});
    r.fixed_bindings_of = std::exchange(m_fs.fixed_bindings_of, nullptr);
    r.fixed_rects = std::exchange(m_fs.damage.fixed_rects, {});
    r.fixed_anim = std::exchange(m_fs.damage.fixed_anim, false);
    r.anim_rects = std::exchange(m_fs.damage.anim_rects, {});
    r.anim_pending = std::exchange(m_fs.damage.anim_pending, false);
    r.painted_offsets = std::exchange(m_fs.painted_offsets, {});
    r.painted_scroll = std::exchange(m_fs.painted_scroll, std::nullopt);
    r.painted = std::move(view.painted);
    // Marks the fresh canvases as unpainted; a second stash before the next paint then does
    // nothing.
    m_fs.painted_band = {};
    // The next idle-row release must not compare against the canvases that left.
    m_fs.page_release.reset();
    m_fs.fixed_release.reset();
    m_kept_canvases.add(std::move(kept));
}

// Puts a stashed canvas and its records back. The entry leaves the store before it is checked, so
// a refused one is gone for good. On false the engine's present canvases and records are
// untouched.
bool MiniEngine::restore_kept_canvas(uint64_t token)
{
    auto kept = m_kept_canvases.take(token);
    if (!kept) return false;
    const uint32_t width = m_page_canvas->read().width();
    // A canvas from another epoch or of another width no longer fits the page's layout.
    if (kept->epoch != m_fs.keep_epoch || !m_renderer || !kept->fixed || kept->page.width() != width
        || kept->fixed->read().width() != width)
        return false;
    const bool was_packed = kept->page.was_packed();
    const auto started = std::chrono::steady_clock::now();
    // A packed page is unpacked here, and the time this took is logged. It happens before anything
    // is assigned, so a failure leaves nothing half restored.
    auto page = kept->page.take_live();
    if (!page) return false;
    if (was_packed && m_fs.damage.damage_log)
        std::fprintf(stderr, "🗜 解开留着的页面画布 %.1fms\n",
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count());
    m_page_canvas = std::move(page);
    m_fixed_canvas = std::move(kept->fixed);
    frame::KeptRecords& r = kept->records;
    m_fs.fixed_rows = r.fixed_rows;
    m_fs.fixed_bindings = std::move(r.fixed_bindings);
    m_fs.fixed_hit_rects = std::move(r.fixed_hit_rects);
    m_fs.fixed_bindings_of = r.fixed_bindings_of;
    m_fs.damage.fixed_rects = std::move(r.fixed_rects);
    m_fs.damage.fixed_anim = r.fixed_anim;
    m_fs.damage.anim_rects = std::move(r.anim_rects);
    m_fs.damage.anim_pending = r.anim_pending;
    m_fs.painted_offsets = std::move(r.painted_offsets);
    m_fs.painted_scroll = r.painted_scroll;
    m_interaction.restore_painted(std::move(r.painted));
    if (kept->band) m_fs.painted_band = { true, kept->band->first, kept->band->second };
    m_fs.page_release.reset();
    m_fs.fixed_release.reset();
    // Pictures that arrived while the page was covered are painted in now.
    images_arrived(kept->arrived);
    return true;
}

// Logging is on with the damage log or when ZORV_MEM_LOG is set to any value, even an empty one;
// nothing is printed when no canvas was handed over.
void MiniEngine::pack_kept_canvases()
{
    m_kept_canvases.collect();
    const bool log = m_fs.damage.damage_log || std::getenv("ZORV_MEM_LOG");
    const size_t n = m_kept_canvases.pack(log);
    if (log && n > 0)
        std::fprintf(stderr, "🗜 留着的页面画布 %zu 页交给后台线程压\n", n);
}

} // namespace zrv::host
