/*
 * Opens a font file and hands its bytes out behind a shared, read-only FontBytes, either mapped or
 * copied into a vector. When mapping is not possible, the same descriptor is read instead, and
 * from_vector wraps the copy. The backing lives until the last holder of the FontBytes lets go.
 */
#include "engine/text/load.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zrv::text {

// Vector-backed bytes are released by m_owned; only a mapping needs munmap.
FontBytes::~FontBytes()
{
    if (m_mapped && m_size > 0) munmap(const_cast<uint8_t*>(m_data), m_size);
}

std::shared_ptr<const FontBytes> FontBytes::from_vector(std::vector<uint8_t> bytes)
{
    std::shared_ptr<FontBytes> out(new FontBytes);
    out->m_owned = std::move(bytes);
    // Taken after the move, since m_data has to point into the buffer that m_owned now holds.
    out->m_data = out->m_owned.data();
    out->m_size = out->m_owned.size();
    return out;
}

namespace {

Error system_error(int err)
{
    return Error::make(err == ENOENT ? ErrorKind::NotFound : ErrorKind::Io, std::strerror(err));
}

Result<std::vector<uint8_t>> read_all(int fd)
{
    std::vector<uint8_t> bytes;
    struct stat st { };
    // The length is just a hint for the reservation; the loop reads until end of file, so pipes
    // and files that grow work too.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        bytes.reserve(static_cast<size_t>(st.st_size));
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return system_error(errno);
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

} // namespace

Result<std::shared_ptr<const FontBytes>> map_font_file(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return system_error(errno);

    struct stat st { };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        // mmap refuses a length of 0, hence the size test above. The mapping outlives the
        // descriptor, which can be closed right away.
        void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            ::close(fd);
            std::shared_ptr<FontBytes> out(new FontBytes);
            out->m_data = static_cast<const uint8_t*>(p);
            out->m_size = static_cast<size_t>(st.st_size);
            out->m_mapped = true;
            return std::shared_ptr<const FontBytes>(std::move(out));
        }
    }

    // Pipes, empty files and file systems without mmap land here.
    auto bytes = read_all(fd);
    ::close(fd);
    if (bytes.is_error()) return bytes.release_error();
    return FontBytes::from_vector(bytes.release_value());
}

Result<std::shared_ptr<const FontBytes>> read_font_file(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return system_error(errno);
    auto bytes = read_all(fd);
    ::close(fd);
    if (bytes.is_error()) return bytes.release_error();
    return FontBytes::from_vector(bytes.release_value());
}

Result<std::shared_ptr<const FontBytes>> open_font_file(
    const std::string& path, FontStorage storage)
{
    return storage == FontStorage::Mapped ? map_font_file(path) : read_font_file(path);
}

} // namespace zrv::text
