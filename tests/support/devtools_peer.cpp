#include "tests/support/devtools_peer.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace zrv::devtools {

bool have_chromium()
{
    return std::system("command -v chromium >/dev/null 2>&1") == 0;
}

bool DevToolsPeer::start(
    const std::filesystem::path& profile, const std::vector<std::string>& extra)
{
    // Made before the fork: the child only calls what is safe there.
    std::vector<std::string> args { "chromium", "--headless", "--no-sandbox", "--disable-gpu",
        "--no-first-run", "--disable-background-networking", "--disable-component-update",
        "--disable-sync", "--hide-scrollbars", "--remote-debugging-pipe",
        "--user-data-dir=" + profile.string() };
    args.insert(args.end(), extra.begin(), extra.end());
    args.emplace_back("about:blank");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int to_chrome[2], from_chrome[2];
    if (::pipe(to_chrome) || ::pipe(from_chrome)) return false;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(to_chrome[0], 3);
        ::dup2(from_chrome[1], 4);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp("chromium", argv.data());
        ::_exit(127);
    }
    ::close(to_chrome[0]);
    ::close(from_chrome[1]);
    m_out = to_chrome[1];
    m_in = from_chrome[0];
    return m_pid > 0;
}

DevToolsPeer::~DevToolsPeer()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

std::optional<json> DevToolsPeer::call(const std::string& method, json params, bool session,
    const std::function<bool(const json&)>& until)
{
    json msg = { { "id", ++m_id }, { "method", method }, { "params", std::move(params) } };
    if (session && !m_session.empty()) msg["sessionId"] = m_session;
    const std::string text = msg.dump();
    if (::write(m_out, text.c_str(), text.size() + 1) < 0) return std::nullopt;
    std::optional<json> answer;
    bool done_waiting = !until;
    while (!answer || !done_waiting) {
        const std::optional<std::string> line = read_message();
        if (!line) return std::nullopt;
        json v = json::parse(*line, nullptr, false);
        if (v.is_discarded()) continue;
        if (v.contains("id") && v["id"] == m_id) {
            if (v.contains("error")) return std::nullopt;
            answer = v["result"];
        } else if (until && until(v)) {
            done_waiting = true;
        }
    }
    return answer;
}

bool DevToolsPeer::open(
    const std::string& url, int width, int height, double ratio, const std::string& prelude)
{
    auto target = call("Target.createTarget", { { "url", "about:blank" } }, false);
    if (!target) return false;
    auto attached = call("Target.attachToTarget",
        { { "targetId", (*target)["targetId"] }, { "flatten", true } }, false);
    if (!attached) return false;
    m_session = (*attached)["sessionId"].get<std::string>();
    if (!call("Emulation.setDeviceMetricsOverride",
            { { "width", width }, { "height", height }, { "deviceScaleFactor", ratio },
                { "mobile", false } }))
        return false;
    if (!prelude.empty()
        && (!call("Page.enable", json::object())
            || !call("Page.addScriptToEvaluateOnNewDocument", { { "source", prelude } })))
        return false;
    if (!call("Page.navigate", { { "url", url } })) return false;
    for (int i = 0; i < 200; ++i) {
        auto state = call("Runtime.evaluate",
            { { "expression", "document.readyState" }, { "returnByValue", true } });
        if (state && (*state)["result"]["value"] == "complete") return true;
        ::usleep(20000);
    }
    return false;
}

std::vector<std::pair<pid_t, double>> DevToolsPeer::tree() const
{
    std::vector<std::pair<pid_t, pid_t>> procs; // pid, parent
    std::vector<std::pair<pid_t, double>> cpu;
    if (DIR* d = ::opendir("/proc")) {
        while (dirent* e = ::readdir(d)) {
            const pid_t pid = pid_t(std::atoi(e->d_name));
            if (pid <= 0) continue;
            // A process can end between the listing and the read, which then fails with
            // ESRCH: plain reads, since a stream would throw.
            std::string text;
            const int fd = ::open(
                ("/proc/" + std::string(e->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            char chunk[1024];
            for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;)
                text.append(chunk, size_t(got));
            ::close(fd);
            const size_t close = text.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(text.substr(close + 2));
            std::string state;
            long ppid = 0;
            rest >> state >> ppid;
            std::string skip;
            for (int i = 0; i < 9; ++i)
                rest >> skip;
            unsigned long ut = 0, st = 0;
            rest >> ut >> st;
            procs.emplace_back(pid, pid_t(ppid));
            cpu.emplace_back(pid, double(ut + st) * 1000.0 / double(::sysconf(_SC_CLK_TCK)));
        }
        ::closedir(d);
    }
    std::vector<pid_t> tree { m_pid };
    for (size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, parent] : procs)
            if (parent == tree[i]) tree.push_back(pid);
    std::vector<std::pair<pid_t, double>> out;
    for (const auto& [pid, ms] : cpu)
        if (std::find(tree.begin(), tree.end(), pid) != tree.end()) out.emplace_back(pid, ms);
    return out;
}

double DevToolsPeer::tree_cpu_ms() const
{
    double total = 0;
    for (const auto& [pid, ms] : tree())
        total += ms;
    return total;
}

std::optional<std::string> DevToolsPeer::read_message()
{
    for (;;) {
        if (const size_t at = m_buffer.find('\0'); at != std::string::npos) {
            std::string msg = m_buffer.substr(0, at);
            m_buffer.erase(0, at + 1);
            return msg;
        }
        char buf[65536];
        const ssize_t got = ::read(m_in, buf, sizeof buf);
        if (got <= 0) return std::nullopt;
        m_buffer.append(buf, static_cast<size_t>(got));
    }
}

} // namespace zrv::devtools
