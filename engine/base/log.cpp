#include "engine/base/log.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace zrv::log {

namespace {
std::mutex s_lock;
}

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
        if (!seen.insert(std::move(id)).second)
            return;
    }
    write(area, message);
}

} // namespace zrv::log
