#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The slow-frame profiler: with ZORV_GAME_SLOW_MS set to a positive number of milliseconds, a
// game frame that takes at least that long is reported with its phases, native calls, canvas
// uploads, WebGL calls and 2D operations. The accumulator is per thread; only the engine
// thread's reaches a report. Callers check threshold_ms() before any timing work.
namespace zrv::game::slow_frame {

inline constexpr std::uint32_t kMax2dKind = 48;
inline constexpr std::uint32_t kClipCopyKind = 28;
inline constexpr std::uint32_t kFxMaskKind = 29;

enum class UploadKind : std::uint32_t { Whole = 0, Partial = 1, Skipped = 2 };
enum class SubStep { ClipCopy, FxMask };

// The threshold, read once per process; none when unset, unparsable or not above 0.
[[nodiscard]] std::optional<double> threshold_ms();
// A threshold text as the variable holds it: a number above 0, else none.
[[nodiscard]] std::optional<double> parse_threshold(std::string_view text);

void begin();
void phase(std::string_view name);
void note_native(std::string_view name, std::string_view detail, std::uint64_t ns);
void note_upload(std::uint32_t kind, std::uint64_t rows, std::uint64_t total_rows);
void note_gl(std::uint32_t op, std::uint64_t ns);
void note_sub(SubStep step, std::uint64_t ns);
void note_2d(std::uint32_t kind, std::uint64_t ns);
// The report of this thread's frame when the profiler is on and frame_ms reaches the threshold.
[[nodiscard]] std::optional<std::string> end(
    std::span<const std::string_view> gl_names, double frame_ms);
// The same against a given threshold (what end() uses once the threshold is known).
[[nodiscard]] std::optional<std::string> end_with(
    std::span<const std::string_view> gl_names, double frame_ms, double threshold);

// Times one 2D operation of the given kind (clamped to 0..48: negative kinds count as 0, the
// op codes above 48 share slot 48) until the end of the scope.
class Timer2d {
public:
    explicit Timer2d(std::int32_t kind)
        : m_kind(kind < 0 ? 0u : static_cast<std::uint32_t>(kind))
        , m_start(std::chrono::steady_clock::now())
    {
    }
    ~Timer2d();
    Timer2d(const Timer2d&) = delete;
    Timer2d& operator=(const Timer2d&) = delete;

private:
    std::uint32_t m_kind;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace zrv::game::slow_frame
