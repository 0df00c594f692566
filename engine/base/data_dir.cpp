#include "engine/base/data_dir.h"

#include "engine/base/env.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>

namespace zrv {

namespace {

std::mutex s_lock;
std::filesystem::path s_host_dir;

} // namespace

std::filesystem::path data_dir()
{
    {
        std::lock_guard lock(s_lock);
        if (!s_host_dir.empty()) return s_host_dir;
    }
    if (auto dir = env::get("ZORV_DATA_DIR"); dir && !dir->empty()) return *dir;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return std::filesystem::path(xdg) / "zorvane";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local/share/zorvane";
    return std::filesystem::temp_directory_path() / "zorvane";
}

void set_data_dir(const std::filesystem::path& path)
{
    // The folder holds the user's data, so what is made of it here is private to the user.
    // Errors are left for the first file operation in it.
    if (!path.empty()) {
        std::error_code error;
        std::filesystem::path made;
        for (const auto& part : path) {
            made /= part;
            if (!std::filesystem::is_directory(made, error)) ::mkdir(made.c_str(), 0700);
        }
    }
    std::lock_guard lock(s_lock);
    s_host_dir = path;
}

std::filesystem::path host_data_dir()
{
    std::lock_guard lock(s_lock);
    return s_host_dir;
}

std::filesystem::path data_subdir(std::string_view name)
{
    std::filesystem::path path = data_dir() / std::filesystem::path(std::string(name));
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (::mkdir(path.c_str(), 0700) != 0) {
        // Already there: keep it private all the same.
        ::chmod(path.c_str(), 0700);
    }
    return path;
}

} // namespace zrv
