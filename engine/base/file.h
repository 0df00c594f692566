#pragma once

#include "engine/base/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zrv {

// True when `path` names a regular file (after following links); false for folders, devices,
// missing paths and paths that cannot be looked at.
[[nodiscard]] bool file_exists(const std::string& path);

// The whole regular file, refused with ErrorKind::Limit when it holds more than `max_bytes`
// (checked before reading, and again while reading in case the file grows).
[[nodiscard]] Result<std::vector<std::uint8_t>> read_file_bytes(
    const std::filesystem::path& path, std::uint64_t max_bytes);

} // namespace zrv
