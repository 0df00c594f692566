#pragma once

#include <string>
#include <utility>

#include "engine/wxfs/resolve.h"

// Opening resolved paths without leaving their folder: every lookup goes through the kernel's
// beneath-only resolution, so "..", absolute links and relative links that climb out are
// refused; where the kernel lacks it, the opened file's real path is checked instead. A path
// that would leave its folder fails with ENOENT. Any thread.
namespace zrv::wxfs::confine {

// An owned descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    Fd(Fd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] explicit operator bool() const { return m_fd >= 0; }
    [[nodiscard]] int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd { -1 };
};

// `rel` with empty and "." segments dropped: "a//./b" -> "a/b"; "" stays "".
[[nodiscard]] std::string clean(std::string_view rel);

// Opens `rel` beneath the folder `dir` (an open descriptor). errno is set on failure.
[[nodiscard]] Fd open_at(int dir, const std::string& rel, int flags, unsigned mode = 0);

// Opens the resolved path itself (its links followed, but only within its folder).
[[nodiscard]] Fd open(const Resolved& at, int flags, unsigned mode = 0);

// The folder that holds the resolved path's last component, opened (O_PATH), and that name;
// for the confining folder itself, its parent and its own name. The entry named there is
// acted on without following it (unlink, rename, mkdir, rmdir).
struct Parent {
    Fd dir;
    std::string leaf;
};
[[nodiscard]] Parent parent(const Resolved& at);

} // namespace zrv::wxfs::confine
