#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "engine/base/result.h"

namespace zrv::package {

// The kind of a package folder; the number also picks the logic runtime's framework modules.
enum class Profile { MiniProgram = 0, MiniGame = 1 };

// A folder that is neither kind, or claims both. Carries the folder as displayed.
struct ProfileError {
    enum class Kind { Neither, Both };
    Kind kind;
    std::string folder;

    [[nodiscard]] std::string text() const;
};

} // namespace zrv::package

// Decides what a package folder is from two files at its root. Any thread; reads the disk.
namespace zrv::package::profile {

[[nodiscard]] std::variant<Profile, ProfileError> detect(const std::filesystem::path& folder);

// Success for a mini program; otherwise the error text the engine refuses the folder with.
[[nodiscard]] Result<void> require_mini_program(const std::filesystem::path& folder);

} // namespace zrv::package::profile
