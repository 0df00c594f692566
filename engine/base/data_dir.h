#pragma once

#include <filesystem>
#include <string_view>

namespace zrv {

// The engine's data folder: the one the host set for this process, else ZORV_DATA_DIR when
// set and not empty, else a folder under the user's XDG data home. Never fails; the folder
// need not exist yet. Thread-safe.
[[nodiscard]] std::filesystem::path data_dir();

// Called by the host bridge when it learns the folder, which is created (with its missing
// parents, private to the user) when absent; an empty path clears the choice.
void set_data_dir(const std::filesystem::path& path);

// The folder the host set, empty when none: what an engine saves to put the setting back.
[[nodiscard]] std::filesystem::path host_data_dir();

// data_dir() / name, created with its missing parents; the folder itself is made private to
// the user (0700). Creation errors are left for the first file operation in it to report.
[[nodiscard]] std::filesystem::path data_subdir(std::string_view name);

} // namespace zrv
