/*
 * Collects what is written to descriptor 2 in an already unlinked temporary file; the first
 * lines() call, or the destructor, restores the stream, and later calls return the same stored
 * lines.
 */
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace zrv::test_support {

// Standard error of a stretch of code, as lines.
class Stderr {
public:
    Stderr()
    {
        std::fflush(stderr);
        char name[] = "/tmp/zrv-frame-XXXXXX";
        m_fd = ::mkstemp(name);
        ::unlink(name);
        m_saved = ::dup(2);
        ::dup2(m_fd, 2);
    }
    ~Stderr() { (void)lines(); }
    std::vector<std::string> lines()
    {
        if (m_fd < 0) return m_lines;
        // Flush while descriptor 2 still leads to the temporary file, or buffered text would land
        // on the restored stream.
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        ::lseek(m_fd, 0, SEEK_SET);
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = ::read(m_fd, buf, sizeof buf)) > 0;)
            text.append(buf, size_t(n));
        ::close(m_fd);
        m_fd = -1;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            m_lines.push_back(line);
        return m_lines;
    }

private:
    int m_fd { -1 };
    int m_saved { -1 };
    std::vector<std::string> m_lines;
};

} // namespace zrv::test_support
