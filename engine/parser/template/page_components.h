#pragma once

#include <filesystem>
#include <string_view>

#include "engine/parser/template/scope.h"

namespace zrv::tmpl {

// The component table of one page: every component it declares (and their own
// components and generic defaults), read from the package, expanded and parsed. A
// component whose template does not parse is left out with a developer message.
// Reads files on the calling thread.
[[nodiscard]] ComponentTable load_component_table(
    const std::filesystem::path& root, std::string_view page);

} // namespace zrv::tmpl
