#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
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

// Intersection observers of the page: registrations from the script's "intersection"
// requests, evaluated once per frame against the laid-out page; a node whose ratio crosses a
// threshold is reported through __intersectionFire. Registrations belong to the page instance
// that made them and run only while that instance is on top. Engine thread only.
namespace zrv::host::observers {

using services::PageViewport;

struct Observer {
    uint64_t id = 0;
    std::string target;
    std::optional<std::string> relative;
    float margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
    std::vector<float> thresholds;
    size_t initial_bucket = 0;
    bool observe_all = false;
    std::string route;
    // The page instance that registered it; 0 when no page was open.
    uint64_t page = 0;
    std::map<std::string, size_t, std::less<>> last_buckets;
};

// Applies "observe" and "disconnect" requests in order.
void take_requests(std::vector<Observer>& list, std::span<const JsonValue> requests);

// One frame: takes the requests, runs the builder item events and evaluates the observers of
// the page instance `top_page` (route `route`). True when anything reached the script.
bool tick(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer,
    interaction::InteractionManager& interaction, std::string_view route, uint64_t top_page,
    const PageViewport& viewport, uint64_t now);

// How many thresholds a ratio has passed: t > 0 when ratio >= t - 0.000001, 0 when ratio > 0.
[[nodiscard]] size_t bucket(std::span<const float> thresholds, float ratio);
[[nodiscard]] JsonValue rect_json(float left, float top, float right, float bottom);

// The report entries of one observer for this frame, as (id, entry); updates its buckets.
struct Root {
    float left = 0, top = 0, right = 0, bottom = 0;
};
[[nodiscard]] std::vector<JsonValue> evaluate(Observer& observer,
    std::span<const wxml_renderer::query::QueryHit> targets, const Root& root, float scroll_top,
    uint64_t now);

// One frame of the registered observers against the laid-out page: the reports as
// (observer id, entry), in registration order. `top_page` 0 means no page instance is known to
// be on screen.
[[nodiscard]] std::vector<std::pair<uint64_t, JsonValue>> frame_reports(
    const wxml_renderer::WxmlRenderer& renderer, interaction::InteractionManager& interaction,
    std::vector<Observer>& list, std::string_view route, uint64_t top_page,
    const PageViewport& viewport, uint64_t now);

[[nodiscard]] bool active();
void clear();

} // namespace zrv::host::observers
