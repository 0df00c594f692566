#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrv::app::using_components {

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

// The recursive worker: appends the components declared in `json_file` and below.
void collect(const std::filesystem::path& root, const std::filesystem::path& json_file,
    std::vector<ComponentSource>& out, std::vector<std::string>& seen, int depth,
    const ExpandTemplate& expand);

// All components of a page ("pages/index/index": its JSON is that path + ".json").
[[nodiscard]] std::vector<ComponentSource> load_page_components(
    const std::filesystem::path& root, std::string_view page, const ExpandTemplate& expand);

} // namespace zrv::app::using_components
