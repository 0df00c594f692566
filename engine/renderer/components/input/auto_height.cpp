#include "engine/renderer/components/input/auto_height.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>

#include "engine/json/json.h"
#include "engine/renderer/components/attr_map.h"
#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/components/per_owner.h"
#include "engine/renderer/components/swiper/state.h"
#include "engine/renderer/components/types.h"

namespace zrv::components::input::auto_height {

namespace {

// One engine's line counts, queued "linechange" events and relayout flag.
struct Store {
    std::map<std::string, uint32_t, std::less<>> lines;
    std::vector<LineChange> events;
    bool relayout = false;
};

// Every engine's store: two engines on one thread showing one package keep their own counts.
using Locked = PerOwner<Store>::Locked;

const std::string* find(const AttrMap& attrs, std::string_view name)
{
    auto it = attrs.find(name);
    return it == attrs.end() ? nullptr : &it->second;
}

// Hundredths, halves away from zero, in single precision; non-finite stays as it is.
float hundredths(float v)
{
    return std::round(v * 100.0f) / 100.0f;
}

// The exact double of a single-precision value; whole values as integers.
JsonValue single(float v)
{
    if (!std::isfinite(v)) return JsonValue(nullptr);
    const double d = v;
    if (d == std::trunc(d) && std::fabs(d) < 9e15) return JsonValue(int64_t(d));
    return JsonValue(d);
}

} // namespace

std::optional<std::string> key_of(std::string_view tag, const AttrMap& attrs)
{
    // The template key first: an id may repeat (a list's rows), the key never does.
    if (const std::string* key = find(attrs, "__key")) return std::string(tag) + "#" + *key;
    if (const std::string* id = find(attrs, "id"); id && !id->empty()) return *id;
    return std::nullopt;
}

bool is_auto_height(const AttrMap& attrs)
{
    const std::string* v = find(attrs, "auto-height");
    return v && event_attr::attr_is_true(*v);
}

std::optional<uint32_t> lines_for_build(std::string_view key)
{
    Locked store;
    auto it = store->lines.find(key);
    if (it == store->lines.end()) return std::nullopt;
    return it->second;
}

std::string line_change_detail(uint32_t lines, float line_height, float scale, float viewport_width)
{
    const float height = hundredths(float(lines) * line_height / scale);
    const float rpx
        = hundredths(viewport_width > 0 ? height * 750.0f / viewport_width : height * 2);
    JsonValue detail = JsonValue::object();
    detail["height"] = single(height);
    detail["heightRpx"] = single(rpx);
    detail["lineCount"] = lines;
    return json::write(detail);
}

void after_draw(const RenderNode& node, std::string_view element_key, bool previous_known,
    uint32_t previous_lines, uint32_t lines, float line_height, float scale, float viewport_width)
{
    const uint32_t n = std::max(lines, 1u);
    if (previous_known && previous_lines != n) {
        const bool binds = std::any_of(node.events.begin(), node.events.end(),
            [](const EventBind& b) { return b.event == "linechange"; });
        if (binds)
            Locked()->events.push_back({ std::string(element_key), "linechange",
                line_change_detail(n, line_height, scale, viewport_width) });
    }
    if (!is_auto_height(node.attrs)) return;
    if (const std::string* hint = find(node.attrs, "__ah_lines")) {
        uint32_t built = 0;
        const auto [end, ec] = std::from_chars(hint->data(), hint->data() + hint->size(), built);
        if (ec == std::errc() && end == hint->data() + hint->size() && built == n) return;
    }
    const auto key = key_of(node.tag, node.attrs);
    if (!key) return;
    Locked store;
    // A count already remembered for this key does not ask again.
    if (auto it = store->lines.find(*key); it != store->lines.end() && it->second == n) return;
    store->lines[*key] = n;
    store->relayout = true;
}

std::vector<LineChange> take_events()
{
    return std::exchange(Locked()->events, {});
}

bool take_relayout()
{
    return std::exchange(Locked()->relayout, false);
}

bool relayout_pending()
{
    return Locked()->relayout;
}

void clear()
{
    Locked store;
    store->lines.clear();
    store->events.clear();
}

void forget()
{
    PerOwner<Store>::erase();
}

} // namespace zrv::components::input::auto_height
