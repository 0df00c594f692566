#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/canvas/canvas.h"
#include "engine/host/services/observers.h"
#include "engine/host/services/selector_query.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/json/json.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/parser/wxss/parser.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

namespace zrv::fuzz {

// One fuzz input for the page services' script-facing requests. The first byte picks the
// request: a selector-query entry (the rest as the selector, the first byte's high bits as the
// fields), intersection requests and one frame of them, or a ScrollViewContext command (the
// rest as JSON). Nothing may crash; answers keep their shapes; thresholds stay sorted within
// 0..1 and ratios too; a scroll-view
// command leaves its controller inside its range; an oversized selector matches nothing and
// answers quickly. Shared by the libFuzzer target and the corpus replay test.
struct ServicesPage {
    std::unique_ptr<wxml_renderer::WxmlRenderer> renderer;
    interaction::InteractionManager interaction;
};

inline ServicesPage& services_page()
{
    static ServicesPage* page = [] {
        auto* p = new ServicesPage;
        p->renderer = wxml_renderer::WxmlRenderer::create(
            wxss::WxssParser(".a{height:10px}.c{height:400px}").parse().value(), 375, 667);
        const auto templ = wxml::parse(
            R"(<view class="a" id="x" data-k="1"><scroll-view id="s" scroll-y="true" style="height:100px" refresher-enabled="true">
            <view class="c" id="in"/></scroll-view><snapshot id="shot"><view class="a"/></snapshot></view>
            <view id="z" class="a c"/>)")
                               .value();
        auto canvas = Canvas::create(375, 667);
        (void)p->renderer->render_with_scroll_and_viewport(
            canvas.value(), templ, JsonValue::object(), &p->interaction, 0, 667);
        return p;
    }();
    return *page;
}

inline bool page_services_input_holds(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return true;
    ServicesPage& page = services_page();
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const host::services::PageViewport vp { 0, 375, 667, 1000 };
    switch (data[0] % 3) {
    case 0: {
        const uint8_t bits = data[0];
        JsonValue fields = { { "id", bool(bits & 8) }, { "rect", bool(bits & 16) },
            { "scrollOffset", bool(bits & 32) }, { "node", bool(bits & 64) },
            { "context", bool(bits & 128) }, { "properties", JsonValue::array({ "k", "dataK" }) },
            { "computedStyle", JsonValue::array({ "height", "marginTop" }) } };
        for (const bool all : { false, true }) {
            const JsonValue query
                = { { "selector", std::string(rest) }, { "all", all }, { "fields", fields } };
            const auto started = std::chrono::steady_clock::now();
            // The answer's text reads back as JSON: it is written without a document value.
            const auto parsed = json::parse(
                host::selector_query::answer(*page.renderer, page.interaction, vp, query));
            if (parsed.is_error()) return false;
            const JsonValue& answer = parsed.value();
            if (all ? !answer.is_array() : !(answer.is_null() || answer.is_object())) return false;
            if (all && answer.size() > 6) return false;
            if (rest.size() > host::selector_query::kMaxSelectorBytes
                && !(all ? answer.empty() : answer.is_null()))
                return false;
            // Generous: the page has six nodes, so any selector is answered in microseconds.
            if (std::chrono::steady_clock::now() - started > std::chrono::seconds(1)) return false;
        }
        return true;
    }
    case 1: {
        auto parsed = json::parse(rest);
        if (parsed.is_error()) return true;
        const JsonValue value = parsed.release_value();
        std::vector<host::observers::Observer> list;
        if (value.is_array())
            host::observers::take_requests(
                list, std::vector<JsonValue>(value.begin(), value.end()));
        else
            host::observers::take_requests(list, std::vector<JsonValue> { value });
        for (const auto& o : list) {
            if (o.thresholds.empty()) return false;
            for (size_t i = 0; i < o.thresholds.size(); ++i) {
                const float t = o.thresholds[i];
                if (!(t >= 0 && t <= 1)) return false;
                if (i > 0 && o.thresholds[i - 1] > t) return false;
            }
            if (o.initial_bucket > o.thresholds.size()) return false;
        }
        // One frame of what was registered: ratios stay within 0..1, quickly, whatever the
        // selectors (a registration without a page runs on every page of its route).
        const auto started = std::chrono::steady_clock::now();
        for (const auto& [id, entry] :
            host::observers::frame_reports(*page.renderer, page.interaction, list, "", 0, vp, 16)) {
            const double ratio = entry["intersectionRatio"].get<double>();
            if (!(ratio >= 0 && ratio <= 1)) return false;
        }
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(1)) return false;
        return true;
    }
    default: {
        auto parsed = json::parse(rest);
        if (parsed.is_error()) return true;
        (void)host::selector_query::apply_scroll_view(
            *page.renderer, page.interaction, parsed.value());
        for (const auto& [key, c] : page.interaction.scroll_controllers())
            if (!(c.offset >= c.lower_bound() - 0.01f && c.offset <= c.upper_bound() + 0.01f))
                return false;
        return true;
    }
    }
}

} // namespace zrv::fuzz
