/*
 * Works out which host view lies where on a page and what the host is told about it. Taps and
 * gestures share one path: views() lists the same-layer nodes afresh on each call, the last listed
 * one under the point is picked, and covered() asks whether page content lies over it. The overlay
 * report goes another way: native_view_entries() clips the regions of one tick and resolves
 * web-view sources through web_view_url() and resolve_url(). The caller's Refusals object
 * remembers between reports which sources were already logged.
 */
#include "engine/host/native_views/host_views.h"

#include "engine/base/ascii.h"
#include "engine/base/log.h"
#include "engine/base/utf8.h"
#include "engine/host/services/page_viewport.h"
#include "engine/host/services/selector_query.h"
#include "engine/package/assets.h"
#include "engine/renderer/components/host_view.h"
#include "engine/renderer/wxml_renderer/cover_hit.h"
#include "engine/renderer/wxml_renderer/hit_test.h"
#include "engine/renderer/wxml_renderer/interactions.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace zrv::host::engine_host_views {

namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

std::string_view trim(std::string_view text)
{
    const size_t first = text.find_first_not_of(kBlanks);
    // Blank text has to leave here, since substr() throws on npos. For " a b " the first kept
    // index is 1 and the last 3, so the length is 3.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

template <typename Map> std::string_view attr(const Map& attrs, std::string_view name)
{
    // A missing attribute reads the same as an empty one. The result points into the map and must
    // not outlive it.
    auto it = attrs.find(std::string(name));
    return it == attrs.end() ? std::string_view() : std::string_view(it->second);
}

std::string view_key(std::string_view tag, std::string_view id)
{
    // Nodes with a missing or blank id all take their tag as key, so views() keeps just the first
    // of them per tag.
    const std::string_view trimmed = trim(id);
    return std::string(trimmed.empty() ? tag : trimmed);
}

bool contains(const wxml_renderer::query::QueryRect& r, float x, float y)
{
    // All four edges count as inside, so a point on the shared edge of two touching views is in
    // both.
    return r.x <= x && x <= r.x + r.width && r.y <= y && y <= r.y + r.height;
}

// Whether page content painted after the view lies over the point (page or fixed-layer
// coordinates, as the view is placed).
bool covered(const wxml_renderer::WxmlRenderer& renderer,
    interaction::InteractionManager& interaction, const HostView& view, float x, float y)
{
    const auto& cached = renderer.cached_layout();
    // With no layout cached there is no content to test, so the view counts as uncovered.
    if (!cached || !cached->tree) return false;
    const services::PageOffsets offsets(renderer, interaction);
    const wxml_renderer::cover_hit::CoverScene scene { *cached->tree, cached->roots,
        renderer.scale(), renderer.paint_state(), renderer.layout_generation(), &interaction,
        &offsets };
    return wxml_renderer::cover_hit::covered_at(
        scene, selector_query::component_id_of(view.hit), x, y);
}

// "enable-scroll" or "enable-zoom" turned off, by the setting object first.
bool disabled(const std::map<std::string, std::string, std::less<>>& attrs,
    std::string_view setting_key, std::string_view attribute)
{
    if (auto setting = attrs.find("setting"); setting != attrs.end()) {
        auto parsed = json::parse(setting->second);
        if (parsed.is_ok() && parsed.value().is_object()) {
            const JsonValue& object = parsed.value();
            auto it = object.find(std::string(setting_key));
            // A key present in the setting object decides alone: enableScroll true there beats
            // enable-scroll="false", and a value that is not a boolean counts as not turned off.
            // The attribute is read only when the object is missing, does not parse or lacks the
            // key.
            if (it != object.end()) return it->is_boolean() && !it->get<bool>();
        }
    }
    const std::string_view value = trim(attr(attrs, attribute));
    return value == "0" || value == "false";
}

bool has_scheme_prefix(std::string_view text, std::string_view scheme)
{
    return text.size() >= scheme.size()
        && ascii::equals_ignore_case(text.substr(0, scheme.size()), scheme);
}

// A leading "name:" of letters, digits, "+", "-" and "." after a letter.
bool has_scheme(std::string_view text)
{
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.empty() || !alpha(text[0])) return false;
    // "data:x" is accepted at the colon, while "pages/a:b" stops at the slash and is an ordinary
    // path. A single letter before the colon is enough.
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return true;
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

void refuse(std::string_view src, std::string_view why, Refusals* refusals)
{
    // first() also notes the source as said, so this call is what silences the next report.
    if (refusals && !refusals->first(src)) return;
    ZRV_LOG("host", "⚠️ 原生视图的地址 {} {}，不交给宿主", src, why);
}

} // namespace

