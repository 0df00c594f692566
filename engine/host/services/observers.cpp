#include "engine/host/services/observers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/host/services/builder_events.h"
#include "engine/host/services/selector_query.h"
#include "engine/parser/template/events.h"
#include "engine/renderer/wxml_renderer/query/selector_query.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

namespace zrv::host::observers {

namespace {

std::vector<Observer>& registered()
{
    thread_local std::vector<Observer> s_observers;
    return s_observers;
}

uint64_t unsigned_member(const JsonValue& v, const char* name)
{
    auto it = v.find(name);
    if (it == v.end()) return 0;
    if (it->is_number_unsigned()) return it->get<uint64_t>();
    if (it->is_number_integer() && it->get<int64_t>() >= 0) return uint64_t(it->get<int64_t>());
    return 0;
}

float number_or_zero(const JsonValue& v, const char* name)
{
    if (!v.is_object()) return 0;
    auto it = v.find(name);
    return it != v.end() && it->is_number() ? float(it->get<double>()) : 0.0f;
}

std::string_view without_slashes(std::string_view route)
{
    while (!route.empty() && route.front() == '/')
        route.remove_prefix(1);
    return route;
}

Observer observer_of(const JsonValue& r)
{
    Observer o;
    o.id = unsigned_member(r, "id");
    if (auto t = r.find("target"); t != r.end() && t->is_string()) o.target = t->get<std::string>();
    if (auto rel = r.find("rel"); rel != r.end() && rel->is_object()) {
        if (auto s = rel->find("selector"); s != rel->end() && s->is_string())
            o.relative = s->get<std::string>();
        if (auto m = rel->find("margins"); m != rel->end()) {
            o.margin_left = number_or_zero(*m, "left");
            o.margin_right = number_or_zero(*m, "right");
            o.margin_top = number_or_zero(*m, "top");
            o.margin_bottom = number_or_zero(*m, "bottom");
        }
    }
    if (auto t = r.find("thresholds"); t != r.end() && t->is_array())
        for (const JsonValue& v : *t)
            if (v.is_number()) {
                const float f = float(v.get<double>());
                o.thresholds.push_back(std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f));
            }
    std::stable_sort(o.thresholds.begin(), o.thresholds.end());
    if (o.thresholds.empty()) o.thresholds.push_back(0.0f);
    o.initial_bucket = bucket(o.thresholds, number_or_zero(r, "initialRatio"));
    if (auto a = r.find("observeAll"); a != r.end() && a->is_boolean())
        o.observe_all = a->get<bool>();
    if (auto rt = r.find("route"); rt != r.end() && rt->is_string())
        o.route = rt->get<std::string>();
    o.page = unsigned_member(r, "page");
    return o;
}

// A target that is one plain id ("#card-3"), which many observers share one walk for.
bool plain_id(std::string_view target)
{
    if (target.size() < 2 || target.size() > selector_query::kMaxSelectorBytes
        || target.front() != '#')
        return false;
    return std::all_of(target.begin() + 1, target.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '-' || c == '_';
    });
}

// The nodes each observer watches this frame. Observers of plain ids are answered by one walk of
// the page for all of them; the others query their own selectors.
template <typename Active>
void find_targets(const wxml_renderer::WxmlRenderer& renderer,
    interaction::InteractionManager& interaction, std::vector<Active>& active)
{
    std::string combined;
    std::vector<Active*> by_id;
    for (Active& a : active) {
        const Observer& o = *a.observer;
        if (plain_id(o.target)) {
            if (!combined.empty()) combined += ',';
            combined += o.target;
            by_id.push_back(&a);
        } else {
            a.targets = selector_query::query(renderer, interaction, o.target, o.observe_all);
        }
    }
    if (by_id.empty()) return;
    // Each piece is a plain id, so the joined list needs no length limit of its own.
    const services::PageOffsets offsets(renderer, interaction);
    const auto hits = wxml_renderer::query::query_selector(
        renderer, combined, true, &offsets, wxml_renderer::query::HitStyle::Skipped);
    std::map<std::string_view, std::vector<size_t>, std::less<>> where;
    for (size_t i = 0; i < hits.size(); ++i)
        where[hits[i].id].push_back(i);
    for (Active* a : by_id) {
        auto it = where.find(std::string_view(a->observer->target).substr(1));
        if (it == where.end()) continue;
        for (const size_t i : it->second) {
            a->targets.push_back(hits[i]);
            if (!a->observer->observe_all) break;
        }
    }
}

} // namespace

size_t bucket(std::span<const float> thresholds, float ratio)
{
    size_t passed = 0;
    for (const float t : thresholds)
        if (t > 0 ? ratio >= t - 0.000001f : ratio > 0) ++passed;
    return passed;
}

JsonValue rect_json(float left, float top, float right, float bottom)
{
    return { { "left", double(left) }, { "top", double(top) }, { "right", double(right) },
        { "bottom", double(bottom) }, { "width", double(std::max(right - left, 0.0f)) },
        { "height", double(std::max(bottom - top, 0.0f)) } };
}

void take_requests(std::vector<Observer>& list, std::span<const JsonValue> requests)
{
    for (const JsonValue& r : requests) {
        if (!r.is_object()) continue;
        auto op = r.find("op");
        if (op == r.end() || !op->is_string()) continue;
        if (*op == "disconnect") {
            const uint64_t id = unsigned_member(r, "id");
            std::erase_if(list, [id](const Observer& o) { return o.id == id; });
        } else if (*op == "observe") {
            list.push_back(observer_of(r));
        }
    }
}

