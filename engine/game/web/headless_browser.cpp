/*
 * Drives a headless Chrome through DevTools messages on a pair of pipes. launch() forks a shell
 * that runs the browser, waits for a first answer, attaches to the page and stores the session id
 * that send() adds to later commands. Navigation, evaluation, touch and screenshots all go through
 * send() to request(), which writes one message and blocks until the answer with its id arrives.
 * No lock guards the pipes or the buffer, so calls on one object must not overlap. stop() closes
 * the pipes, waits for the shell and removes the profile directory.
 */
#include "engine/game/web/headless_browser.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/game/web/web_game.h"

namespace fs = std::filesystem;

namespace zrv::game::web {

namespace {

// Starts the browser in the background and keeps only the browser holding the DevTools pipes;
// when our end of its standard input closes (the driver dropped, or this process ended) it
// asks the browser to stop, kills it a second later, and waits for it.
constexpr const char* kWrapper = "\"$@\" & c=$!; exec 3<&- 4>&-; cat >/dev/null; "
                                 "kill $c 2>/dev/null; sleep 1; kill -9 $c 2>/dev/null; "
                                 "wait $c 2>/dev/null; exit 0";

// Splits at white space only; quotes have no meaning, so a flag whose value contains a blank
// becomes two flags.
std::vector<std::string> split_flags(std::string_view text)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        const size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i > start) out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

// Tries the PATH folders in order and takes the first executable match; `found` is written only on
// success. An empty piece, as in "/a::/b", makes the candidate a name relative to the current
// directory.
bool on_path(const std::string& name, fs::path& found)
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            found = candidate;
            return true;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

// Setting -1 makes a second call harmless; otherwise it could close an unrelated file that had
// been given the same number.
void close_fd(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

std::optional<fs::path> HeadlessBrowser::browser_path()
{
    // A path from the environment is taken without a check, so a wrong one shows up only when
    // launch() gets no answer. An empty value counts as unset.
    if (const char* env = std::getenv("ZORV_CHROME"); env && *env) return fs::path(env);
    fs::path found;
    for (const char* name : { "chromium", "google-chrome", "chromium-browser" })
        if (on_path(name, found)) return found;
    return std::nullopt;
}

std::vector<std::string> HeadlessBrowser::flags(
    const fs::path& profile, uint32_t width, uint32_t height)
{
    // With --remote-debugging-pipe Chrome reads commands from descriptor 3 and writes answers to
    // 4, which is why launch() places the pipes there.
    std::vector<std::string> out = { "--headless", "--no-sandbox", "--disable-gpu",
        "--no-first-run", "--disable-background-networking", "--disable-component-update",
        "--disable-sync", "--user-data-dir=" + profile.string(), "--remote-debugging-pipe",
        "--no-default-browser-check", "--autoplay-policy=no-user-gesture-required",
        "--hide-scrollbars", "--mute-audio", "--use-angle=swiftshader",
        "--enable-unsafe-swiftshader", fmt::format("--window-size={},{}", width, height) };
    if (const char* extra = std::getenv("ZORV_CHROME_FLAGS"))
        for (std::string& f : split_flags(extra))
            out.push_back(std::move(f));
    // Opens one blank page at start, giving launch() a page target to attach to.
    out.emplace_back("about:blank");
    return out;
}

Result<std::unique_ptr<HeadlessBrowser>> HeadlessBrowser::launch(
    uint32_t width, uint32_t height, float scale)
{
    auto browser = browser_path();
    if (!browser) return Error::make(ErrorKind::NotFound, "找不到 Chrome（设 ZORV_CHROME=<路径>）");
    // From here on an early return destroys `self`, and its stop() cleans up what has been stored
    // in it. Pipe ends not yet stored there have to be closed by hand.
    std::unique_ptr<HeadlessBrowser> self(new HeadlessBrowser());
    // mkdtemp() writes the chosen name over the X's, so it needs a writable string.
    std::string templ = (fs::temp_directory_path() / "wg-chrome-XXXXXX").string();
    if (!::mkdtemp(templ.data()))
        return Error::make(
            ErrorKind::Io, fmt::format("建浏览器配置目录失败：{}", std::strerror(errno)));
    self->m_profile = templ;

    // After "-c" and the script, "sh" becomes $0, and the browser path with its flags becomes the
    // "$@" that the wrapper runs.
    std::vector<std::string> args = { "/bin/sh", "-c", kWrapper, "sh", browser->string() };
    for (std::string& f : flags(self->m_profile, width, height))
        args.push_back(std::move(f));
    // These pointers lead into the strings of `args`, which must stay unchanged until execv(). The
    // list is built before the fork because the child may not allocate memory.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // O_CLOEXEC matters most for the write end of in_pipe: if the shell inherited a copy, its
    // `cat` would never see the end of input and stop() would wait forever. The copies that dup2()
    // makes on 0, 3 and 4 do not carry the flag.
    int in_pipe[2], cmd_pipe[2], answer_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) return Error::make(ErrorKind::Io, std::strerror(errno));
    if (::pipe2(cmd_pipe, O_CLOEXEC) != 0) {
        ::close(in_pipe[0]);
        ::close(in_pipe[1]);
        return Error::make(ErrorKind::Io, std::strerror(errno));
    }
    if (::pipe2(answer_pipe, O_CLOEXEC) != 0) {
        for (int fd : { in_pipe[0], in_pipe[1], cmd_pipe[0], cmd_pipe[1] })
            ::close(fd);
        return Error::make(ErrorKind::Io, std::strerror(errno));
    }
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Child: only async-signal-safe calls. Standard input, the two DevTools pipes on 3 and
        // 4, output discarded; every other descriptor closes on exec.
        ::setpgid(0, 0);
        ::dup2(in_pipe[0], 0);
        if (null_fd >= 0) {
            ::dup2(null_fd, 1);
            ::dup2(null_fd, 2);
        }
        // Both ends first move to 10 or above, since either may already be 3 or 4. If
        // answer_pipe[1] were 3, putting the command pipe on 3 would overwrite it.
        const int cmd = ::fcntl(cmd_pipe[0], F_DUPFD_CLOEXEC, 10);
        const int ans = ::fcntl(answer_pipe[1], F_DUPFD_CLOEXEC, 10);
        ::dup2(cmd, 3);
        ::dup2(ans, 4);
        ::execv("/bin/sh", argv.data());
        ::_exit(127);
    }
    // The parent gives up the child's ends. While it held the write end of the answer pipe, a read
    // would never report that the browser had exited.
    if (null_fd >= 0) ::close(null_fd);
    ::close(in_pipe[0]);
    ::close(cmd_pipe[0]);
    ::close(answer_pipe[1]);
    if (pid < 0) {
        ::close(in_pipe[1]);
        ::close(cmd_pipe[1]);
        ::close(answer_pipe[0]);
        return Error::make(ErrorKind::Io, fmt::format("起 Chrome 失败：{}", std::strerror(errno)));
    }
    self->m_pid = pid;
    self->m_stdin = in_pipe[1];
    self->m_commands = cmd_pipe[1];
    self->m_answers = answer_pipe[0];

