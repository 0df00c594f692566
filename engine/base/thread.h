#pragma once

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

// Processors online, at least 1 (also when the system cannot tell).
[[nodiscard]] size_t available_processors();

} // namespace zrv
