#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The central path resolver of the mini program's file system: a "wxfile://", "ttfile://",
// "file://" or package path becomes a host path with its writable flag and the folder it is
// confined to. Plain functions; any thread.
namespace zrv::wxfs {

// The folders paths resolve under: the file root holding the areas, and the package folder
// (none while no package is set). An engine fixes both when it is created.
struct Roots {
    std::filesystem::path files;
    std::optional<std::filesystem::path> package;

    // The process-wide roots of the moment (the file root of this thread, the app root).
    [[nodiscard]] static Roots current();
};

struct Resolved {
    std::filesystem::path host;
    // True only for the user area "wxfile://usr" and what lies below it.
    bool writable { false };
    // Files are opened beneath `base` by `rel` ("" names `base` itself), so no ".." and no
    // link can leave it: the user area for writable paths, the file root for the other areas,
    // the package folder for package paths.
    std::filesystem::path base;
    std::string rel;
};

[[nodiscard]] std::optional<Resolved> resolve(std::string_view text);
[[nodiscard]] std::optional<Resolved> resolve(std::string_view text, const Roots& roots);

// A host path under the file root -> its virtual path ("wxfile://" for the root itself); none
// outside it. No component test; invalid UTF-8 is replaced.
[[nodiscard]] std::optional<std::string> to_virtual(const std::filesystem::path& host);
[[nodiscard]] std::optional<std::string> to_virtual(
    const std::filesystem::path& host, const std::filesystem::path& files_root);

} // namespace zrv::wxfs