    // The first answer shows that the browser is up.
    auto targets = self->request("Target.getTargets", JsonValue::object(), false, 20000);
    if (targets.is_error()) {
        // request() reports Limit when its time runs out, which is turned into a message about
        // startup; other errors keep their text.
        const bool timed_out = targets.error().kind == ErrorKind::Limit;
        return Error::make(
            ErrorKind::Io, timed_out ? std::string("Chrome 20 秒没起来") : targets.error().message);
    }
    // Takes the first target of type "page" that has a string id; other kinds of target are passed
    // over.
    std::string target_id;
    if (auto it = targets.value().find("targetInfos");
        it != targets.value().end() && it->is_array())
        for (const JsonValue& t : *it)
            if (t.value("type", "") == "page" && t.contains("targetId")
                && t["targetId"].is_string()) {
                target_id = t["targetId"].get<std::string>();
                break;
            }
    if (target_id.empty()) return Error::make(ErrorKind::NotFound, "Chrome 没有页面");
    // With "flatten" the session's messages travel on the same pipe and are told apart by a
    // sessionId field, which request() adds.
    auto attached = self->request("Target.attachToTarget",
        JsonValue { { "targetId", target_id }, { "flatten", true } }, false, 60000);
    if (attached.is_error()) return attached.release_error();
    auto session = attached.value().find("sessionId");
    if (session == attached.value().end() || !session->is_string())
        return Error::make(ErrorKind::Io, "Chrome 没有页面");
    self->m_session = session->get<std::string>();
    // The size is in CSS pixels and the scale multiplies it: 400 by 800 at scale 2 renders as 800
    // by 1600 device pixels.
    ZRV_TRY(self->send("Emulation.setDeviceMetricsOverride",
        JsonValue { { "width", width }, { "height", height }, { "deviceScaleFactor", scale },
            { "mobile", true } }));
    ZRV_TRY(self->send("Emulation.setTouchEmulationEnabled",
        JsonValue { { "enabled", true }, { "maxTouchPoints", 10 } }));
    return self;
}

