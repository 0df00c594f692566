#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace zrv::testing {

// A display number held for one test process while its Xvfb starts and runs. Tests started at
// once may probe the same number; two servers started on one number race for its lock file,
// and the one that loses can remove the socket of the one that won. Whoever creates the claim
// file first starts the server; a claim whose process has ended is taken over.
class DisplayClaim {
public:
    DisplayClaim() = default;
    DisplayClaim(const DisplayClaim&) = delete;
    DisplayClaim& operator=(const DisplayClaim&) = delete;
    ~DisplayClaim() { release(); }

    // Whether number n is now this process's to start a server on.
    bool claim(int n)
    {
        release();
        const std::string path = "/tmp/.zorv-x-claim-" + std::to_string(n);
        // The claim appears with its process id already in it: the id goes into a file of this
        // process's own, which is then linked into place (a link fails where the claim exists).
        // A claim created empty and written after could be read empty by a second process,
        // taken for stale and taken over, and both would start a server on the number.
        const std::string mine = path + "." + std::to_string(::getpid());
        const int fd = ::open(mine.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        if (fd < 0) return false;
        const std::string pid = std::to_string(::getpid());
        const bool written = ::write(fd, pid.data(), pid.size()) == ssize_t(pid.size());
        ::close(fd);
        bool claimed = false;
        for (int attempt = 0; written && attempt < 2 && !claimed; ++attempt) {
            if (::link(mine.c_str(), path.c_str()) == 0) {
                claimed = true;
                break;
            }
            if (errno != EEXIST || !stale(path)) break;
            ::unlink(path.c_str());
        }
        ::unlink(mine.c_str());
        if (claimed) m_path = path;
        return claimed;
    }

    void release()
    {
        if (!m_path.empty()) ::unlink(m_path.c_str());
        m_path.clear();
    }

private:
    // A claim file whose process no longer runs, or one left without a process id by a claim
    // made before claims were written whole.
    static bool stale(const std::string& path)
    {
        FILE* f = std::fopen(path.c_str(), "r");
        if (!f) return false;
        long pid = 0;
        const bool read = std::fscanf(f, "%ld", &pid) == 1;
        std::fclose(f);
        return !read || pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH);
    }

    std::string m_path;
};

} // namespace zrv::testing
