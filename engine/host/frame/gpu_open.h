#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/compositor/backend/verdict_cache.h"
#include "engine/host/frame/gpu.h"

namespace zrv::compositor::gpu {
class Compositor;
}

// Opening the GL compositor: gates, device, verdict cache, self-test; and the self-test
// itself, which composes synthetic frames on both sides and demands identical bytes.
namespace zrv::host::frame {

// The opener of this build: open_gpu_compositor's when no test installed another.
[[nodiscard]] OpenResult open_gl(const OpenOptions& options, std::optional<SurfaceSpec> surface);

// The test-only switch ZORV_TEST_SOFTWARE_GPU=1 (read once): software adapters pass the gates.
[[nodiscard]] bool test_software_gpu();

namespace selftest {

inline constexpr uint32_t kWarmup = 2;
inline constexpr uint32_t kSamples = 7;
inline constexpr float kAutoMaxMainMs = 4.0f;
inline constexpr float kAutoMaxDoneMs = 16.0f;

// (main-thread ms, completion ms, CPU ms or NaN when not checked).
struct Sample {
    float main_ms { 0 };
    float done_ms { 0 };
    float cpu_ms { NAN };
};

// What ended a failed self-test, noted where the failure arose: the verdict follows it, never
// the wording of the message.
enum class FailureKind : uint8_t { PixelMismatch, DeviceLost, Other };

struct Report {
    // The failure's message, none when the test passed.
    std::optional<std::string> mismatch;
    FailureKind failure { FailureKind::Other };
    std::vector<Sample> samples;
    float first_frame_ms { 0 };
    bool shift_ok { false };
    bool xform_ok { false };

    [[nodiscard]] float gpu_main_ms() const;
    [[nodiscard]] float gpu_done_ms() const;
    [[nodiscard]] float cpu_ms() const;
    // Under Auto: a GPU too slow to be worth it.
    [[nodiscard]] std::optional<std::string> auto_rejection() const;
    [[nodiscard]] std::string describe() const;
};

// What the verdict cache records of a failed self-test: a pixel difference condemns the
// driver, a lost device is counted as such, and any other failure (or a pass) records nothing.
[[nodiscard]] std::optional<backend::verdict::VerdictEvent> verdict_of(const Report& report);

// Upper median (index n / 2 of the sorted list); 0 for none.
[[nodiscard]] float median(std::vector<float> values);

[[nodiscard]] Report run(
    compositor::gpu::Compositor& gpu, uint32_t width, uint32_t height, bool force_mismatch);

} // namespace selftest

} // namespace zrv::host::frame