std::vector<HostView> views(
    const wxml_renderer::WxmlRenderer& renderer, interaction::InteractionManager& interaction)
{
    std::vector<HostView> out;
    for (const std::string& tag : components::host_view::tags()) {
        for (auto& hit : selector_query::query(renderer, interaction, tag, true)) {
            std::string key = view_key(tag, attr(hit.attrs, "id"));
            // Keys are unique across tags too: when nodes of two tags share an id, the tag that
            // comes earlier in tags() keeps it.
            if (std::any_of(
                    out.begin(), out.end(), [&](const HostView& v) { return v.key == key; }))
                continue;
            out.push_back({ std::move(key), tag, std::move(hit) });
        }
    }
    return out;
}

bool on_tap(const wxml_renderer::WxmlRenderer& renderer,
    interaction::InteractionManager& interaction, bool fixed, float x, float y)
{
    if (components::host_view::tags().empty()) return false;
    const std::vector<HostView> list = views(renderer, interaction);
    // Searching backwards gives the last listed view under the point: a later tag goes before an
    // earlier one, then a later node before an earlier one. Only this view is tested for cover;
    // when it is covered the tap is not offered to a view beneath it.
    auto it = std::find_if(list.rbegin(), list.rend(),
        [&](const HostView& v) { return v.hit.fixed == fixed && contains(v.hit.rect, x, y); });
    if (it == list.rend()) return false;
    if (covered(renderer, interaction, *it, x, y)) return false;
    // The tap is queued relative to the view's corner: a tap at (50, 130) on a view placed at (20,
    // 100) becomes (30, 30).
    components::host_view::queue_tap(it->key, it->tag, x - it->hit.rect.x, y - it->hit.rect.y);
    return true;
}

std::optional<HostView> gesture_view_at(const wxml_renderer::WxmlRenderer& renderer,
    interaction::InteractionManager& interaction, float x, float y, float scroll)
{
    // Asked before views(), which queries the page once per tag; a host without gesture views
    // skips that work.
    const std::vector<std::string> tags = components::host_view::tags();
    if (std::none_of(tags.begin(), tags.end(),
            [](const std::string& t) { return components::host_view::wants_gestures(t); }))
        return std::nullopt;
    const std::vector<HostView> list = views(renderer, interaction);
    auto candidate = [&](bool fixed) -> const HostView* {
        // Fixed views are placed in viewport coordinates and the others in page coordinates: with
        // the page scrolled by 300, y 100 is compared with page views at 400.
        const float py = fixed ? y : y + scroll;
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (it->hit.fixed == fixed && components::host_view::wants_gestures(it->tag)
                && contains(it->hit.rect, x, py))
                return &*it;
        return nullptr;
    };
    // A view with both gestures turned off does not take the point. In the fixed layer the search
    // then goes on to the page layer, not to another fixed view below.
    auto taken = [&](const HostView* v) { return v && !gestures_disabled(v->hit.attrs); };
    if (const HostView* v = candidate(true); taken(v)) return *v;
    const HostView* v = candidate(false);
    if (!taken(v)) return std::nullopt;
    // The fixed layer is tested at the unscrolled y, as it does not move with the page; covered()
    // below needs the page coordinate.
    if (wxml_renderer::hit_test::fixed_layer_hit(renderer.paint_state().reg, x, y))
        return std::nullopt;
    if (covered(renderer, interaction, *v, x, y + scroll)) return std::nullopt;
    return *v;
}

