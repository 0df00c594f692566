#include "engine/renderer/components/progress_anim.h"

#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/form_paint.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace zrv::components::progress_anim {

namespace {

constexpr float kDefaultMsPerPercent = 30;
// Queued events nobody drains (no page services) stop growing here.
constexpr size_t kMaxQueued = 1024;

struct Anim {
    float target = std::numeric_limits<float>::quiet_NaN();
    float from = 0;
    double start = 0; // seconds on the animation clock
    double length = 0; // seconds
    float shown = 0;
    bool end_reported = false;
};

} // namespace

struct Table {
    std::unordered_map<std::string, Anim> anims;
    std::vector<Event> events;
};

namespace {

std::mutex g_lock;
std::shared_ptr<Table> g_table;

Table& table()
{
    if (!g_table) g_table = std::make_shared<Table>();
    return *g_table;
}

std::string_view attr(const AttrMap& attrs, std::string_view name)
{
    const auto it = attrs.find(name);
    return it == attrs.end() ? std::string_view() : std::string_view(it->second);
}

// Milliseconds per percent; a negative, unreadable or infinite text means the default.
float ms_per_percent(const AttrMap& attrs)
{
    const auto v = css_text::number(css_text::trim(attr(attrs, "duration")));
    return v && std::isfinite(*v) && *v >= 0 ? *v : kDefaultMsPerPercent;
}

std::string percent_json(float v)
{
    return "{\"curPercent\":" + css_text::number_text(v) + "}";
}

} // namespace

Shown frame(std::string_view key, const AttrMap& attrs, bool advance, float target, double now)
{
    if (attrs.find("active") == attrs.end() || !form_paint::attr_true(attrs, "active"))
        return { target, false };
    std::lock_guard lock(g_lock);
    Table& t = table();
    if (!advance) {
        t.anims.erase(std::string(key));
        return { target, false };
    }
    const bool forwards = css_text::trim(attr(attrs, "active-mode")) == "forwards";
    const float ms = ms_per_percent(attrs);
    auto [it, fresh] = t.anims.try_emplace(std::string(key));
    Anim& a = it->second;
    if (fresh) a.start = now;
    if (!(a.target == target)) {
        a.from = forwards && std::isfinite(a.target) ? a.shown : 0;
        a.target = target;
        a.start = now;
        a.length = double(std::fabs(target - a.from)) * double(ms) / 1000.0;
        a.end_reported = false;
    }
    const double p = a.length > 0 ? std::max((now - a.start) / a.length, 0.0) : 1.0;
    if (p < 1) {
        a.shown = a.from + float(p) * (target - a.from);
        return { a.shown, true };
    }
    a.shown = target;
    if (!a.end_reported) {
        a.end_reported = true;
        if (t.events.size() < kMaxQueued)
            t.events.push_back({ std::string(key), "activeend", percent_json(target) });
    }
    return { target, false };
}

std::vector<Event> take_events()
{
    std::lock_guard lock(g_lock);
    if (!g_table) return {};
    return std::exchange(g_table->events, {});
}

void clear()
{
    std::lock_guard lock(g_lock);
    g_table.reset();
}

Parked park()
{
    std::lock_guard lock(g_lock);
    return Parked { std::exchange(g_table, nullptr) };
}

void unpark(Parked parked)
{
    std::lock_guard lock(g_lock);
    g_table = std::move(parked.table);
}

} // namespace zrv::components::progress_anim
