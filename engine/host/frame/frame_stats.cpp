/*
 * Gathers tick timings into windows of at least a second, turns a closed window that had frames
 * into one summary, and picks the faster CPU cores for thread pinning. FrameStats::record takes
 * the samples and closes the window, note_underlay adds to the same window, and fps_line formats
 * the summary. For pinning, maximum frequencies read from a directory tree are reduced by
 * fast_mask to a bit mask, whose CPU list goes to set_affinity. The root path is shared between
 * threads under a mutex, while each thread has its own gate.
 */
#include "engine/host/frame/frame_stats.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "engine/base/ascii.h"
#include "engine/base/env.h"
#include "engine/compositor/backend/diag.h"

namespace zrv::host::frame {

namespace {

float ms_between(Instant from, Instant to)
{
    if (to <= from) return 0.0f;
    const auto d = to - from;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - secs);
    return float((double(secs.count()) + double(nanos.count()) / 1e9) * 1000.0);
}

// Max and nearest-rank p99 of a list, sorted in place in the total order.
std::pair<float, float> max_p99(std::vector<float>& values)
{
    if (values.empty()) return { 0.0f, 0.0f };
    // The total order gives NaN a fixed place; a plain less-than would break the ordering
    // std::sort requires.
    std::sort(
        values.begin(), values.end(), [](float a, float b) { return std::strong_order(a, b) < 0; });
    return { values.back(), nearest_rank(values, 0.99f) };
}

} // namespace

std::optional<FrameSummary> FrameStats::record(Instant now, bool produced, float ms, float wait)
{
    if (!m_on) return std::nullopt;
    if (!m_window_start) m_window_start = now;
    // The exchange runs on every counted tick, so the gap below is measured from the previous tick
    // even when that one produced no frame.
    const std::optional<Instant> previous = std::exchange(m_last_tick, now);
    ++m_count;
    if (produced) {
        if (previous) m_max_gap = std::max(m_max_gap, ms_between(*previous, now));
        m_ticks.push_back(ms);
        m_work.push_back(std::max(ms - wait, 0.0f));
        m_max_wait = std::max(m_max_wait, wait);
    }
    // Windows close only on a tick, and the closing tick's samples belong to the window it ends.
    // The next window starts at that same instant.
    if (now <= *m_window_start || now - *m_window_start < std::chrono::seconds(1))
        return std::nullopt;

    const auto [tick_max, tick_p99] = max_p99(m_ticks);
    const auto [work_max, work_p99] = max_p99(m_work);
    FrameSummary s { uint32_t(m_ticks.size()), m_count, tick_max, tick_p99, work_max, work_p99,
        m_max_wait, m_max_gap, std::exchange(m_underlay, {}) };
    const bool any = !m_ticks.empty();
    m_ticks.clear();
    m_work.clear();
    m_count = 0;
    m_max_wait = 0;
    m_max_gap = 0;
    m_window_start = now;
    // A window without frames has been reset by now as well, and its underlay totals are dropped
    // with the summary.
    if (!any) return std::nullopt;
    return s;
}

void FrameStats::note_underlay(int32_t rows, bool repainted, float ms)
{
    if (!m_on) return;
    ++m_underlay.frames;
    m_underlay.repaints += repainted;
    m_underlay.rows += uint64_t(std::max(rows, 0));
    if (std::isfinite(ms)) m_underlay.max_ms = std::max(m_underlay.max_ms, ms);
}

std::string fps_line(const backend::BackendStatus& status, const FrameSummary& s)
{
    std::string text = fmt::format(
        "{} 帧/秒（pump {} 次），pump 最慢 {:.1f}ms p99 {:.1f}ms，工作 最慢 {:.1f}ms "
        "p99 {:.1f}ms，等 surface 最慢 {:.1f}ms，帧间隔峰值 {:.1f}ms",
        s.frames, s.ticks, s.tick_max, s.tick_p99, s.work_max, s.work_p99, s.max_wait, s.max_gap);
    if (s.underlay.frames > 0)
        text += fmt::format("，垫底层 {} 帧（重画底层 {} 次）合成 {} 行 最慢 {:.1f}ms",
            s.underlay.frames, s.underlay.repaints, s.underlay.rows, s.underlay.max_ms);
    return backend::diag::fps_line(status, text);
}

float nearest_rank(std::span<const float> sorted, float p)
{
    const size_t n = sorted.size();
    // For 10 values and p 0.99 the product 9.9 rounds up to rank 10, index 9; for 4 values and p
    // 0.5 the rank is 2, index 1.
    const float product = p * float(n);
    const uint64_t k = product > 0 ? uint64_t(std::ceil(product)) : 0;
    const size_t index = k == 0 ? 0 : size_t(std::min<uint64_t>(k, n) - 1);
    return sorted[index];
}

