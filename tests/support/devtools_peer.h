#pragma once

// Headless Chromium driven over DevTools on a pipe (--remote-debugging-pipe), for the tests and
// benchmarks that put a browser beside us: open a page at a viewport, call methods, read the CPU
// time of the browser's whole process tree. Compiled once (devtools_peer.cpp, the `devtools_peer`
// library): its JSON reading and writing cost seconds of compile time in every file that used it.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace zrv::devtools {

using nlohmann::json;

// Whether a `chromium` is on PATH.
bool have_chromium();

class DevToolsPeer {
public:
    // Starts the browser with its profile in `profile`, and `extra` flags after the usual ones.
    bool start(const std::filesystem::path& profile, const std::vector<std::string>& extra = {});
    ~DevToolsPeer();

    // Sends a command and waits for its answer; with `until`, also until it accepts one of the
    // messages read meanwhile.
    std::optional<json> call(const std::string& method, json params, bool session = true,
        const std::function<bool(const json&)>& until = {});

    // A new tab at the given viewport and ratio, navigated to `url` and loaded. A `prelude`
    // script runs in every document of the tab before the document's own scripts.
    bool open(const std::string& url, int width, int height, double ratio,
        const std::string& prelude = {});

    // Chromium and every process under it, with the CPU each has used in ms.
    [[nodiscard]] std::vector<std::pair<pid_t, double>> tree() const;

    // CPU of Chromium and every process under it, in ms.
    [[nodiscard]] double tree_cpu_ms() const;

private:
    std::optional<std::string> read_message();

    pid_t m_pid = -1;
    int m_out = -1, m_in = -1;
    int m_id = 0;
    std::string m_session;
    std::string m_buffer;
};

} // namespace zrv::devtools
