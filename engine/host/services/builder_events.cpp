#include "engine/host/services/builder_events.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/host/services/own_events.h"
#include "engine/host/services/page_viewport.h"
#include "engine/json/json.h"
#include "engine/renderer/wxml_renderer/query/builder_windows.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

namespace zrv::host::builder_events {

namespace {

using Range = std::pair<std::uint32_t, std::uint32_t>;

// The item range last reported per builder, keyed by page instance and builder key: two
// instances of one route keep their own ranges.
std::map<std::string, Range>& built()
{
    thread_local std::map<std::string, Range> s_built;
    return s_built;
}

std::string js_string(std::string_view text)
{
    std::string out;
    json::write_string(text, out);
    return out;
}

} // namespace

bool tick(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer& renderer,
    interaction::InteractionManager& interaction, uint64_t page, float scroll,
    float viewport_height, uint64_t now)
{
    const services::PageOffsets offsets(renderer, interaction);
    const auto windows
        = wxml_renderer::builder_windows(renderer, &offsets, scroll, viewport_height);
    auto& map = built();
    const std::string prefix = std::to_string(page) + "|";
    struct Item {
        const wxml_renderer::BuilderWindow* window;
        const char* type;
        std::uint32_t index;
    };
    std::vector<Item> items;
    std::set<std::string> seen;
    for (const auto& w : windows) {
        const std::string key = prefix + w.key;
        const Range previous = map.contains(key) ? map[key] : Range { 0, 0 };
        const Range current = w.range.value_or(Range { 0, 0 });
        if (previous != current && !w.events.empty()) {
            for (auto i = previous.first; i < previous.second; ++i)
                if (i < current.first || i >= current.second)
                    items.push_back({ &w, "itemdispose", i });
            for (auto i = current.first; i < current.second; ++i)
                if (i < previous.first || i >= previous.second)
                    items.push_back({ &w, "itembuild", i });
        }
        map[key] = current;
        seen.insert(key);
    }
    std::erase_if(map, [&](const auto& entry) {
        return entry.first.starts_with(prefix) && !seen.contains(entry.first);
    });

    const bool log = std::getenv("ZORV_SCROLL_LOG") != nullptr;
    std::string script;
    for (const Item& item : items)
        for (const auto& b : item.window->events) {
            if (b.event != item.type) continue;
            JsonValue dataset = JsonValue::object();
            for (const auto& [k, v] : b.dataset)
                dataset[k] = v;
            const JsonValue target = { { "id", item.window->id }, { "dataset", std::move(dataset) },
                { "offsetLeft", 0 }, { "offsetTop", 0 } };
            const JsonValue event
                = { { "type", item.type }, { "timeStamp", now }, { "target", target },
                      { "currentTarget", target }, { "detail", { { "index", item.index } } },
                      { "touches", JsonValue::array() }, { "changedTouches", JsonValue::array() } };
            if (log)
                std::fprintf(stderr, "📜 %s %s -> %s index=%u\n", item.window->key.c_str(),
                    item.type, b.handler.c_str(), item.index);
            script += "__dispatchEvent(" + js_string(b.handler) + ", " + json::write(event) + ", "
                + js_string(b.owner) + ");\n";
        }
    if (!script.empty()) (void)app.eval(script);
    return !items.empty();
}

void clear()
{
    built().clear();
}

} // namespace zrv::host::builder_events
