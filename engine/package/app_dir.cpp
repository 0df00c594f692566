/*
 * Locates package folders by probing a fixed list of places and testing them with is_mini_app().
 * Filesystem errors are received in error codes, so an unreadable place counts as holding no
 * package. An empty dev_folder() switches the development places off in both resolve() and
 * list_apps().
 */
#include "engine/package/app_dir.h"

#include "engine/base/utf8.h"

#include <algorithm>
#include <system_error>

#ifndef ZRV_DEV_FOLDER
#define ZRV_DEV_FOLDER ""
#endif

namespace zrv::package::dir {

namespace fs = std::filesystem;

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
    // The order decides which package wins. Joining an absolute path replaces what stands before
    // it, so an absolute name makes the candidates all the same path.
    std::vector<fs::path> candidates { given, fs::path("sample") / given };
    const fs::path dev = dev_folder();
    if (!dev.empty()) {
        candidates.push_back(dev / "sample" / given);
        candidates.push_back(dev / given);
    }
    for (const auto& candidate : candidates) {
        if (is_mini_app(candidate)) return candidate;
    }
    // Nothing was found; a caller that needs a package must test the result with is_mini_app().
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
            if (!utf8::is_valid(name) || std::find(names.begin(), names.end(), name) != names.end())
                continue;
            names.push_back(std::move(name));
        }
        if (!names.empty()) break;
    }
    // Directory iteration has no specified order, hence the sort.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace zrv::package::dir
