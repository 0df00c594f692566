/*
 * Runs a mini program on its own engine thread and carries its frames, events and replies to the
 * UI thread. Channel calls are unpacked on the UI thread, queued to the engine thread, and
 * answered through post_main. Display refreshes go through a gate that queues ticks; a tick pumps
 * the engine, presents new pixels into a pooled buffer and posts its events, and the link stops
 * once the engine has nothing left to do. HostCore is the state both threads reach, with each
 * field group belonging to one of them. The texture must be registered before the start is queued,
 * and disposal ends the engine on its own thread.
 */
#include "plugin/engine_host.h"

#include "plugin/channel_args.h"
#include "plugin/engine_thread.h"
#include "plugin/frame_changes.h"
#include "plugin/frame_dump.h"
#include "plugin/main_queue.h"

#include "toolkit/pixel_buffer_pool.h"

#include <zorvane/zorvane.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

namespace zrv::plugin {

namespace {

const QString kBackendReason = QStringLiteral("桌面纹理（共享像素缓冲）只走 CPU");

int clamp_size(std::uint32_t v)
{
    // Compares as unsigned before narrowing, so 3000000000 becomes 2147483647 instead of a
    // negative int that present() would reject as an empty frame.
    return static_cast<int>(std::min<std::uint32_t>(v, INT_MAX));
}

std::uint32_t at_least_one(std::int64_t v)
{
    // Clamps in 64 bits first: 0 and -5 both become 1, and 5000000000 becomes 4294967295. A bare
    // cast would turn -1 into 4294967295.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 1, UINT32_MAX));
}

} // namespace

QVariantMap texture_info(toolkit::TextureId id, int pixel_width, int pixel_height)
{
    QVariantMap info {
        { QStringLiteral("textureId"), QVariant::fromValue<qint64>(id) },
        { QStringLiteral("pixelWidth"), pixel_width },
        { QStringLiteral("pixelHeight"), pixel_height },
        { QStringLiteral("backend"), ZRV_BACKEND_CPU },
        { QStringLiteral("backendReason"), kBackendReason },
    };
    // With the engine's pacing log on, the client logs the shown frames' timings beside it.
    if (std::getenv("ZORV_PACE")) info.insert(QStringLiteral("pace"), true);
    return info;
}

// The texture the engine thread hands frames to: the registry slot behind a lock, so the UI
// thread can cut the engine thread off the registry when the host ends.
class PixelTexture {
public:
    // Runs on the UI thread before the start is queued. Until then m_registry is null and
    // set_frame() drops what it is given.
    void attach(toolkit::TextureRegistry& registry, toolkit::TextureId id)
    {
        std::lock_guard lock(m_mutex);
        m_registry = &registry;
        m_id = id;
    }
    // set_frame() calls the registry under this same lock, so when detach() returns no hand-over
    // is in progress and later ones do nothing. That is what lets the UI thread unregister the
    // texture even if the engine thread is still busy.
    void detach()
    {
        std::lock_guard lock(m_mutex);
        m_registry = nullptr;
    }
    // Makes `frame` the newest; the only step of a present that holds a lock.
    void set_frame(std::shared_ptr<const toolkit::PixelBuffer> frame)
    {
        std::lock_guard lock(m_mutex);
        if (m_registry) m_registry->set_frame(m_id, std::move(frame));
    }

private:
    std::mutex m_mutex;
    toolkit::TextureRegistry* m_registry = nullptr;
    toolkit::TextureId m_id = 0;
};

// The display link's side of the tick hand-over: the refresh time and whether a tick is
// queued. The link's thread only writes here and queues; it never holds the host.
struct TickGate {
    // Guards `at` and `queued`, which the link's thread and the engine thread both use. The two
    // members after them are set in the EngineHost constructor before the link exists, and are
    // only read from then on.
    std::mutex mutex;
    std::uint64_t at = 0;
    bool queued = false;
    EngineThread::Poster post_engine;
    // Weak for two reasons: HostCore owns the gate, so a strong pointer would form a cycle, and
    // the link's thread must not end up with the last reference and destroy the engine there.
    std::weak_ptr<HostCore> core;
};

// The state of one host shared by the UI thread, the engine thread and the work queued
// between them. Each group of fields belongs to one thread.
struct HostCore : std::enable_shared_from_this<HostCore> {
    // Fixed before any work is queued.
    EngineThread::Poster post_engine;
    EngineFactory factory;
    std::shared_ptr<TickGate> gate = std::make_shared<TickGate>();
    std::unique_ptr<TickSource> link; // started and stopped on the engine thread
    PixelTexture texture;
    toolkit::TextureId texture_id = 0;

