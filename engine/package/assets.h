#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zrv::package {

// How "wxfile://" paths map to the host. The mini-program file system owns that
// mapping and registers it here (it builds on this module, so the dependency runs
// through this hook). Until one is registered, "wxfile://", "ttfile://" and
// "file://" resources resolve to nothing.
struct VirtualFiles {
    // The host folder that holds the file system's areas (need not exist).
    std::function<std::filesystem::path()> root;
    // A "wxfile://" or "ttfile://" path → its host path, or none.
    std::function<std::optional<std::filesystem::path>(std::string_view)> to_path;
    // A host path strictly inside the root → its "wxfile://" path, or none.
    std::function<std::optional<std::string>(const std::filesystem::path&)> from_path;
};

} // namespace zrv::package

namespace zrv::package::assets {

// The package root of the running mini program and the resolver of every resource
// path page code may write. The root sits behind a reader-writer lock; any thread.

void set_app_root(const std::filesystem::path& root);
[[nodiscard]] std::optional<std::filesystem::path> app_root();
// `root` with its links resolved as far as it exists (lexically normalised when that fails),
// as the names of the program's data folders are made from it. For the package root it is
// resolved once per set_app_root: the storage file, the file system's folder and the debug
// marker of one engine all ask for it.
[[nodiscard]] std::filesystem::path canonical_root(const std::filesystem::path& root);

void set_virtual_files(VirtualFiles files);

// The existing regular file a resource path names, or none. "wxfile://"/"ttfile://"
// paths go through the file system's mapping; "file://" URLs are honoured only inside
// the file system's root; any other text is tried under the package root, under its
// "assets" folder, as given, relative to the working directory, under "assets" there,
// and under the built-in sample package. Every candidate is resolved with its links
// followed and accepted only when it lies inside the package root, the file system's
// root or the sample package, so neither "..", an absolute path nor a symbolic link
// reaches other files on the machine. The answer is the resolved (canonical) path.
[[nodiscard]] std::optional<std::filesystem::path> resolve(std::string_view source);

// The source to load for a relative `source` written in a WXML file of the package folder
// `folder` ("pages/index"; empty for the root): the package-absolute path beside that file
// when resolve() finds a file there, else `source` unchanged, so what resolve() finds by its
// other candidates still loads. Joining never leaves the package: a path whose ".." climbs
// above the root is not joined. Package-absolute paths and addresses with a scheme come back
// as they are.
[[nodiscard]] std::string beside(std::string_view folder, std::string_view source);

} // namespace zrv::package::assets
