/*
 * Turns the text of game.json into a GameConfig, and separately settles the WebGL sample count and
 * quotes strings for messages. GameConfig::parse hands the root object to one reader per key or
 * group of keys; readers return a value or fill the shared config, and a returned error ends the
 * parse. Problems that can be tolerated go to config.warnings or config.unknown_keys instead. The
 * readers depend on order: the preload list is checked against subpackages that must already have
 * been collected.
 */
#include "engine/game/config.h"

#include "engine/base/ascii.h"
#include "engine/base/env.h"
#include "engine/base/numeric.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace zrv::game {

namespace {

// Keys that are not reported in unknown_keys. Being listed does not mean a key is read:
// displayMode and permission, for instance, are accepted here without parse looking at their
// values. The array size has to be raised along with a new entry.
constexpr std::array<std::string_view, 18> kKnownKeys {
    "deviceOrientation",
    "desktopDeviceOrientation",
    "showStatusBar",
    "networkTimeout",
    "workers",
    "subpackages",
    "subPackages",
    "parallelPreloadSubpackages",
    "navigateToMiniProgramAppIdList",
    "permission",
    "openDataContext",
    "resizable",
    "displayMode",
    "disableSetUserStorageFromMiniProgram",
    "lockStepOptions",
    "iOSHighPerformance",
    "iOSHighPerformance+",
    "plugins",
};

Error fail(std::string message)
{
    return Error::make(ErrorKind::Parse, std::move(message));
}

// Absent keys and JSON null read alike everywhere.
const JsonValue* member(const JsonValue& object, std::string_view key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Has three outcomes besides a valid word: an absent key gives an empty optional so the caller can
// choose the default, an unknown word gives Portrait plus a warning, and a non-string is an error.
// The comparison is case-sensitive, so "Landscape" is an unknown word.
Result<std::optional<GameOrientation>> read_orientation(
    const JsonValue& root, std::string_view key, std::vector<std::string>& warnings)
{
    const JsonValue* v = member(root, key);
    if (!v) return std::optional<GameOrientation> {};
    if (!v->is_string()) return fail(fmt::format("game.json {} 应当是字符串", key));
    const std::string& word = v->get_ref<const std::string&>();
    static constexpr std::array<std::pair<std::string_view, GameOrientation>, 4> kWords { {
        { "portrait", GameOrientation::Portrait },
        { "landscape", GameOrientation::Landscape },
        { "landscapeLeft", GameOrientation::LandscapeLeft },
        { "landscapeRight", GameOrientation::LandscapeRight },
    } };
    for (const auto& [name, code] : kWords)
        if (word == name) return std::optional<GameOrientation> { code };
    warnings.push_back(fmt::format(
        "game.json {} 的值 {} 不合法，按 portrait 处理", key, config::debug_quoted(word)));
    return std::optional<GameOrientation> { GameOrientation::Portrait };
}

Result<bool> read_flag(const JsonValue& root, std::string_view key)
{
    const JsonValue* v = member(root, key);
    if (!v) return false;
    if (!v->is_boolean()) return fail(fmt::format("game.json {} 应当是布尔值", key));
    return v->get<bool>();
}

// A null map, meaning networkTimeout is absent, gives the default just as a missing key does.
// Integers are taken as they are, fractions are cut off (1500.9 becomes 1500), and a negative
// integer such as -5 matches neither number branch and ends in the error.
Result<std::uint64_t> read_timeout(const JsonValue* map, std::string_view key)
{
    const JsonValue* v = map ? member(*map, key) : nullptr;
    if (!v) return GameConfig::kDefaultTimeoutMs;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // -0.0 passes (it is not below zero) and truncates to 0.
        if (std::isfinite(d) && !(d < 0)) return saturate_cast<std::uint64_t>(d);
    }
    return fail(fmt::format("game.json networkTimeout.{} 应当是非负数字", key));
}

// Accepts either a plain path string or an object with path and isSubpackage. In the object form
// path is mandatory, while an isSubpackage that is missing or not a boolean reads as false.
Result<void> read_workers(const JsonValue& root, GameConfig& config)
{
    const JsonValue* v = member(root, "workers");
    if (!v) return {};
    if (v->is_string()) {
        config.workers = v->get<std::string>();
        return {};
    }
    if (!v->is_object()) return fail("game.json workers 应当是字符串或对象");
    auto path = v->find("path");
    if (path == v->end() || !path->is_string()) return fail("game.json workers.path 应当是字符串");
    config.workers = path->get<std::string>();
    auto sub = v->find("isSubpackage");
    config.workers_is_subpackage = sub != v->end() && sub->is_boolean() && sub->get<bool>();
    return {};
}

// Appends to config.subpackages without clearing it, because parse calls this once for each of the
// two spellings of the key. Entries therefore keep file order within a key, and an entry listed
// under both appears twice.
Result<void> read_subpackages(const JsonValue& root, std::string_view key, GameConfig& config)
{
    const JsonValue* v = member(root, key);
    if (!v) return {};
    if (!v->is_array()) return fail(fmt::format("game.json {} 应当是数组", key));
    for (std::size_t i = 0; i < v->size(); ++i) {
        const JsonValue& item = (*v)[i];
        const JsonValue* root_value = item.is_object() ? member(item, "root") : nullptr;
        // Past this check item is known to be an object, which the lookups below rely on.
        if (!root_value || !root_value->is_string())
            return fail(fmt::format("game.json {}[{}].root 必填", key, i));
        Subpackage sub;
        sub.root = root_value->get<std::string>();
        auto name = item.find("name");
        // The name defaults to the root, so an entry without one can still be found by name.
        sub.name = name != item.end() && name->is_string() ? name->get<std::string>() : sub.root;
        auto independent = item.find("independent");
        sub.independent
            = independent != item.end() && independent->is_boolean() && independent->get<bool>();
        config.subpackages.push_back(std::move(sub));
    }
    return {};
}

// Returns a view into the caller's characters, so it must not outlive them. "/stage1/" becomes
// "stage1", and a string of slashes alone becomes empty.
std::string_view strip_slashes(std::string_view s)
{
    while (!s.empty() && s.front() == '/')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == '/')
        s.remove_suffix(1);
    return s;
}

