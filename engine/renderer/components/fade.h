#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Fade-in of pictures: a source's opacity rises from 0 to 1 over 300 ms from the first time
// it is painted; the painter keeps repainting until 700 ms. One process-wide table behind a
// lock, plus an atomic count of running fades so idle frames take no lock. Any thread.
namespace zrv::components::fade {

constexpr int64_t kDurationMs = 300;
constexpr int64_t kTailMs = 700;
constexpr uint8_t kSteps = 16;
constexpr size_t kPruneAbove = 4096;

// The opacity of the source now; starts its fade the first time it is asked.
[[nodiscard]] float alpha(std::string_view source);
// A copy of straight RGBA pixels with every alpha byte scaled by the opacity.
[[nodiscard]] std::vector<uint8_t> faded(const std::vector<uint8_t>& pixels, float opacity);
// 0 to 15 while fading, 16 during the tail, nothing once finished or never started.
[[nodiscard]] std::optional<uint8_t> frame(std::string_view source);

// Forgets every fade (a new or disposed engine).
void reset();

} // namespace zrv::components::fade
