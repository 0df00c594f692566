#pragma once

#include "engine/base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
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

// The whole regular file as bytes in a string; none when it is missing, not a regular file or
// unreadable. One open, one fstat and the reads: no stat of its own before opening, and a FIFO
// named like the file does not block the open.
[[nodiscard]] std::optional<std::string> read_regular_file(const std::filesystem::path& path);

// Opens `relative` beneath the open folder `dir` (openat2 with RESOLVE_BENEATH): the kernel
// refuses a ".." or a link (an absolute one too) that would leave the folder. -1 with errno set
// otherwise; ENOSYS where the kernel has no such lookup (remembered, so later calls say so at
// once). `mode` gives the permission bits of a file that O_CREAT makes.
[[nodiscard]] int open_beneath(
    int dir, const std::string& relative, std::uint64_t flags, std::uint64_t mode = 0);

// A folder opened once, whose files are then looked up by paths relative to it. The kernel walks
// each path and refuses it when a ".." or a link (an absolute link too) would leave the folder,
// so the path needs no stat or readlink per component. Where the answer is `Unsure` (the path
// left the folder, an absolute link, a link loop, a kernel without the lookup) the caller checks
// the slow way. Any thread; the folder stays open for the object's life.
class BeneathFolder {
public:
    enum class Lookup { Found, Missing, Unsure };
    struct Text {
        Lookup lookup { Lookup::Missing };
        // The bytes when found, a regular file and readable.
        std::optional<std::string> bytes;
    };

    // None when the folder cannot be opened.
    [[nodiscard]] static std::optional<BeneathFolder> open(const std::filesystem::path& folder);
    BeneathFolder(BeneathFolder&& other) noexcept;
    BeneathFolder& operator=(BeneathFolder&& other) noexcept;
    BeneathFolder(const BeneathFolder&) = delete;
    BeneathFolder& operator=(const BeneathFolder&) = delete;
    ~BeneathFolder();

    // Whether `relative` names something beneath the folder, its links followed: `Missing` when
    // a component does not exist (the part before it stayed inside).
    [[nodiscard]] Lookup lookup(const std::string& relative) const;
    // The file `relative` beneath the folder, read through the one descriptor it was opened as.
    [[nodiscard]] Text read(const std::string& relative) const;

private:
    explicit BeneathFolder(int fd)
        : m_fd(fd)
    {
    }
    int m_fd { -1 };
};

// Texts one step of loading a package has read, kept for a later step on the same thread that
// would read the same file again (the script walk reads every page script before the page
// loader does). Keyed by the path as both steps spell it; each text is taken once, and what is
// left is dropped when the loading ends.
namespace handed_texts {
void keep(std::string path, std::string text);
[[nodiscard]] std::optional<std::string> take(const std::string& path);
void clear();
} // namespace handed_texts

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
