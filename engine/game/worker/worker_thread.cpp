/*
 * Runs one worker from start to end: spawn starts a detached thread that creates a JavaScript
 * runtime, registers the natives, evaluates the environment scripts, defines the package's modules
 * and requires the entry script, then loops over messages and timers until told to end. A packet
 * from the game passes through a one-slot inbox that a native empties; posts, logs, errors and the
 * exit reason leave as FromWorker messages on the outgoing channel. Stop joins the two threads
 * beside the channels: a flag, the runtime's interrupt handle and an ended mark, which is set only
 * after the runtime is destroyed.
 */
#include "engine/game/worker/worker_thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <pthread.h>

#include "engine/base/file.h"
#include "engine/base/numeric.h"
#include "engine/base/thread.h"
#include "engine/game/wasm/module_file.h"
#include "engine/game/worker_scripts.h"
#include "engine/js/guards.h"
#include "engine/js/js_runtime.h"
#include "engine/js/mini_app_api.h"
#include "engine/js/spidermonkey.h"
#include "engine/js/thread_engine.h"
#include "engine/json/json.h"

// Must end in a NUL: the string_view made from it in install_environment finds its length that
// way.
extern "C" const char zrv_framework_js_game_worker_env[];

namespace zrv::game::worker {

namespace fs = std::filesystem;

namespace {

// Raised by spawn before the thread exists and lowered as the thread's last step, or by spawn
// itself when the creation fails.
std::atomic<uint32_t> g_live { 0 };

// The worker's JavaScript heap; the runtime counts it approximately.
constexpr uint64_t kWorkerMemory = 536870912;
// The longest one wait of the loop: a timer further away than this is looked at again then.
constexpr double kLongestWaitMs = 3600000;
// After a message, how long the loop watches for the next before it sleeps: a game answering
// its worker at once posts again well within this.
constexpr std::chrono::microseconds kWatchAfterMessage(150);

// What the worker's natives share with its loop. Lives on the worker thread, longer than the
// runtime whose natives point at it.
struct State {
    // Zero point of __w_now, set before the natives are registered.
    std::chrono::steady_clock::time_point started;
    // One slot: serve fills it for a Post just before calling __wDeliver, and __w_take empties it.
    // A packet no script took is overwritten by the next.
    std::optional<Packet> inbox;
    // Raised by __w_kill and looked at only when a turn begins, so the script that raised it first
    // runs on to its end.
    bool kill { false };
};

// Yields the empty string for a missing argument, a value that is not a string, or a failed
// conversion.
std::string text_arg(JSContext* cx, const JS::CallArgs& args, unsigned index)
{
    if (args.length() <= index || !args[index].isString()) return {};
    // Rooted because the encoding may allocate, and a collection could then move or free an
    // unrooted string.
    JS::RootedString text(cx, args[index].toString());
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, text);
    return chars ? std::string(chars.get()) : std::string();
}

// An error text as message (its first line, without the runtime's prefix) and stack.
std::pair<std::string, std::string> split_error(std::string_view text)
{
    constexpr std::string_view kPrefix = "JS Exception: ";
    if (text.starts_with(kPrefix)) text.remove_prefix(kPrefix.size());
    const size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return { std::string(text), {} };
    std::string_view rest = text.substr(nl + 1);
    // "JS Exception: TypeError: x\n  at f\n" ends up as "TypeError: x" and "at f". The cast
    // matters for UTF-8 bytes above 127, which as negative chars would be undefined input to
    // isspace.
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
        rest.remove_prefix(1);
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back())))
        rest.remove_suffix(1);
    return { std::string(text.substr(0, nl)), std::string(rest) };
}

// One worker's life on its own thread, used for a single run. The other methods that touch m_rt
// rely on run having created it.
class Body {
public:
    Body(const Spec& spec, const Link& link)
        : m_spec(spec)
        , m_link(link)
    {
    }

