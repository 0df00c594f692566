#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "engine/package/app_dir.h"
#include "engine/package/assets.h"
#include "engine/package/using_components_paths.h"

namespace zrv::fuzz {

// One fuzz input for resource path resolution, with the fixture package as the running mini
// program: whatever the text ("..", absolute paths, URLs, NUL bytes), an answer is a regular
// file inside the package or the built-in sample package. Shared by the libFuzzer target and
// the corpus replay test.
inline bool asset_path_holds(const std::uint8_t* data, std::size_t size)
{
    namespace fs = std::filesystem;
    static const fs::path package = fs::canonical(fs::path(ZRV_FIXTURES_DIR) / "wxml/pkg");
    static const fs::path sample = [] {
        std::error_code ec;
        const fs::path s = fs::canonical(package::dir::default_app(), ec);
        return ec ? fs::path() : s;
    }();
    package::assets::set_app_root(package);
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    const auto found = package::assets::resolve(source);
    if (!found) return true;
    std::error_code ec;
    if (!fs::is_regular_file(*found, ec)) return false;
    return package::using_components::is_within(package, *found)
        || (!sample.empty() && package::using_components::is_within(sample, *found));
}

} // namespace zrv::fuzz
