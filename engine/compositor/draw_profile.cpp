/*
 * Accumulates painting times in a per-thread table. A Timer's destructor passes its elapsed time
 * to record, which merges it by label, and summary drains the table through take_totals to format
 * the costliest entries. Threads share only the on/off switches, so a summary covers just the
 * thread that asks for it.
 */
#include "engine/compositor/draw_profile.h"

#include "engine/base/env.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace zrv::draw_profile {

namespace {

// -1: follow the environment.
std::atomic<int> s_forced { -1 };

struct Entry {
    // Kept as a bare pointer, so the text must outlive the entry and any Total made from it.
    const char* label;
    uint64_t count;
    double ms;
};

thread_local std::vector<Entry> t_table;

} // namespace

bool enabled()
{
    const int forced = s_forced.load(std::memory_order_relaxed);
    if (forced >= 0) return forced == 1;
    static const bool s_on = env::get("ZORV_DRAW_LOG").has_value();
    return s_on;
}

bool scroll_log()
{
    static const bool s_on = env::get("ZORV_SCROLL_LOG").has_value();
    return s_on;
}

void set_enabled_for_testing(std::optional<bool> on)
{
    s_forced.store(on ? int(*on) : -1, std::memory_order_relaxed);
}

void record(const char* label, double ms)
{
    if (!enabled()) return;
    for (Entry& e : t_table) {
        // Equal pointers skip the string comparison; strcmp still merges the same text stored at
        // two addresses.
        if (e.label == label || std::strcmp(e.label, label) == 0) {
            e.count += 1;
            e.ms += ms;
            return;
        }
    }
    t_table.push_back({ label, 1, ms });
}

std::vector<Total> take_totals()
{
    std::vector<Entry> table = std::exchange(t_table, {});
    std::stable_sort(
        table.begin(), table.end(), [](const Entry& a, const Entry& b) { return a.ms > b.ms; });
    std::vector<Total> totals;
    totals.reserve(table.size());
    for (const Entry& e : table)
        totals.push_back({ e.label, e.count, e.ms });
    return totals;
}

std::optional<std::string> summary(size_t n)
{
    // Draining empties the table even for labels beyond n, and the sum below covers those too, so
    // it can exceed the items listed.
    const auto totals = take_totals();
    if (totals.empty()) return std::nullopt;
    double sum = 0;
    for (const Total& t : totals)
        sum += t.ms;
    std::string items;
    for (size_t i = 0; i < std::min(n, totals.size()); ++i) {
        if (i) items += "  ";
        items += fmt::format("{} {:.1f}ms/{}次", totals[i].label, totals[i].ms, totals[i].count);
    }
    return fmt::format("绘制归因（合计 {:.1f}ms）：{}", sum, items);
}

Timer::~Timer()
{
    const double ms
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start)
              .count();
    record(m_label, ms);
}

} // namespace zrv::draw_profile
