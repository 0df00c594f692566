#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Prepares pictures ahead of painting: one background worker loads each queued picture and
// fills the canvas's mip and scaled-copy caches with exactly what the image component's cached
// draw will ask for. The queue is small and newest-first, so fast scrolling works on what is
// on screen now. One process-wide queue behind a lock; pushing is cheap and never scales on the
// calling thread. Any thread.
namespace zrv::components::prefetch {

constexpr size_t kQueueBound = 24;
constexpr double kMaxScaledPixels = 4'000'000;

struct Job {
    std::string source;
    std::string mode;
    float phase_x { 0 };
    float phase_y { 0 };
    float width { 0 };
    float height { 0 };
    float radius { 0 }; // NaN: prepare the mip level only
};

// A plan entry of the frame pipeline: the box in canvas pixels and its top-left radius.
void request_plan(std::string_view source, std::string_view mode, float x, float y, float width,
    float height, float radius);
// Mip level only, with phase 0.
void request(std::string_view source, std::string_view mode, float width, float height);
void push(Job job);

// True while a job for the source is queued or being worked on.
[[nodiscard]] bool busy(std::string_view source);
// The source is not empty and neither picture cache holds it.
[[nodiscard]] bool wanted(std::string_view source);

// The key that makes two jobs the same: source, size in quarter pixels and mode.
[[nodiscard]] std::string job_key(const Job& job);

// Tests only: stops the worker from taking jobs while held, so the queue can be inspected.
void pause_for_testing(bool paused);
[[nodiscard]] size_t queued_for_testing();

} // namespace zrv::components::prefetch