    // UI thread.
    toolkit::TextureRegistry* registry = nullptr;
    EngineHost::EventsHandler on_events;
    bool disposed = false;

    // Engine thread.
    std::unique_ptr<EngineApp> app;
    // False between going to the background and coming back. Queued operations still reach the
    // engine then, but they cannot restart the link, and ticks are dropped.
    bool running = true;
    // Stays set until present() succeeds, so a frame that could not be delivered is tried again
    // even if the next pump reports no new pixels.
    bool needs_present = false;
    // Makes start_link() and stop_link() idempotent: the source gets one start() and one stop()
    // per change, however many operations ask for it.
    bool link_on = false;
    std::shared_ptr<toolkit::PixelBufferPool> pool;
    FrameChanges changes;
    // The engine's frame size as of the last launch or resize. It is 0 before a launch, which
    // makes present() return false.
    int pixel_w = 0;
    int pixel_h = 0;

    void start_link()
    {
        if (!link || link_on) return;
        link_on = true;
        link->start();
    }
    void stop_link()
    {
        if (!link || !link_on) return;
        link_on = false;
        link->stop();
    }
    // After queued work: keep ticking while the program runs.
    void start_link_if_running()
    {
        if (running && app) start_link();
    }

    void refresh_pixel_size()
    {
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        app->pixel_size(w, h);
        pixel_w = clamp_size(w);
        pixel_h = clamp_size(h);
    }

    // Call on the engine thread, which owns the pixel size; callers pass the resulting map to the
    // UI thread by value.
    [[nodiscard]] QVariantMap info() const { return texture_info(texture_id, pixel_w, pixel_h); }

    // Queues work on the engine handle; afterwards the link runs while the program does.
    void run(std::function<void(EngineApp&)> op)
    {
        // The lambda holds the core strongly, so the state outlives the wait in the queue. Whether
        // there is an engine is checked when the work runs, not when it is queued: a call made
        // right after create() waits behind the launch, and is dropped if the launch failed.
        post_engine([core = shared_from_this(), op = std::move(op)] {
            if (!core->app) return;
            op(*core->app);
            core->start_link_if_running();
        });
    }

