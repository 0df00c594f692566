#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/package/using_components.h"

// The built-in tags the engine supplies as embedded custom components: their table, which of
// them a page uses, and their records. The texts are constant data of the library; any thread.
namespace zrv::package::builtin_components {

// The 29 tags: the twelve with their own texts, the eight gesture handlers, the nine
// platform-capability stubs.
[[nodiscard]] std::vector<std::string_view> tags();

// True when the text holds "<" + tag followed by white space, "/" or ">".
[[nodiscard]] bool uses(std::string_view wxml, std::string_view tag);

// A record with path "__builtin__/<tag>", the style sheet scoped to the tag, not isolated.
[[nodiscard]] using_components::ComponentSource source(
    std::string_view tag, std::string_view wxml, std::string_view wxss, std::string_view js);

// The records of the built-in tags the page (or one of its custom components) uses, in table
// order; a package component of the same tag wins.
[[nodiscard]] std::vector<using_components::ComponentSource> for_page(
    std::string_view page_wxml, const std::vector<using_components::ComponentSource>& customs);

} // namespace zrv::package::builtin_components