// Needs config.subpackages to be complete, so it runs after both calls of read_subpackages. An
// item without a usable name is dropped with a warning, whereas a name that matches no subpackage
// is warned about but still kept in the list.
Result<void> read_preload(const JsonValue& root, GameConfig& config)
{
    const JsonValue* v = member(root, "parallelPreloadSubpackages");
    if (!v) return {};
    if (!v->is_array()) return fail("game.json parallelPreloadSubpackages 应当是数组");
    for (const JsonValue& item : *v) {
        std::string name;
        if (item.is_string()) {
            name = item.get<std::string>();
        } else if (item.is_object() && item.contains("name") && item["name"].is_string()) {
            name = item["name"].get<std::string>();
        } else {
            config.warnings.emplace_back(
                "game.json parallelPreloadSubpackages 的一项没有 name，忽略");
            continue;
        }
        // An item may give the subpackage's name or its root, and slashes at the ends do not
        // matter for the root: "stage1" matches a root of "/stage1/".
        const bool known = std::any_of(
            config.subpackages.begin(), config.subpackages.end(), [&](const Subpackage& s) {
                return s.name == name || strip_slashes(s.root) == strip_slashes(name);
            });
        if (!known)
            config.warnings.push_back(
                fmt::format("game.json parallelPreloadSubpackages 里的 {} 不在 subpackages 里",
                    config::debug_quoted(name)));
        // Moved last, since the search and the warning above still read name.
        config.preload_subpackages.push_back(std::move(name));
    }
    return {};
}

// The key of each entry becomes the plugin's alias. A missing or non-string provider fails the
// whole parse, but a version or path of the wrong type is skipped and the field keeps its initial
// value.
Result<void> read_plugins(const JsonValue& root, GameConfig& config)
{
    const JsonValue* v = member(root, "plugins");
    if (!v) return {};
    if (!v->is_object()) return fail("game.json plugins 应当是对象");
    for (const auto& [alias, entry] : v->items()) {
        const JsonValue* provider = entry.is_object() ? member(entry, "provider") : nullptr;
        if (!provider || !provider->is_string())
            return fail(fmt::format("game.json plugins.{}.provider 必填", alias));
        Plugin plugin;
        plugin.alias = alias;
        plugin.provider = provider->get<std::string>();
        auto version = entry.find("version");
        if (version != entry.end() && version->is_string())
            plugin.version = version->get<std::string>();
        auto path = entry.find("path");
        if (path != entry.end() && path->is_string()) plugin.path = path->get<std::string>();
        config.plugins.push_back(std::move(plugin));
    }
    return {};
}

} // namespace

