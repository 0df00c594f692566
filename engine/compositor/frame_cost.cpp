#include "engine/compositor/frame_cost.h"

#include <utility>

namespace zrv::frame_cost {

namespace {
thread_local bool t_on = false;
thread_local std::vector<Category> t_costs;
} // namespace

bool on()
{
    return t_on;
}

void set_on(bool value)
{
    t_on = value;
}

void record(std::string_view category, std::optional<Clock::time_point> start,
    const std::function<std::string()>& detail)
{
    if (!start) return;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - *start).count();
    Category* entry = nullptr;
    for (Category& c : t_costs) {
        if (c.name == category) {
            entry = &c;
            break;
        }
    }
    if (!entry) {
        t_costs.push_back(Category { std::string(category) });
        entry = &t_costs.back();
    }
    entry->total_ms += ms;
    entry->count += 1;
    if (entry->count == 1 || ms > entry->slowest_ms) {
        entry->slowest_ms = ms;
        if (detail) entry->detail = detail();
    }
}

std::vector<Category> take()
{
    return std::exchange(t_costs, {});
}

std::string_view shorten(std::string_view text)
{
    const size_t cut = text.find_first_of("?#");
    if (cut != std::string_view::npos) text = text.substr(0, cut);
    const size_t slash = text.rfind('/');
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

} // namespace zrv::frame_cost
