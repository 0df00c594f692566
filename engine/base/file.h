#pragma once

#include <string>

namespace zrv {

// True when `path` names a regular file (after following links); false for folders, devices,
// missing paths and paths that cannot be looked at.
[[nodiscard]] bool file_exists(const std::string& path);

} // namespace zrv