    void run();

private:
    // For messages that carry text only. A refusal by the channel is ignored, as the worker has
    // nobody else to tell.
    void send(FromWorker::Kind kind, std::string first = {}, std::string second = {})
    {
        FromWorker message;
        message.kind = kind;
        message.first = std::move(first);
        message.second = std::move(second);
        (void)m_link.from->send(std::move(message));
    }
    void report(std::string_view text)
    {
        auto [message, stack] = split_error(text);
        send(FromWorker::Kind::ScriptError, std::move(message), std::move(stack));
    }
    Result<void> register_natives();
    Result<void> install_environment();
    void define_modules();
    bool serve();

    // Both refer into the Start that thread_main holds, which outlives the Body.
    const Spec& m_spec;
    const Link& m_link;
    // Declared before m_rt and so destroyed after it: natives kept by the runtime hold a raw
    // pointer to this.
    State m_state;
    std::unique_ptr<js::JsRuntime> m_rt;
    bool m_after_message { false };
};

// Natives that only send hold the outgoing channel by shared_ptr; those that touch the worker's
// own state capture a plain pointer to m_state.
Result<void> Body::register_natives()
{
    js::JsRuntime& rt = *m_rt;
    State* state = &m_state;
    ZRV_TRY(rt.register_fast("__w_now",
        [state](
            JSContext*, std::span<const JS::Value>, JS::MutableHandleValue rval) -> Result<void> {
            // A steady clock, so a change of the system time does not show in the scripts' time.
            // The result keeps fractions of a millisecond.
            const auto spent = std::chrono::steady_clock::now() - state->started;
            rval.setDouble(std::chrono::duration<double, std::milli>(spent).count());
            return {};
        }));
    std::shared_ptr<Channel<FromWorker>> from = m_link.from;
    ZRV_TRY(rt.register_raw("__w_print", [from](JSContext* cx, JS::CallArgs& args) -> Result<void> {
        FromWorker message;
        message.kind = FromWorker::Kind::Log;
        message.first = text_arg(cx, args, 0);
        message.second = text_arg(cx, args, 1);
        (void)from->send(std::move(message));
        args.rval().setUndefined();
        return {};
    }));
    ZRV_TRY(rt.register_raw("__w_error", [from](JSContext* cx, JS::CallArgs& args) -> Result<void> {
        FromWorker message;
        message.kind = FromWorker::Kind::ScriptError;
        message.first = text_arg(cx, args, 0);
        message.second = text_arg(cx, args, 1);
        (void)from->send(std::move(message));
        args.rval().setUndefined();
        return {};
    }));
    ZRV_TRY(rt.register_raw("__w_post", [from](JSContext* cx, JS::CallArgs& args) -> Result<void> {
        FromWorker message;
        message.kind = FromWorker::Kind::Post;
        message.packet = ZRV_TRY(packet_from_js(cx, args));
        // Taken before the move below empties the packet, and at least 1 so that a flood of empty
        // packets also counts toward the channel's limit.
        const uint64_t size = std::max<uint64_t>(message.packet.size(), 1);
        // A full channel raises no exception in the script: the packet is lost and the game gets a
        // "warn" line in its place.
        if (from->send(std::move(message), size) == Channel<FromWorker>::Sent::Full) {
            FromWorker note;
            note.kind = FromWorker::Kind::Log;
            note.first = "warn";
            note.second = "⚠ Worker 发往游戏的消息积压超过 256MB：这条消息被丢弃";
            (void)from->send(std::move(note));
        }
        args.rval().setUndefined();
        return {};
    }));
    ZRV_TRY(rt.register_raw("__w_take", [state](JSContext* cx, JS::CallArgs& args) -> Result<void> {
        if (!state->inbox) {
            args.rval().setNull();
            return {};
        }
        // Moved out and the slot cleared before the conversion, so a packet whose conversion fails
        // is not handed over a second time.
        Packet packet = std::move(*state->inbox);
        state->inbox.reset();
        return packet_to_js(cx, std::move(packet), args.rval());
    }));
    ZRV_TRY(rt.register_raw("__w_kill", [state](JSContext*, JS::CallArgs& args) -> Result<void> {
        state->kill = true;
        args.rval().setUndefined();
        return {};
    }));
    rt.allow_wasm(true);
    return wasm::register_natives(rt, m_spec.root);
}

