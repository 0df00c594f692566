#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/json/json.h"

namespace zrv::game {

// The mini-game platform a package is written for: the `wx` API, or the `tt` API whose host
// reports itself as Douyin. Pure data; any thread.
enum class Platform : uint8_t { Wx = 0, Tt = 1 };

namespace platform {

[[nodiscard]] std::optional<Platform> parse(std::string_view text);

// The platform and the reason naming where the decision came from: the environment, the
// "platform" option, project.config.json's appid, the "appId" option, else the package's code.
// `code_uses` counts the package's (tt.*, wx.*) uses and is only called when nothing else
// decides.
struct Decision {
    Platform platform { Platform::Wx };
    std::string reason;
};
[[nodiscard]] Decision decide(const std::optional<std::string>& option,
    const std::filesystem::path& root, const std::optional<std::string>& app_id,
    const std::function<std::pair<uint64_t, uint64_t>()>& code_uses);

// The non-empty string "appid" of the package's project.config.json.
[[nodiscard]] std::optional<std::string> project_appid(const std::filesystem::path& root);

// What a device of the platform reports: "platform", "SDKVersion", "version" (and "appName").
void stamp_system_info(Platform platform, JsonValue& info, const JsonValue& host_info);

} // namespace platform

} // namespace zrv::game
