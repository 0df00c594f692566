/*
 * Walks a folder depth-first and appends its scripts to one vector shared by all levels of the
 * recursion; an error ends the listing of that folder and keeps what was found.
 */
#include "engine/game/worker_scripts.h"

#include <algorithm>

namespace zrv::worker {

namespace fs = std::filesystem;

void collect_js(const fs::path& base, const fs::path& folder,
    std::vector<std::pair<std::string, fs::path>>& out)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        std::error_code type_ec;
        // is_directory follows links, hence the separate symlink test.
        if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) {
            collect_js(base, it->path(), out);
        } else if (it->is_regular_file(type_ec) && it->path().extension() == ".js") {
            std::string name = it->path().lexically_relative(base).string();
            std::replace(name.begin(), name.end(), '\\', '/');
            // "lib/a.js.js" becomes "lib/a".
            while (name.ends_with(".js"))
                name.resize(name.size() - 3);
            out.emplace_back(std::move(name), it->path());
        }
    }
}

} // namespace zrv::worker
