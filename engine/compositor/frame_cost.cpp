/*
 * Sums the time of a frame's costly steps per category, on the thread that draws it. Code being
 * measured hands its start time to record, which adds to a thread-local list; take empties that
 * list and slow_line turns it into one line of text, costliest category first. As list and switch
 * are thread-local, a line can only be taken on the thread that recorded it.
 */
#include "engine/compositor/frame_cost.h"

#include <fmt/format.h>

#include <algorithm>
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
    // The first occurrence enters even at 0 ms, so its detail is kept too.
    if (entry->count == 1 || ms > entry->slowest_ms) {
        entry->slowest_ms = ms;
        if (detail) entry->detail = detail();
    }
}

std::vector<Category> take()
{
    return std::exchange(t_costs, {});
}

std::optional<std::string> slow_line(std::vector<Category> costs, double threshold_ms)
{
    double sum = 0;
    for (const Category& c : costs)
        sum += c.total_ms;
    // A total equal to the threshold still gives a line; an empty list gives none.
    if (costs.empty() || threshold_ms > sum) return std::nullopt;
    std::stable_sort(costs.begin(), costs.end(),
        [](const Category& a, const Category& b) { return a.total_ms > b.total_ms; });
    std::string line = "  〔慢：";
    for (size_t i = 0; i < costs.size(); ++i) {
        const Category& c = costs[i];
        if (i) line += " · ";
        line += fmt::format("{} {}次 {:.1f}ms", c.name, c.count, c.total_ms);
        if (c.count > 1 || !c.detail.empty()) {
            line += fmt::format("（最慢 {:.1f}", c.slowest_ms);
            if (!c.detail.empty()) line += " " + c.detail;
            line += "）";
        }
    }
    line += " 〕";
    return line;
}

std::optional<std::string> take_line(double threshold_ms)
{
    return slow_line(take(), threshold_ms);
}

std::string_view shorten(std::string_view text)
{
    // The query goes first, so a slash inside it does not count: "img/a.png?u=x/y" becomes
    // "a.png".
    const size_t cut = text.find_first_of("?#");
    if (cut != std::string_view::npos) text = text.substr(0, cut);
    const size_t slash = text.rfind('/');
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

} // namespace zrv::frame_cost
