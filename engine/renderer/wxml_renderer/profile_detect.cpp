/*
 * Each detector returns a choice or nothing, and configure_for_app asks them in a fixed order,
 * takes the first answer and makes that profile active. Of the state kept here, only the host
 * default outlives a call; it sits behind s_host_lock. Names from the environment, app.json and
 * the host go through layout_profile::by_name, so an unknown name counts as no answer and the next
 * detector is asked.
 */
#include "engine/renderer/wxml_renderer/profile_detect.h"

#include "engine/base/env.h"
#include "engine/renderer/components/layout_profile.h"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

namespace zrv::wxml_renderer::detect {

namespace components = zrv::components;

namespace {

// Guards s_host_default. The mutex is not recursive, so code that already holds it must not call
// host_default() or set_host_default().
std::mutex s_host_lock;
std::optional<std::string> s_host_default;

// Checks each lead byte and the 10xxxxxx form of the bytes after it. For 0xE4, c >> 4 is 0xE, so n
// is 3 and two continuation bytes must follow. An empty string passes.
bool valid_utf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80    ? 1
            : (c >> 5) == 0x6  ? 2
            : (c >> 4) == 0xE  ? 3
            : (c >> 3) == 0x1E ? 4
                               : 0;
        // Rejects a stray continuation byte (n is 0) and a sequence cut off by the end, which
        // keeps s[i + k] below in range.
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
        i += n;
    }
    return true;
}

// A file that cannot be opened and one that does not parse both give null, which DeclaredRenderer
// then treats as nothing declared.
JsonValue read_app_json(const std::filesystem::path& dir)
{
    std::ifstream in(dir / "app.json", std::ios::binary);
    if (!in) return nullptr;
    std::stringstream ss;
    ss << in.rdbuf();
    auto parsed = json::parse(ss.str());
    if (!parsed.is_ok()) return nullptr;
    return std::move(parsed).value();
}

bool regular_file(const std::filesystem::path& p)
{
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

} // namespace

std::optional<Choice> EnvOverride::detect(const DetectContext&) const
{
    auto value = env::get("ZORV_LAYOUT_PROFILE");
    if (!value || !valid_utf8(*value)) return std::nullopt;
    const components::LayoutProfile* p = components::layout_profile::by_name(*value);
    if (!p) return std::nullopt;
    return Choice { std::string(p->name()), "ZORV_LAYOUT_PROFILE" };
}

std::optional<Choice> DeclaredRenderer::detect(const DetectContext& ctx) const
{
    // Null and non-object JSON stop here, before the lookup by key.
    if (!ctx.app_json.is_object()) return std::nullopt;
    auto it = ctx.app_json.find("renderer");
    if (it == ctx.app_json.end() || !it->is_string()) return std::nullopt;
    const std::string& written = it->get_ref<const std::string&>();
    const components::LayoutProfile* p = components::layout_profile::by_name(written);
    if (!p) return std::nullopt;
    // The profile field carries the registered name, while the label quotes the text as written in
    // app.json.
    return Choice { std::string(p->name()), fmt::format("app.json renderer=\"{}\"", written) };
}

std::optional<Choice> FrameworkOutput::detect(const DetectContext& ctx) const
{
    // Passed through fmt::runtime, so the compiler does not check it: both uses must supply
    // exactly two arguments.
    constexpr std::string_view kTemplate = "{} 产物（{}），未声明 renderer";
    if (regular_file(ctx.app_dir / "common" / "vendor.js"))
        return Choice { "webview",
            fmt::format(fmt::runtime(kTemplate), "uni-app", "common/vendor.js") };
    if (regular_file(ctx.app_dir / "taro.js"))
        return Choice { "webview", fmt::format(fmt::runtime(kTemplate), "Taro", "taro.js") };
    return std::nullopt;
}

std::optional<Choice> HostDefault::detect(const DetectContext&) const
{
    std::lock_guard lock(s_host_lock);
    if (!s_host_default) return std::nullopt;
    return Choice { *s_host_default,
        fmt::format("宿主缺省 defaultRenderer=\"{}\"，app.json 未声明 renderer", *s_host_default) };
}

std::optional<std::string> host_default()
{
    std::lock_guard lock(s_host_lock);
    return s_host_default;
}

void set_host_default(std::optional<std::string_view> name)
{
    // The lookup runs before the lock is taken, so the mutex covers only the change of the string.
    const components::LayoutProfile* p
        = name ? components::layout_profile::by_name(*name) : nullptr;
    std::lock_guard lock(s_host_lock);
    if (p)
        s_host_default = std::string(p->name());
    else
        s_host_default.reset();
}

Outcome configure_for_app(const std::filesystem::path& app_dir)
{
    return configure_for_app(app_dir, read_app_json(app_dir));
}

Outcome configure_for_app(const std::filesystem::path& app_dir, JsonValue app_json)
{
    const DetectContext ctx { app_dir, std::move(app_json) };
    const EnvOverride env_override;
    const DeclaredRenderer declared;
    const FrameworkOutput framework;
    const HostDefault host;
    // Order is priority: an app with a recognised renderer and a common/vendor.js gets the
    // declared profile, not webview.
    const ProfileDetector* chain[] = { &env_override, &declared, &framework, &host };
    Choice choice { "skyline", "缺省" };
    for (const ProfileDetector* d : chain) {
        if (auto c = d->detect(ctx)) {
            choice = std::move(*c);
            break;
        }
    }
    // Has to be read before set_active, which replaces the profile it compares against.
    const bool same = components::layout_profile::active().name() == choice.profile;
    components::layout_profile::set_active(choice.profile);
    Outcome outcome { choice, std::nullopt };
    // Silent only when skyline was active and stays so. A switch from webview back to skyline is
    // reported, and so is webview chosen twice in a row.
    if (same && choice.profile == "skyline") return outcome;
    outcome.line = fmt::format("📐 布局口径：{}（{}）", choice.profile, choice.label);
    // A developer message: standard error, as the library never writes to standard output.
    std::fputs((*outcome.line + "\n").c_str(), stderr);
    return outcome;
}

} // namespace zrv::wxml_renderer::detect