namespace affinity {

namespace {

std::mutex g_root_lock;
std::optional<std::filesystem::path> g_root;

thread_local Gate t_gate;

// An unsigned decimal with an optional leading "+"; 0 for anything else.
uint64_t parse_freq(std::string_view text)
{
    text = ascii::trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return 0;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        const uint64_t digit = uint64_t(c - '0');
        // Tested before multiplying, so a number too large for 64 bits reads as 0, the same as
        // unreadable text.
        if (value > (UINT64_MAX - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<uint32_t> cpus_of(uint64_t mask)
{
    std::vector<uint32_t> cpus;
    for (uint32_t i = 0; i < 64; ++i)
        if (mask >> i & 1) cpus.push_back(i);
    return cpus;
}

bool pin_disabled()
{
    const auto value = env::get("ZORV_CPU_PIN");
    return value && *value == "0";
}

} // namespace

std::filesystem::path sysfs_root()
{
    std::lock_guard lock(g_root_lock);
    return g_root ? *g_root : std::filesystem::path("/sys/devices/system/cpu");
}

void set_sysfs_root_for_testing(std::optional<std::filesystem::path> root)
{
    std::lock_guard lock(g_root_lock);
    g_root = std::move(root);
}

std::vector<uint64_t> cpu_max_freqs()
{
    return cpu_max_freqs(sysfs_root());
}

std::vector<uint64_t> cpu_max_freqs(const std::filesystem::path& root)
{
    std::vector<uint64_t> freqs;
    for (uint32_t i = 0; i < 64; ++i) {
        const auto dir = root / fmt::format("cpu{}", i);
        std::error_code ec;
        // The first missing directory ends the list, which keeps each position equal to its CPU
        // number. The error code overload reports failure without throwing.
        if (!std::filesystem::is_directory(dir, ec)) break;
        std::ifstream in(dir / "cpufreq" / "cpuinfo_max_freq", std::ios::binary);
        uint64_t value = 0;
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            value = parse_freq(text.str());
        }
        freqs.push_back(value);
    }
    return freqs;
}

uint64_t fast_mask(std::span<const uint64_t> freqs)
{
    uint64_t min = 0;
    for (uint64_t f : freqs)
        if (f != 0 && (min == 0 || f < min)) min = f;
    if (min == 0) return 0;
    uint64_t mask = 0;
    // Frequencies 1800, 0, 1800, 2400 give a minimum of 1800 and the mask 0b1000. An unreadable
    // core neither sets the minimum nor gets a bit.
    for (size_t i = 0; i < freqs.size() && i < 64; ++i)
        if (freqs[i] > min) mask |= uint64_t(1) << i;
    return mask;
}

std::optional<std::string> set_affinity(std::span<const uint32_t>)
{
    return std::string("只在 Android 上绑核");
}

std::string pin_current_thread()
{
    if (pin_disabled()) return "⚡ 引擎线程不绑核（ZORV_CPU_PIN=0）";
    const auto freqs = cpu_max_freqs();
    const uint64_t mask = fast_mask(freqs);
    if (mask == 0)
        return fmt::format("⚡ 引擎线程不绑核：各核一样快或读不到频率（{} 个核）", freqs.size());
    // A returned string is the failure text; an empty optional means the binding worked.
    if (auto error = set_affinity(cpus_of(mask)))
        return fmt::format("⚡ 引擎线程绑核失败（{}），按系统调度走", *error);
    return fmt::format("⚡ 引擎线程已绑到快核（掩码 {:#x}）", mask);
}

void pin_helper_thread()
{
    if (pin_disabled()) return;
    const uint64_t mask = fast_mask(cpu_max_freqs());
    if (mask != 0) (void)set_affinity(cpus_of(mask));
}

void note_frame(uint64_t now_ms, bool busy)
{
    Gate& g = t_gate;
    if (!g.armed) return;
    if (g.busy_since == 0) g.busy_since = now_ms;
    // With the last frame produced at 1000, an idle tick at 1049 is still hot and one at 1050 is
    // not. Zero means nothing was produced yet, and a time that runs backwards counts as no time
    // passed.
    const bool hot = busy
        || (g.last_produced != 0 && (now_ms > g.last_produced ? now_ms - g.last_produced : 0) < 50);
    if (hot) {
        g.busy_since = now_ms;
        if (!g.pinned) (void)set_affinity(cpus_of(fast_mask(cpu_max_freqs())));
        return;
    }
    // Every hot tick restarts this wait, so only more than 800 ms without one widens the thread to
    // all 64 CPU numbers.
    if (g.pinned && (now_ms > g.busy_since ? now_ms - g.busy_since : 0) > 800)
        (void)set_affinity(cpus_of(~uint64_t(0)));
}

void note_produced(uint64_t now_ms)
{
    if (t_gate.armed) t_gate.last_produced = now_ms;
}

Gate gate_for_testing()
{
    return t_gate;
}

void set_gate_for_testing(const Gate& gate)
{
    t_gate = gate;
}

} // namespace affinity

} // namespace zrv::host::frame
