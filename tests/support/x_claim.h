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
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
            if (fd >= 0) {
                const std::string pid = std::to_string(::getpid());
                const bool written = ::write(fd, pid.data(), pid.size()) == ssize_t(pid.size());
                ::close(fd);
                if (!written) {
                    ::unlink(path.c_str());
                    return false;
                }
                m_path = path;
                return true;
            }
            if (errno != EEXIST || !stale(path)) return false;
            ::unlink(path.c_str());
        }
        return false;
    }

    void release()
    {
        if (!m_path.empty()) ::unlink(m_path.c_str());
        m_path.clear();
    }

private:
    // A claim file whose process no longer runs (or that holds no process id).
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
