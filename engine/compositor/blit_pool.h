#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace zrv::compose {

// How many threads block operations may use: ZORV_BLIT_THREADS when it is a plain unsigned
// number (values below 2 mean 1), else the available processors capped at 4. Fixed on first use.
[[nodiscard]] size_t blit_thread_count();

// The same rule evaluated now, from the environment as zrv::env reports it (uncached).
[[nodiscard]] size_t blit_thread_count_from_env();

// Tests only: replaces the value blit_thread_count() returns (0 goes back to the computed one).
void set_blit_thread_count_for_testing(size_t count);

// Parses a ZORV_BLIT_THREADS text; none when it is not an optionally "+"-signed decimal.
[[nodiscard]] std::optional<size_t> parse_blit_threads(std::string_view text);

} // namespace zrv::compose

namespace zrv::blit_pool {

// Runs `work` on the calling thread and on up to `threads` - 1 resident "zorv-blit" workers at
// once, returning when every participant has returned from it. `work` must hand out its own
// pieces (each call loops taking pieces until none are left), so any number of participants
// gives the same result. A nested or concurrent call runs `work` on its caller alone.
void run(size_t threads, const std::function<void()>& work);

// Calls `piece(i)` once for each i in [0, count), spread over `run`'s participants, each taking
// the next index in turn.
void run_each(size_t threads, size_t count, const std::function<void(size_t)>& piece);

// Workers actually started so far (0 before the pool is first used).
[[nodiscard]] size_t running_workers();

} // namespace zrv::blit_pool
