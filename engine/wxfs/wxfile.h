#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/result.h"
#include "engine/wxfs/forward.h"

namespace zrv::wxfs {

// A temporary file's two names; nothing exists on disk until its writer makes it.
struct TempFile {
    std::string virtual_path;
    std::filesystem::path host_path;
};

} // namespace zrv::wxfs

// Where the mini program's "wxfile://" paths live on the host, and the one place where such a
// path becomes a host path and back. Plain functions over the app scope and app root of the
// moment (nothing is cached); any thread.
namespace zrv::wxfs::wxfile {

// The forms with an explicit root serve an engine that fixed its root when it was created, so
// that another engine of the process changing the data folder or scope cannot move its files.

// The file root: "wxfile" in the app scope folder when a scope is set; else, in the data
// folder's "wxfile", the package folder's name with the 64-bit FNV-1a of its canonical path
// (two projects both named "demo" keep separate files), "unknown" without a package root.
[[nodiscard]] std::filesystem::path root();

// "ttfile://user/a" -> "wxfile://usr/a", "ttfile://temp/a" -> "wxfile://tmp/a"; any other
// text unchanged.
[[nodiscard]] std::string canonical(std::string_view text);

[[nodiscard]] bool is_virtual(std::string_view text);

// A "wxfile://" (or "ttfile://") path whose rest is plain names -> the host path under the
// root; none for anything else. Existence is not tested.
[[nodiscard]] std::optional<std::filesystem::path> to_path(std::string_view text);
[[nodiscard]] std::optional<std::filesystem::path> to_path(
    std::string_view text, const std::filesystem::path& root);

// A host path strictly inside the root (links resolved where possible) -> its virtual path.
[[nodiscard]] std::optional<std::string> from_path(const std::filesystem::path& path);
[[nodiscard]] std::optional<std::string> from_path(
    const std::filesystem::path& path, const std::filesystem::path& root);

// A "file://" URI (optionally "file://localhost/...") naming a host path strictly inside the
// root -> its virtual path; none otherwise.
[[nodiscard]] std::optional<std::string> from_file_uri(std::string_view text);
[[nodiscard]] std::optional<std::string> from_file_uri(
    std::string_view text, const std::filesystem::path& root);

// Extension of a URL's last path segment (before any query or fragment), lower case, 1 to 5
// ASCII letters or digits; else "".
[[nodiscard]] std::string ext_of_url(std::string_view url);

// The "tmp" area, created (private to the user) when missing; creation errors are ignored.
[[nodiscard]] std::filesystem::path temp_dir();
[[nodiscard]] std::filesystem::path temp_dir(const std::filesystem::path& root);

// A fresh name in the "tmp" area: "tmp_<epoch ms>_<sequence>[.<extension>]".
[[nodiscard]] TempFile new_temp(std::string_view extension);
[[nodiscard]] TempFile new_temp(std::string_view extension, const std::filesystem::path& root);

// Copies a host file into the "tmp" area and answers its virtual path; a file already under
// the root answers its own path without copying.
[[nodiscard]] Result<std::string> import(const std::filesystem::path& host_path);
[[nodiscard]] Result<std::string> import(
    const std::filesystem::path& host_path, const std::filesystem::path& root);

// Registers this mapping with the package asset resolver.
void install_virtual_files();

// While a value lives, root() on the thread that made it answers a fresh folder of its own,
// private to the user, in memory where the system offers a memory file system (/dev/shm),
// else in the temporary folder; the folder and what was written in it go with the value. A
// throw-away logic runtime runs its package scripts under one, so their files never reach the
// program's own. Other threads keep the usual root. Values nest; the innermost wins.
class ScopedPrivateRoot {
public:
    ScopedPrivateRoot();
    ~ScopedPrivateRoot();
    ScopedPrivateRoot(const ScopedPrivateRoot&) = delete;
    ScopedPrivateRoot& operator=(const ScopedPrivateRoot&) = delete;

    // Empty when no folder could be made: root() then answers a path that does not exist, so
    // writes fail instead of reaching the program's files.
    [[nodiscard]] const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
    const std::filesystem::path* m_outer { nullptr };
};

} // namespace zrv::wxfs::wxfile
