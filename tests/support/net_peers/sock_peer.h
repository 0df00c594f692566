/*
 * Echoes TCP and UDP traffic over loopback. The constructor binds four sockets and starts one
 * thread, in which serve() polls those sockets, the accepted connections and a stop pipe. The
 * ports are set before the thread starts, and the connection list belongs to that thread until it
 * is joined, so only the accept counter has to be atomic. The destructor wakes the poll through
 * the pipe, joins, then closes the descriptors.
 */
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zrv::test {

// TCP and UDP echo peers on 127.0.0.1 and ::1 (the same ports) for the socket tests, served by
// one thread.
//   TCP: every byte comes back as it came. Data beginning "RST" resets the connection instead;
//        data beginning "BYE" is echoed, then the peer closes its side.
//   UDP: every datagram goes back to its sender, zero-length ones included.
class SockPeer {
public:
    SockPeer()
    {
        // Ports free on both addresses.
        for (int attempt = 0; attempt < 20; ++attempt) {
            // Close-on-exec matters because net_peer_run forks and execs while the peer is
            // running; without it the child would inherit the listening sockets.
            m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int one = 1;
            ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            m_tcp_port = bind_local(m_listen);
            ::listen(m_listen, 16);
            m_udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            m_udp_port = bind_local(m_udp);
            m_listen6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ::setsockopt(m_listen6, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            m_udp6 = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            // The kernel chose the IPv4 ports, and the IPv6 sockets must get the same numbers. If
            // ::1 already uses, say, 40001, the bind fails, all four sockets are closed and the
            // next attempt starts with new ports.
            if (bind_local6(m_listen6, m_tcp_port) && ::listen(m_listen6, 16) == 0
                && bind_local6(m_udp6, m_udp_port))
                break;
            for (int* fd : { &m_listen, &m_udp, &m_listen6, &m_udp6 }) {
                ::close(*fd);
                *fd = -1;
            }
        }
        if (::pipe2(m_stop, O_CLOEXEC) != 0) m_stop[0] = m_stop[1] = -1;
        m_thread = std::thread([this] { serve(); });
    }

    ~SockPeer()
    {
        // The byte is never read: an event on the pipe's read end is enough to make serve()
        // return.
        [[maybe_unused]] ssize_t n = ::write(m_stop[1], "x", 1);
        m_thread.join();
        for (int fd : m_conns)
            ::close(fd);
        for (int fd : { m_listen, m_udp, m_listen6, m_udp6 })
            if (fd >= 0) ::close(fd);
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }

    [[nodiscard]] uint16_t tcp_port() const { return m_tcp_port; }
    [[nodiscard]] uint16_t udp_port() const { return m_udp_port; }
    // Connections accepted so far.
    [[nodiscard]] int accepted() const { return m_accepted.load(); }

private:
    static uint16_t bind_local(int fd)
    {
        // The zeroed port asks the kernel for a free one, so getsockname is needed to learn which
        // it gave.
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }
    static bool bind_local6(int fd, uint16_t port)
    {
        sockaddr_in6 a {};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons(port);
        return ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }

    void serve()
    {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            // The order fixes the indexes used below: 0 is the stop pipe, 1 and 2 the listeners, 3
            // and 4 the UDP sockets, 5 and up the connections. The list is rebuilt each round, so
            // a connection accepted now is first served after the next poll.
            std::vector<pollfd> fds { { m_stop[0], POLLIN, 0 }, { m_listen, POLLIN, 0 },
                { m_listen6, POLLIN, 0 }, { m_udp, POLLIN, 0 }, { m_udp6, POLLIN, 0 } };
            for (int fd : m_conns)
                fds.push_back({ fd, POLLIN, 0 });
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) return;
            for (size_t i = 1; i <= 2; ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                const int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    m_conns.push_back(fd);
                    ++m_accepted;
                }
            }
            for (size_t i = 3; i <= 4; ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                sockaddr_storage from {};
                socklen_t len = sizeof from;
                const ssize_t n = ::recvfrom(fds[i].fd, buffer.data(), buffer.size(), 0,
                    reinterpret_cast<sockaddr*>(&from), &len);
                if (n >= 0)
                    ::sendto(fds[i].fd, buffer.data(), size_t(n), 0,
                        reinterpret_cast<sockaddr*>(&from), len);
            }
            for (size_t i = 5; i < fds.size(); ++i) {
                // Tests for any event, not just POLLIN, so that a hang-up or an error also reaches
                // recv and the connection is dropped.
                if (!fds[i].revents) continue;
                const int fd = fds[i].fd;
                const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
                bool drop = n <= 0;
                // The marker is looked for at the start of each received chunk: "RSTabc" resets
                // without an echo, while "RS" is too short and is echoed.
                if (n >= 3 && std::memcmp(buffer.data(), "RST", 3) == 0) {
                    // Lingering for zero seconds makes close send a reset instead of an orderly
                    // end.
                    linger reset { 1, 0 };
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                    drop = true;
                } else if (n > 0) {
                    ::send(fd, buffer.data(), size_t(n), MSG_NOSIGNAL);
                    drop = n >= 3 && std::memcmp(buffer.data(), "BYE", 3) == 0;
                }
                if (drop) {
                    ::close(fd);
                    std::erase(m_conns, fd);
                }
            }
        }
    }

    int m_listen { -1 };
    int m_udp { -1 };
    int m_listen6 { -1 };
    int m_udp6 { -1 };
    int m_stop[2] { -1, -1 };
    uint16_t m_tcp_port { 0 };
    uint16_t m_udp_port { 0 };
    std::atomic<int> m_accepted { 0 };
    std::vector<int> m_conns;
    std::thread m_thread;
};

} // namespace zrv::test
