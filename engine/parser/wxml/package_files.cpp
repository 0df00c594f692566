#include "engine/parser/wxml/package_files.h"

#include "engine/base/utf8.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/base/file.h"
#include "engine/base/unicode.h"
#include "engine/package/using_components_paths.h"

namespace zrv::wxml {

Result<std::string> read_utf8_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error::make(ErrorKind::Io, "无法打开文件 " + path_text(path));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Error::make(ErrorKind::Io, "读取失败 " + path_text(path));
    if (!utf8::is_valid(text))
        return Error::make(ErrorKind::Io, "不是有效的 UTF-8 文本 " + path_text(path));
    return text;
}

namespace {

// The real path of an open descriptor, from the kernel in one call.
std::optional<std::filesystem::path> fd_path(int fd)
{
    char link[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
    if (n <= 0) return std::nullopt;
    return std::filesystem::path(std::string(link, static_cast<std::size_t>(n)));
}

} // namespace

std::filesystem::path absolute_normal(const std::filesystem::path& path)
{
    if (path.is_absolute()) return package::using_components::normalize(path);
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec || cwd.empty()) return {};
    return package::using_components::normalize(cwd / path);
}

std::filesystem::path with_default_extension(
    const std::filesystem::path& resolved, std::string_view extension)
{
    if (resolved.extension() == extension) return resolved;
    std::filesystem::path extended = resolved;
    extended += extension;
    std::error_code ec;
    if (std::filesystem::is_regular_file(extended, ec)
        || !std::filesystem::is_regular_file(resolved, ec))
        return extended;
    return resolved;
}

PackageFiles::PackageFiles(const std::filesystem::path& root)
    : m_root(absolute_normal(root))
{
    // A root that cannot be made absolute is refused: every read fails.
    if (m_root.empty()) return;
    m_root_fd = ::open(m_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_root_fd >= 0) {
        if (auto real = fd_path(m_root_fd)) m_real_root = std::move(*real);
    }
    if (m_real_root.empty()) {
        std::error_code ec;
        m_real_root = std::filesystem::canonical(m_root, ec);
        if (ec) m_real_root.clear();
    }
}

PackageFiles::~PackageFiles()
{
    if (m_root_fd >= 0) ::close(m_root_fd);
}

// Opens a file of the package for reading, or returns -1. The fast path resolves the
// path beneath the root's descriptor (the kernel refuses "..", absolute links and links
// that leave the root); otherwise the opened file's real path is compared with the root's.
int PackageFiles::open_inside(const std::filesystem::path& path) const
{
    // O_NONBLOCK: a FIFO planted in a package must not hang the loader.
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    const std::filesystem::path norm = absolute_normal(path);
    if (m_root_fd >= 0 && package::using_components::is_within(m_root, norm)) {
        // `norm` is the normalised root's text followed by the relative part.
        std::string_view rel_text = norm.native();
        rel_text.remove_prefix(std::min(rel_text.size(), m_root.native().size()));
        while (!rel_text.empty() && rel_text.front() == '/')
            rel_text.remove_prefix(1);
        const int fd
            = open_beneath(m_root_fd, rel_text.empty() ? "." : std::string(rel_text), kFlags);
        if (fd >= 0) return fd;
        // A missing file is final. Anything else (no openat2, or an absolute link,
        // which the kernel refuses even when it points back inside) takes the slower
        // check below, which follows the link and compares where it lands.
        if (errno == ENOENT || errno == ENOTDIR) return -1;
    }
    if (norm.empty()) return -1;
    const int fd = ::open(norm.c_str(), kFlags);
    if (fd < 0) return -1;
    std::filesystem::path real;
    if (auto from_fd = fd_path(fd)) {
        real = std::move(*from_fd);
    } else {
        std::error_code ec;
        real = std::filesystem::canonical(norm, ec);
    }
    if (real.empty() || !package::using_components::is_within(m_real_root, real)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Result<std::string> PackageFiles::read(
    const std::filesystem::path& path, std::size_t max_bytes) const
{
    if (m_real_root.empty()) return Error::make(ErrorKind::NotFound, "找不到小程序目录");
    const int fd = open_inside(path);
    if (fd < 0)
        return Error::make(
            ErrorKind::NotFound, "无法打开文件或文件不在小程序目录里 " + path_text(path));
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer { fd };

    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return Error::make(ErrorKind::NotFound, "不是文件 " + path_text(path));

    auto too_large = [&] {
        return Error::make(ErrorKind::Limit,
            fmt::format("文件超过 {} 字节，未读取 {}", max_bytes, path_text(path)));
    };
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large();

    std::string text;
    text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        // A file that grows while it is read stops at the limit too.
        if (got > max_bytes) return too_large();
        if (got == text.size()) text.resize(text.size() + 4096);
        const ssize_t r = ::read(fd, text.data() + got, text.size() - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return Error::make(ErrorKind::Io, "读取失败 " + path_text(path));
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
        // A regular file read short of the buffer has ended (the buffer is one byte
        // larger than the size fstat gave); this saves a read that returns 0.
        if (got < text.size()) break;
    }
    text.resize(got);
    if (!utf8::is_valid(text))
        return Error::make(ErrorKind::Io, "不是有效的 UTF-8 文本 " + path_text(path));
    return text;
}

std::string path_text(const std::filesystem::path& path)
{
    return path.string();
}

} // namespace zrv::wxml
