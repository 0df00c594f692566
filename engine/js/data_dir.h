#pragma once

#include <filesystem>

namespace zrv::js {

// The engine's data folder: the one the host set for this process, else ZORV_DATA_DIR when
// set and not empty, else a folder under the user's XDG data home. Never fails; the folder
// need not exist yet. Thread-safe.
[[nodiscard]] std::filesystem::path data_dir();

// Called by the host bridge when it learns the folder; an empty path clears the choice.
void set_data_dir(const std::filesystem::path& path);

// The folder the host set, empty when none: what an engine saves to put the setting back.
[[nodiscard]] std::filesystem::path host_data_dir();

} // namespace zrv::js
