#include "engine/js/app_scope.h"

#include <mutex>
#include <shared_mutex>
#include <sys/stat.h>

#include "engine/base/data_dir.h"

namespace zrv::js {

namespace {

std::shared_mutex s_lock;
std::optional<std::string> s_scope;

bool is_scope_char(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
        || c == '-';
}

} // namespace

void make_private_dirs(const std::filesystem::path& path)
{
    if (path.empty()) return;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return;
    std::filesystem::path parent = path.parent_path();
    if (!parent.empty() && parent != path) make_private_dirs(parent);
    ::mkdir(path.c_str(), 0700);
}

std::filesystem::path subdir(std::string_view name)
{
    std::filesystem::path path = data_dir() / std::filesystem::path(std::string(name));
    make_private_dirs(path);
    return path;
}

void set_app_scope(std::optional<std::string_view> app_id)
{
    std::optional<std::string> scope;
    if (app_id) {
        std::string out;
        // One "_" per character: continuation bytes of a multi-byte sequence add nothing.
        for (unsigned char c : *app_id) {
            if (is_scope_char(c))
                out.push_back(static_cast<char>(c));
            else if ((c & 0xC0) != 0x80)
                out.push_back('_');
        }
        if (out.empty()) out.push_back('_');
        scope = std::move(out);
    }
    std::unique_lock lock(s_lock);
    s_scope = std::move(scope);
}

std::optional<std::string> app_scope_name()
{
    std::shared_lock lock(s_lock);
    return s_scope;
}

std::optional<std::filesystem::path> app_scope()
{
    auto name = app_scope_name();
    if (!name) return std::nullopt;
    std::filesystem::path path = data_dir() / "game" / *name;
    make_private_dirs(path);
    return path;
}

} // namespace zrv::js
