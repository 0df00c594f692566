/*
 * Keeps the game's side of its worker: checks the script path, creates the two channels and the
 * stop switch, spawns the thread and later stops it. Posts from the game go into the active
 * worker's channel; take collects what comes back, and a packet meant for the game's script waits
 * in m_inbox for __game_worker_take. Stopping does not block: terminate moves the worker's Stop to
 * m_ending, and only the destructor waits for those threads. Warnings gather in m_notes until the
 * next take.
 */
#include "engine/game/worker/workers.h"

#include <fmt/format.h>
#include <system_error>

#include "engine/game/config.h"
#include "engine/js/js_runtime.h"
#include "engine/js/spidermonkey.h"

namespace zrv::game::worker {

namespace fs = std::filesystem;

namespace {

Error refusal(std::string text)
{
    return Error::make(ErrorKind::InvalidArgument, std::move(text));
}

// ".//workers/a" becomes "workers/a". What is left of a mix such as "/./a" is "./a", which
// plain_components then turns down.
std::string_view without_leading(std::string_view text)
{
    while (text.starts_with("./"))
        text.remove_prefix(2);
    while (text.starts_with("/"))
        text.remove_prefix(1);
    return text;
}

// Whether every "/"-separated component of `rel` is an ordinary name.
bool plain_components(std::string_view rel)
{
    if (rel.empty()) return false;
    size_t start = 0;
    while (true) {
        const size_t slash = rel.find('/', start);
        // For the last part slash is npos and the length comes out huge; substr cuts it at the end
        // of the text.
        const std::string_view part = rel.substr(start, slash - start);
        // Turns down "a//b", "a/" and "../a". An embedded NUL would end the name early once it
        // reached a system call.
        if (part.empty() || part == "." || part == ".." || part.find('\0') != part.npos)
            return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// Compares whole components, so /pkg/workers2 does not lie in /pkg/workers as a text prefix would
// suggest. Both paths must be canonical, since links and ".." are not resolved here.
bool lies_in(const fs::path& inner, const fs::path& outer)
{
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

} // namespace

Workers::Workers(fs::path root, const GameConfig& config)
    : m_root(std::move(root))
{
    // Without the setting m_dir stays unset and create refuses every path. "./workers/" is kept as
    // "workers", and "/" as "", which stands for the whole package.
    if (!config.workers) return;
    std::string_view dir = *config.workers;
    while (dir.starts_with("./"))
        dir.remove_prefix(2);
    while (dir.starts_with("/"))
        dir.remove_prefix(1);
    while (dir.ends_with("/"))
        dir.remove_suffix(1);
    m_dir = std::string(dir);
}

Workers::~Workers()
{
    // A worker thread may not use the JavaScript engine beyond its game: the stop interrupts
    // any script at once, so this wait is short.
    terminate();
    // The terminate above has put the active worker on this list as well. The limit holds for each
    // thread in turn, and running into it is ignored.
    for (const std::shared_ptr<Stop>& stop : m_ending)
        (void)stop->wait_ended(std::chrono::seconds(10));
}

Result<void> Workers::create(std::string_view path)
{
    if (!m_dir) return refusal("createWorker:fail game.json 没有配置 workers");
    std::string rel(without_leading(path));
    // "workers/a.js" and "workers/a" thus name the same module; the extension is added again for
    // the file check.
    if (rel.ends_with(".js")) rel.resize(rel.size() - 3);
    const std::string& dir = *m_dir;
    // The slash belongs to the prefix: with the folder "workers", "workers2/a" is refused.
    if (!dir.empty() && !rel.starts_with(dir + "/"))
        return refusal(fmt::format("createWorker:fail 脚本 {} 不在 workers 目录 {} 里", path, dir));
    // Only ordinary names, and the file must stay in the workers folder after links.
    const auto missing
        = [&] { return refusal(fmt::format("createWorker:fail 脚本不存在：{}", path)); };
    if (!plain_components(rel) || (!dir.empty() && !plain_components(dir))) return missing();
    std::error_code ec;
    // canonical resolves links and fails for a path that does not exist, so both sides of the
    // lies_in test are real locations.
    const fs::path base = fs::canonical(dir.empty() ? m_root : m_root / dir, ec);
    if (ec) return missing();
    const fs::path file = fs::canonical(m_root / (rel + ".js"), ec);
    if (ec || !lies_in(file, base) || !fs::is_regular_file(file, ec)) return missing();

    // Reached only once the new script has passed its checks, so a refused path leaves the old
    // worker running.
    if (m_active) {
        m_notes.emplace_back("⚠ 同时只能有一个 Worker：先 terminate 旧的再建新的");
        terminate();
    }
    Link link;
    link.to = std::make_shared<Channel<ToWorker>>(kChannelBytes);
    link.from = std::make_shared<Channel<FromWorker>>(kChannelBytes);
    link.stop = std::make_shared<Stop>();
    Spec spec { m_root, dir, rel };
    // The thread gets a copy of link and so shares the channels and the stop with this side.
    // m_active is set only after the thread has started.
    if (auto started = spawn(std::move(spec), link); started.is_error())
        return refusal("createWorker:fail 起不了线程：" + started.error().message);
    m_active = std::move(link);
    return {};
}

void Workers::terminate()
{
    if (!m_active) return;
    Link link = std::move(*m_active);
    m_active.reset();
    // The request interrupts a script that is running; the Terminate message and the closed
    // channel wake a worker that sleeps in its wait.
    link.stop->request();
    // Threads that have ended need no waiting for; dropping them here keeps the list from growing
    // with every replaced worker.
    std::erase_if(m_ending, [](const std::shared_ptr<Stop>& stop) { return stop->ended(); });
    m_ending.push_back(link.stop);
    ToWorker message;
    message.kind = ToWorker::Kind::Terminate;
    (void)link.to->send(std::move(message));
    link.to->close();
    link.from->close();
}

void Workers::post(Packet packet)
{
    // Without a worker the packet is dropped and no note is left.
    if (!m_active) return;
    ToWorker message;
    message.kind = ToWorker::Kind::Post;
    // Read before the packet is moved away; an empty one still counts as 1 byte.
    const uint64_t size = std::max<uint64_t>(packet.size(), 1);
    message.packet = std::move(packet);
    if (m_active->to->send(std::move(message), size) == Channel<ToWorker>::Sent::Full)
        m_notes.emplace_back("⚠ 发往 Worker 的消息积压超过 256MB：这条消息被丢弃");
}

std::vector<FromWorker> Workers::take()
{
    std::vector<FromWorker> out;
    for (std::string& note : m_notes) {
        FromWorker line;
        line.kind = FromWorker::Kind::Log;
        line.first = "warn";
        line.second = std::move(note);
        out.push_back(std::move(line));
    }
    m_notes.clear();
    // Reads the active worker's channel only, so whatever a terminated worker had sent and nobody
    // took is gone.
    if (m_active)
        while (auto message = m_active->from->try_take())
            out.push_back(std::move(*message));
    return out;
}

// The natives share ownership, so the Workers object lives at least as long as they do.
Result<void> Workers::register_natives(js::JsRuntime& runtime, std::shared_ptr<Workers> workers)
{
    ZRV_TRY(runtime.register_function(
        "__game_worker", [workers](std::vector<std::string>& args) -> std::string {
            const std::string op = args.empty() ? std::string() : args[0];
            if (op == "create") {
                auto made = workers->create(args.size() > 1 ? args[1] : std::string());
                // The script receives the error text, or an empty string for success.
                return made.is_error() ? made.error().message : std::string();
            }
            if (op == "terminate") workers->terminate();
            // m_active stays set, unlike with "terminate", so take can still fetch the Exit
            // message the worker answers with.
            if (op == "kill" && workers->m_active) {
                ToWorker message;
                message.kind = ToWorker::Kind::Kill;
                (void)workers->m_active->to->send(std::move(message));
            }
            return {};
        }));
    ZRV_TRY(runtime.register_raw(
        "__game_worker_post", [workers](JSContext* cx, JS::CallArgs& args) -> Result<void> {
            // The packet is built even when no worker is active, so transferred buffers are
            // detached in that case too.
            workers->post(ZRV_TRY(packet_from_js(cx, args)));
            args.rval().setUndefined();
            return {};
        }));
    return runtime.register_raw(
        "__game_worker_take", [workers](JSContext* cx, JS::CallArgs& args) -> Result<void> {
            if (!workers->m_inbox) {
                args.rval().setNull();
                return {};
            }
            // The slot is emptied before the conversion, so a packet that fails to convert is not
            // offered again.
            Packet packet = std::move(*workers->m_inbox);
            workers->m_inbox.reset();
            return packet_to_js(cx, std::move(packet), args.rval());
        });
}

} // namespace zrv::game::worker
