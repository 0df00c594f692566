#include "engine/base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace zrv {

bool file_exists(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<std::vector<std::uint8_t>> read_file_bytes(
    const std::filesystem::path& path, std::uint64_t max_bytes)
{
    FileReader reader = ZRV_TRY(FileReader::open(path, max_bytes));
    std::vector<std::uint8_t> bytes(size_t(reader.size_at_open()));
    const size_t have = ZRV_TRY(reader.read(bytes));
    if (have < bytes.size()) {
        bytes.resize(have);
        return bytes;
    }
    // The size fstat gave has been read. A small read tells whether the file grew since; the
    // buffer only grows when it did, so an unchanged file is never reallocated and copied (for
    // a file of tens of megabytes that costs more than reading it).
    std::array<std::uint8_t, 16384> more;
    for (;;) {
        const size_t n = ZRV_TRY(reader.read(more));
        bytes.insert(bytes.end(), more.begin(), more.begin() + n);
        if (n < more.size()) break;
    }
    return bytes;
}

Result<FileReader> FileReader::open(const std::filesystem::path& path, std::uint64_t max_bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error::make(ErrorKind::Io, path.string() + ": " + std::strerror(errno));
    FileReader reader(fd, path.string(), max_bytes);
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return Error::make(ErrorKind::Io, path.string() + ": 不是普通文件");
    if (std::uint64_t(st.st_size) > max_bytes)
        return Error::make(ErrorKind::Limit, path.string() + ": 文件过大");
    reader.m_size_at_open = std::uint64_t(st.st_size);
    return reader;
}

FileReader::FileReader(int fd, std::string path, std::uint64_t max_bytes)
    : m_fd(fd)
    , m_path(std::move(path))
    , m_max_bytes(max_bytes)
{
}

FileReader::FileReader(FileReader&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path))
    , m_max_bytes(other.m_max_bytes)
    , m_read(other.m_read)
    , m_size_at_open(other.m_size_at_open)
{
}

FileReader& FileReader::operator=(FileReader&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_max_bytes = other.m_max_bytes;
        m_read = other.m_read;
        m_size_at_open = other.m_size_at_open;
    }
    return *this;
}

FileReader::~FileReader()
{
    if (m_fd >= 0) ::close(m_fd);
}

Result<std::size_t> FileReader::read(std::span<std::uint8_t> out)
{
    if (m_fd < 0) return Error::make(ErrorKind::Io, m_path + ": 文件未打开");
    std::size_t have = 0;
    while (have < out.size()) {
        const ssize_t n = ::read(m_fd, out.data() + have, out.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error::make(ErrorKind::Io, m_path + ": " + std::strerror(errno));
        }
        if (n == 0) break;
        have += std::size_t(n);
    }
    m_read += have;
    if (m_read > m_max_bytes) return Error::make(ErrorKind::Limit, m_path + ": 文件过大");
    return have;
}

} // namespace zrv
