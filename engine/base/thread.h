#pragma once

#include "engine/base/result.h"
#include "engine/base/sanitizers.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zrv {

// Linux keeps at most 15 characters of a thread's name.
constexpr size_t kMaxThreadNameLength = 15;

// Names the calling thread. Names longer than Linux allows are cut at 15 bytes, never in
// the middle of a UTF-8 sequence. Engine threads use the prefix "zorv-".
void set_current_thread_name(std::string_view name);

// The name as Linux will store it.
[[nodiscard]] std::string clamp_thread_name(std::string_view name);

[[nodiscard]] std::string current_thread_name();

// Stack given to every thread that runs engine work: template expansion, render-tree walks and
// JavaScript all recurse up to the template's nesting cap of 1,024 elements, which needs well
// under this. AddressSanitizer pads each frame with redzones, so its builds get four times as
// much, keeping the same room to spare.
#if ZRV_ADDRESS_SANITIZER
inline constexpr std::size_t kEngineThreadStackSize = std::size_t(64) << 20;
#else
inline constexpr std::size_t kEngineThreadStackSize = std::size_t(16) << 20;
#endif

// Runs `work` on a new thread named `name` with the engine stack size and waits until it has
// returned. Fails only when the thread cannot be made. Any thread.
[[nodiscard]] Result<void> run_on_engine_thread(std::string_view name, std::function<void()> work);

// Starts a detached thread named `name` (cut as set_current_thread_name cuts it) that runs
// `run(arg)`. False, with nothing started, when the thread cannot be made. Any thread.
[[nodiscard]] bool start_detached_thread(std::string_view name, void (*run)(void*), void* arg);

// Processors online, at least 1 (also when the system cannot tell).
[[nodiscard]] size_t available_processors();

} // namespace zrv
