#include "engine/js/data_dir.h"

#include <cstdlib>
#include <mutex>

#include "engine/base/env.h"

namespace zrv::js {

namespace {

std::mutex s_lock;
std::filesystem::path s_host_dir;

} // namespace

std::filesystem::path data_dir()
{
    {
        std::lock_guard lock(s_lock);
        if (!s_host_dir.empty())
            return s_host_dir;
    }
    if (auto dir = env::get("ZORV_DATA_DIR"); dir && !dir->empty())
        return *dir;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return std::filesystem::path(xdg) / "zorvane";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local/share/zorvane";
    return std::filesystem::temp_directory_path() / "zorvane";
}

void set_data_dir(const std::filesystem::path& path)
{
    std::lock_guard lock(s_lock);
    s_host_dir = path;
}

std::filesystem::path host_data_dir()
{
    std::lock_guard lock(s_lock);
    return s_host_dir;
}

} // namespace zrv::js
