#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <utility>

// Small helpers for benchmarks that time our code and its peer in one run.
namespace zrv::bench {

// Sends standard output to /dev/null while alive, so progress lines printed by the code under
// test do not mix with the figures.
class QuietStdout {
public:
    QuietStdout()
    {
        std::fflush(stdout);
        m_saved = ::dup(1);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        ::dup2(m_saved, 1);
        ::close(m_saved);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int m_saved;
};

inline double seconds(const std::function<void()>& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best time of `rounds` for each of two bodies, run in alternation so that both see the same
// machine load.
inline std::pair<double, double> best_pair(
    int rounds, const std::function<void()>& ours, const std::function<void()>& peer)
{
    double a = 1e30, b = 1e30;
    for (int i = 0; i < rounds; ++i) {
        a = std::min(a, seconds(ours));
        b = std::min(b, seconds(peer));
    }
    return { a, b };
}

} // namespace zrv::bench
