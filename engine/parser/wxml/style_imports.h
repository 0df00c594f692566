#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zrv::wxml::style_imports {

// Puts the sheets that a WXSS text names with top-level `@import "x.wxss";` statements in
// place of those statements, each expanded the same way, so that the style system parses one
// self-contained text. Paths are taken relative to the importing file, or to the package root
// when they start with "/"; ".wxss" is added when the path names no file by itself. A file
// outside the package (links followed), a missing one, a cycle, a chain deeper than the WXML
// loader's or a run over its budget leaves its statement as written (the parser then only
// records it) and is warned about. Never fails; any thread.
//
// `imported`, when given, is applied to the whole expansion of each sheet that `text` itself
// imports: a component's sheet scopes what it imports to its tag, as it scopes its own rules.
using SheetFilter = std::function<std::string(std::string)>;
[[nodiscard]] std::string expand(const std::filesystem::path& root,
    const std::filesystem::path& path, std::string_view text, const SheetFilter& imported = {});

} // namespace zrv::wxml::style_imports
