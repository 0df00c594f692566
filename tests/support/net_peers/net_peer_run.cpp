// Runs a zrv_run script against the network peers: starts them, writes the script with
// "@HTTP@", "@HTTPS@", "@WS@" and "@WSS@" replaced by the peers' base URLs, "@TCP@" and "@UDP@" by
// the echo peers' ports and "@FIXTURE@" by the script's folder into the work folder, runs zrv_run
// on it (its output passes through) and answers its status.
//   net_peer_run <script> <data folder>
#include "tests/support/net_peers/http_peer.h"
#include "tests/support/net_peers/sock_peer.h"
#include "tests/support/net_peers/ws_peer.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/wait.h>

namespace {

void replace_all(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: net_peer_run <script> <data folder>\n";
        return 2;
    }
    const std::string script = argv[1];
    const std::string data = argv[2];
    std::ifstream in(script);
    std::stringstream text;
    text << in.rdbuf();
    std::string body = text.str();
    zrv::test::HttpPeer http;
    zrv::test::HttpPeer https(zrv::test::HttpPeer::Scheme::Https);
    zrv::test::WsPeer ws;
    zrv::test::WsPeer wss(zrv::test::WsPeer::Scheme::Wss);
    zrv::test::SockPeer sock;
    replace_all(body, "@HTTPS@", https.base());
    replace_all(body, "@HTTP@", http.base());
    replace_all(body, "@WSS@", wss.base());
    replace_all(body, "@WS@", ws.base());
    replace_all(body, "@TCP@", std::to_string(sock.tcp_port()));
    replace_all(body, "@UDP@", std::to_string(sock.udp_port()));
    replace_all(body, "@FIXTURE@", script.substr(0, script.rfind('/')));
    const std::string copy = data + "/../peer-script.zrv";
    std::ofstream(copy) << body;
    std::cout.flush();
    const pid_t child = ::fork();
    if (child == 0) {
        // https and wss verify against the system's store, which the engine takes from here:
        // the test authority that signed the peers' certificate.
        ::setenv("SSL_CERT_FILE", zrv::test::HttpPeer::ca_path().c_str(), 1);
        ::execl(
            ZRV_RUN_PATH, ZRV_RUN_PATH, copy.c_str(), data.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