    void tick();
    bool present(bool notify);
    std::shared_ptr<toolkit::PixelBufferPool> buffer_pool();
    void drain_events();
    void notify_frame();
    void unregister_texture();
};

namespace {

std::atomic<std::uint64_t> s_ticks { 0 };

} // namespace

// One refresh on the engine thread. If the pump reports only new pixels and present() succeeds,
// the link stops; if present() fails, or the pump wants another tick, the link stays on.
void HostCore::tick()
{
    std::uint64_t at = 0;
    {
        std::lock_guard lock(gate->mutex);
        // Cleared before the pump, so a refresh that arrives while the engine is working queues
        // the next tick instead of being swallowed.
        gate->queued = false;
        at = gate->at;
    }
    // A tick may have been queued before the program went to the background or ended; it is
    // dropped here and not counted.
    if (!app || !running) return;
    s_ticks.fetch_add(1, std::memory_order_relaxed);
    const std::uint32_t bits = app->pump(at);
    if (bits & ZRV_PUMP_NEW_PIXELS) needs_present = true;
    if (needs_present) present(true);
    if (bits & ZRV_PUMP_EVENTS) drain_events();
    if (bits & ZRV_PUMP_WANTS_TICK) return;
    // A present that failed is retried on the next refresh.
    if (needs_present) return;
    // Idle: no tick until work arrives.
    stop_link();
}

// Copies the current frame into a pooled buffer and makes it the texture's newest. Returns false
// with needs_present untouched, so the caller can leave the link on for a retry. `notify` is false
// for resize, which marks the frame itself after its reply.
bool HostCore::present(bool notify)
{
    if (!app || pixel_w <= 0 || pixel_h <= 0) return false;
    const auto buffers = buffer_pool();
    if (!buffers) return false;
    std::shared_ptr<toolkit::PixelBuffer> buffer;
    try {
        buffer = buffers->acquire();
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The buffer is ours alone until it is handed over, so the engine writes it unlocked. A
    // recycled buffer still holds an earlier frame: only what changed since is written.
    const std::uint64_t now = changes.record(app->frame_damage());
    const std::size_t len = buffer->bytes.size();
    const auto stride = static_cast<std::uint32_t>(buffer->stride);
    const std::optional<FrameRect> stale = changes.since(buffer->serial);
    if (len == 0) return false;
    // No rectangle means the difference from this buffer's old content is unknown, so the whole
    // frame is written. An empty rectangle means the buffer is already up to date and nothing is
    // copied.
    if (!stale) {
        if (app->pixels_into(buffer->bytes.data(), len, stride, true) == 0) return false;
    } else if (stale->width != 0 && stale->height != 0) {
        if (app->pixels_rect_into(buffer->bytes.data(), len, stride, true, *stale) == 0)
            return false;
    }
    // Set only after a successful write; a failed one leaves the old serial, so the buffer is
    // still treated as stale from that point.
    buffer->serial = now;
    for (std::size_t i = 0; i < buffer->changed_since.size(); ++i) {
        // Entry i describes the change since frame now-1-i. With now = 5, entry 0 covers changes
        // since 4 and entry 1 since 3. With now = 2, entry 0 covers changes since 1 and later
        // entries stay empty, so serial 0 is never asked for and the unsigned subtraction cannot
        // wrap.
        const std::optional<FrameRect> changed
            = now > i + 1 ? changes.since(now - 1 - i) : std::nullopt;
        buffer->changed_since[i] = changed
            ? std::optional(toolkit::PixelRect { clamp_size(changed->x), clamp_size(changed->y),
                clamp_size(changed->width), clamp_size(changed->height) })
            : std::nullopt;
    }
    texture.set_frame(std::move(buffer));
    needs_present = false;
    if (notify) notify_frame();
    return true;
}

std::shared_ptr<toolkit::PixelBufferPool> HostCore::buffer_pool()
{
    // Buffers are reused only while the frame size holds; the first present after a size change
    // makes a new pool. If creation gives null, present() fails and the next attempt tries again.
    if (pool && pool->width() == pixel_w && pool->height() == pixel_h) return pool;
    pool = toolkit::PixelBufferPool::create(pixel_w, pixel_h, toolkit::PixelFormat::Bgra8888, 3);
    return pool;
}

// Empties the engine's queue in one go and posts it as a single batch, keeping the order. A tick
// with no events posts nothing.
void HostCore::drain_events()
{
    QStringList events;
    while (const auto event = app->poll_event())
        events.append(QString::fromStdString(*event));
    if (events.isEmpty()) return;
    post_main([weak = weak_from_this(), events = std::move(events)] {
        const auto core = weak.lock();
        // Events of a program that has ended would reach the next one's client.
        if (!core || core->disposed || !core->on_events) return;
        core->on_events(events);
    });
}

void HostCore::notify_frame()
{
    // Posted because the registry pointer and `disposed` belong to the UI thread. The weak pointer
    // keeps a waiting notification from prolonging the host's state.
    post_main([weak = weak_from_this()] {
        const auto core = weak.lock();
        if (!core || core->disposed || !core->registry) return;
        core->registry->mark_frame_available(core->texture_id);
    });
}

void HostCore::unregister_texture()
{
    // Detach comes first, so the engine thread cannot hand a frame to an id that is being
    // unregistered.
    texture.detach();
    if (registry && texture_id != 0) registry->unregister_texture(texture_id);
}

EngineHost::EngineHost(toolkit::TextureRegistry& textures, EventsHandler on_events, Parts parts)
    : m_core(std::make_shared<HostCore>())
    , m_thread(std::make_unique<EngineThread>("zorvane"))
{
    MainQueue::instance(); // made here, on the UI thread
    m_core->post_engine = m_thread->poster();
    m_core->factory = std::move(parts.engine);
    m_core->registry = &textures;
    m_core->on_events = std::move(on_events);
    // The gate must be complete before the tick source is made below, since its callback reads
    // these two members on another thread without the lock.
    m_core->gate->post_engine = m_core->post_engine;
    m_core->gate->core = m_core;
    if (parts.ticks) {
        m_core->link
            = parts.ticks([weak_gate = std::weak_ptr<TickGate>(m_core->gate)](std::uint64_t ms) {
                  const auto gate = weak_gate.lock();
                  if (!gate) return;
                  bool was_queued = false;
                  {
                      std::lock_guard lock(gate->mutex);
                      // With refreshes at 16 and 33 ms while the engine is busy, the first queues
                      // a tick and the second only moves the time, so one pump runs with 33. The
                      // post itself is made after the lock is released.
                      gate->at = ms;
                      was_queued = std::exchange(gate->queued, true);
                  }
                  // At most one tick waits; later refreshes only move its time forward.
                  if (!was_queued)
                      gate->post_engine([weak = gate->core] {
                          if (const auto core = weak.lock()) core->tick();
                      });
              });
    }
}

EngineHost::~EngineHost()
{
    dispose();
}

void EngineHost::register_texture()
{
    if (m_disposed || m_texture_id != 0) return;
    // The id is written to the core before create() queues anything, because the engine thread
    // later reads it without a lock for the reply.
    m_texture_id = m_core->registry->register_texture();
    m_core->texture_id = m_texture_id;
    m_core->texture.attach(*m_core->registry, m_texture_id);
}

void EngineHost::create(
    EngineStart start, toolkit::MethodResult reply, std::function<void()> on_failure)
{
    if (m_disposed) return;
    start.width = std::max<std::uint32_t>(start.width, 1);
    start.height = std::max<std::uint32_t>(start.height, 1);
    m_core->post_engine([core = m_core, start = std::move(start), reply = std::move(reply),
                            on_failure = std::move(on_failure)] {
        // Until the launch succeeds the engine stays in this local, so a non-null core->app always
        // means a launched program. A failed engine is also destroyed here, on its own thread.
        std::unique_ptr<EngineApp> app = core->factory ? core->factory(start) : nullptr;
        std::string reason;
        bool launched = false;
        if (app) {
            launched = app->launch(start.route);
            if (!launched) {
                // Read before the reset, since the text comes from the engine. When the factory
                // gave no engine, the reason stays empty.
                reason = app->last_error();
                app.reset();
            }
        }
        if (launched) {
            core->app = std::move(app);
            core->refresh_pixel_size();
            // Makes the first tick present a frame even if its pump reports no new pixels.
            core->needs_present = true;
            if (core->running) core->start_link();
            post_main([reply, info = core->info()] { reply.success(info); });
            return;
        }
        const QString message = QStringLiteral("小程序打不开：")
            + QString::fromStdString(start.app_dir) + QLatin1Char(' ')
            + QString::fromStdString(reason);
        // Order on the UI thread: the texture goes first, then `on_failure`, then the error reply,
        // so the client hears of the failure after the clean-up. The callback and the reply run
        // even if the host's state is already gone.
        post_main([weak = std::weak_ptr<HostCore>(core), reply, on_failure, message] {
            if (const auto c = weak.lock(); c && !c->disposed) c->unregister_texture();
            if (on_failure) on_failure();
            reply.error(QStringLiteral("CREATE_FAILED"), message);
        });
    });
}

namespace {

using Op = std::function<void(EngineApp&)>;

// Methods whose work is queued through run() and that reply nil at once. A maker may give no
// operation: the call is then dropped.
using OpMaker = Op (*)(const QVariantMap&);

// Arguments are read now and captured by value, as in the other makers, because the map is gone by
// the time the operation runs. A phase other than 0, 1 or 2, such as 3 or -1, cancels the pointer.
Op pointer_op(const QVariantMap& a)
{
    const auto phase = args::integer(a, QStringLiteral("phase"));
    const float x = args::real(a, QStringLiteral("x"));
    const float y = args::real(a, QStringLiteral("y"));
    const auto t = args::number(a, QStringLiteral("t"));
    return [=](EngineApp& app) {
        switch (phase) {
        case 0:
            app.pointer_down(x, y);
            break;
        case 1:
            app.pointer_move(x, y, t);
            break;
        case 2:
            app.pointer_up(x, y);
            break;
        default:
            app.pointer_cancel();
            break;
        }
    };
}

Op pointer2_op(const QVariantMap& a)
{
    // Clamped rather than cast, so 3000000000 becomes 2147483647 and does not wrap to -1294967296,
    // a different phase.
    const auto phase = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(args::integer(a, QStringLiteral("phase")), INT32_MIN, INT32_MAX));
    const float x = args::real(a, QStringLiteral("x"));
    const float y = args::real(a, QStringLiteral("y"));
    return [=](EngineApp& app) { app.pointer2(phase, x, y); };
}

Op wheel_op(const QVariantMap& a)
{
    const float dy = args::real(a, QStringLiteral("dy"));
    const bool precise = args::boolean(a, QStringLiteral("precise"), true);
    return [=](EngineApp& app) { app.wheel(dy, precise); };
}

Op text_op(const QVariantMap& a)
{
    return [text = args::string(a, QStringLiteral("text")).toStdString()](
               EngineApp& app) { app.text_input(text); };
}

Op key_op(const QVariantMap& a)
{
    return [name = args::string(a, QStringLiteral("name")).toStdString()](
               EngineApp& app) { app.key(name); };
}

Op navigate_op(const QVariantMap& a)
{
    // The engine's yes or no is discarded: the client already got its nil reply when the call was
    // queued.
    return [url = args::string(a, QStringLiteral("url")).toStdString()](
               EngineApp& app) { app.navigate(url); };
}

Op safe_area_op(const QVariantMap& a)
{
    const float top = args::real(a, QStringLiteral("top"));
    const float right = args::real(a, QStringLiteral("right"));
    const float bottom = args::real(a, QStringLiteral("bottom"));
    const float left = args::real(a, QStringLiteral("left"));
    return [=](EngineApp& app) { app.set_safe_area(top, right, bottom, left); };
}

Op keyboard_shift_op(const QVariantMap& a)
{
    const float shift = args::real(a, QStringLiteral("shift"));
    return [=](EngineApp& app) { app.set_keyboard_shift(shift); };
}

Op host_reply_op(const QVariantMap& a)
{
    // Call ids are what the engine handed out; a negative or oversized id names no call,
    // and folding it onto call 0 would settle someone else's promise.
    const std::int64_t id = args::integer(a, QStringLiteral("id"));
    // A cast would turn 4294967296 into 0 and -1 into 4294967295. The empty operation tests false
    // in handle(), which then queues nothing but still replies nil.
    if (id < 0 || id > std::int64_t(UINT32_MAX)) return {};
    const bool ok = args::boolean(a, QStringLiteral("ok"), false);
    return [id = static_cast<std::uint32_t>(id), ok,
               result = args::string(a, QStringLiteral("result")).toStdString()](
               EngineApp& app) { app.host_reply(id, ok, result); };
}

Op native_view_event_op(const QVariantMap& a)
{
    return [key = args::string(a, QStringLiteral("key")).toStdString(),
               name = args::string(a, QStringLiteral("name")).toStdString(),
               detail = args::string(a, QStringLiteral("detail")).toStdString()](
               EngineApp& app) { app.native_view_event(key, name, detail); };
}

Op set_debug_mode_op(const QVariantMap& a)
{
    const bool on = args::boolean(a, QStringLiteral("on"), false);
    return [=](EngineApp& app) { app.set_debug(on); };
}

Op set_debug_allowed_op(const QVariantMap& a)
{
    const bool allowed = args::boolean(a, QStringLiteral("allowed"), true);
    return [=](EngineApp& app) { app.set_debug_allowed(allowed); };
}

const std::unordered_map<QString, OpMaker>& queued_methods()
{
    static const std::unordered_map<QString, OpMaker> table {
        { QStringLiteral("pointer"), pointer_op },
        { QStringLiteral("pointer2"), pointer2_op },
        { QStringLiteral("wheel"), wheel_op },
        { QStringLiteral("text"), text_op },
        { QStringLiteral("key"), key_op },
        { QStringLiteral("navigate"), navigate_op },
        { QStringLiteral("safeArea"), safe_area_op },
        { QStringLiteral("keyboardShift"), keyboard_shift_op },
        { QStringLiteral("hostReply"), host_reply_op },
        { QStringLiteral("nativeViewEvent"), native_view_event_op },
        { QStringLiteral("setDebugMode"), set_debug_mode_op },
        { QStringLiteral("setDebugAllowed"), set_debug_allowed_op },
    };
    return table;
}

// Methods that reply later, after their work ran on the engine thread.
using Later = void (*)(const std::shared_ptr<HostCore>&, const QVariantMap&, toolkit::MethodResult);

void back_later(
    const std::shared_ptr<HostCore>& core, const QVariantMap&, toolkit::MethodResult reply)
{
    core->post_engine([core, reply] {
        bool left = false;
        // Without an engine the answer is false, meaning nothing was navigated back.
        if (core->app) {
            left = core->app->back();
            core->start_link_if_running();
        }
        post_main([reply, left] { reply.success(left); });
    });
}

void dispatch_event_later(
    const std::shared_ptr<HostCore>& core, const QVariantMap& a, toolkit::MethodResult reply)
{
    core->post_engine([core, reply, name = args::string(a, QStringLiteral("name")).toStdString(),
                          payload = args::string(a, QStringLiteral("payload")).toStdString()] {
        std::int32_t result = 0;
        if (core->app) {
            result = core->app->dispatch_event(name, payload);
            core->start_link_if_running();
        }
        post_main([reply, result] { reply.success(result); });
    });
}

void eval_later(
    const std::shared_ptr<HostCore>& core, const QVariantMap& a, toolkit::MethodResult reply)
{
    core->post_engine([core, reply, code = args::string(a, QStringLiteral("code")).toStdString()] {
        std::optional<std::string> result;
        std::string error;
        if (core->app) {
            result = core->app->eval(code);
            // The error text is fetched right after the failed evaluation, before another engine
            // call is made. With no engine both values stay empty, and the reply is the "EVAL"
            // error with the generic message.
            if (!result) error = core->app->last_error();
            // The IDE's tools poll the page by evaluating code that changes nothing; only an
            // evaluation that left work (data set, a timer, a request) wakes the link.
            if (core->app->wants_tick()) core->start_link_if_running();
        }
        post_main([reply, result, error] {
            if (result) {
                reply.success(QString::fromStdString(*result));
                return;
            }
            reply.error(QStringLiteral("EVAL"),
                error.empty() ? QStringLiteral("执行出错") : QString::fromStdString(error));
        });
    });
}

void debug_mode_later(
    const std::shared_ptr<HostCore>& core, const QVariantMap&, toolkit::MethodResult reply)
{
    core->post_engine([core, reply] {
        const bool on = core->app && core->app->debug_enabled();
        post_main([reply, on] { reply.success(on); });
    });
}

void dump_frame_later(
    const std::shared_ptr<HostCore>& core, const QVariantMap& a, toolkit::MethodResult reply)
{
    core->post_engine([core, reply, path = args::string(a, QStringLiteral("path"))] {
        bool written = false;
        // Runs on the engine thread, where the engine may be called and the stored pixel size
        // read.
        if (core->app) written = dump_frame(*core->app, core->pixel_w, core->pixel_h, path);
        post_main([reply, written] { reply.success(written); });
    });
}

void resize_later(
    const std::shared_ptr<HostCore>& core, const QVariantMap& a, toolkit::MethodResult reply)
{
    const std::uint32_t width = at_least_one(args::integer(a, QStringLiteral("width")));
    const std::uint32_t height = at_least_one(args::integer(a, QStringLiteral("height")));
    const float dpr = args::real(a, QStringLiteral("dpr"));
    core->post_engine([core, reply, width, height, dpr] {
        // With no engine, or when the engine refuses the size, the reply is nil rather than
        // texture information, and the stored size and pending frame are left alone.
        if (!core->app || !core->app->resize(width, height, dpr)) {
            post_main([reply] { reply.success(); });
            return;
        }
        core->refresh_pixel_size();
        core->needs_present = true;
        // Presented at once instead of on the next tick. If that fails, needs_present is still set
        // and the link retries; in the background the retry waits until the program is shown
        // again.
        const bool presented = core->present(false);
        if (!presented && core->running) core->start_link();
        // The reply goes first, so the client knows the new size when the frame shows.
        post_main([weak = std::weak_ptr<HostCore>(core), reply, info = core->info(), presented] {
            reply.success(info);
            if (!presented) return;
            const auto c = weak.lock();
            if (c && !c->disposed && c->registry) c->registry->mark_frame_available(c->texture_id);
        });
    });
}

const std::unordered_map<QString, Later>& later_methods()
{
    static const std::unordered_map<QString, Later> table {
        { QStringLiteral("back"), back_later },
        { QStringLiteral("dispatchEvent"), dispatch_event_later },
        { QStringLiteral("eval"), eval_later },
        { QStringLiteral("debugMode"), debug_mode_later },
        { QStringLiteral("dumpFrame"), dump_frame_later },
        { QStringLiteral("resize"), resize_later },
    };
    return table;
}

void lifecycle(const std::shared_ptr<HostCore>& core, std::int64_t what)
{
    core->post_engine([core, what] {
        if (!core->app) return;
        switch (what) {
        case 1: // background
            // The order matters for later work: once `running` is false, operations queued in the
            // background no longer start the link, and a tick already waiting is ignored.
            core->app->on_hide();
            core->running = false;
            core->stop_link();
            break;
        case 0: // foreground
            core->app->on_show();
            core->running = true;
            // Coming back always hands over a frame on the next tick, even if the engine drew
            // nothing new while hidden.
            core->needs_present = true;
            core->start_link();
            break;
        default:
            core->app->trim_memory();
            break;
        }
    });
}

} // namespace

// Looks the method up among the queued ones, then the ones that reply later, then "lifecycle";
// other names reply not implemented. The nil reply of a queued method says only that the call was
// accepted, not that the engine has run it.
void EngineHost::handle(const toolkit::MethodCall& call, toolkit::MethodResult reply)
{
    // Must stay ahead of everything else: dispose() moves m_core away, so any path below would use
    // a null pointer.
    if (m_disposed) {
        reply.success();
        return;
    }
    const QVariantMap arguments = call.argument_map();
    if (const auto it = queued_methods().find(call.method); it != queued_methods().end()) {
        if (Op op = it->second(arguments)) m_core->run(std::move(op));
        reply.success();
        return;
    }
    if (const auto it = later_methods().find(call.method); it != later_methods().end()) {
        it->second(m_core, arguments, std::move(reply));
        return;
    }
    if (call.method == QLatin1String("lifecycle")) {
        lifecycle(m_core, args::integer(arguments, QStringLiteral("what")));
        reply.success();
        return;
    }
    reply.not_implemented();
}

// A second call returns true at once, whatever the first one returned, which lets the destructor
// call it again after an explicit dispose().
bool EngineHost::dispose(std::chrono::milliseconds limit)
{
    if (m_disposed) return true;
    m_disposed = true;
    const std::shared_ptr<HostCore> core = std::move(m_core);
    // Queued behind any work already waiting, which the thread finishes first.
    m_thread->post([core] {
        // The link stops before the engine goes. Ticks or operations that were queued behind this
        // find `app` null and do nothing. Resetting here also keeps the engine's destruction on
        // its own thread, whichever thread drops the core last.
        core->stop_link();
        core->app.reset();
    });
    const bool finished = m_thread->stop(limit);
    // Set on the UI thread, so events and frame notices already posted there see it when they run
    // and are dropped. If the wait timed out, the engine thread still holds the core, and
    // unregistering below cuts its frames off from the registry.
    core->disposed = true;
    core->unregister_texture();
    return finished;
}

std::uint64_t EngineHost::ticks_total()
{
    // Relaxed order is enough: the counter stands alone and no other data is read on the strength
    // of it.
    return s_ticks.load(std::memory_order_relaxed);
}

} // namespace zrv::plugin
