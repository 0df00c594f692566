#include "engine/wxfs/confine.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "engine/base/file.h"

namespace zrv::wxfs::confine {

namespace fs = std::filesystem;

Fd& Fd::operator=(Fd&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

Fd::~Fd()
{
    if (m_fd >= 0) ::close(m_fd);
}

std::string clean(std::string_view rel)
{
    std::string out;
    for (size_t start = 0; start <= rel.size();) {
        size_t end = rel.find('/', start);
        if (end == std::string_view::npos) end = rel.size();
        std::string_view seg = rel.substr(start, end - start);
        if (!seg.empty() && seg != ".") {
            if (!out.empty()) out += '/';
            out += seg;
        }
        start = end + 1;
    }
    return out;
}

namespace {

std::optional<std::string> real_path_of(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buf[PATH_MAX];
    ssize_t n = ::readlink(link, buf, sizeof buf - 1);
    if (n < 0) return std::nullopt;
    return std::string(buf, size_t(n));
}

bool inside(const std::string& folder, const std::string& path)
{
    if (path == folder) return true;
    if (folder == "/") return true;
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// Kernels without beneath-only lookups: open normally, then make sure the file (and, for a
// file about to be made, its folder) really lies inside `dir`.
Fd open_checked(int dir, const std::string& rel, int flags, unsigned mode)
{
    auto folder = real_path_of(dir);
    if (!folder) return Fd();
    if (flags & O_CREAT) {
        size_t slash = rel.rfind('/');
        std::string parent_rel = slash == std::string::npos ? "." : rel.substr(0, slash);
        Fd parent(::openat(dir, parent_rel.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parent) return Fd();
        auto real = real_path_of(parent.get());
        if (!real || !inside(*folder, *real)) {
            errno = ENOENT;
            return Fd();
        }
        std::string leaf = slash == std::string::npos ? rel : rel.substr(slash + 1);
        return Fd(::openat(parent.get(), leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
    }
    Fd fd(::openat(dir, rel.c_str(), flags | O_CLOEXEC, mode));
    if (!fd) return fd;
    auto real = real_path_of(fd.get());
    if (!real || !inside(*folder, *real)) {
        errno = ENOENT;
        return Fd();
    }
    return fd;
}

} // namespace

Fd open_at(int dir, const std::string& rel, int flags, unsigned mode)
{
    std::string path = clean(rel);
    if (path.empty()) path.push_back('.');
    int fd;
    do
        fd = open_beneath(dir, path, std::uint64_t(flags | O_CLOEXEC), mode);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) return Fd(fd);
    if (errno == ENOSYS) return open_checked(dir, path, flags, mode);
    // Leaving the folder reads as a file that is not there.
    if (errno == EXDEV) errno = ENOENT;
    return Fd();
}

Fd open(const Resolved& at, int flags, unsigned mode)
{
    Fd base(::open(at.base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!base) return base;
    return open_at(base.get(), at.rel, flags, mode);
}

Parent parent(const Resolved& at)
{
    std::string rel = clean(at.rel);
    if (rel.empty()) {
        fs::path base = at.base;
        while (!base.has_filename() && base.has_parent_path() && base != base.parent_path())
            base = base.parent_path();
        Fd dir(::open(base.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        return Parent { std::move(dir), base.filename().string() };
    }
    size_t slash = rel.rfind('/');
    Resolved folder = at;
    folder.rel = slash == std::string::npos ? std::string() : rel.substr(0, slash);
    return Parent { open(folder, O_PATH | O_DIRECTORY), rel.substr(slash + 1) };
}

} // namespace zrv::wxfs::confine