Result<void> Body::install_environment()
{
    const std::optional<std::string_view> modules = js::prelude_source("module");
    const std::string_view texts[]
        = { modules.value_or(std::string_view()), js::game_prelude_source("game-worker-codec"),
              zrv_framework_js_game_worker_env, js::game_prelude_source("game-wasm") };
    // The texts run in the order listed and the first failure ends it, which run turns into an
    // Exit. An absent "module" prelude counts as an empty text.
    for (std::string_view text : texts)
        if (auto r = m_rt->eval_resident(text); r.is_error()) return r.release_error();
    return {};
}

// Defines the modules without running the entry. Names are relative to the root even when only the
// workers folder is walked: root/workers/a.js becomes "workers/a", the form Spec::entry has too.
void Body::define_modules()
{
    std::vector<std::pair<std::string, fs::path>> files;
    zrv::worker::collect_js(
        m_spec.root, m_spec.dir.empty() ? m_spec.root : m_spec.root / m_spec.dir, files);
    // A directory lists its files in no fixed order; sorting makes the order of definitions and of
    // reported errors repeatable.
    std::sort(files.begin(), files.end());
    for (const auto& [name, path] : files) {
        const std::optional<std::string> source = read_regular_file(path);
        // An unreadable file is left out without a word, while one that fails to define is
        // reported; either way the rest go on.
        if (!source) continue;
        if (auto r = m_rt->define_module(name, *source); r.is_error()) report(r.error().message);
    }
}

// One turn of the loop; false when the worker ends.
bool Body::serve()
{
    // Looked at before anything else, so a requested stop ends the loop without an Exit message.
    if (m_link.stop->requested()) return false;
    if (m_state.kill) {
        send(FromWorker::Kind::Exit, "testOnProcessKilled");
        return false;
    }
    auto due = m_rt->call_num("__wNextDue", {});
    // A failed call counts like a negative answer: no timer is due, and the wait below gets no
    // time limit.
    const double wait_ms = due.is_ok() ? due.value() : -1;
    std::optional<std::chrono::milliseconds> limit;
    // Rounded up so the wait does not end short of the timer: 0.3 ms becomes 1 ms. A timer two
    // hours off is cut to 3600000 ms, and the turn after that asks again.
    if (wait_ms >= 0)
        limit = std::chrono::milliseconds(
            saturate_cast<int64_t>(std::ceil(std::min(wait_ms, kLongestWaitMs))));
    auto taken = m_link.to->wait(
        limit, m_after_message ? kWatchAfterMessage : std::chrono::microseconds(0));
    m_after_message = taken.item && taken.item->kind == ToWorker::Kind::Post;
    Result<double> ran = 0.0;
    if (taken.item) {
        switch (taken.item->kind) {
        case ToWorker::Kind::Post:
            // Stored before the call, so that __w_take finds the packet while __wDeliver runs.
            m_state.inbox = std::move(taken.item->packet);
            ran = m_rt->call_num("__wDeliver", {});
            break;
        case ToWorker::Kind::Terminate:
            return false;
        case ToWorker::Kind::Kill:
            // Unlike Terminate, a Kill is answered with an Exit message before the thread ends.
            send(FromWorker::Kind::Exit, "testOnProcessKilled");
            return false;
        }
    } else if (taken.closed) {
        // Reached only when no item came out of the wait, so a message received along with the
        // closing is still handled.
        return false;
    } else {
        // No message and no closing means the time limit ran out.
        ran = m_rt->call_num("__wRunTimers", {});
    }
    if (ran.is_error()) {
        // An interrupted script comes back as an error as well; after a stop that is the expected
        // end and not worth a report.
        if (m_link.stop->requested()) return false;
        report(ran.error().message);
    }
    // Runs after failed calls too. Jobs the script queued would otherwise sit until the next
    // message or timer wakes the loop.
    m_rt->pump_jobs();
    return true;
}