// Blank text is not an error: parsing is skipped and the settings come from defaults. Otherwise
// the parsed document is stored in config.raw, and root as well as the pointers returned by member
// point into it, so raw must not be reassigned while the readers run.
Result<GameConfig> GameConfig::parse(std::string_view text)
{
    GameConfig config;
    const std::string_view trimmed = ascii::trim(text);
    if (!trimmed.empty()) {
        auto parsed = json::parse(trimmed);
        if (parsed.is_error())
            return fail(fmt::format("game.json 不是合法的 JSON：{}", parsed.error().message));
        config.raw = parsed.release_value();
        if (!config.raw.is_object()) return fail("game.json 顶层必须是对象");
    }
    const JsonValue& root = config.raw;

    // Read the keys in a fixed order: the first error wins and nothing read so far is kept.
    auto orientation = read_orientation(root, "deviceOrientation", config.warnings);
    if (orientation.is_error()) return orientation.release_error();
    auto desktop = read_orientation(root, "desktopDeviceOrientation", config.warnings);
    if (desktop.is_error()) return desktop.release_error();
    config.orientation = orientation.value().value_or(GameOrientation::Portrait);
    // An absent desktop key follows the device orientation, but an invalid one does not. With
    // deviceOrientation "landscape", leaving the desktop key out gives Landscape, while a misspelt
    // desktop value gives Portrait and a warning.
    config.desktop_orientation = desktop.value().value_or(config.orientation);

    auto status_bar = read_flag(root, "showStatusBar");
    if (status_bar.is_error()) return status_bar.release_error();
    config.show_status_bar = status_bar.value();
    auto resizable = read_flag(root, "resizable");
    if (resizable.is_error()) return resizable.release_error();
    config.resizable = resizable.value();

    const JsonValue* timeouts = member(root, "networkTimeout");
    // Only the container's type is checked here; the single timeouts are read at the end. A bad
    // plugins entry is therefore reported ahead of a bad request timeout.
    if (timeouts && !timeouts->is_object()) return fail("game.json networkTimeout 应当是对象");

    if (auto r = read_workers(root, config); r.is_error()) return r.release_error();
    if (auto r = read_subpackages(root, "subpackages", config); r.is_error())
        return r.release_error();
    if (auto r = read_subpackages(root, "subPackages", config); r.is_error())
        return r.release_error();
    if (auto r = read_preload(root, config); r.is_error()) return r.release_error();

    if (const JsonValue* odc = member(root, "openDataContext")) {
        if (!odc->is_string()) return fail("game.json openDataContext 应当是字符串");
        config.open_data_context = odc->get<std::string>();
    }
    if (auto r = read_plugins(root, config); r.is_error()) return r.release_error();

    // Unknown keys are collected for the caller and do not fail the parse.
    for (const auto& [key, value] : root.items()) {
        (void)value;
        if (std::find(kKnownKeys.begin(), kKnownKeys.end(), key) == kKnownKeys.end())
            config.unknown_keys.push_back(key);
    }

    // Pairs each JSON key with the member it fills, so that one loop can read and store them all.
    // A new timeout needs a row here and a field in GameConfig.
    const std::pair<std::string_view, std::uint64_t GameConfig::*> kTimeouts[] = {
        { "request", &GameConfig::request_timeout_ms },
        { "connectSocket", &GameConfig::connect_socket_timeout_ms },
        { "uploadFile", &GameConfig::upload_file_timeout_ms },
        { "downloadFile", &GameConfig::download_file_timeout_ms },
    };
    for (const auto& [key, field] : kTimeouts) {
        auto ms = read_timeout(timeouts, key);
        if (ms.is_error()) return ms.release_error();
        config.*field = ms.value();
    }
    return config;
}

namespace config {

// The environment variable wins over the option, and 4 applies when neither gives a number. A
// value that is malformed or too large for 32 bits is treated as unset, so the option still
// counts.
std::uint32_t webgl_msaa_samples(std::optional<std::int32_t> option)
{
    std::optional<std::int64_t> candidate;
    if (auto value = env::get("ZORV_WEBGL_MSAA")) {
        std::string_view text = ascii::trim(*value);
        // from_chars does not accept a leading plus, so it is removed by hand and remembered for
        // the check below.
        const bool plus = !text.empty() && text.front() == '+';
        if (plus) text.remove_prefix(1);
        std::int32_t parsed = 0;
        // from_chars takes an optional "-" and digits only: with the "+" above, the whole form.
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        // Without the plus test "+-4" would pass as -4 once its sign was removed. Comparing end
        // with the end of the text rejects trailing characters, as in "4x".
        if (!text.empty() && !(plus && text.front() == '-') && ec == std::errc {}
            && end == text.data() + text.size())
            candidate = parsed;
    }
    if (!candidate && option) candidate = *option;
    if (!candidate) return 4;
    // Out-of-range requests are pulled to the nearest limit instead of being refused: 16 becomes 8
    // and -3 becomes 0. Values in between are not rounded, so 3 stays 3.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(*candidate, 0, 8));
}

// Makes text taken from the config visible on one line of a warning by escaping quotes,
// backslashes and control characters below 0x20.
std::string debug_quoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
            else
                out += c;
        }
    }
    out += '"';
    return out;
}

} // namespace config

} // namespace zrv::game
