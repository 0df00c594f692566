#pragma once

#include "engine/base/result.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zrv {

// True when `path` names a regular file (after following links); false for folders, devices,
// missing paths and paths that cannot be looked at.
[[nodiscard]] bool file_exists(const std::string& path);

// The whole regular file, refused with ErrorKind::Limit when it holds more than `max_bytes`
// (checked before reading, and again while reading in case the file grows).
[[nodiscard]] Result<std::vector<std::uint8_t>> read_file_bytes(
    const std::filesystem::path& path, std::uint64_t max_bytes);

// A regular file read front to back in pieces, for readers that need not hold all of it at
// once. The same refusals as read_file_bytes: not a regular file, or more than `max_bytes`
// (checked on opening, and again while reading in case the file grows).
// Replaces the file at `path` with `bytes` so that a reader sees the old file or the whole new
// one: missing folders are made (new ones for the owner only), the bytes go to a fresh temporary
// name beside it (0600; never a name already there, never through a link, so processes sharing
// the folder do not race and a planted link is refused), flushed, and renamed over the file. The
// error names the step that failed ("建目录 … 失败：…", "写 … 失败：…", "改名到 … 失败：…"); the
// temporary file never stays behind.
[[nodiscard]] Result<void> write_file_private(const std::string& path, std::string_view bytes);

class FileReader {
public:
    [[nodiscard]] static Result<FileReader> open(
        const std::filesystem::path& path, std::uint64_t max_bytes);
    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&& other) noexcept;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader();

    // Up to out.size() bytes, fewer only at the end of the file; 0 once it is reached.
    [[nodiscard]] Result<std::size_t> read(std::span<std::uint8_t> out);
    // The size the file reported when it was opened (0 for a /proc file, which has more).
    [[nodiscard]] std::uint64_t size_at_open() const { return m_size_at_open; }

private:
    FileReader(int fd, std::string path, std::uint64_t max_bytes);

    int m_fd { -1 };
    std::string m_path;
    std::uint64_t m_max_bytes { 0 };
    std::uint64_t m_read { 0 };
    std::uint64_t m_size_at_open { 0 };
};

} // namespace zrv
