/*
 * Chooses the platform a package runs as, together with a readable reason, and fills in the system
 * information that platform reports. decide() goes through its sources in order and falls to the
 * next when one is absent or names no known platform, so a bad value never stops the decision.
 * Counting API uses in the package is left to a callback that runs last.
 */
#include "engine/game/engine/platform_decision.h"

#include <fmt/format.h>

#include "engine/base/env.h"
#include "engine/base/file.h"

namespace zrv::game::platform {

namespace {

std::string_view trim(std::string_view s)
{
    // The cast is needed because isspace is undefined for negative values, which bytes of
    // non-ASCII text can be where char is signed.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Case matters and only the first two characters count: "wx12" gives Wx, "WX12" gives nothing.
std::optional<Platform> by_prefix(std::string_view id)
{
    if (id.size() < 2) return std::nullopt;
    if (id.starts_with("tt")) return Platform::Tt;
    if (id.starts_with("wx")) return Platform::Wx;
    return std::nullopt;
}

} // namespace

std::optional<Platform> parse(std::string_view text)
{
    text = trim(text);
    if (text == "wx") return Platform::Wx;
    if (text == "tt") return Platform::Tt;
    return std::nullopt;
}

std::optional<std::string> project_appid(const std::filesystem::path& root)
{
    auto text = read_regular_file(root / "project.config.json");
    if (!text) return std::nullopt;
    auto parsed = json::parse(*text);
    // The object check comes before find(), so a file holding an array or a number ends as "no
    // appid".
    if (parsed.is_error() || !parsed.value().is_object()) return std::nullopt;
    auto it = parsed.value().find("appid");
    if (it == parsed.value().end() || !it->is_string() || it->get<std::string>().empty())
        return std::nullopt;
    return it->get<std::string>();
}

Decision decide(const std::optional<std::string>& option, const std::filesystem::path& root,
    const std::optional<std::string>& app_id,
    const std::function<std::pair<uint64_t, uint64_t>()>& code_uses)
{
    if (auto v = env::get("ZORV_GAME_PLATFORM"))
        if (auto p = parse(*v)) return { *p, "ZORV_GAME_PLATFORM" };
    if (option)
        if (auto p = parse(*option)) return { *p, "创建选项 platform" };
    if (auto id = project_appid(root))
        if (auto p = by_prefix(*id))
            return { *p, fmt::format("project.config.json appid {}", *id) };
    if (app_id)
        if (auto p = by_prefix(*app_id)) return { *p, fmt::format("创建选项 appId {}", *app_id) };
    const auto [tt, wx] = code_uses();
    // With (tt, wx) counts, (1, 0) gives Wx, since a single tt use is not enough; (5, 0) gives Tt;
    // (5, 3) gives Wx.
    if (tt <= 1) return { Platform::Wx, "默认" };
    if (wx == 0) return { Platform::Tt, fmt::format("包内代码只用 tt.*（{} 处，wx.* 0 处）", tt) };
    return { Platform::Wx,
        fmt::format("默认（包内 tt.* {} 处、wx.* {} 处，两个平台都写了，按微信）", tt, wx) };
}

void stamp_system_info(Platform platform, JsonValue& info, const JsonValue& host_info)
{
    info["platform"] = "mac";
    info["SDKVersion"] = "3.0.0";
    // Wx has a fixed version and gets no "appName"; Tt takes the host's version, or "0.0.0" when
    // that is missing or not a string.
    if (platform == Platform::Wx) {
        info["version"] = "8.0.40";
        return;
    }
    info["appName"] = "Douyin";
    auto it = host_info.find("version");
    info["version"] = it != host_info.end() && it->is_string() ? it->get<std::string>() : "0.0.0";
}

} // namespace zrv::game::platform
