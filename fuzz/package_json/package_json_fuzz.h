#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "engine/package/using_components.h"
#include "engine/package/using_components_paths.h"

namespace zrv::fuzz {

// A module path is package-relative and never steps out: no "..", no empty or "." parts.
inline bool is_clean_module_path(std::string_view module)
{
    std::size_t start = 0;
    while (start <= module.size() && !module.empty()) {
        const std::size_t slash = module.find('/', start);
        const std::string_view part = module.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

// One fuzz input for package JSON (a page's or a component's JSON, the usingComponents and
// componentGenerics members read from it): reading never crashes, and every declared path
// either resolves inside the package, to a clean module path, or is refused. Shared by the
// libFuzzer target and the corpus replay test.
inline bool package_json_holds(const std::uint8_t* data, std::size_t size)
{
    namespace uc = package::using_components;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path root = "/pkg";
    const std::filesystem::path base = "/pkg/pages/index";
    auto check = [&](std::string_view spec) {
        const std::filesystem::path resolved = uc::resolve_component_path(root, base, spec);
        const auto module = uc::module_path_of(root, resolved);
        if (module.has_value() != uc::is_within(root, resolved)) return false;
        return !module || module->empty() || is_clean_module_path(*module);
    };
    for (const auto& [tag, spec] : uc::read_using_components(text)) {
        if (!check(spec)) return false;
    }
    for (const auto& [generic, spec] : uc::generic_defaults(text)) {
        if (!check(spec)) return false;
    }
    return true;
}

} // namespace zrv::fuzz
