#include "engine/base/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace zrv::log {

namespace {
std::mutex s_lock;

std::atomic<int>& verbose_state()
{
    // -1: not read yet; 0 quiet; 1 verbose.
    static std::atomic<int> s_state { -1 };
    return s_state;
}
} // namespace

void write(std::string_view area, std::string_view message)
{
    std::string line;
    line.reserve(area.size() + message.size() + 14);
    line += "[zorvane:";
    line += area;
    line += "] ";
    line += message;
    line += '\n';
    std::lock_guard guard(s_lock);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void write_once(std::string_view area, std::string_view key, std::string_view message)
{
    static std::set<std::string, std::less<>> seen;
    std::string id;
    id.append(area).append(1, '\0').append(key);
    {
        std::lock_guard guard(s_lock);
        if (!seen.insert(std::move(id)).second) return;
    }
    write(area, message);
}

bool verbose()
{
    int state = verbose_state().load(std::memory_order_relaxed);
    if (state < 0) {
        const char* v = std::getenv("ZORV_VERBOSE");
        const int read = v && *v && std::string_view(v) != "0" ? 1 : 0;
        // A set_verbose() that ran meanwhile wins.
        if (verbose_state().compare_exchange_strong(state, read)) state = read;
    }
    return state == 1;
}

void set_verbose(bool on)
{
    verbose_state().store(on ? 1 : 0);
}

void chatter(std::string_view area, std::string_view message)
{
    if (verbose()) write(area, message);
}

} // namespace zrv::log
