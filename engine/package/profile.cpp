/*
 * Tells a mini program from a mini game by which marker file lies at the folder's root, and words
 * the refusal when the folder is not a mini program.
 */
#include "engine/package/profile.h"

namespace zrv::package {

std::string ProfileError::text() const
{
    if (kind == Kind::Neither)
        return "不是小程序也不是小游戏：" + folder + " 下没有 app.json / game.json";
    return folder + " 下同时有 app.json 与 game.json：一个包只能是小程序或小游戏之一";
}

} // namespace zrv::package

namespace zrv::package::profile {

namespace fs = std::filesystem;

std::variant<Profile, ProfileError> detect(const fs::path& folder)
{
    std::error_code ec;
    // Folders of those names do not count.
    const bool app = fs::is_regular_file(folder / "app.json", ec);
    // A file whose status cannot be read gives false, so an unreachable folder is reported as
    // Neither instead of throwing.
    const bool game = fs::is_regular_file(folder / "game.json", ec);
    // Tested first, or a folder with both files would pass as a mini program.
    if (app && game) return ProfileError { ProfileError::Kind::Both, folder.string() };
    if (app) return Profile::MiniProgram;
    if (game) return Profile::MiniGame;
    return ProfileError { ProfileError::Kind::Neither, folder.string() };
}

Result<void> require_mini_program(const fs::path& folder)
{
    auto kind = detect(folder);
    if (auto* error = std::get_if<ProfileError>(&kind))
        return Error::make(ErrorKind::InvalidArgument, error->text());
    // The error case has returned above, so the variant holds a Profile here and std::get cannot
    // throw.
    if (std::get<Profile>(kind) == Profile::MiniGame)
        return Error::make(ErrorKind::InvalidArgument,
            folder.string() + " 是小游戏（有 game.json），不能按小程序打开");
    return {};
}

} // namespace zrv::package::profile