bool gestures_disabled(const std::map<std::string, std::string, std::less<>>& attrs)
{
    // One gesture left on is enough for the view to keep receiving them, so a view that may zoom
    // but not scroll still counts as enabled.
    return disabled(attrs, "enableScroll", "enable-scroll")
        && disabled(attrs, "enableZoom", "enable-zoom");
}

FileFinder package_files()
{
    return [](std::string_view path) -> std::optional<std::string> {
        auto found = package::assets::resolve(path);
        if (!found) return std::nullopt;
        return found->string();
    };
}

void Refusals::on_page(std::string_view route, size_t depth)
{
    // The depth counts as well as the route: the same route opened again on top of itself is
    // another page and warns afresh.
    if (m_page && m_page->first == route && m_page->second == depth) return;
    m_page = { std::string(route), depth };
    m_said.clear();
}

bool Refusals::first(std::string_view src)
{
    if (std::find(m_said.begin(), m_said.end(), src) != m_said.end()) return false;
    m_said.emplace_back(src);
    return true;
}

std::string resolve_url(
    std::string_view src, std::string_view base, const FileFinder& find, Refusals* refusals)
{
    if (src.empty()) return {};
    if (has_scheme_prefix(src, "http://") || has_scheme_prefix(src, "https://"))
        return std::string(src);
    const bool virtual_file = has_scheme_prefix(src, "wxfile://");
    // has_scheme() catches addresses without slashes after the colon, such as "data:x", which the
    // search for "://" misses.
    if (!virtual_file && (src.find("://") != std::string_view::npos || has_scheme(src))) {
        refuse(src, "不是 http、https、包内路径或 wxfile://", refusals);
        return {};
    }
    std::optional<std::string> found;
    if (!virtual_file && !base.empty() && !src.starts_with('/'))
        found = find(fmt::format("{}/{}", base, src));
    if (!found) found = find(src);
    if (!found) {
        refuse(src, "在包和本地文件里都找不到", refusals);
        return {};
    }
    // Paths on disk may hold any bytes; the host is given UTF-8.
    std::string text;
    for (size_t i = 0; i < found->size();) {
        const utf8::Decoded d = utf8::decode(*found, i);
        // A replacement character of length 1 marks an undecodable byte. A genuine U+FFFD in the
        // name takes three bytes and is copied by the other branch.
        if (d.cp == 0xFFFD && d.length == 1)
            text += "\xEF\xBF\xBD";
        else
            text.append(*found, i, d.length);
        i += d.length;
    }
    return text;
}

std::string web_view_url(
    std::string_view src, std::string_view base, const FileFinder& find, Refusals* refusals)
{
    // The host reads the address as UTF-8 text: other bytes are never handed over.
    if (!utf8::is_valid(src)) return {};
    src = trim(src);
    if (src.find("://") != std::string_view::npos) return resolve_url(src, base, find, refusals);
    const size_t cut = src.find_first_of("?#");
    if (cut == std::string_view::npos) return resolve_url(src, base, find, refusals);
    // The finder must see the path alone: for "a.html?x=1" it looks up "a.html", and "?x=1" is put
    // back after the result.
    std::string url = resolve_url(src.substr(0, cut), base, find, refusals);
    // A refused path stays empty, so the host is never given a query on its own.
    if (url.empty()) return url;
    url += src.substr(cut);
    return url;
}

std::string route_folder(std::string_view route)
{
    // A route without a slash gives an empty base, which makes resolve_url() skip the relative
    // lookup.
    const size_t slash = route.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(route.substr(0, slash));
}

