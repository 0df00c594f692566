#include "engine/host/services/selector_query.h"

#include <cmath>
#include <cstdio>

#include "engine/host/services/scroll_view.h"
#include "engine/json/number_text.h"
#include "engine/parser/template/events.h"
#include "engine/renderer/wxml_renderer/query/selector_query.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"
#include "engine/ui/interaction_manager.h"

namespace zrv::host::selector_query {

using wxml_renderer::ScrollViewInfo;
using wxml_renderer::query::QueryHit;

namespace {

// A member of `fields` asks for its field unless it is absent, null or false.
bool wants(const JsonValue& fields, const char* name)
{
    if (!fields.is_object()) return false;
    auto it = fields.find(name);
    if (it == fields.end() || it->is_null()) return false;
    return !(it->is_boolean() && !it->get<bool>());
}

// A 32-bit engine value as the JSON number the page sees; not finite values become null.
JsonValue num(float v)
{
    if (!std::isfinite(v)) return nullptr;
    return double(v);
}

std::string trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\f\v");
    return std::string(s.substr(first, last - first + 1));
}

const std::string* attr(const QueryHit& hit, std::string_view name)
{
    auto it = hit.attrs.find(name);
    return it == hit.attrs.end() ? nullptr : &it->second;
}

const ScrollViewInfo* painted_view(const wxml_renderer::WxmlRenderer& renderer, std::string_view id)
{
    for (const ScrollViewInfo& view : renderer.paint_state().reg.scroll_views)
        if (view.key == id) return &view;
    return nullptr;
}

std::string js_quoted(std::string_view text)
{
    std::string out;
    json::write_string(text, out);
    return out;
}

JsonValue viewport_answer(const PageViewport& vp, const JsonValue& fields)
{
    JsonValue out = JsonValue::object();
    if (wants(fields, "id")) out["id"] = "";
    if (wants(fields, "dataset")) out["dataset"] = JsonValue::object();
    if (wants(fields, "rect")) {
        out["left"] = num(0);
        out["top"] = num(0);
        out["right"] = num(vp.width);
        out["bottom"] = num(vp.height);
    }
    if (wants(fields, "size")) {
        out["width"] = num(vp.width);
        out["height"] = num(vp.height);
    }
    if (wants(fields, "scrollOffset")) {
        out["scrollLeft"] = num(0);
        out["scrollTop"] = num(vp.scroll_top);
        out["scrollWidth"] = num(vp.width);
        out["scrollHeight"] = num(std::max(vp.content_height, vp.height));
    }
    return out;
}

size_t compound_count(std::string_view selector)
{
    // Every run of characters between blanks, commas and combinators is one compound.
    size_t count = 0;
    bool in_word = false;
    for (const char c : selector) {
        const bool sep = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '>'
            || c == '+' || c == '~';
        if (!sep && !in_word) ++count;
        in_word = !sep;
    }
    return count;
}

} // namespace

