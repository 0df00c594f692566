#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrv::package::using_components {

// The custom components a page declares ("usingComponents" in its JSON, followed
// through the components' own JSON files) as a flat list keyed by the tag the template
// engine meets them under. Reads files on the calling thread; caches nothing.

// One component of a page. `tag` is the key of the page's component table: the tag of
// "usingComponents", or for the default of a generic slot the declaring tag, "--" and
// the generic's name.
struct ComponentSource {
    std::string tag;
    // Package-relative path without extension, "/"-separated.
    std::string path;
    // The template with imports, includes and WXS modules expanded.
    std::string wxml;
    // The style sheet with every rule scoped to `tag`.
    std::string wxss;
    // The script, unchanged (empty when there is none).
    std::string js;
    // Whether outer style sheets stay out of the component.
    bool isolated { true };
};

// Expands a component template: (package root, template file, its text) → expanded
// source. The WXML loader sits above this module, so callers pass it in.
using ExpandTemplate = std::function<std::string(
    const std::filesystem::path&, const std::filesystem::path&, std::string_view)>;

// Components are collected at most this many levels below the page (the page is 0).
inline constexpr int kMaxDepth = 4;

[[nodiscard]] inline std::string generic_key(std::string_view tag, std::string_view generic)
{
    std::string key(tag);
    key += "--";
    key += generic;
    return key;
}

// The text members of a JSON text's "usingComponents" object, as (tag, declared path).
[[nodiscard]] std::vector<std::pair<std::string, std::string>> read_using_components(
    std::string_view json_text);

// Generic name → declared default path, for the members of "componentGenerics" that
// are objects with a text "default", in key order.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> generic_defaults(
    std::string_view json_text);

// The package-relative module path of `path`, or none when it lies outside `root`
// (compared component by component).
[[nodiscard]] std::optional<std::string> module_path_of(
    const std::filesystem::path& root, const std::filesystem::path& path);

// The component at `resolved` (a path without extension), or none without a non-blank
// template. Files are read only when, with links followed, they stay inside the root.
[[nodiscard]] std::optional<ComponentSource> load_source(const std::filesystem::path& root,
    const std::filesystem::path& resolved, std::string_view tag, std::string_view module,
    const ExpandTemplate& expand);

// Whether a component's styles are isolated, from its script and JSON texts: shared when
// "styleIsolation" begins with "apply-shared" or "shared", or "addGlobalClass" with "true" or
// "!0", in the JSON or else in the script. The values are found textually (scripts are often
// minified, and the JSON may be broken).
[[nodiscard]] bool style_isolated(std::string_view script, std::string_view json_text);

// A component's style sheet with each rule's selectors scoped to `tag`. At-rules pass
// unchanged, rules inside them included; braces inside strings and comments do not count.
[[nodiscard]] std::string scope_component_wxss(std::string_view sheet, std::string_view tag);
[[nodiscard]] std::string scope_selector_list(std::string_view selectors, std::string_view tag);
// "page" stays; ":host" and ":host(.x)" become the tag itself (with ".x"); anything else gets
// the tag as an ancestor.
[[nodiscard]] std::string scope_one_selector(std::string_view selector, std::string_view tag);

// The recursive worker: appends the components declared in `json_file` and below.
void collect(const std::filesystem::path& root, const std::filesystem::path& json_file,
    std::vector<ComponentSource>& out, std::vector<std::string>& seen, int depth,
    const ExpandTemplate& expand);

// The components of one "usingComponents" list, which the file `declaring` holds, declared in
// the folder `base`, and below. A declared path with neither a template nor a script there is
// reported once per declaring file and tag.
void collect_declared(const std::filesystem::path& root, const std::filesystem::path& declaring,
    const std::filesystem::path& base,
    const std::vector<std::pair<std::string, std::string>>& declared,
    std::vector<ComponentSource>& out, std::vector<std::string>& seen, int depth,
    const ExpandTemplate& expand);

// While one lives on a thread, the package files read for components are read once: the
// root's real location and each file's text are kept until the outermost scope ends, so a
// component's JSON is not read again for each question asked of it, nor each of its files
// again for every page that uses it when a package load opens a scope around all its pages.
// Nothing is kept once the outermost scope ends: the next load reads the files afresh.
class ReadScope {
public:
    ReadScope();
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

    // A file the caller has already read for the open scope, having found it inside `root`
    // (links followed), or found missing (none), so that collecting components does not look
    // again. Nothing without an open scope.
    static void remember(const std::filesystem::path& root, const std::filesystem::path& file,
        std::optional<std::string> text);

private:
    bool m_outermost;
};

// All components of a page ("pages/index/index": its JSON is that path + ".json"), then the
// app's global components ("usingComponents" of app.json) under tags the page did not declare.
[[nodiscard]] std::vector<ComponentSource> load_page_components(
    const std::filesystem::path& root, std::string_view page, const ExpandTemplate& expand);

} // namespace zrv::package::using_components
