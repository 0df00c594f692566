#include "engine/package/using_components.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "engine/base/file.h"
#include "engine/package/using_components_paths.h"

namespace zrv::package::using_components {

namespace fs = std::filesystem;

namespace {

nlohmann::json parse_json(std::string_view text)
{
    // Non-throwing form: a broken file reads as discarded.
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
}

// What the innermost open read scope keeps: real roots and opened roots by the root as given,
// and texts by root and file as given (a file named two ways is read twice, which is harmless).
struct ReadMemo {
    std::unordered_map<std::string, std::optional<fs::path>> real_roots;
    std::unordered_map<std::string, std::optional<BeneathFolder>> folders;
    std::unordered_map<std::string, std::optional<std::string>> texts;
    // app.json's global components, declared once for every page of the load.
    std::optional<std::vector<std::pair<std::string, std::string>>> app_declared;
    std::string app_declared_root;
    // (declaring file, tag) pairs already reported as naming no component.
    std::unordered_set<std::string> warned_missing;
};
thread_local ReadMemo* t_memo = nullptr;

std::optional<fs::path> real_root_of(const fs::path& root)
{
    std::error_code ec;
    if (!t_memo) {
        fs::path real = fs::weakly_canonical(root, ec);
        if (ec) return std::nullopt;
        return real;
    }
    auto [it, added] = t_memo->real_roots.try_emplace(root.native());
    if (added) {
        fs::path real = fs::weakly_canonical(root, ec);
        if (!ec) it->second = std::move(real);
    }
    return it->second;
}

// Reads a package file only when its real location (links followed) is inside the
// package: a declared component path must not reach other files on the machine.
std::optional<std::string> read_inside_now(const fs::path& real_root, const fs::path& file)
{
    std::error_code ec;
    const fs::path real = fs::canonical(file, ec);
    if (ec || !is_within(real_root, real) || !fs::is_regular_file(real, ec)) return std::nullopt;
    std::ifstream in(real, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

// The part of `file` after `root` when the file's path begins with the root's, so that it
// names the same file looked up from the opened root.
std::optional<std::string> part_below(const fs::path& root, const fs::path& file)
{
    const std::string& r = root.native();
    const std::string& f = file.native();
    if (r.empty() || f.size() <= r.size() || f.compare(0, r.size(), r) != 0) return std::nullopt;
    size_t start = r.size();
    if (r.back() != '/' && f[start++] != '/') return std::nullopt;
    if (start >= f.size()) return std::nullopt;
    return f.substr(start);
}

// Reads the file through the opened root where the kernel can tell that it stays inside, and
// else (a link leaving the root, an absolute link, a path not below the root's) by resolving
// its links.
std::optional<std::string> read_inside_from(
    const fs::path& root, const std::optional<BeneathFolder>& folder, const fs::path& file)
{
    if (folder) {
        if (const auto below = part_below(root, file)) {
            BeneathFolder::Text text = folder->read(*below);
            if (text.lookup == BeneathFolder::Lookup::Found) return std::move(text.bytes);
            if (text.lookup == BeneathFolder::Lookup::Missing) return std::nullopt;
        }
    }
    const auto real_root = real_root_of(root);
    if (!real_root) return std::nullopt;
    return read_inside_now(*real_root, file);
}

// A file's key among the kept texts.
std::string text_key(const fs::path& root, const fs::path& file)
{
    std::string key = root.native();
    key += '\0';
    key += file.native();
    return key;
}

std::optional<std::string> read_inside(const fs::path& root, const fs::path& file)
{
    if (!t_memo) return read_inside_from(root, BeneathFolder::open(root), file);
    auto [it, added] = t_memo->texts.try_emplace(text_key(root, file));
    if (added) {
        auto [folder, opened] = t_memo->folders.try_emplace(root.native());
        if (opened) folder->second = BeneathFolder::open(root);
        it->second = read_inside_from(root, folder->second, file);
    }
    return it->second;
}

fs::path folder_of(const fs::path& root, const fs::path& file)
{
    fs::path parent = file.parent_path();
    return parent.empty() ? root : parent;
}

fs::path with_suffix(const fs::path& p, std::string_view suffix)
{
    fs::path out = p;
    out += std::string(suffix);
    return out;
}

// Neither a template nor a script at the path: the declaration names no component, and its tag
// would silently render as an unknown element. A folder is not looked into for an index file.
bool names_no_component(const fs::path& root, const fs::path& resolved)
{
    return !read_inside(root, with_suffix(resolved, ".wxml"))
        && !read_inside(root, with_suffix(resolved, ".js"));
}

// Once per declaring file and tag for a load (every call without a read scope).
void warn_missing_component(
    const fs::path& root, const fs::path& declaring, std::string_view tag, std::string_view spec)
{
    const std::string file
        = module_path_of(root, declaring).value_or(declaring.filename().generic_string());
    if (t_memo) {
        std::string key = file;
        key += '\0';
        key += tag;
        if (!t_memo->warned_missing.insert(std::move(key)).second) return;
    }
    std::fprintf(stderr, "⚠️ 组件路径不存在：%s 的 <%.*s> → %.*s\n", file.c_str(),
        int(tag.size()), tag.data(), int(spec.size()), spec.data());
}

} // namespace

ReadScope::ReadScope()
    : m_outermost(t_memo == nullptr)
{
    if (m_outermost) t_memo = new ReadMemo;
}

void ReadScope::remember(
    const fs::path& root, const fs::path& file, std::optional<std::string> text)
{
    if (!t_memo) return;
    t_memo->texts.insert_or_assign(text_key(root, file), std::move(text));
}

ReadScope::~ReadScope()
{
    if (!m_outermost) return;
    delete t_memo;
    t_memo = nullptr;
}

std::vector<std::pair<std::string, std::string>> read_using_components(std::string_view json_text)
{
    std::vector<std::pair<std::string, std::string>> out;
    const nlohmann::json doc = parse_json(json_text);
    if (!doc.is_object()) return out;
    auto it = doc.find("usingComponents");
    if (it == doc.end() || !it->is_object()) return out;
    for (auto m = it->begin(); m != it->end(); ++m) {
        if (m.value().is_string()) out.emplace_back(m.key(), m.value().get<std::string>());
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> generic_defaults(std::string_view json_text)
{
    std::vector<std::pair<std::string, std::string>> out;
    const nlohmann::json doc = parse_json(json_text);
    if (!doc.is_object()) return out;
    auto it = doc.find("componentGenerics");
    if (it == doc.end() || !it->is_object()) return out;
    for (auto m = it->begin(); m != it->end(); ++m) {
        if (!m.value().is_object()) continue;
        auto d = m.value().find("default");
        if (d != m.value().end() && d->is_string())
            out.emplace_back(m.key(), d->get<std::string>());
    }
    return out;
}

std::optional<std::string> module_path_of(const fs::path& root, const fs::path& path)
{
    const fs::path base = normalize(root);
    const fs::path full = normalize(path);
    if (!is_within(base, full)) return std::nullopt;
    std::string rel = full.lexically_relative(base).generic_string();
    if (rel == ".") rel.clear();
    std::replace(rel.begin(), rel.end(), '\\', '/');
    return rel;
}

std::optional<ComponentSource> load_source(const fs::path& root, const fs::path& resolved,
    std::string_view tag, std::string_view module, const ExpandTemplate& expand)
{
    const fs::path wxml_file = with_suffix(resolved, ".wxml");
    const auto text = read_inside(root, wxml_file);
    std::string wxml = text ? expand(root, wxml_file, *text) : std::string();
    const bool blank = std::all_of(wxml.begin(), wxml.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
    if (blank) return std::nullopt;
    const std::string sheet
        = read_inside(root, with_suffix(resolved, ".wxss")).value_or(std::string());
    std::string script = read_inside(root, with_suffix(resolved, ".js")).value_or(std::string());
    const std::string json_text
        = read_inside(root, with_suffix(resolved, ".json")).value_or(std::string());
    ComponentSource source { std::string(tag), std::string(module), std::move(wxml),
        scope_component_wxss(sheet, tag), std::move(script), true };
    source.isolated = style_isolated(source.js, json_text);
    return source;
}

void collect(const fs::path& root, const fs::path& json_file, std::vector<ComponentSource>& out,
    std::vector<std::string>& seen, int depth, const ExpandTemplate& expand)
{
    if (depth > kMaxDepth) return;
    const auto text = read_inside(root, json_file);
    if (!text) return;
    collect_declared(root, json_file, folder_of(root, json_file), read_using_components(*text), out,
        seen, depth, expand);
}

void collect_declared(const fs::path& root, const fs::path& declaring, const fs::path& base,
    const std::vector<std::pair<std::string, std::string>>& declared,
    std::vector<ComponentSource>& out, std::vector<std::string>& seen, int depth,
    const ExpandTemplate& expand)
{
    for (const auto& [tag, spec] : declared) {
        const fs::path resolved = resolve_component_path(root, base, spec);
        const auto module = module_path_of(root, resolved);
        if (!module) {
            warn_missing_component(root, declaring, tag, spec);
            continue;
        }
        // A module is collected once per page, under the first tag met.
        if (std::find(seen.begin(), seen.end(), *module) != seen.end()) {
            if (names_no_component(root, resolved))
                warn_missing_component(root, declaring, tag, spec);
            continue;
        }
        seen.push_back(*module);
        auto source = load_source(root, resolved, tag, *module, expand);
        if (!source) {
            if (names_no_component(root, resolved))
                warn_missing_component(root, declaring, tag, spec);
            continue;
        }
        out.push_back(std::move(*source));

        const fs::path component_json = with_suffix(resolved, ".json");
        if (const auto own = read_inside(root, component_json)) {
            for (const auto& [generic, default_spec] : generic_defaults(*own)) {
                const std::string key = generic_key(tag, generic);
                if (std::any_of(out.begin(), out.end(),
                        [&](const ComponentSource& s) { return s.tag == key; }))
                    continue;
                const fs::path default_path
                    = resolve_component_path(root, folder_of(root, resolved), default_spec);
                const auto default_module = module_path_of(root, default_path);
                if (!default_module) continue;
                auto default_source = load_source(root, default_path, key, *default_module, expand);
                if (!default_source) continue;
                out.push_back(std::move(*default_source));
                collect(root, with_suffix(default_path, ".json"), out, seen, depth + 1, expand);
            }
        }
        collect(root, component_json, out, seen, depth + 1, expand);
    }
}

std::vector<ComponentSource> load_page_components(
    const fs::path& root, std::string_view page, const ExpandTemplate& expand)
{
    ReadScope reads;
    std::vector<ComponentSource> out;
    std::vector<std::string> seen;
    fs::path json_file = root / std::string(page);
    json_file += ".json";
    collect(root, json_file, out, seen, 0, expand);
    // The app's global components, as if the page had declared them too; a tag the page
    // declares itself keeps the page's component.
    std::vector<std::pair<std::string, std::string>> declared_here;
    const std::vector<std::pair<std::string, std::string>>* declared = &declared_here;
    if (t_memo && t_memo->app_declared && t_memo->app_declared_root == root.native()) {
        declared = &*t_memo->app_declared;
    } else {
        const auto app_text = read_inside(root, root / "app.json");
        if (!app_text) return out;
        declared_here = read_using_components(*app_text);
        if (t_memo) {
            t_memo->app_declared = std::move(declared_here);
            t_memo->app_declared_root = root.native();
            declared = &*t_memo->app_declared;
        }
    }
    std::vector<ComponentSource> global;
    std::vector<std::string> global_seen = seen;
    collect_declared(root, root / "app.json", root, *declared, global, global_seen, 0, expand);
    for (auto& source : global) {
        if (std::any_of(out.begin(), out.end(),
                [&](const ComponentSource& s) { return s.tag == source.tag; }))
            continue;
        out.push_back(std::move(source));
    }
    return out;
}

} // namespace zrv::package::using_components