std::vector<JsonValue> evaluate(Observer& o,
    std::span<const wxml_renderer::query::QueryHit> targets, const Root& root, float scroll_top,
    uint64_t now)
{
    std::vector<JsonValue> reports;
    const float rl = root.left - o.margin_left;
    const float rt = root.top - o.margin_top;
    const float rr = root.right + o.margin_right;
    const float rb = root.bottom + o.margin_bottom;
    for (const auto& hit : targets) {
        const float l = hit.rect.x;
        const float t = hit.fixed ? hit.rect.y : hit.rect.y - scroll_top;
        const float r = l + hit.rect.width;
        const float b = t + hit.rect.height;
        const float area = hit.rect.width * hit.rect.height;
        const float il = std::max(l, rl), it = std::max(t, rt);
        const float ir = std::min(r, rr), ib = std::min(b, rb);
        float ratio = 0;
        if (area > 0)
            ratio = std::min(std::max(ir - il, 0.0f) * std::max(ib - it, 0.0f) / area, 1.0f);
        const size_t now_bucket = bucket(o.thresholds, ratio);
        const std::string key = selector_query::component_id_of(hit);
        auto [slot, fresh] = o.last_buckets.try_emplace(key, o.initial_bucket);
        const size_t previous = slot->second;
        slot->second = now_bucket;
        (void)fresh;
        if (now_bucket == previous) continue;
        const bool overlap = ir > il && ib > it;
        // The template's bookkeeping of which bound values were texts or JSON rides along in
        // the dataset; it is not one of the node's data- attributes.
        JsonValue dataset = JsonValue::object();
        for (const auto& [k, v] : hit.dataset)
            if (!event_attr::is_dataset_marker(k)) dataset[k] = v;
        reports.push_back({ { "id", hit.id }, { "dataset", std::move(dataset) }, { "time", now },
            { "intersectionRatio", double(ratio) },
            { "intersectionRect", overlap ? rect_json(il, it, ir, ib) : rect_json(0, 0, 0, 0) },
            { "boundingClientRect", rect_json(l, t, r, b) },
            { "relativeRect", rect_json(rl, rt, rr, rb) } });
    }
    return reports;
}

std::vector<std::pair<uint64_t, JsonValue>> frame_reports(
    const wxml_renderer::WxmlRenderer& renderer, interaction::InteractionManager& interaction,
    std::vector<Observer>& list, std::string_view route, uint64_t top_page,
    const PageViewport& viewport, uint64_t now)
{
    const bool agreed = top_page != 0;
    std::vector<std::pair<uint64_t, JsonValue>> reports;
    const std::string_view here = without_slashes(route);
    // The observers that run this frame, with their roots.
    struct Active {
        Observer* observer;
        Root root;
        std::vector<wxml_renderer::query::QueryHit> targets;
    };
    std::vector<Active> active;
    for (Observer& o : list) {
        // A registration sleeps while its page instance is covered; one made without a page
        // follows the route alone.
        if (o.page != 0 ? !agreed || o.page != top_page
                        : !o.route.empty() && without_slashes(o.route) != here)
            continue;
        Root root { 0, 0, viewport.width, viewport.height };
        if (o.relative) {
            const auto hits = selector_query::query(renderer, interaction, *o.relative, false);
            if (hits.empty()) continue;
            const auto& r = hits.front().rect;
            const float top = hits.front().fixed ? r.y : r.y - viewport.scroll_top;
            root = { r.x, top, r.x + r.width, top + r.height };
        }
        active.push_back({ &o, root, {} });
    }
    find_targets(renderer, interaction, active);
    for (Active& a : active)
        for (JsonValue& entry : evaluate(*a.observer, a.targets, a.root, viewport.scroll_top, now))
            reports.emplace_back(a.observer->id, std::move(entry));
    return reports;
}

bool tick(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer,
    interaction::InteractionManager& interaction, std::string_view route, uint64_t top_page,
    const PageViewport& viewport, uint64_t now)
{
    std::vector<Observer>& list = registered();
    const std::vector<JsonValue> requests = app.take_host_requests("intersection");
    take_requests(list, requests);
    if (!renderer || !renderer->cached_layout()) return false;
    // While the engine has yet to follow the script's last route, the page on screen belongs
    // to no known instance: nothing is evaluated against it.
    const bool agreed = top_page != 0;
    const bool built = agreed
        && builder_events::tick(
            app, *renderer, interaction, top_page, viewport.scroll_top, viewport.height, now);
    if (list.empty()) return built;

    const auto reports
        = frame_reports(*renderer, interaction, list, route, agreed ? top_page : 0, viewport, now);
    // The callbacks run after the list is no longer walked: they may observe or disconnect.
    for (const auto& [id, entry] : reports) {
        auto r = app.eval(
            "__intersectionFire(" + std::to_string(id) + ", " + json::write(entry) + ")");
        if (r.is_error())
            std::fprintf(stderr, "⚠️ IntersectionObserver 回调失败：%s\n",
                r.error().message.c_str());
    }
    return !reports.empty() || built;
}

bool active()
{
    return !registered().empty();
}

void clear()
{
    registered().clear();
    builder_events::clear();
}

} // namespace zrv::host::observers