Band band(float width, float dpr, std::optional<std::pair<float, bool>> transition,
    std::optional<float> drag)
{
    if (transition) {
        const float t = std::clamp(transition->first, 0.0f, 1.0f);
        // Cubic ease-out: t 0.5 gives e 0.875. At width 300 a revealed page then sits at -12.5 and
        // shows 262.5, while an entering page sits at 37.5 with the full width as its clip.
        const float e = 1 - (1 - t) * (1 - t) * (1 - t);
        if (transition->second) return { -(1 - e) * width / 3, e * width };
        return { (1 - e) * width, width };
    }
    if (drag && dpr > 0) {
        // The drag is rounded to whole device pixels and capped at the width: 10.3 at dpr 3 is
        // 30.9, rounded to 31, so the shift is 31/3.
        const float shift = std::min(width * dpr, std::round(*drag * dpr)) / dpr;
        return { shift, width };
    }
    return { 0, width };
}

JsonValue num(float value)
{
    if (!std::isfinite(value)) return nullptr;
    return double(value);
}

namespace {

JsonValue rect_json(const Rect& r)
{
    return { { "height", num(r.height) }, { "width", num(r.width) }, { "x", num(r.x) },
        { "y", num(r.y) } };
}

} // namespace

JsonValue native_view_entries(std::span<const wxml_renderer::NativeRegion> regions,
    const NativeScene& scene, const FileFinder& find)
{
    JsonValue out = JsonValue::array();
    const float dpr = scene.dpr > 0 ? scene.dpr : 1;
    // The scroll is cut to whole device pixels: 10.4 at dpr 2 becomes 20 device pixels, that is
    // 10.
    const float snapped = std::trunc(scene.scroll * dpr) / dpr;
    for (const wxml_renderer::NativeRegion& region : regions) {
        // With nav 64, a page region at 500 and a scroll of 200 lands at 364; a fixed region
        // ignores the scroll.
        const float y
            = scene.nav + region.rect.y - (region.in_fixed ? 0 : snapped) - scene.keyboard_lift;
        const Rect view { region.rect.x, y, region.rect.width, region.rect.height };
        const Rect area = region.in_fixed
            ? Rect { 0, scene.nav, scene.width, std::max(scene.height - scene.nav, 1.0f) }
            : Rect { 0, scene.nav, scene.width, scene.viewport_height };
        // Touching edges are no overlap.
        if (!(view.x < area.right() && area.x < view.right() && view.y < area.bottom()
                && area.y < view.bottom()))
            continue;
        // The overlap test and the visibility use the page at rest. The slide is added afterwards,
        // here and to "x" below, and both must use the same shift.
        const native_views::Visibility seen = scene.covers.visibility(view, area, region.in_fixed)
                                                  .shifted(scene.band.shift, scene.band.clip_width);
        JsonValue holes = JsonValue::array();
        for (const Rect& hole : seen.holes)
            holes.push_back(rect_json(hole));
        JsonValue entry = { { "attrs", region.attrs }, { "clip", rect_json(seen.clip) },
            { "fixed", region.in_fixed }, { "height", num(region.rect.height) },
            { "holes", std::move(holes) }, { "key", region.id }, { "mask", num(seen.mask) },
            { "tag", region.tag }, { "width", num(region.rect.width) },
            { "x", num(region.rect.x + scene.band.shift) }, { "y", num(y) } };
        // A refused source still leaves its entry in the report, with an empty url.
        if (region.tag == "web-view")
            entry["url"]
                = web_view_url(attr(region.attrs, "src"), scene.base, find, scene.refusals);
        out.push_back(std::move(entry));
    }
    return out;
}

std::string comparison_text(const JsonValue& entries, float scroll, float velocity)
{
    std::string text = json::write(entries);
    // With no views the text stays the same while the page scrolls, so scrolling alone does not
    // count as a change.
    if (!entries.empty()) text += fmt::format("|{:.3f}|{:.5f}", scroll, velocity);
    return text;
}

} // namespace zrv::host::engine_host_views
