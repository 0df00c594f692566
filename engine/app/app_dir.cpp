/*
 * Finds mini app folders by name and lists those present, under the working directory and an
 * optional dev folder. A folder counts as a mini app when it holds a regular file app.json, and
 * lookup and listing share that test. Nothing is cached, so each call looks at the disk again.
 */
#include "engine/app/app_dir.h"

#include <algorithm>
#include <system_error>

#ifndef ZRV_DEV_FOLDER
#define ZRV_DEV_FOLDER ""
#endif

namespace zrv::app::dir {

namespace fs = std::filesystem;

namespace {

bool valid_utf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = b < 0x80 ? 1
            : (b & 0xE0) == 0xC0   ? 2
            : (b & 0xF0) == 0xE0   ? 3
            : (b & 0xF8) == 0xF0   ? 4
                                   : 0;
        // Checked before the loop below, so a sequence cut off by the end of the text fails
        // without reading past it.
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

} // namespace

fs::path dev_folder()
{
    return fs::path(ZRV_DEV_FOLDER);
}

bool is_mini_app(const fs::path& folder)
{
    std::error_code ec;
    return fs::is_regular_file(folder / "app.json", ec);
}

fs::path resolve(std::string_view name)
{
    const fs::path given(name);
    // The order sets the priority, the path as given coming first. An absolute name stays itself
    // in every join, since an absolute right side replaces the left.
    std::vector<fs::path> candidates { given, fs::path("sample") / given };
    const fs::path dev = dev_folder();
    if (!dev.empty()) {
        candidates.push_back(dev / "sample" / given);
        candidates.push_back(dev / given);
    }
    for (const auto& candidate : candidates) {
        if (is_mini_app(candidate)) return candidate;
    }
    // With no match the name comes back unchanged, so a returned path does not prove that an app
    // is there.
    return given;
}

fs::path default_app()
{
    return resolve("sample-app");
}

std::vector<std::string> list_apps()
{
    std::vector<fs::path> sample_folders { fs::path("sample") };
    if (!dev_folder().empty()) sample_folders.push_back(dev_folder() / "sample");

    std::vector<std::string> names;
    for (const auto& folder : sample_folders) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) continue;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            std::error_code entry_ec;
            if (!it->is_directory(entry_ec) || !is_mini_app(it->path())) continue;
            std::string name = it->path().filename().string();
            if (!valid_utf8(name) || std::find(names.begin(), names.end(), name) != names.end())
                continue;
            names.push_back(std::move(name));
        }
        // Folders are not merged: the dev samples are read only when the first folder yields no
        // names.
        if (!names.empty()) break;
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace zrv::app::dir