HeadlessBrowser::~HeadlessBrowser()
{
    stop();
}

void HeadlessBrowser::stop()
{
    close_fd(m_commands);
    close_fd(m_answers);
    // End of input is the wrapper's signal to shut the browser down, so this must come before
    // waitpid(). The wrapper sleeps a second before its final kill, so stop() blocks for about
    // that long.
    close_fd(m_stdin);
    if (m_pid > 0) {
        int status = 0;
        // A signal can interrupt the wait; it is then repeated so that the shell is reaped.
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
        // Whatever the browser started and left behind in its group goes too.
        ::kill(-m_pid, SIGKILL);
        m_pid = -1;
    }
    if (!m_profile.empty()) {
        std::error_code ec;
        // Done after the processes are gone, so that the browser does not write into the folder
        // while it is deleted. The error_code form does not throw on file errors, which matters
        // because the destructor runs this.
        fs::remove_all(m_profile, ec);
        m_profile.clear();
    }
}

Result<JsonValue> HeadlessBrowser::request(
    std::string_view method, JsonValue params, bool in_session, int timeout_ms)
{
    // A fresh id for each request lets a late answer to one that timed out be recognised and
    // skipped.
    const uint64_t id = ++m_next_id;
    JsonValue message { { "id", id }, { "method", std::string(method) }, { "params", params } };
    if (in_session) message["sessionId"] = m_session;
    std::string text = json::write(message);
    // On the DevTools pipe a zero byte ends each message, in both directions.
    text.push_back('\0');
    std::string_view rest = text;
    // A pipe may take only part of a long message, so the rest is written in further rounds.
    while (!rest.empty()) {
        const ssize_t n = ::write(m_commands, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Error::make(ErrorKind::Io, fmt::format("{}: 写不进浏览器", method));
        rest.remove_prefix(size_t(n));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        size_t nul;
        // Uses up what is buffered before polling, since one read may bring several messages. An
        // unfinished message stays in m_buffer for the next read or the next request.
        while ((nul = m_buffer.find('\0')) != std::string::npos) {
            const std::string one = m_buffer.substr(0, nul);
            m_buffer.erase(0, nul + 1);
            auto parsed = json::parse(one);
            if (parsed.is_error()) continue;
            const JsonValue& answer = parsed.value();
            // Events carry no id and are dropped here, along with answers to other requests.
            if (!answer.is_object() || !answer.contains("id") || answer["id"] != id) continue;
            if (auto err = answer.find("error"); err != answer.end())
                return Error::make(ErrorKind::Io, fmt::format("{}: {}", method, json::write(*err)));
            auto result = answer.find("result");
            // An answer without a result counts as success with a null value.
            return result != answer.end() ? *result : JsonValue(nullptr);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Error::make(
                ErrorKind::Limit, fmt::format("{} {} 秒没回", method, timeout_ms / 1000));
        pollfd p { m_answers, POLLIN, 0 };
        // Waits at most a second per round, then checks the deadline again. With 20000 ms allowed,
        // that is about 20 rounds when the browser stays silent.
        const int r = ::poll(&p, 1, int(std::min<int64_t>(left.count(), 1000)));
        if (r < 0 && errno != EINTR) return Error::make(ErrorKind::Io, std::strerror(errno));
        if (r <= 0) continue;
        char buffer[65536];
        const ssize_t n = ::read(m_answers, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // A read of zero bytes means that no process holds the write end any more.
        if (n <= 0) return Error::make(ErrorKind::Io, fmt::format("{}: 浏览器已退出", method));
        m_buffer.append(buffer, size_t(n));
    }
}

// Page commands go to the attached session and get 60 seconds, so launch() must have stored the
// session id first.
Result<JsonValue> HeadlessBrowser::send(std::string_view method, JsonValue params)
{
    return request(method, std::move(params), true, 60000);
}

// Returns when Chrome answers the command, not when the page has finished loading.
Result<void> HeadlessBrowser::navigate(std::string_view url)
{
    ZRV_TRY(send("Page.navigate", JsonValue { { "url", std::string(url) } }));
    return {};
}

Result<JsonValue> HeadlessBrowser::eval(std::string_view expression)
{
    // If the expression yields a promise, Chrome answers once it settles, within the 60 seconds of
    // send(). returnByValue asks for the value itself as JSON instead of a handle to an object in
    // the page.
    JsonValue result = ZRV_TRY(send("Runtime.evaluate",
        JsonValue { { "expression", std::string(expression) }, { "returnByValue", true },
            { "awaitPromise", true } }));
    if (auto ex = result.find("exceptionDetails"); ex != result.end()) {
        std::string text;
        // The description holds the error's message and usually its stack; a thrown plain value
        // may have none, so the whole details are shown instead.
        if (ex->contains("exception") && (*ex)["exception"].contains("description")
            && (*ex)["exception"]["description"].is_string())
            text = (*ex)["exception"]["description"].get<std::string>();
        else
            text = json::write(*ex);
        return Error::make(ErrorKind::Io, "页面里抛错：" + text);
    }
    // A result such as undefined comes without a "value" and is returned as null.
    if (auto r = result.find("result"); r != result.end() && r->contains("value"))
        return (*r)["value"];
    return JsonValue(nullptr);
}

Result<void> HeadlessBrowser::touch(std::string_view type, const std::vector<TouchPoint>& points)
{
    JsonValue list = JsonValue::array();
    for (const TouchPoint& p : points)
        list.push_back(JsonValue { { "x", p.x }, { "y", p.y }, { "id", p.id } });
    ZRV_TRY(send("Input.dispatchTouchEvent",
        JsonValue { { "type", std::string(type) }, { "touchPoints", list } }));
    return {};
}

Result<void> HeadlessBrowser::tap(float x, float y)
{
    // Touches the point with finger id 1 and lifts it. The end event has an empty list because the
    // protocol allows no touch points on "touchEnd". If the start fails, no end is sent.
    ZRV_TRY(touch("touchStart", { TouchPoint { x, y, 1 } }));
    return touch("touchEnd", {});
}

Result<std::vector<uint8_t>> HeadlessBrowser::screenshot()
{
    // Chrome returns the PNG as base64 text in "data", which is decoded here to the file's bytes.
    JsonValue result = ZRV_TRY(send("Page.captureScreenshot", JsonValue { { "format", "png" } }));
    std::string data;
    if (auto d = result.find("data"); d != result.end() && d->is_string())
        data = d->get<std::string>();
    auto bytes = base64_decode(data);
    if (!bytes) return Error::make(ErrorKind::Parse, "截图解不开");
    return std::move(*bytes);
}

} // namespace zrv::game::web
