#include "engine/sys/spawn.h"

#include "engine/base/thread.h"

#include <atomic>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

namespace zrv::sys {

namespace {

void start_detached(std::function<void()> body)
{
    std::thread(std::move(body)).detach();
}

std::atomic<ThreadStarter> s_starter { &start_detached };

void start(std::function<void()> task, std::string name)
{
    // The task is shared with the thread only once the thread exists; if creation fails it is
    // still ours to run.
    auto shared = std::make_shared<std::function<void()>>(std::move(task));
    try {
        s_starter.load()([shared, name = std::move(name)] {
            if (!name.empty()) set_current_thread_name(name);
            (*shared)();
        });
    } catch (const std::system_error&) {
        (*shared)();
    }
}

} // namespace

void spawn_once(std::function<void()> task)
{
    start(std::move(task), {});
}

void spawn_named(std::string_view name, std::function<void()> task)
{
    start(std::move(task), std::string(name));
}

void set_thread_starter_for_testing(ThreadStarter starter)
{
    s_starter.store(starter ? starter : &start_detached);
}

} // namespace zrv::sys
