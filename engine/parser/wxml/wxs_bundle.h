#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/parser/wxml/package_files.h"
#include "engine/parser/wxml/wxml_node.h"

namespace zrv::wxml::wxs_bundle {

// Gathers a <wxs> module and every .wxs file it requires into one JSON document
// {"entry": key, "files": {key: source}} stored as the element's only text child,
// so the script runtime needs no file access. Stateless; reads files synchronously.

// At most this many files in one bundle, the entry included.
inline constexpr std::size_t kMaxFiles = 64;

// Rewrites one <wxs> element in place (adds the attribute "__wxs_bundle"). `file` is the
// normalised path of the WXML file holding it. Problems are warned about and leave the
// node as it was, or the bundle without the refused files.
void bundle(const std::filesystem::path& root, const std::filesystem::path& file, WxmlNode& node);
// The same, reading through the caller's reader of the package (one per expansion run).
void bundle(const std::filesystem::path& root, const std::filesystem::path& file, WxmlNode& node,
    const PackageFiles& files);

// "/" + the file's path relative to the root, components joined with "/".
[[nodiscard]] std::string rel_key(
    const std::filesystem::path& root, const std::filesystem::path& file);

// The file a src or require spec names, inside the root, or none.
[[nodiscard]] std::optional<std::filesystem::path> resolve(
    const std::filesystem::path& root, const std::filesystem::path& dir, std::string_view spec);

// The require('...') specs of a source, in order, duplicates kept. A plain text scan:
// comments and strings are not recognised.
[[nodiscard]] std::vector<std::string> requires_of(std::string_view source);

} // namespace zrv::wxml::wxs_bundle
