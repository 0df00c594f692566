#pragma once

#include <functional>
#include <string_view>

// One-shot background tasks that nothing waits for. Any thread.
namespace zrv::sys {

// Runs `task` once on a new detached thread with the default stack. When no thread can be
// started the task runs here, before returning: callers count on it running.
void spawn_once(std::function<void()> task);

// The same on a thread named `name` (at most 15 characters are kept).
void spawn_named(std::string_view name, std::function<void()> task);

// Tests only: what starts a detached thread for a body (throwing std::system_error when it
// cannot); null puts back the real one.
using ThreadStarter = void (*)(std::function<void()> body);
void set_thread_starter_for_testing(ThreadStarter starter);

} // namespace zrv::sys