// A failure up to the environment scripts is final and sent as an Exit with its reason. An error
// in the entry script is only reported, and the loop starts regardless, so handlers and timers set
// before the throw can still work.
void Body::run()
{
    auto made = js::JsRuntime::create();
    if (made.is_error()) {
        send(FromWorker::Kind::Exit, "Worker 运行时建不起来：" + made.error().message);
        return;
    }
    m_rt = made.release_value();
    (void)m_rt->install_guards(0, kWorkerMemory);
    // Done before the first script is evaluated, so that a stop can interrupt each of them.
    m_link.stop->attach(m_rt->interrupt_handle());
    m_state.started = std::chrono::steady_clock::now();
    if (auto r = register_natives(); r.is_error()) {
        send(FromWorker::Kind::Exit, "Worker 原生函数注册失败：" + r.error().message);
        return;
    }
    if (auto r = install_environment(); r.is_error()) {
        send(FromWorker::Kind::Exit, "Worker 环境初始化失败：" + r.error().message);
        return;
    }
    define_modules();
    std::string entry;
    // Writing the name as a JSON string escapes quotes and backslashes, which would otherwise
    // break the expression: workers/a gives __require('', "workers/a").
    json::write_string(m_spec.entry, entry);
    if (auto r = m_rt->eval("__require('', " + entry + ")"); r.is_error()) {
        if (m_link.stop->requested()) return;
        report(r.error().message);
    }
    m_rt->pump_jobs();
    while (serve()) { }
}

// Bundles spawn's arguments, since a pthread start routine receives a single pointer.
struct Start {
    Spec spec;
    Link link;
};

void* thread_main(void* raw)
{
    {
        // Takes over the object spawn allocated.
        std::unique_ptr<Start> start(static_cast<Start*>(raw));
        set_current_thread_name("mg-worker");
        {
            // The inner block destroys the runtime before mark_ended is called; whoever waits in
            // wait_ended takes that call as the sign that this thread is done with the engine.
            Body body(start->spec, start->link);
            body.run();
        }
        js::ThreadEngine::drop_kept();
        start->link.stop->mark_ended();
        // Sent after mark_ended, so a game that reads Done finds ended() true.
        FromWorker done;
        done.kind = FromWorker::Kind::Done;
        (void)start->link.from->send(std::move(done));
    }
    // Placed after the block, when Start and its shares of the channels are already released.
    g_live.fetch_sub(1);
    return nullptr;
}

} // namespace

void Stop::request()
{
    // Set before the lock is taken, while attach stores its handle and then reads the flag under
    // the lock. Whichever comes second sees the other: request finds the handle, or attach finds
    // the flag.
    m_flag.store(true);
    std::lock_guard lock(m_mutex);
    // Null until the worker has a runtime and again after mark_ended.
    if (m_handle) m_handle->request_stop();
}

void Stop::attach(std::shared_ptr<js::InterruptHandle> handle)
{
    std::lock_guard lock(m_mutex);
    m_handle = std::move(handle);
    if (m_flag.load() && m_handle) m_handle->request_stop();
}

void Stop::mark_ended()
{
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        // Dropped under the lock, so a late request cannot reach for a runtime that is gone.
        m_handle.reset();
    }
    m_ended_cv.notify_all();
}

bool Stop::ended()
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}

bool Stop::wait_ended(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    // False when the limit passes first. The predicate covers spurious wakeups and a thread that
    // ended before the wait began.
    return m_ended_cv.wait_for(lock, limit, [this] { return m_ended; });
}

Result<void> spawn(Spec spec, Link link)
{
    auto* start = new Start { std::move(spec), std::move(link) };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kEngineThreadStackSize);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // Counted before the creation: a thread that finished quickly could otherwise subtract first
    // and wrap the unsigned count below zero.
    g_live.fetch_add(1);
    pthread_t thread;
    const int failed = pthread_create(&thread, &attr, thread_main, start);
    pthread_attr_destroy(&attr);
    // pthread_create returns its error code instead of setting errno. No thread took over start in
    // this case, so it is deleted here.
    if (failed != 0) {
        g_live.fetch_sub(1);
        delete start;
        return Error::make(ErrorKind::Internal, std::strerror(failed));
    }
    return {};
}

uint32_t live_threads()
{
    return g_live.load();
}

} // namespace zrv::game::worker
