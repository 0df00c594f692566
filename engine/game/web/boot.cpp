/*
 * Generates the boot page of a web-hosted game and the scripts that feed it. The page is a fixed
 * list of script tags: the boot script with the configuration comes first, then the segments in
 * load order, then the call that starts the game. Segment names are looked up in the lists the
 * page was built from, while game, plugin and worker sources are read from their folders and
 * wrapped as module definitions. The WebGame methods combine these helpers with the state of one
 * game, and give none when a requested script does not exist.
 */
#include "engine/game/web/boot.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>

#include "engine/base/utf8.h"
#include "engine/game/config.h"
#include "engine/game/package.h"
#include "engine/game/plugin.h"
#include "engine/game/web/resource.h"
#include "engine/game/web/web_game.h"
#include "engine/game/webgl/natives.h"
#include "engine/js/api_alias.h"
#include "engine/js/esm.h"
#include "engine/js/mini_app_api.h"

extern "C" {
// Script texts linked into the program. They must end in a null byte, because page_script measures
// them when it makes a string_view.
extern const char zrv_wg_js_bridge[];
extern const char zrv_wg_js_worker_env[];
extern const char zrv_wg_js_wg_canvas[];
extern const char zrv_wg_js_wg_input[];
extern const char zrv_wg_js_wg_frame[];
extern const char zrv_wg_js_wg_audio[];
extern const char zrv_wg_js_wg_overlay[];
extern const char zrv_wg_js_wg_debug[];
extern const char zrv_wg_js_wg_extra[];
extern const char zrv_wg_js_wg_remote[];
}

namespace fs = std::filesystem;

