/*
 * Runs a replay engine on a thread of its own and lets other threads hand it work through a locked
 * queue. A caller queues a command, wakes the loop and blocks on the channel or future the command
 * carries. The loop takes one command at a time and pumps the engine when none is waiting. m_lock
 * guards the queue and the two state flags, while the engine is created, used and destroyed on its
 * thread alone. Both callbacks run on that thread too.
 */
#include "engine/game/web/renderer.h"

#include <chrono>
#include <pthread.h>

#include "engine/game/engine/game_engine.h"
#include "engine/game/engine/game_options.h"
#include "engine/json/json.h"

namespace zrv::game::web {

Result<std::unique_ptr<Renderer>> Renderer::spawn(const std::filesystem::path& app_dir,
    const std::optional<std::string>& data_dir, uint32_t width, uint32_t height, float ratio,
    const std::string& app_id, TextSink push_js, TextSink sink)
{
    std::unique_ptr<Renderer> r(new Renderer());
    r->m_push_js = std::move(push_js);
    r->m_sink = std::move(sink);
    std::promise<std::string> started;
    std::future<std::string> result = started.get_future();
    Renderer* self = r.get();
    // The sinks are set before the thread starts, because it reads them without the lock. `self`
    // stays valid since the destructor joins the thread. The promise can only be moved, hence the
    // mutable lambda.
    r->m_thread = std::thread([self, app_dir, data_dir, width, height, ratio, app_id,
                                  started = std::move(started)]() mutable {
        ::pthread_setname_np(::pthread_self(), "wg-renderer");
        self->run(app_dir, data_dir, width, height, ratio, app_id, std::move(started));
    });
    // Blocks until run() reports: an empty string means the engine is up, any other text is the
    // failure.
    const std::string error = result.get();
    if (!error.empty()) {
        r->m_thread.join();
        return Error::make(ErrorKind::Io, error);
    }
    return r;
}

Renderer::~Renderer()
{
    {
        std::lock_guard guard(m_lock);
        // Set under the lock, so the loop cannot miss it between testing its condition and going
        // to sleep.
        m_closed = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

bool Renderer::enqueue(std::unique_ptr<Cmd> cmd)
{
    {
        std::lock_guard guard(m_lock);
        // Tested under the same lock as the push, so no command can enter the queue after the loop
        // has emptied it for the last time.
        if (m_closed || !m_running) return false;
        m_cmds.push_back(std::move(cmd));
    }
    m_cv.notify_one();
    return true;
}

std::optional<remote::ReplayOut> Renderer::replay(std::vector<uint8_t> batch)
{
    // A channel of its own per request, so answers never cross between requests.
    remote::Rendezvous channel;
    auto cmd = std::make_unique<Cmd>();
    cmd->batch = std::move(batch);
    cmd->replayed = channel.sender();
    if (!enqueue(std::move(cmd))) return std::nullopt;
    return channel.wait();
}

Renderer::Picture Renderer::frame()
{
    auto cmd = std::make_unique<Cmd>();
    cmd->frame = true;
    std::future<Picture> answer = cmd->picture.get_future();
    if (!enqueue(std::move(cmd))) return {};
    try {
        return answer.get();
    } catch (const std::future_error&) {
        // A command dropped unanswered destroys its promise, which makes get() throw. The caller
        // then gets a 0 by 0 picture, as when the command was refused.
        return {};
    }
}

void Renderer::route(const std::string& event, const TextSink& push_js, const TextSink& sink)
{
    auto parsed = json::parse(event);
    if (parsed.is_ok() && parsed.value().is_object() && parsed.value().value("type", "") == "wgr") {
        const JsonValue& v = parsed.value();
        if (auto js = v.find("js"); js != v.end() && js->is_string() && push_js)
            push_js(js->get<std::string>());
        return;
    }
    if (sink) sink(event);
}

void Renderer::run(const std::filesystem::path& app_dir, std::optional<std::string> data_dir,
    uint32_t width, uint32_t height, float ratio, const std::string& app_id,
    std::promise<std::string> started)
{
    JsonValue wanted = { { "webgl", "swiftshader" }, { "remote", true } };
    if (!app_id.empty()) wanted["appId"] = app_id;
    auto options = GameOptions::from_json(json::write(wanted));
    auto created = GameEngine::create(app_dir,
        data_dir ? std::optional<std::filesystem::path>(*data_dir) : std::nullopt, width, height,
        options.value(), ratio);
    if (created.is_error()) {
        // An empty text would read as success in spawn(), so an error without a message gets one.
        started.set_value(
            created.error().message.empty() ? "回放引擎起不来" : created.error().message);
        return;
    }
    std::unique_ptr<GameEngine> engine = created.release_value();
    {
        std::lock_guard guard(m_lock);
        // Comes before the report below, so a replay() right after spawn() is not refused.
        m_running = true;
    }
    started.set_value({});

    auto forward = [&] {
        while (auto event = engine->poll_event())
            route(*event, m_push_js, m_sink);
    };
    while (true) {
        std::unique_ptr<Cmd> cmd;
        {
            std::unique_lock guard(m_lock);
            m_cv.wait_for(
                guard, std::chrono::milliseconds(8), [&] { return m_closed || !m_cmds.empty(); });
            // Tested before the queue, so closing does not wait for the commands still in it.
            if (m_closed) break;
            if (!m_cmds.empty()) {
                cmd = std::move(m_cmds.front());
                m_cmds.pop_front();
            }
        }
        if (!cmd) {
            (void)engine->pump_ex(0);
            forward();
            continue;
        }
        if (cmd->frame) {
            const GameEngine::Frame f = engine->frame_rgba();
            // Copies the pixels, so the picture does not depend on the engine's frame once it is
            // on another thread.
            cmd->picture.set_value(Picture {
                f.width, f.height, std::vector<uint8_t>(f.bytes.begin(), f.bytes.end()) });
            continue;
        }
        const GameEngine::ReplayOut out = engine->replay(cmd->batch);
        // Events go out before the answer, so scripts from this batch reach push_js before
        // replay() returns.
        forward();
        if (cmd->replayed) cmd->replayed->send(out.wire());
    }
    // Commands still waiting get no answer: dropping them closes their channels.
    std::deque<std::unique_ptr<Cmd>> left;
    {
        std::lock_guard guard(m_lock);
        m_running = false;
        left.swap(m_cmds);
    }
    // Done outside the lock and before the engine goes, so blocked callers need not wait for its
    // teardown.
    left.clear();
    engine.reset();
}

} // namespace zrv::game::web
