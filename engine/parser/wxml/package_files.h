#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/base/result.h"

namespace zrv::wxml {

// Largest package file read by default; bigger ones are refused before any byte is read.
inline constexpr std::size_t kMaxPackageFileBytes = 64u << 20;

// `path` made absolute against the working directory and normalised, so a relative root
// such as "../pkg" keeps its "..". Empty when the working directory cannot be read.
[[nodiscard]] std::filesystem::path absolute_normal(const std::filesystem::path& path);

// Reads a whole file that must be valid UTF-8 (Io error otherwise).
[[nodiscard]] Result<std::string> read_utf8_file(const std::filesystem::path& path);

// Reads files of one package, refusing any that does not lie inside the package root
// once every link is followed, so a link placed inside an imported project cannot pull
// in files from elsewhere on the machine. The check is made on the opened file itself.
// Made per expansion run; one thread.
class PackageFiles {
public:
    explicit PackageFiles(const std::filesystem::path& root);
    ~PackageFiles();
    PackageFiles(const PackageFiles&) = delete;
    PackageFiles& operator=(const PackageFiles&) = delete;

    // The file's text (valid UTF-8), or an error (NotFound for a file outside the root,
    // Limit for one larger than `max_bytes`, refused before it is read).
    [[nodiscard]] Result<std::string> read(
        const std::filesystem::path& path, std::size_t max_bytes = kMaxPackageFileBytes) const;

private:
    [[nodiscard]] int open_inside(const std::filesystem::path& path) const;

    std::filesystem::path m_root; // as given, normalised
    std::filesystem::path m_real_root; // links resolved; empty when the root cannot be resolved
    int m_root_fd { -1 };
};

// The file an import names: `resolved` with `extension` (".wxml", ".wxss") added, unless it
// already ends so or names an existing file by itself where the extended one does not exist.
[[nodiscard]] std::filesystem::path with_default_extension(
    const std::filesystem::path& resolved, std::string_view extension);

// A path as text for messages.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

} // namespace zrv::wxml
