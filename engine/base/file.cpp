#include "engine/base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace zrv {

bool file_exists(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<std::vector<std::uint8_t>> read_file_bytes(
    const std::filesystem::path& path, std::uint64_t max_bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error::make(ErrorKind::Io, path.string() + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return Error::make(ErrorKind::Io, path.string() + ": 不是普通文件");
    if (std::uint64_t(st.st_size) > max_bytes)
        return Error::make(ErrorKind::Limit, path.string() + ": 文件过大");
    std::vector<std::uint8_t> bytes(size_t(st.st_size));
    size_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            // The size fstat gave has been read. A small read tells whether the file grew since;
            // the buffer only grows when it did, so an unchanged file is never reallocated and
            // copied (for a file of tens of megabytes that costs more than reading it).
            std::array<std::uint8_t, 16384> more;
            const ssize_t n = ::read(fd, more.data(), more.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return Error::make(ErrorKind::Io, path.string() + ": " + std::strerror(errno));
            }
            if (n == 0) break;
            if (std::uint64_t(have) + std::uint64_t(n) > max_bytes)
                return Error::make(ErrorKind::Limit, path.string() + ": 文件过大");
            bytes.insert(bytes.end(), more.begin(), more.begin() + n);
            have = bytes.size();
            continue;
        }
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error::make(ErrorKind::Io, path.string() + ": " + std::strerror(errno));
        }
        if (n == 0) break;
        have += size_t(n);
    }
    bytes.resize(have);
    return bytes;
}

} // namespace zrv
