#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/compositor/backend/backend_types.h"

// Optional per-engine frame statistics (ZORV_FPS) and the pinning of threads to the faster
// cores. Engine thread (statistics); calling thread (pinning).
namespace zrv::host::frame {

using Instant = std::chrono::steady_clock::time_point;

// The underlay layers' work in a window: redraws that composited rows over the under layer,
// how many of them repainted it, the rows composited and the slowest application (ms).
struct UnderlayTotals {
    uint32_t frames { 0 };
    uint32_t repaints { 0 };
    uint64_t rows { 0 };
    float max_ms { 0 };
    bool operator==(const UnderlayTotals&) const = default;
};

// One closed window of at least a whole second.
struct FrameSummary {
    uint32_t frames { 0 };
    uint32_t ticks { 0 };
    float tick_max { 0 };
    float tick_p99 { 0 };
    float work_max { 0 };
    float work_p99 { 0 };
    float max_wait { 0 };
    float max_gap { 0 };
    UnderlayTotals underlay {};
    bool operator==(const FrameSummary&) const = default;
};

class FrameStats {
public:
    explicit FrameStats(bool on = false)
        : m_on(on)
    {
    }
    [[nodiscard]] bool on() const { return m_on; }
    // One tick: its start instant, whether it produced a frame, its duration and the part of
    // it spent waiting (ms). A summary when this tick closed a window with frames in it.
    std::optional<FrameSummary> record(Instant now, bool produced, float ms, float wait);
    // The underlay report a redraw left: rows composited, whether the under layer was
    // repainted, and what the application cost (ms). Counted into the current window.
    void note_underlay(int32_t rows, bool repainted, float ms);
    [[nodiscard]] const UnderlayTotals& underlay_window() const { return m_underlay; }

private:
    std::vector<float> m_ticks;
    std::vector<float> m_work;
    std::optional<Instant> m_window_start;
    std::optional<Instant> m_last_tick;
    uint32_t m_count { 0 };
    float m_max_wait { 0 };
    float m_max_gap { 0 };
    UnderlayTotals m_underlay;
    bool m_on { false };
};

// "📊 [后端 …] …": the statistics line for a closed window; the underlay's work follows when
// the window had any.
[[nodiscard]] std::string fps_line(const backend::BackendStatus& status, const FrameSummary& s);
// The nearest-rank percentile of an ascending, non-empty list.
[[nodiscard]] float nearest_rank(std::span<const float> sorted, float p);

namespace affinity {

// The kernel's per-CPU tree: "/sys/devices/system/cpu" unless a test points elsewhere.
[[nodiscard]] std::filesystem::path sysfs_root();
void set_sysfs_root_for_testing(std::optional<std::filesystem::path> root);

// Each CPU's maximum frequency in CPU order (0 when unreadable), at most 64 CPUs.
[[nodiscard]] std::vector<uint64_t> cpu_max_freqs();
[[nodiscard]] std::vector<uint64_t> cpu_max_freqs(const std::filesystem::path& root);
// Bit i for each CPU faster than the slowest non-zero one; 0 when all are equal or unknown.
[[nodiscard]] uint64_t fast_mask(std::span<const uint64_t> freqs);
// Binds the calling thread to these CPUs. Binding is an Android facility: here it always fails.
[[nodiscard]] std::optional<std::string> set_affinity(std::span<const uint32_t> cpus);
// Tries to pin the calling thread to the fast cores and says what happened.
[[nodiscard]] std::string pin_current_thread();
void pin_helper_thread();

// The per-thread gate that would pin a busy engine thread; unarmed, so notes change nothing.
struct Gate {
    bool armed { false };
    uint64_t armed_a { 0 };
    uint64_t armed_b { 0 };
    uint64_t busy_since { 0 };
    uint64_t last_produced { 0 };
    bool pinned { false };
};
void note_frame(uint64_t now_ms, bool busy);
void note_produced(uint64_t now_ms);
[[nodiscard]] Gate gate_for_testing();
void set_gate_for_testing(const Gate& gate);

} // namespace affinity

} // namespace zrv::host::frame
