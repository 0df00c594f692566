/*
 * Turns the plugins a game's config declares into registered script modules. resolve picks one
 * folder per plugin, lists its scripts and works out the id of its main module; install then reads
 * each script and either evaluates it as a bundle or defines it as a single module. bundle_root
 * makes that choice in both steps, so the main id in the table matches the ids under which the
 * scripts register. A plugin or script that fails leaves a log line and the others still load.
 */
#include "engine/game/plugin.h"

#include "engine/base/file.h"
#include "engine/game/config.h"
#include "engine/game/loader.h"
#include "engine/game/worker_scripts.h"
#include "engine/js/esm.h"
#include "engine/runtime/app.h"

#include <fmt/format.h>

#include <algorithm>

namespace zrv::game::plugin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view strip_dot_slash(std::string_view v)
{
    while (v.starts_with("./"))
        v.remove_prefix(2);
    return v;
}

// Repeated suffixes all go, so "a.js.js" becomes "a".
std::string_view strip_js(std::string_view v)
{
    while (v.ends_with(".js"))
        v.remove_suffix(3);
    return v;
}

// A declared in-package path that stays inside the package: no "..", no NUL, and (through
// links) no way out of the package folder.
std::optional<fs::path> inside_package(const fs::path& root, std::string_view declared)
{
    std::string_view rel = strip_dot_slash(declared);
    // Joining an absolute path to root with the / operator would discard root, so leading slashes
    // go first: "/lib/p" is taken as "lib/p" under the package.
    while (rel.starts_with('/'))
        rel.remove_prefix(1);
    if (rel.find('\0') != std::string_view::npos) return std::nullopt;
    const fs::path path = root / std::string(rel);
    for (const auto& part : fs::path(std::string(rel)))
        if (part == "..") return std::nullopt;
    std::error_code ec;
    // Both sides are resolved through links before they are compared. The weak form accepts a path
    // whose last parts do not exist, so a missing plugin passes here and is turned down later by
    // try_candidate.
    const fs::path real_root = fs::weakly_canonical(root, ec);
    if (ec) return std::nullopt;
    const fs::path real = fs::weakly_canonical(path, ec);
    if (ec) return std::nullopt;
    // The package folder itself gives "." and is accepted; an empty result means the two paths
    // have no relative form.
    const fs::path inner = real.lexically_relative(real_root);
    if (inner.empty() || *inner.begin() == "..") return std::nullopt;
    return path;
}

// A place to look for one plugin; the label ends up in the install log as the plugin's source.
struct Candidate {
    fs::path path;
    std::string label;
};

// The folder whose scripts get loaded, and the main script relative to it without ".js".
struct Found {
    fs::path folder;
    std::string main;
};

// Accepts either a .js file, whose parent folder then becomes the plugin folder, or a folder with
// a main script. A missing or malformed plugin.json, or one without a string "main", falls back to
// index.js. A main of "./lib/a.js" is stored as "lib/a", and the candidate is rejected unless that
// file exists.
std::optional<Found> try_candidate(const fs::path& path)
{
    std::error_code ec;
    if (fs::is_regular_file(path, ec) && path.extension() == ".js")
        return Found { path.parent_path(), path.stem().string() };
    if (!fs::is_directory(path, ec)) return std::nullopt;
    std::string main = "index.js";
    if (auto text = read_regular_file(path / "plugin.json")) {
        auto parsed = json::parse(*text);
        if (parsed.is_ok() && parsed->is_object() && parsed->contains("main")
            && (*parsed)["main"].is_string())
            main = (*parsed)["main"].get<std::string>();
    }
    const std::string name(strip_js(strip_dot_slash(main)));
    if (!fs::is_regular_file(path / (name + ".js"), ec)) return std::nullopt;
    return Found { path, name };
}

// Counts by text alone, stepping over the 8 characters of each match, so the number is meant for
// the log and does not prove that the calls ran.
std::size_t count_defines(std::string_view text)
{
    std::size_t n = 0;
    for (std::size_t at = text.find("define(\""); at != std::string_view::npos;
         at = text.find("define(\"", at + 8))
        ++n;
    return n;
}

} // namespace

// Looks only at the start of the text, after byte order marks and whitespace. Text opening with
// define("__plugin__/abc/index.js" yields "__plugin__/abc/index"; a leading comment or any other
// first id means it is no bundle.
std::optional<std::string> bundle_root(std::string_view text)
{
    while (text.starts_with(kBom))
        text.remove_prefix(kBom.size());
    while (!text.empty()
        && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'
            || text.front() == '\r' || text.front() == '\f' || text.front() == '\v'))
        text.remove_prefix(1);
    constexpr std::string_view kHead = "define(\"";
    if (!text.starts_with(kHead)) return std::nullopt;
    text.remove_prefix(kHead.size());
    const auto end = text.find('"');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view id = text.substr(0, end);
    if (id.size() < 11 || !id.starts_with("__plugin__/")) return std::nullopt;
    return std::string(strip_js(id));
}