std::string kebab(std::string_view name)
{
    std::string out;
    out.reserve(name.size() + 4);
    for (const char c : name) {
        if (c >= 'A' && c <= 'Z') {
            out += '-';
            out += char(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> inline_style(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t semi = text.find(';', start);
        const std::string_view piece = text.substr(
            start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
        if (const size_t colon = piece.find(':'); colon != std::string_view::npos) {
            std::string name = trimmed(piece.substr(0, colon));
            for (char& c : name)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            out.emplace_back(std::move(name), trimmed(piece.substr(colon + 1)));
        }
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    return out;
}

std::string component_id_of(const QueryHit& hit)
{
    if (!hit.id.empty()) return hit.id;
    if (const std::string* key = attr(hit, "__key")) return hit.tag + "#" + *key;
    return hit.key;
}

std::vector<QueryHit> query(const wxml_renderer::WxmlRenderer& renderer,
    ui::InteractionManager& interaction, std::string_view selector, bool all, bool computed)
{
    if (selector.size() > kMaxSelectorBytes || compound_count(selector) > kMaxSelectorCompounds)
        return {};
    const services::PageOffsets offsets(renderer, interaction);
    return wxml_renderer::query::query_selector(renderer, selector, all, &offsets,
        computed ? wxml_renderer::query::HitStyle::Computed
                 : wxml_renderer::query::HitStyle::Skipped);
}

JsonValue node_fields(const wxml_renderer::WxmlRenderer& renderer,
    ui::InteractionManager& interaction, const PageViewport& viewport, const QueryHit& hit,
    const JsonValue& fields)
{
    JsonValue out = JsonValue::object();
    const std::string cid = component_id_of(hit);
    const auto& r = hit.rect;
    if (wants(fields, "id")) out["id"] = hit.id;
    if (wants(fields, "dataset")) out["dataset"] = event_attr::coerce_dataset(hit.dataset);
    if (wants(fields, "mark")) out["mark"] = JsonValue::object();
    if (wants(fields, "rect")) {
        const float top = hit.fixed ? r.y : r.y - viewport.scroll_top;
        out["left"] = num(r.x);
        out["top"] = num(top);
        out["right"] = num(r.x + r.width);
        out["bottom"] = num(top + r.height);
    }
    if (wants(fields, "size")) {
        out["width"] = num(r.width);
        out["height"] = num(r.height);
    }
    if (wants(fields, "scrollOffset")) {
        const ui::ScrollController* c = interaction.scroll_controller(cid);
        const float main = c ? c->offset : 0.0f;
        const float x = interaction.scroll_x_of(cid);
        if (const ScrollViewInfo* view = painted_view(renderer, cid)) {
            out["scrollWidth"] = num(std::max(view->content_width, r.width));
            out["scrollHeight"] = num(std::max(view->content_height, r.height));
            out["scrollLeft"] = num(view->horizontal ? main : x);
            out["scrollTop"] = num(view->horizontal ? 0.0f : main);
        } else {
            out["scrollWidth"] = num(r.width);
            out["scrollHeight"] = num(r.height);
            out["scrollLeft"] = num(x);
            out["scrollTop"] = num(main);
        }
    }
    if (fields.is_object())
        if (auto props = fields.find("properties"); props != fields.end() && props->is_array())
            for (const JsonValue& name : *props) {
                if (!name.is_string()) continue;
                const std::string& n = name.get_ref<const std::string&>();
                const std::string* text = attr(hit, n);
                if (!text) text = attr(hit, kebab(n));
                if (!text) {
                    out[n] = nullptr;
                    continue;
                }
                auto parsed = json::parse(trimmed(*text));
                out[n] = parsed.is_ok() ? parsed.release_value() : JsonValue(*text);
            }
    if (fields.is_object())
        if (auto names = fields.find("computedStyle"); names != fields.end() && names->is_array()) {
            const std::string* style = attr(hit, "style");
            const auto pairs = inline_style(style ? *style : std::string_view {});
            for (const JsonValue& name : *names) {
                if (!name.is_string()) continue;
                const std::string& n = name.get_ref<const std::string&>();
                const std::string k = kebab(n);
                std::string value;
                if (k == "width" || k == "height") {
                    value = json::ecma_number_text_f32(k == "width" ? r.width : r.height) + "px";
                } else {
                    bool found = false;
                    for (const auto& [cn, cv] : hit.computed)
                        if (cn == k) {
                            value = cv;
                            found = true;
                            break;
                        }
                    if (!found)
                        for (const auto& [sn, sv] : pairs)
                            if (sn == k) {
                                value = sv;
                                break;
                            }
                }
                out[n] = std::move(value);
            }
        }
    if (wants(fields, "node")) {
        const std::string* type = attr(hit, "type");
        if (hit.tag == "canvas" && type && trimmed(*type) == "2d") {
            out["__node"] = { { "kind", "canvas" }, { "id", hit.id }, { "width", num(r.width) },
                { "height", num(r.height) } };
        } else if (hit.tag == "scroll-view") {
            out["__node"] = { { "kind", "scroll-view" }, { "id", cid } };
        } else if (hit.tag == "snapshot" || hit.tag == "draggable-sheet"
            || hit.tag == "open-container") {
            const std::string* inst = attr(hit, "__inst");
            out["__node"] = { { "kind", hit.tag }, { "id", hit.id }, { "cid", cid },
                { "inst", inst ? JsonValue(*inst) : JsonValue(nullptr) } };
        } else {
            out["node"] = nullptr;
        }
    }
    if (wants(fields, "context")) {
        static constexpr std::string_view kContextTags[]
            = { "video", "map", "editor", "camera", "live-player", "live-pusher" };
        if (std::find(std::begin(kContextTags), std::end(kContextTags), hit.tag)
            != std::end(kContextTags)) {
            out["__ctx"] = { { "kind", hit.tag }, { "id", hit.id } };
        } else if (hit.tag == "canvas") {
            const std::string* canvas_id = attr(hit, "canvas-id");
            out["__ctx"] = { { "kind", "canvas" }, { "id", canvas_id ? *canvas_id : "" } };
        } else {
            out["context"] = nullptr;
        }
    }
    return out;
}

JsonValue answer(const wxml_renderer::WxmlRenderer& renderer, ui::InteractionManager& interaction,
    const PageViewport& viewport, const JsonValue& q)
{
    static const JsonValue kNull;
    const JsonValue* fields = &kNull;
    if (q.is_object())
        if (auto it = q.find("fields"); it != q.end()) fields = &*it;
    auto member = [&](const char* name) -> const JsonValue* {
        if (!q.is_object()) return nullptr;
        auto it = q.find(name);
        return it == q.end() ? nullptr : &*it;
    };
    if (const JsonValue* vp = member("viewport"); vp && vp->is_boolean() && vp->get<bool>())
        return viewport_answer(viewport, *fields);
    const JsonValue* sel = member("selector");
    const std::string selector = sel && sel->is_string() ? sel->get<std::string>() : std::string();
    const JsonValue* all_member = member("all");
    const bool all = all_member && all_member->is_boolean() && all_member->get<bool>();
    const bool styled = fields->is_object() && fields->contains("computedStyle");
    const auto hits = query(renderer, interaction, selector, all, styled);
    if (all) {
        JsonValue list = JsonValue::array();
        for (const QueryHit& hit : hits)
            list.push_back(node_fields(renderer, interaction, viewport, hit, *fields));
        return list;
    }
    if (hits.empty()) return nullptr;
    return node_fields(renderer, interaction, viewport, hits.front(), *fields);
}

namespace {

uint64_t batch_id(const JsonValue& request)
{
    if (!request.is_object()) return 0;
    auto it = request.find("id");
    if (it == request.end()) return 0;
    if (it->is_number_unsigned()) return it->get<uint64_t>();
    if (it->is_number_integer()) return it->get<int64_t>() >= 0 ? uint64_t(it->get<int64_t>()) : 0;
    return 0;
}

} // namespace

bool tick(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer,
    ui::InteractionManager& interaction, const PageViewport& viewport)
{
    // Both lists are taken before any answer runs script, so requests made by the callbacks
    // wait for the next frame.
    std::vector<JsonValue> batches = app.take_host_requests("selectorQuery");
    std::vector<JsonValue> commands = app.take_host_requests("scrollView");
    if (batches.empty() && commands.empty()) return false;
    if (!renderer || !renderer->cached_layout()) {
        for (JsonValue& b : batches)
            app.push_host_request("selectorQuery", std::move(b));
        for (JsonValue& c : commands)
            app.push_host_request("scrollView", std::move(c));
        return false;
    }
    for (const JsonValue& batch : batches) {
        JsonValue answers = JsonValue::array();
        if (batch.is_object())
            if (auto qs = batch.find("queries"); qs != batch.end() && qs->is_array())
                for (const JsonValue& q : *qs)
                    answers.push_back(answer(*renderer, interaction, viewport, q));
        auto r = app.eval("__resolveSelectorQuery(" + std::to_string(batch_id(batch)) + ", "
            + json::write(answers) + ")");
        if (r.is_error())
            std::fprintf(
                stderr, "⚠️ SelectorQuery 回调失败：%s\n", r.error().message.c_str());
    }
    bool applied = false;
    for (const JsonValue& command : commands)
        applied |= apply_scroll_view(*renderer, interaction, command);
    return applied;
}

bool apply_scroll_view(const wxml_renderer::WxmlRenderer& renderer,
    ui::InteractionManager& interaction, const JsonValue& request)
{
    auto str = [&](const char* name) -> std::optional<std::string> {
        if (!request.is_object()) return std::nullopt;
        auto it = request.find(name);
        if (it == request.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto number = [&](const char* name) -> std::optional<float> {
        if (!request.is_object()) return std::nullopt;
        auto it = request.find(name);
        if (it == request.end() || !it->is_number()) return std::nullopt;
        return float(it->get<double>());
    };
    const std::string id = str("id").value_or("");
    const ScrollViewInfo* view = painted_view(renderer, id);
    if (!view) {
        std::fprintf(stderr, "⚠️ ScrollViewContext：scroll-view %s 不在当前画面里\n",
            js_quoted(id).c_str());
        return false;
    }
    bool animated = true;
    if (request.is_object())
        if (auto it = request.find("animated"); it != request.end() && it->is_boolean())
            animated = it->get<bool>();
    const float seconds = animated ? number("duration").value_or(300.0f) / 1000.0f : 0.0f;
    const std::string op = str("op").value_or("");
    ui::ScrollController* main = interaction.get_scroll_controller_mut(id);
    ui::ScrollController* across = interaction.get_scroll_controller_mut(ui::scroll_x_key(id));

    if (op == "scrollTo") {
        std::optional<float> v, h;
        if (view->both) {
            v = number("top");
            h = number("left");
        } else {
            v = number(view->horizontal ? "left" : "top");
        }
        bool moved = false;
        if (v && main) moved |= scroll_view::animate_to(*main, *v, seconds);
        if (h && across) moved |= scroll_view::animate_to(*across, *h, seconds);
        return moved;
    }
    if (op == "scrollIntoView") {
        const std::string selector = str("selector").value_or("");
        const auto hits = query(renderer, interaction, selector, false);
        if (hits.empty()) {
            std::fprintf(stderr, "⚠️ ScrollViewContext.scrollIntoView：%s 没找到\n",
                js_quoted(selector).c_str());
            return false;
        }
        const auto& t = hits.front().rect;
        const float offset = number("offset").value_or(0.0f);
        const std::string alignment = str("alignment").value_or("start");
        const auto& vr = view->rect;
        const bool x_axis = view->horizontal;
        const auto target = scroll_view::into_view_offset(main ? main->offset : 0.0f,
            x_axis ? t.x - vr.x : t.y - vr.y, x_axis ? t.width : t.height,
            x_axis ? vr.width : vr.height, alignment);
        bool moved = false;
        if (target && main) moved |= scroll_view::animate_to(*main, *target + offset, seconds);
        if (view->both && across) {
            if (auto tx = scroll_view::into_view_offset(
                    interaction.scroll_x_of(id), t.x - vr.x, t.width, vr.width, alignment))
                moved |= scroll_view::animate_to(*across, *tx, seconds);
        }
        return moved;
    }
    const bool refresh_op = op == "triggerRefresh" || op == "closeRefresh";
    const bool two_level_op = op == "triggerTwoLevel" || op == "closeTwoLevel";
    if (refresh_op || two_level_op) {
        if (!view->refresher) {
            if (refresh_op)
                std::fprintf(stderr,
                    "⚠️ ScrollViewContext 下拉刷新：scroll-view %s 没开 "
                    "refresher-enabled\n",
                    js_quoted(id).c_str());
            else
                std::fprintf(stderr,
                    "⚠️ ScrollViewContext 下拉二级：scroll-view %s 没开 "
                    "refresher-enabled "
                    "+ "
                    "refresher-two-level-enabled\n",
                    js_quoted(id).c_str());
            return false;
        }
        if (two_level_op && !view->refresher->two_level) {
            std::fprintf(stderr,
                "⚠️ ScrollViewContext 下拉二级：scroll-view %s 没开 refresher-enabled + "
                "refresher-two-level-enabled\n",
                js_quoted(id).c_str());
            return false;
        }
        ui::ScrollViewState& state = interaction.ensure_scroll_view_state(id);
        const auto command = op.starts_with("trigger") ? ui::RefresherCommand::Trigger
                                                       : ui::RefresherCommand::Close;
        (refresh_op ? state.pending_refresh : state.pending_two_level) = command;
        return true;
    }
    if (op == "set") {
        const std::string key = str("key").value_or("");
        bool value = true;
        if (request.is_object())
            if (auto it = request.find("value"); it != request.end() && it->is_boolean())
                value = it->get<bool>();
        ui::ScrollViewState& state = interaction.ensure_scroll_view_state(id);
        static const std::pair<std::string_view, std::optional<bool> ui::ScrollViewState::*>
            kProperties[] = { { "scrollEnabled", &ui::ScrollViewState::scroll_enabled },
                { "bounces", &ui::ScrollViewState::bounces },
                { "showScrollbar", &ui::ScrollViewState::show_scrollbar },
                { "pagingEnabled", &ui::ScrollViewState::paging_enabled },
                { "fastDeceleration", &ui::ScrollViewState::fast_deceleration },
                { "decelerationDisabled", &ui::ScrollViewState::deceleration_disabled } };
        bool known = false;
        for (const auto& [name, field] : kProperties)
            if (name == key) {
                state.*field = value;
                known = true;
            }
        if (!known) std::fprintf(stderr, "⚠️ ScrollViewContext.%s 不认识\n", key.c_str());
        return true;
    }
    std::fprintf(stderr, "⚠️ ScrollViewContext.%s 不认识\n", op.c_str());
    return false;
}

} // namespace zrv::host::selector_query