namespace zrv::game::web {

namespace boot {

namespace {

struct Script {
    std::string_view name;
    const char* text;
};

const Script kScripts[] = {
    { "bridge", zrv_wg_js_bridge },
    { "worker-env", zrv_wg_js_worker_env },
    { "wg-canvas", zrv_wg_js_wg_canvas },
    { "wg-input", zrv_wg_js_wg_input },
    { "wg-frame", zrv_wg_js_wg_frame },
    { "wg-audio", zrv_wg_js_wg_audio },
    { "wg-overlay", zrv_wg_js_wg_overlay },
    { "wg-debug", zrv_wg_js_wg_debug },
    { "wg-extra", zrv_wg_js_wg_extra },
    { "wg-remote", zrv_wg_js_wg_remote },
};

// The body is left open for the script tags; boot_html closes it. The "background:#000;" text must
// stay exactly as it is, since boot_html searches for it.
constexpr std::string_view kTemplate
    = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
      "content=\"width=device-width,initial-scale=1,maximum-scale=1,minimum-scale=1,"
      "user-scalable=no,viewport-fit=cover\"><style>html,body{margin:0;padding:0;width:100%;"
      "height:100%;overflow:hidden;background:#000;touch-action:none;user-select:none;"
      "-webkit-user-select:none;-webkit-touch-callout:none;-webkit-tap-highlight-color:"
      "transparent;-webkit-text-size-adjust:none;text-size-adjust:none}canvas{display:block}"
      "</style></head><body>\n";

const std::vector<std::string_view> kNormalTail
    = { "wg-canvas", "wg-input", "wg-frame", "wg-audio", "wg-overlay", "wg-debug", "wg-extra" };
// Has no "wg-canvas": in plus mode boot_html loads "wg-remote" and the plus segments before this
// tail.
const std::vector<std::string_view> kPlusTail
    = { "wg-input", "wg-frame", "wg-audio", "wg-overlay", "wg-debug", "wg-extra" };

void script_tag(std::string& out, std::string_view src)
{
    out += "<script src=\"";
    out += src;
    out += "\"></script>\n";
}

} // namespace

// The order is the order of the script tags. The list also decides which names segment_js accepts,
// so a segment added here must have a source that segment_source can find.
const std::vector<std::string_view>& framework_segments()
{
    static const std::vector<std::string_view> kNames = { "module", "wx-object", "codec", "storage",
        "ui", "device", "network", "host", "system", "socket", "fs", "audio", "app-info",
        "host-capabilities", "base-ext", "media-ext", "game-global", "game-compat", "game-surface",
        "game-input", "game-coverview", "game-lifecycle", "game-window", "game-keyboard",
        "game-proxies", "game-pc", "api-alias" };
    return kNames;
}

const std::vector<std::string_view>& plus_segments()
{
    static const std::vector<std::string_view> kNames
        = { "game-image", "game-canvas", "game-webgl-consts", "game-webgl", "game-webgl2" };
    return kNames;
}

// Plain script tags run in document order, so each script can rely on those listed before it. Plus
// mode differs in its transparent background, its additional canvas and WebGL segments, and its
// shorter tail.
std::string boot_html(bool plus)
{
    std::string out(kTemplate);
    if (plus) {
        // 16 is the length of the searched text. If the template lost that text, find would give
        // npos and replace would throw.
        const size_t at = out.find("background:#000;");
        out.replace(at, 16, "background:transparent;");
    }
    // Goes first because it sets __wgBoot, the configuration, before any segment runs.
    script_tag(out, "/__wg/boot.js");
    for (std::string_view name : framework_segments())
        script_tag(out, fmt::format("/__wg/seg/{}.js", name));
    if (plus) {
        script_tag(out, "/__wg/seg/wg-remote.js");
        for (std::string_view name : plus_segments())
            script_tag(out, fmt::format("/__wg/seg/{}.js", name));
    }
    for (std::string_view name : plus ? kPlusTail : kNormalTail)
        script_tag(out, fmt::format("/__wg/seg/{}.js", name));
    // Comes last, once the scripts above have run.
    out += "<script>__wgStart();</script>\n</body></html>\n";
    return out;
}

std::optional<std::string_view> page_script(std::string_view name)
{
    for (const Script& s : kScripts)
        if (s.name == name) return std::string_view(s.text);
    return std::nullopt;
}

// Looks among the common preludes first and the game's own modules second. An unknown name ends
// the process, so names from outside must be checked beforehand, as segment_js does.
std::string_view segment_source(std::string_view name)
{
    if (auto common = js::prelude_source(name)) return *common;
    for (const js::Prelude& p : js::game_extra_modules())
        if (p.name == name) return p.source();
    std::fprintf(stderr, "GAME_EXTRA 里没有 %.*s\n", int(name.size()), name.data());
    std::abort();
}

std::optional<std::string> segment_js(std::string_view name)
{
    // Page scripts are reachable only by their "wg-" names. "bridge" and "worker-env" lack the
    // prefix, fall through to the lists below and give none.
    if (name.starts_with("wg-")) {
        auto text = page_script(name);
        if (!text) return std::nullopt;
        return fmt::format("{}\n//# sourceURL=/__wg/{}.js", *text, name);
    }
    // This test keeps an unknown name from reaching segment_source, which would abort.
    const auto& a = framework_segments();
    const auto& b = plus_segments();
    if (std::find(a.begin(), a.end(), name) == a.end()
        && std::find(b.begin(), b.end(), name) == b.end())
        return std::nullopt;
    return fmt::format("{}\n//# sourceURL=/__wg/prelude/{}.js", segment_source(name), name);
}

// Builds a call of the given function with the key and a module function around the source. The
// inner function's five parameters shadow the usual names of the global object, so the game's code
// sees __wgG under each of them.
std::string wrap(std::string_view function, std::string_view key, std::string_view source)
{
    const std::string converted = js::esm::prepare(source);
    // The source starts right after the brace, so the wrapper puts no lines before it. The line
    // break after it keeps a closing line comment in the source from swallowing the braces.
    return fmt::format("{}({}, function(module, exports, require) {{ return (function(GameGlobal, "
                       "window, self, globalThis, global) {{{}\n}}).call(this, __wgG, __wgG, "
                       "__wgG, __wgG, __wgG); }});\n//# sourceURL=/{}.js",
        function, js_string(key), converted, key);
}

// Turns a package path into the name modules are registered under: "js\main.js" becomes "js/main".
std::string module_key(std::string_view relative)
{
    std::string key(relative);
    std::replace(key.begin(), key.end(), '\\', '/');
    while (key.size() >= 3 && key.ends_with(".js"))
        key.resize(key.size() - 3);
    return key;
}

// Decides whether a key may be turned into a path below the package. A leading, trailing or
// doubled slash gives an empty piece and is refused, as are "..", a null byte and a backslash. A
// "." piece passes, and module_js drops it later.
bool key_ok(std::string_view key)
{
    if (key.empty()) return false;
    size_t start = 0;
    while (true) {
        const size_t slash = key.find('/', start);
        const std::string_view piece = key.substr(start, slash - start);
        if (piece.empty() || piece == "..") return false;
        if (piece.find('\0') != std::string_view::npos
            || piece.find('\\') != std::string_view::npos)
            return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// Gathers the keys of the scripts below folder, always relative to root, so a worker's keys
// include the worker folder's name. A folder that cannot be opened adds nothing and raises no
// error.
void collect(const fs::path& root, const fs::path& folder, std::vector<std::string>& out)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const fs::directory_entry& entry = *it;
        std::error_code e2;
        if (entry.is_directory(e2)) {
            // Only a "__plugin__" folder directly under the root is left out; plugin scripts are
            // listed and served separately by index.
            if (folder == root && entry.path().filename() == "__plugin__") continue;
            // Links to folders are not followed: a link cycle would never end.
            if (entry.is_symlink(e2)) continue;
            collect(root, entry.path(), out);
        } else if (entry.path().extension() == ".js") {
            std::string rel = entry.path().lexically_relative(root).generic_string();
            // Keys go into JSON and script text, so an invalid name is decoded and written again
            // one code point at a time. The loop ends only if decode reports a length above 0 for
            // bad bytes too.
            if (!utf8::is_valid(rel)) {
                std::string fixed;
                for (size_t i = 0; i < rel.size();) {
                    const utf8::Decoded d = utf8::decode(rel, i);
                    utf8::append(fixed, d.cp);
                    i += d.length;
                }
                rel = std::move(fixed);
            }
            out.push_back(module_key(rel));
        }
    }
}

std::vector<std::string> gl_ops()
{
    const auto& names = webgl::op_names();
    return std::vector<std::string>(names.begin(), names.end());
}

} // namespace boot

namespace {

// None means there is nothing to put in front of the source; callers then use an empty string.
std::optional<std::string> alias_script(std::string_view source)
{
    const std::string_view sources[] = { source };
    return js::api_alias::guess_script(sources);
}

std::optional<std::string> read_text(const fs::path& root, std::string_view rel)
{
    auto bytes = resource::read_package_file(root, rel);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

} // namespace

std::vector<std::string> WebGame::module_keys() const
{
    std::vector<std::string> keys;
    boot::collect(m_app_dir, m_app_dir, keys);
    // Directory order is unspecified, so sorting makes the list the same on each call.
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Collects what the page needs to know before any game code runs; boot_js writes it out as
// __wgBoot. The package is scanned on each call, so the module list reflects the files as they are
// now.
JsonValue WebGame::boot_config() const
{
    JsonValue entry_sub = nullptr;
    // Stays null both when no entry subpackage was asked for and when the one asked for cannot be
    // resolved, the same case in which entry_js falls back to game.js.
    if (m_entry_sub)
        if (auto found = package::entry_subpackage(m_config, *m_entry_sub); found.is_ok())
            entry_sub = JsonValue { { "name", found.value().name },
                { "key", found.value().entry.module } };
    JsonValue plugin_scripts = JsonValue::array();
    for (size_t i = 0; i < m_plugins.found.size(); ++i)
        for (const auto& [key, path] : m_plugins.found[i].scripts)
            plugin_scripts.push_back(fmt::format("{}/{}", i, key));
    JsonValue storage = JsonValue::object();
    for (const auto& [k, v] : m_storage)
        storage[k] = v;
    const char* orientation = "portrait";
    switch (m_config.orientation) {
    case GameOrientation::Portrait:
        orientation = "portrait";
        break;
    case GameOrientation::Landscape:
        orientation = "landscape";
        break;
    case GameOrientation::LandscapeLeft:
        orientation = "landscapeLeft";
        break;
    case GameOrientation::LandscapeRight:
        orientation = "landscapeRight";
        break;
    }
    JsonValue c = JsonValue::object();
    c["appId"] = m_app_id;
    c["debug"] = m_debug;
    c["debugAllowed"] = m_debug_allowed;
    c["entrySub"] = entry_sub;
    c["glOps"] = boot::gl_ops();
    c["hostApis"] = m_host_apis;
    c["info"] = m_info;
    c["launch"] = m_launch;
    c["mainBytes"] = package::main_bytes(m_app_dir, m_config);
    c["modules"] = module_keys();
    // The cap keeps the cast from going negative: 4000000000 becomes 2147483647. An unset value is
    // passed on as none, leaving the choice to webgl_msaa_samples.
    c["msaa"] = config::webgl_msaa_samples(m_msaa
            ? std::optional<int32_t>(int32_t(std::min<uint32_t>(*m_msaa, INT32_MAX)))
            : std::nullopt);
    c["networkTimeout"] = JsonValue { { "request", m_config.request_timeout_ms },
        { "connectSocket", m_config.connect_socket_timeout_ms },
        { "uploadFile", m_config.upload_file_timeout_ms },
        { "downloadFile", m_config.download_file_timeout_ms } };
    c["orientation"] = orientation;
    c["plugins"] = m_plugins.table;
    c["pluginScripts"] = plugin_scripts;
    c["plus"] = m_remote;
    c["storage"] = storage;
    c["subpackages"] = package::describe(m_app_dir, m_config).subpackages;
    c["workers"] = m_config.workers ? JsonValue(*m_config.workers) : JsonValue(nullptr);
    c["workersSubpackage"] = m_config.workers_is_subpackage;
    return c;
}

std::string WebGame::boot_js() const
{
    // The assignment stands before the bridge text, so the bridge can read __wgBoot as it runs.
    // The dereference relies on "bridge" being in the kScripts table.
    return fmt::format("var __wgBoot = {};\n{}\n//# sourceURL=/__wg/wg-env.js",
        js_json(boot_config()), *boot::page_script("bridge"));
}

// With a resolvable entry subpackage the script only requires that module by key. Otherwise it
// carries game.js itself, wrapped to run at once under the key "game"; if the file cannot be read,
// an empty module runs in its place.
std::string WebGame::entry_js() const
{
    if (m_entry_sub)
        if (auto found = package::entry_subpackage(m_config, *m_entry_sub); found.is_ok())
            return fmt::format("__wgRunEntry(function() {{ __require('', {}); }});",
                js_string(found.value().entry.module));
    const std::string source = read_text(m_app_dir, "game.js").value_or(std::string());
    return fmt::format("{}__wgRunEntry(function() {{ {}\n}});\n",
        alias_script(source).value_or(std::string()), boot::wrap("__runAsModule", "game", source));
}

std::optional<std::string> WebGame::module_js(std::string_view key) const
{
    if (!boot::key_ok(key)) return std::nullopt;
    // "." pieces name the folder they are in.
    std::string path;
    // Rebuilds the path without "." pieces: "./a/./b" becomes "a/b". For the last piece slash is
    // the key's length, so start moves one past it and the loop ends.
    for (size_t start = 0; start <= key.size();) {
        const size_t slash = std::min(key.find('/', start), key.size());
        const std::string_view piece = key.substr(start, slash - start);
        if (piece != ".") {
            if (!path.empty()) path += '/';
            path += piece;
        }
        start = slash + 1;
    }
    auto source = read_text(m_app_dir, path + ".js");
    if (!source) return std::nullopt;
    // The module is registered under the key exactly as it was asked for, not under the shortened
    // path, so the name matches the request.
    return alias_script(*source).value_or(std::string())
        + boot::wrap("__defineModule", key, *source);
}

// Takes "index/key" and splits at the first slash, so the key may itself contain slashes.
std::optional<std::string> WebGame::plugin_js(std::string_view index_and_key) const
{
    const size_t slash = index_and_key.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view index_text = index_and_key.substr(0, slash);
    const std::string_view key = index_and_key.substr(slash + 1);
    // Nine digits at most, so the largest value, 999999999, fits an int and atoi cannot overflow.
    // Signs and spaces are refused as well.
    if (index_text.empty() || index_text.size() > 9
        || !std::all_of(
            index_text.begin(), index_text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const size_t index = size_t(std::atoi(std::string(index_text).c_str()));
    if (index >= m_plugins.found.size()) return std::nullopt;
    const plugin::Resolved& p = m_plugins.found[index];
    // The requested key is only compared with the names found for the plugin; the path to read
    // comes from that list.
    for (const auto& [name, path] : p.scripts) {
        if (name != key) continue;
        auto bytes = resource::read_confined(p.folder, path);
        if (!bytes) return std::nullopt;
        const std::string source(bytes->begin(), bytes->end());
        const plugin::ModuleScript script = plugin::module_script(p.alias, name, source, "__wgG");
        return fmt::format("{}{}\n//# sourceURL=/__plugin__/{}/{}.js",
            alias_script(source).value_or(std::string()), script.text, p.alias, key);
    }
    return std::nullopt;
}

// Builds a worker as a single text: the module segment, the worker environment, a definition for
// each script in the worker folder, and the call that requires the entry. None when the game
// declares no workers or the entry is not a usable key.
std::optional<std::string> WebGame::worker_js(std::string_view entry) const
{
    if (!m_config.workers) return std::nullopt;
    std::string_view folder = *m_config.workers;
    while (!folder.empty() && folder.front() == '/')
        folder.remove_prefix(1);
    while (!folder.empty() && folder.back() == '/')
        folder.remove_suffix(1);
    while (!entry.empty() && entry.front() == '/')
        entry.remove_prefix(1);
    // An entry of "/workers/index.js" becomes "workers/index", the same form collect gives the
    // definitions below.
    const std::string main_key = boot::module_key(entry);
    if (!boot::key_ok(main_key)) return std::nullopt;
    std::string out(boot::segment_source("module"));
    out += *boot::page_script("worker-env");
    out += '\n';
    std::vector<std::string> keys;
    // A folder setting of just slashes is empty after trimming and collects nothing, rather than
    // the whole package.
    if (!folder.empty() && boot::key_ok(folder)) boot::collect(m_app_dir, m_app_dir / folder, keys);
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys) {
        auto source = read_text(m_app_dir, key + ".js");
        if (!source) continue;
        // Each definition has its own try, so one that throws is reported to __wgWorkerErr and the
        // following ones still run.
        out += fmt::format(
            "try {{ __defineModule({}, function(module, exports, require) {{{}\n}}); "
            "}} catch (e) {{ __wgWorkerErr(e); }}\n",
            js_string(key), *source);
    }
    // The entry is required last, when the other modules are already defined and it can require
    // them in turn.
    out += fmt::format(
        "try {{ __require('', {}); }} catch (e) {{ __wgWorkerErr(e); }}\n", js_string(main_key));
    return out;
}

} // namespace zrv::game::web
