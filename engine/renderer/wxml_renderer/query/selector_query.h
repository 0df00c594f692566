#pragma once

#include "engine/renderer/components/types.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrv::interaction {
class ScrollOffsets;
}

// Selector queries of mini programs over the laid-out render tree: a small selector model
// (tags, ids, classes, descendant and child combinators), matched in document order. Engine
// thread.
namespace zrv::wxml_renderer {

class WxmlRenderer;

namespace query {

struct Compound {
    std::string tag;
    std::string id;
    std::vector<std::string> classes;
    bool child = false; // preceded by ">"
    bool operator==(const Compound&) const = default;
};
using Complex = std::vector<Compound>;

struct QueryRect {
    float x = 0, y = 0, width = 0, height = 0; // logical px
    bool operator==(const QueryRect&) const = default;
};

struct QueryHit {
    std::string id;
    std::map<std::string, std::string> dataset;
    std::string tag;
    std::string key;
    std::map<std::string, std::string, std::less<>> attrs;
    std::vector<std::pair<std::string, std::string>> computed;
    QueryRect rect;
    bool fixed = false;
};

// The selectors of a list that parse; invalid ones are left out.
[[nodiscard]] std::vector<Complex> parse(std::string_view list);
[[nodiscard]] bool compound_matches(const Compound& compound, const components::RenderNode& node);
// `ancestors` run from the root down to the parent.
[[nodiscard]] bool complex_matches(const Complex& complex, const components::RenderNode& node,
    std::span<const components::RenderNode* const> ancestors);
[[nodiscard]] std::vector<std::pair<std::string, std::string>> computed_style(
    const components::RenderNode& node, float scale);
[[nodiscard]] std::map<std::string, std::string> dataset_of(const components::RenderNode& node);

// Whether hits carry their computed style, which costs more than the rest of a hit.
enum class HitStyle { Computed, Skipped };

// A node the walk matched, lent for the visit only: its box in logical px where the page
// shows it, and whether it sits in a fixed subtree.
struct Match {
    const components::RenderNode& node;
    QueryRect rect;
    bool fixed = false;
};

// Visits the nodes of the page matching the list, in document order; only the first with
// `all` false. Nothing before the first layout. Nothing is copied out of the page, so an
// answer written from the visits costs no copy of each node's attributes.
void for_each_match(const WxmlRenderer& renderer, std::string_view list, bool all,
    const interaction::ScrollOffsets* offsets, const std::function<void(const Match&)>& visit);

// The dataset a matched node answers: the one an event of the node would carry, so a query
// and a tap agree.
[[nodiscard]] std::map<std::string, std::string> hit_dataset(const components::RenderNode& node);

// The nodes of the page matching the list, in document order; only the first with `all`
// false. Empty before the first layout.
[[nodiscard]] std::vector<QueryHit> query_selector(const WxmlRenderer& renderer,
    std::string_view list, bool all, const interaction::ScrollOffsets* offsets,
    HitStyle style = HitStyle::Computed);

} // namespace query

} // namespace zrv::wxml_renderer
