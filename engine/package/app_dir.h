#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::package::dir {

// Finding mini-program package folders: a package is a folder whose root holds a
// regular file "app.json". Sample packages live in "sample" (relative to the working
// directory) and, in development builds, under the configured development folder.
// Stateless; any thread.

// The first of: the name itself, "sample"/name, <dev>/sample/name, <dev>/name that
// holds "app.json"; the name unchanged when none does.
[[nodiscard]] std::filesystem::path resolve(std::string_view name);

// resolve("sample-app"): the built-in sample package.
[[nodiscard]] std::filesystem::path default_app();

[[nodiscard]] bool is_mini_app(const std::filesystem::path& folder);

// Names of the sample packages, sorted byte-wise; the development folder's samples
// are only looked at when the working directory's "sample" has none.
[[nodiscard]] std::vector<std::string> list_apps();

// The development folder set at build time (empty when there is none).
[[nodiscard]] std::filesystem::path dev_folder();

} // namespace zrv::package::dir
