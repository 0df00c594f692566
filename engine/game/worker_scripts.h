#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// The script lister of workers and plugins. Reads folders only; any thread.
namespace zrv::worker {

// Appends (name, path) for every .js file under `folder`, recursively: the name relative to
// `base`, "/"-separated, every trailing ".js" removed. Unlistable folders add nothing; links
// to folders are not followed, so a walk never leaves its folder or loops.
void collect_js(const std::filesystem::path& base, const std::filesystem::path& folder,
    std::vector<std::pair<std::string, std::filesystem::path>>& out);

} // namespace zrv::worker
