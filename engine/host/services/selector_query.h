#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/host/services/page_viewport.h"
#include "engine/json/json.h"

namespace zrv::runtime {
class MiniApp;
}
namespace zrv::wxml_renderer::query {
struct QueryHit;
}

// The host side of wx.createSelectorQuery and of ScrollViewContext: once per frame the queued
// batches are answered from the laid-out page and handed back to the script, then the queued
// scroll-view commands are applied. Keeps nothing between frames. Engine thread only.
namespace zrv::host::selector_query {

using services::PageViewport;

// Serves the "selectorQuery" and then the "scrollView" requests of this frame; true when a
// scroll-view command changed something the page shows. Before the page has a layout every
// request waits for the first frame that has one.
bool tick(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer,
    interaction::InteractionManager& interaction, const PageViewport& viewport);

// Appends the JSON text of the answer entry of one query object: an array of node objects
// (`all`), one object or null. Members come in ascending byte order of name.
void write_answer(std::string& out, const wxml_renderer::WxmlRenderer& renderer,
    interaction::InteractionManager& interaction, const PageViewport& viewport,
    const JsonValue& query);
[[nodiscard]] std::string answer(const wxml_renderer::WxmlRenderer& renderer,
    interaction::InteractionManager& interaction, const PageViewport& viewport,
    const JsonValue& query);

// The JSON text of the object one matched node answers for the requested fields.
[[nodiscard]] std::string node_fields(const wxml_renderer::WxmlRenderer& renderer,
    interaction::InteractionManager& interaction, const PageViewport& viewport,
    const wxml_renderer::query::QueryHit& hit, const JsonValue& fields);

// The name with every ASCII capital turned into "-" and its lower case (backgroundColor gives
// background-color).
[[nodiscard]] std::string kebab(std::string_view name);
// The (name, value) pairs of a style attribute in text order, names trimmed and lower-cased.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> inline_style(std::string_view text);
// The identity the page's bindings and scroll controllers give a matched node.
[[nodiscard]] std::string component_id_of(const wxml_renderer::query::QueryHit& hit);

// A 32-bit engine value as the answers write it: the JSON float text of its double, null when
// not finite.
void write_number(float v, std::string& out);

// Applies one ScrollViewContext command; true when it was applied.
bool apply_scroll_view(const wxml_renderer::WxmlRenderer& renderer,
    interaction::InteractionManager& interaction, const JsonValue& request);

// Selectors from scripts longer than this, or with more compound parts, match nothing: the
// matcher's cost grows with both.
inline constexpr size_t kMaxSelectorBytes = 4096;
inline constexpr size_t kMaxSelectorCompounds = 32;
// The page's nodes matching a selector from a script, within the limits above.
// Hits carry their computed style only when `computed` is set.
[[nodiscard]] std::vector<wxml_renderer::query::QueryHit> query(
    const wxml_renderer::WxmlRenderer& renderer, interaction::InteractionManager& interaction,
    std::string_view selector, bool all, bool computed = false);

} // namespace zrv::host::selector_query