// Builds source text without running it. With globals given, the script sits in an inner function
// whose five global names are all bound to that one expression. A bundle gets its own define
// parameter, while another script becomes the body of one module factory.
ModuleScript module_script(std::string_view alias, std::string_view name, std::string_view text,
    std::optional<std::string_view> globals)
{
    std::string prefix;
    std::string suffix;
    if (globals) {
        prefix = "(function(GameGlobal, window, self, globalThis, global) {";
        // The line break before the closing brace ends a line comment on the script's last line,
        // which would otherwise swallow the brace.
        suffix = fmt::format("\n}}).call(this, {0}, {0}, {0}, {0}, {0});", *globals);
    }
    if (bundle_root(text)) {
        const std::string body
            = globals ? "return " + prefix + std::string(text) + suffix : std::string(text);
        return ModuleScript { "(function(define) {" + body + "\n})(__definePluginBundle);",
            count_defines(text) };
    }
    const std::string body = prefix + js::esm::prepare(text) + suffix;
    return ModuleScript {
        fmt::format("__defineModule({}, function(module, exports, require) {{{}\n}});",
            config::debug_quoted(fmt::format("__plugin__/{}/{}", alias, name)), body),
        1
    };
}

// Candidates are tried in order of preference: the external plugin folder, the declared path, then
// the package's own __plugin__ folder. The first usable one wins, and scripts are never mixed from
// several places.
Resolution resolve(
    const fs::path& root, const std::optional<fs::path>& plugin_dir, const GameConfig& config)
{
    Resolution out;
    for (const Plugin& p : config.plugins) {
        std::vector<Candidate> candidates;
        if (plugin_dir) candidates.push_back({ *plugin_dir / p.provider / p.version, "pluginDir" });
        if (p.path) {
            if (auto inside = inside_package(root, *p.path))
                candidates.push_back({ *inside, "包内 path" });
        }
        candidates.push_back({ root / "__plugin__" / p.provider / p.version, "包内 __plugin__" });

        std::optional<Found> found;
        std::string label;
        for (const Candidate& c : candidates) {
            if ((found = try_candidate(c.path))) {
                label = c.label;
                break;
            }
        }
        if (!found) {
            out.warnings.push_back(
                fmt::format("⚠ 插件 {}（{} {}）没找到：pluginDir 与包内 path 都没有",
                    config::debug_quoted(p.alias), p.provider, p.version));
            // The null entry keeps a declared but missing plugin distinguishable from an alias
            // that was never declared.
            out.table[p.alias] = nullptr;
            continue;
        }
        Resolved r { p.alias, found->folder, {}, label };
        worker::collect_js(found->folder, found->folder, r.scripts);
        // Sorting fixes the order in which install registers the scripts, whatever order the
        // directory listing had.
        std::sort(r.scripts.begin(), r.scripts.end());
        std::string main = fmt::format("__plugin__/{}/{}", p.alias, found->main);
        // A bundle registers under the ids written in its own define calls, so its first id
        // replaces the one built from the alias. For alias "foo" and main "index" the default is
        // "__plugin__/foo/index", but a main script opening with "__plugin__/abc/index.js" makes
        // it "__plugin__/abc/index".
        for (const auto& [name, path] : r.scripts) {
            if (name != found->main) continue;
            if (auto text = read_regular_file(path))
                if (auto root_id = bundle_root(*text)) main = *root_id;
            break;
        }
        out.table[p.alias] = main;
        out.found.push_back(std::move(r));
    }
    return out;
}

Installed install(runtime::MiniApp& app, const fs::path& root,
    const std::optional<fs::path>& plugin_dir, const GameConfig& config)
{
    Resolution resolution = resolve(root, plugin_dir, config);
    // Warnings about missing plugins become the first log lines, ahead of the per-plugin ones.
    Installed out { std::move(resolution.table), std::move(resolution.warnings) };
    for (const Resolved& r : resolution.found) {
        std::size_t modules = 0;
        for (const auto& [name, path] : r.scripts) {
            const auto text = read_regular_file(path);
            if (!text) continue;
            // A bundle's define calls run at install; any other script is compiled on its own
            // as a module's body, so it cannot close the factory and run outside it.
            Result<void> ran;
            // An ordinary script counts as one module; a bundle replaces this with its number of
            // define calls. The count is added only when registration succeeds.
            std::size_t defined = 1;
            if (bundle_root(*text)) {
                loader::guess_alias(app, *text);
                const ModuleScript script = module_script(r.alias, name, *text);
                defined = script.modules;
                if (auto evaluated = app.eval(script.text); evaluated.is_error())
                    ran = evaluated.release_error();
            } else {
                ran = app.define_module(fmt::format("__plugin__/{}/{}", r.alias, name), *text);
            }
            if (ran.is_error())
                out.log.push_back(fmt::format(
                    "⚠ 插件 {} 的 {}.js 注册失败：{}", r.alias, name, ran.error().message));
            else
                modules += defined;
        }
        // A folder inside the package is shown from the package root, the same on every machine.
        const std::filesystem::path inside = r.folder.lexically_relative(root);
        const bool in_package = !inside.empty() && *inside.begin() != "..";
        out.log.push_back(fmt::format("🧩 插件 {} 来自{}（{}，{} 个模块）",
            config::debug_quoted(r.alias), r.source,
            in_package ? inside.generic_string() : r.folder.string(), modules));
    }
    return out;
}

} // namespace zrv::game::plugin
