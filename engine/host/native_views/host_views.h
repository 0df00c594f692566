#pragma once

#include "engine/host/native_views/covers.h"
#include "engine/host/native_views/refusals.h"
#include "engine/json/json.h"
#include "engine/renderer/wxml_renderer/query/selector_query.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::interaction {
class InteractionManager;
}
namespace zrv::wxml_renderer {
class WxmlRenderer;
struct NativeRegion;
}

// Where the host's own views are on the page: the overlay views it places over the surface
// (reported with their clip, holes and dimming in "nativeViews") and the same-layer views it
// renders off screen for the page to paint ("sameLayerViews"), and which of them a tap or a
// scroll gesture lands on. Engine thread.
namespace zrv::host::engine_host_views {

// One same-layer view of the page: its host key, tag and the matched node.
struct HostView {
    std::string key;
    std::string tag;
    wxml_renderer::query::QueryHit hit;
};

// The page's same-layer views, tags in the host's order, nodes in document order; the first
// node of a key wins.
[[nodiscard]] std::vector<HostView> views(
    const wxml_renderer::WxmlRenderer& renderer, interaction::InteractionManager& interaction);

// A tap at (x, y) in the coordinates of the layer `fixed` names: true when a same-layer view
// that no page content covers there took it (a "nativeViewTap" is then queued).
bool on_tap(const wxml_renderer::WxmlRenderer& renderer,
    interaction::InteractionManager& interaction, bool fixed, float x, float y);

// The same-layer view a scroll or zoom gesture starting at viewport point (x, y) belongs to,
// the page scrolled by `scroll`; none when no view taking gestures is there or page content
// covers it.
[[nodiscard]] std::optional<HostView> gesture_view_at(const wxml_renderer::WxmlRenderer& renderer,
    interaction::InteractionManager& interaction, float x, float y, float scroll);

// Whether a view's attributes turn off both its scrolling and its zooming.
[[nodiscard]] bool gestures_disabled(const std::map<std::string, std::string, std::less<>>& attrs);

// Finds a file of the package (or of the program's own files) for a path; none when there is
// none inside those roots.
using FileFinder = std::function<std::optional<std::string>(std::string_view)>;
// The finder over the running program's package and files.
[[nodiscard]] FileFinder package_files();

// What the host is given to load for a source: http and https addresses unchanged; package
// paths (relative ones first beside `base`) and "wxfile://" paths as the file they name on
// disk; "" for anything else (another scheme, a file outside the roots, nothing found), with
// a warning line: every time without `refusals`, else once per source while the page stays.
[[nodiscard]] std::string resolve_url(std::string_view src, std::string_view base,
    const FileFinder& find, Refusals* refusals = nullptr);
// A web view's `src` attribute as its `url`: a query or fragment of a package path is kept
// after the resolved file.
[[nodiscard]] std::string web_view_url(std::string_view src, std::string_view base,
    const FileFinder& find, Refusals* refusals = nullptr);
// The folder of a route ("pages/doc/index" gives "pages/doc"), the base of its relative paths.
[[nodiscard]] std::string route_folder(std::string_view route);

// How far a page slides sideways and how much of the surface width it may show.
struct Band {
    float shift = 0;
    float clip_width = 0;
};
// A route transition's progress `t` (0 to 1; `revealing`: the current page comes back from
// under a leaving one), else an edge-back drag of `drag` logical px, else the page at rest.
[[nodiscard]] Band band(float width, float dpr, std::optional<std::pair<float, bool>> transition,
    std::optional<float> drag);

// What the "nativeViews" report reads of the engine for one tick.
struct NativeScene {
    float width = 0, height = 0; // surface, logical px
    float nav = 0; // navigation bar height
    float viewport_height = 0;
    float dpr = 1;
    float scroll = 0; // page scroll offset
    float keyboard_lift = 0; // logical px, already rounded in device px
    Band band;
    native_views::Covers covers;
    std::string base; // folder of the top page, for web-view sources
    Refusals* refusals = nullptr; // the web-view sources already refused on this page
};

// The "views" array of the report for the page's overlay regions, in paint order.
[[nodiscard]] JsonValue native_view_entries(std::span<const wxml_renderer::NativeRegion> regions,
    const NativeScene& scene, const FileFinder& find);

// The comparison text that decides whether the report changed: the array's JSON, then when it
// is not empty the scroll (3 decimals) and velocity (5 decimals).
[[nodiscard]] std::string comparison_text(const JsonValue& entries, float scroll, float velocity);

// A float as the reports write it: null when not finite.
[[nodiscard]] JsonValue num(float value);

} // namespace zrv::host::engine_host_views
