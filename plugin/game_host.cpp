/*
 * Runs one mini game: method calls arrive on the UI thread and become tasks on one engine thread,
 * while replies, events and frame notices go back through post_main(). GameCore is the state both
 * sides share, reference counted so that queued work can outlive the host. A display refresh
 * passes the tick gate to tick(), which pumps the game, hands its frame to the texture and
 * forwards its events. When the game needs no further tick the display link stops, until WakeTimer
 * or new input restarts it through request_frame(). dispose() queues the game's destruction, waits
 * a limited time and unregisters the texture.
 */
#include "plugin/game_host.h"

#include "plugin/channel_args.h"
#include "plugin/engine_thread.h"
#include "plugin/main_queue.h"

#include "toolkit/pixel_buffer_pool.h"

#include <zorvane/zorvane.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace zrv::plugin {

namespace {

// A one-shot deadline for the game's next timer while the display link sleeps. Its own small
// thread waits for the deadline and then queues the wake on the engine thread; scheduling
// again or cancelling replaces the pending one, and a wake that was already queued when it
// was cancelled does nothing (the generation no longer matches).
class WakeTimer {
public:
    using Fire = std::function<void(std::uint64_t generation)>;

    explicit WakeTimer(Fire fire)
        : m_fire(std::move(fire))
        , m_thread([this] { run(); })
    {
    }
    // The flag is set under the lock so the thread cannot miss it between its check and its wait.
    // The join means this must not run on the timer's own thread.
    ~WakeTimer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // Engine thread.
    void schedule(std::chrono::microseconds delay)
    {
        {
            std::lock_guard lock(m_mutex);
            // Replaces any earlier deadline. The notification below makes a sleeping thread take
            // up the new time, which matters when it is earlier than the old one.
            m_deadline = std::chrono::steady_clock::now() + delay;
            ++m_generation;
        }
        m_wake.notify_all();
    }
    // Needs no notification: the thread may sleep on to the old deadline, but then finds none set
    // and goes back to waiting.
    void cancel()
    {
        std::lock_guard lock(m_mutex);
        m_deadline.reset();
        ++m_generation;
    }
    [[nodiscard]] bool current(std::uint64_t generation) const
    {
        std::lock_guard lock(m_mutex);
        // If a wake fires with generation 5 and cancel() runs before its task does, the generation
        // is 6 by then and the task finds itself outdated.
        return generation == m_generation;
    }
    [[nodiscard]] bool pending() const
    {
        std::lock_guard lock(m_mutex);
        return m_deadline.has_value();
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            if (!m_deadline) {
                m_wake.wait(lock);
                continue;
            }
            // A time-out alone is not enough: while the thread was getting the lock back, the
            // deadline may have been cancelled or moved later. Both are checked again before
            // firing.
            if (m_wake.wait_until(lock, *m_deadline) == std::cv_status::timeout && m_deadline
                && std::chrono::steady_clock::now() >= *m_deadline) {
                m_deadline.reset();
                const std::uint64_t generation = m_generation;
                // The callback runs without the lock, so schedule() and cancel() on the engine
                // thread are not held up by it. The deadline was cleared and the generation copied
                // beforehand, so a schedule() made meanwhile is kept.
                lock.unlock();
                m_fire(generation);
                lock.lock();
            }
        }
    }

    Fire m_fire;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    std::uint64_t m_generation = 0;
    bool m_quit = false;
    // Declared last, because the thread starts in the constructor and uses every member above,
    // which must be initialized by then.
    std::thread m_thread;
};

// The texture the engine thread hands frames to, with the latest frame kept for dumping; the
// UI thread cuts it off the registry when the host ends.
class GameTexture {
public:
    void attach(toolkit::TextureRegistry& registry, toolkit::TextureId id)
    {
        std::lock_guard lock(m_mutex);
        m_registry = &registry;
        m_id = id;
    }
    // Once this returns, set_frame() makes no more calls into the registry: it holds the same
    // mutex for the whole hand-over, so a call in progress is waited for.
    void detach()
    {
        std::lock_guard lock(m_mutex);
        m_registry = nullptr;
    }
    void set_frame(std::shared_ptr<const toolkit::PixelBuffer> frame)
    {
        std::lock_guard lock(m_mutex);
        // Kept even with no registry attached, so latest() does not depend on the texture still
        // being registered.
        m_latest = frame;
        if (m_registry) m_registry->set_frame(m_id, std::move(frame));
    }
    [[nodiscard]] std::shared_ptr<const toolkit::PixelBuffer> latest() const
    {
        std::lock_guard lock(m_mutex);
        return m_latest;
    }

private:
    mutable std::mutex m_mutex;
    toolkit::TextureRegistry* m_registry = nullptr;
    toolkit::TextureId m_id = 0;
    std::shared_ptr<const toolkit::PixelBuffer> m_latest;
};

// Lets the tick source's callback queue ticks without touching GameCore. The core owns the gate
// and the gate refers back weakly, so the two do not keep each other alive.
struct GameTickGate {
    std::mutex mutex;
    bool queued = false;
    EngineThread::Poster post_engine;
    std::weak_ptr<GameCore> core;
};

} // namespace

// The state of one game host shared by the UI thread, the engine thread and the work queued
// between them. Each group of fields belongs to one thread.
struct GameCore : std::enable_shared_from_this<GameCore> {
    // Fixed before any work is queued.
    EngineThread::Poster post_engine;
    GameFactory factory;
    std::shared_ptr<GameTickGate> gate = std::make_shared<GameTickGate>();
    std::unique_ptr<TickSource> link; // started and stopped on the engine thread
    std::unique_ptr<WakeTimer> wake;
    GameTexture texture;
    toolkit::TextureId texture_id = 0;

    // UI thread.
    toolkit::TextureRegistry* registry = nullptr;
    GameHost::EventsHandler on_events;
    bool disposed = false;

    // Engine thread.
    std::unique_ptr<GameApp> app;
    // False while the game is in the background; request_frame() then starts nothing and tick()
    // returns early.
    bool running = true;
    // Mirrors whether the link was started, so start() and stop() are called in strict
    // alternation.
    bool link_on = false;
    std::shared_ptr<toolkit::PixelBufferPool> pool;

    void stop_link()
    {
        if (!link || !link_on) return;
        link_on = false;
        link->stop();
    }

    // Any input or answer for the game: the next display refresh ticks it.
    void request_frame()
    {
        // The coming tick asks the game for its next wake anew, so the pending one is dropped.
        // This also outdates a wake task that is already queued.
        if (wake) wake->cancel();
        if (running && app && link && !link_on) {
            link_on = true;
            link->start();
        }
    }

    // Queues work on the game; a frame is requested after it.
    void run(std::function<void(GameApp&)> op)
    {
        // The task holds a strong reference, so the core stays alive until it has run.
        // shared_from_this() requires the core to be owned by a shared_ptr already.
        post_engine([core = shared_from_this(), op = std::move(op)] {
            if (!core->app) return;
            op(*core->app);
            core->request_frame();
        });
    }

    void tick();
    void present();
    void drain_events();
    void notify_frame();
    void unregister_texture()
    {
        // Detached first, so an engine thread that is still running cannot hand a frame to a
        // texture that is gone. An id of 0 means none was registered.
        texture.detach();
        if (registry && texture_id != 0) registry->unregister_texture(texture_id);
    }
};

void GameCore::tick()
{
    {
        std::lock_guard lock(gate->mutex);
        // Cleared before the pump, so a refresh arriving during this tick can queue the next one.
        gate->queued = false;
    }
    if (!app || !running) return;
    // A poisoned game is not pumped again. Its remaining events are still delivered, and then the
    // link stops.
    if (app->poisoned()) {
        drain_events();
        stop_link();
        return;
    }
    // The game keeps its own clock: the host passes no time.
    const std::uint32_t bits = app->pump(0);
    if (bits & ZRV_GAME_FRAME_READY) present();
    if (bits & ZRV_GAME_EVENTS) drain_events();
    // The link is left running, and the next refresh brings the next tick.
    if (bits & ZRV_GAME_WANTS_TICK) return;
    stop_link();
    if (!(bits & ZRV_GAME_TIMER_PENDING) || !wake) return;
    const std::int64_t us = app->next_wake_us();
    if (us < 0) return;
    // A wake comes no sooner than one millisecond: 200 microseconds becomes 1000, while 16000
    // stays as it is. A negative answer was sorted out above and schedules nothing.
    wake->schedule(std::chrono::microseconds(std::max<std::int64_t>(us, 1000)));
}

void GameCore::present()
{
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    app->frame_size(w, h);
    // The width limit keeps four bytes per pixel within an int, and the height limit keeps the
    // casts to int below from changing the value.
    if (w == 0 || h == 0 || w > INT_MAX / 4 || h > INT_MAX) return;
    // The pool is kept from frame to frame and replaced only when the game's frame size changes.
    if (!pool || pool->width() != int(w) || pool->height() != int(h))
        pool = toolkit::PixelBufferPool::create(int(w), int(h), toolkit::PixelFormat::Bgra8888, 3);
    if (!pool) return;
    std::shared_ptr<toolkit::PixelBuffer> buffer;
    try {
        buffer = pool->acquire();
    } catch (const std::bad_alloc&) {
        return;
    }
    // Without a usable buffer this frame is skipped; the game goes on and a later ready frame
    // tries again.
    if (!buffer || buffer->bytes.empty()) return;
    const auto stride = static_cast<std::size_t>(buffer->stride);
    if (app->pixels_into(buffer->bytes.data(), stride * h, stride) <= 0) return;
    // The frame is handed over before its notice is posted, so the UI thread finds this frame or a
    // newer one when the notice runs.
    texture.set_frame(std::move(buffer));
    notify_frame();
}

void GameCore::drain_events()
{
    QStringList events;
    // Takes everything that is waiting, so the UI thread gets one call with the events in order
    // and not one call for each.
    while (const auto event = app->poll_event())
        events.append(QString::fromStdString(*event));
    if (events.isEmpty()) return;
    // The weak reference lets the core go while this waits. `disposed` is checked on the UI
    // thread, so the handler is not called once dispose() has set it.
    post_main([weak = weak_from_this(), events = std::move(events)] {
        const auto core = weak.lock();
        if (!core || core->disposed || !core->on_events) return;
        core->on_events(events);
    });
}

void GameCore::notify_frame()
{
    post_main([weak = weak_from_this()] {
        const auto core = weak.lock();
        if (!core || core->disposed || !core->registry) return;
        core->registry->mark_frame_available(core->texture_id);
    });
}

GameHost::GameHost(toolkit::TextureRegistry& textures, EventsHandler on_events, GameFactory factory,
    TickSourceFactory ticks)
    : m_core(std::make_shared<GameCore>())
    , m_thread(std::make_unique<EngineThread>("zorv-game"))
{
    MainQueue::instance(); // made here, on the UI thread
    // The poster has to be in place before the timer and the tick callback below, as both use it.
    m_core->post_engine = m_thread->poster();
    m_core->factory = std::move(factory);
    m_core->registry = &textures;
    m_core->on_events = std::move(on_events);
    m_core->gate->post_engine = m_core->post_engine;
    m_core->gate->core = m_core;
    m_core->wake = std::make_unique<WakeTimer>(
        [post = m_core->post_engine, weak = std::weak_ptr<GameCore>(m_core)](
            std::uint64_t generation) {
            // The core is locked only inside the engine task. If the timer thread held a
            // reference, it could release the last one, and the timer's destructor would then join
            // its own thread.
            post([weak, generation] {
                const auto core = weak.lock();
                if (core && core->wake && core->wake->current(generation)) core->request_frame();
            });
        });
    if (ticks) {
        m_core->link
            = ticks([weak_gate = std::weak_ptr<GameTickGate>(m_core->gate)](std::uint64_t) {
                  // The gate goes away with its core, so a refresh that comes after that does
                  // nothing.
                  const auto gate = weak_gate.lock();
                  if (!gate) return;
                  bool was_queued = false;
                  {
                      std::lock_guard lock(gate->mutex);
                      // Tests and sets in one step under the lock. If three refreshes arrive
                      // before the engine thread gets to the first tick, one tick is queued and
                      // two refreshes are dropped.
                      was_queued = std::exchange(gate->queued, true);
                  }
                  // At most one tick waits; refreshes that come meanwhile are dropped.
                  if (!was_queued)
                      gate->post_engine([weak = gate->core] {
                          if (const auto core = weak.lock()) core->tick();
                      });
              });
    }
}

GameHost::~GameHost()
{
    dispose();
}

void GameHost::create(GameStart start, toolkit::MethodResult reply, std::function<void()> on_failed)
{
    if (m_disposed) return;
    // Registered here, on the UI thread, before the start is queued, so the id and the attached
    // texture are ready for the game's first frame.
    m_texture_id = m_core->registry->register_texture();
    m_core->texture_id = m_texture_id;
    m_core->texture.attach(*m_core->registry, m_texture_id);
    // A size of 0 becomes 1, so the factory is not given an empty surface.
    start.width = std::max<std::uint32_t>(start.width, 1);
    start.height = std::max<std::uint32_t>(start.height, 1);
    m_core->post_engine([core = m_core, start = std::move(start), reply = std::move(reply),
                            on_failed = std::move(on_failed)] {
        std::unique_ptr<GameApp> app = core->factory ? core->factory(start) : nullptr;
        if (!app) {
            const QString message
                = QStringLiteral("小游戏打不开（game.json 坏了，或不是小游戏包）：")
                + QString::fromStdString(start.dir);
            post_main([weak = std::weak_ptr<GameCore>(core), reply, on_failed, message] {
                // Skipped after disposal, which has unregistered the texture itself. The failure
                // callback and the error reply do not depend on the core and still run.
                if (const auto c = weak.lock(); c && !c->disposed) c->unregister_texture();
                if (on_failed) on_failed();
                reply.error(QStringLiteral("CREATE_FAILED"), message);
            });
            return;
        }
        core->app = std::move(app);
        // The IDE's game view has no in-game debug panel.
        core->app->set_debug_allowed(false);
        // Read on the engine thread, where the game may be used, and carried to the UI thread by
        // value.
        const std::array<float, 4> menu = core->app->menu_button();
        // Events of the start reach the IDE before the reply.
        core->drain_events();
        core->request_frame();
        post_main([reply, id = core->texture_id, menu] {
            // The events above went out as a channel call, which the event loop delivers;
            // the reply waits its turn behind it, so the IDE hears of them first.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [reply, id, menu] {
                    reply.success(QVariantMap {
                        { QStringLiteral("textureId"), QVariant::fromValue<qint64>(id) },
                        { QStringLiteral("menu"),
                            QVariantList { double(menu[0]), double(menu[1]), double(menu[2]),
                                double(menu[3]) } },
                    });
                },
                Qt::QueuedConnection);
        });
    });
}

namespace {

using Core = std::shared_ptr<GameCore>;

// Does not go through run(), because the result has to travel back to the caller. Events the code
// caused are posted before the reply.
void eval_later(const Core& core, const QVariantMap& a, toolkit::MethodResult reply)
{
    core->post_engine([core, reply, code = args::string(a, QStringLiteral("code")).toStdString()] {
        if (!core->app) {
            post_main(
                [reply] { reply.error(QStringLiteral("EVAL"), QStringLiteral("小游戏还没起来")); });
            return;
        }
        const std::optional<std::string> result = core->app->eval(code);
        // Read right after the failed call, before any other engine function is called.
        const std::string error = result ? std::string() : core->app->last_error();
        core->drain_events();
        core->request_frame();
        post_main([reply, result, error] {
            if (result)
                reply.success(QString::fromStdString(*result));
            else
                reply.error(QStringLiteral("EVAL"), QString::fromStdString(error));
        });
    });
}

void dispatch_event_later(const Core& core, const QVariantMap& a, toolkit::MethodResult reply)
{
    QString json = args::string(a, QStringLiteral("json"));
    // The default applies only when the key is absent.
    if (!a.contains(QStringLiteral("json"))) json = QStringLiteral("{}");
    core->post_engine([core, reply, name = args::string(a, QStringLiteral("name")).toStdString(),
                          json = json.toStdString()] {
        // With no game running the caller gets a success reply carrying 0, where eval replies with
        // an error.
        std::int32_t result = 0;
        if (core->app) {
            result = core->app->dispatch_event(name, json);
            core->drain_events();
            core->request_frame();
        }
        post_main([reply, result] { reply.success(result); });
    });
}

void dump_frame_later(const Core& core, const QVariantMap& a, toolkit::MethodResult reply)
{
    core->post_engine([core, reply, path = args::string(a, QStringLiteral("path"))] {
        // Uses the last frame handed to the texture and not the game itself, so it works in the
        // background too. The local reference keeps the pixels alive while the file is written.
        const auto frame = core->texture.latest();
        const std::optional<QString> error = write_game_frame(frame.get(), path);
        post_main([reply, error] {
            if (error)
                reply.error(QStringLiteral("DUMP"), *error);
            else
                reply.success(true);
        });
    });
}

} // namespace

void GameHost::handle(const toolkit::MethodCall& call, toolkit::MethodResult reply)
{
    if (m_disposed) {
        reply.success();
        return;
    }
    const QVariantMap a = call.argument_map();
    const QString& method = call.method;
    if (method == QLatin1String("touch")) {
        // Clamped and not cut down to 32 bits: 4294967297 becomes 2147483647, where a plain cast
        // would give 1.
        const auto phase = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            args::integer(a, QStringLiteral("phase")), INT32_MIN, INT32_MAX));
        const auto id = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(args::integer(a, QStringLiteral("id")), INT32_MIN, INT32_MAX));
        const float x = args::real(a, QStringLiteral("x"));
        const float y = args::real(a, QStringLiteral("y"));
        m_core->run([=](GameApp& game) { game.touch(phase, id, x, y); });
        // Sent as soon as the touch is queued; it does not wait for the game to receive it.
        reply.success();
        return;
    }
    if (method == QLatin1String("hostReply")) {
        // Call ids are what the game handed out: a negative or oversized id names no call,
        // and folding it onto call 0 would settle another call's promise.
        const std::int64_t id = args::integer(a, QStringLiteral("id"));
        if (id >= 0 && id <= std::int64_t(UINT32_MAX)) {
            const bool ok = args::boolean(a, QStringLiteral("ok"), false);
            QString json = args::string(a, QStringLiteral("json"));
            if (!a.contains(QStringLiteral("json"))) json = QStringLiteral("{}");
            m_core->run([id = std::uint32_t(id), ok, json = json.toStdString()](
                            GameApp& game) { game.host_reply(id, ok, json); });
        }
        // The caller gets success even when the id was refused.
        reply.success();
        return;
    }
    if (method == QLatin1String("lifecycle")) {
        const bool background = args::boolean(a, QStringLiteral("background"), false);
        // Not sent through run(), which would request a frame even when the game goes to the
        // background.
        m_core->post_engine([core = m_core, background] {
            if (!core->app) return;
            core->app->set_background(background);
            // Set before request_frame() below, which starts the link only while running is true.
            // Going to the background, it also turns a tick already queued into a no-op.
            core->running = !background;
            if (background) {
                if (core->wake) core->wake->cancel();
                core->stop_link();
            } else {
                core->request_frame();
            }
        });
        reply.success();
        return;
    }
    if (method == QLatin1String("eval")) {
        eval_later(m_core, a, std::move(reply));
        return;
    }
    if (method == QLatin1String("dispatchEvent")) {
        dispatch_event_later(m_core, a, std::move(reply));
        return;
    }
    if (method == QLatin1String("dumpFrame")) {
        dump_frame_later(m_core, a, std::move(reply));
        return;
    }
    reply.not_implemented();
}

bool GameHost::dispose(std::chrono::milliseconds limit)
{
    if (m_disposed) return true;
    m_disposed = true;
    // Takes the host's reference away. The tasks hold their own, so the core survives a thread
    // that is detached after the limit.
    const std::shared_ptr<GameCore> core = std::move(m_core);
    // Behind any work already waiting, which the thread finishes first; a tick queued after
    // this finds no game.
    m_thread->post([core] {
        if (core->wake) core->wake->cancel();
        core->stop_link();
        // Destroyed on the engine thread, since a game may be used only on the thread that created
        // it. The link is stopped first.
        core->app.reset();
    });
    const bool finished = m_thread->stop(limit);
    // Set on the UI thread, where the posted callbacks check it: those that run after this deliver
    // no events and mark no frame.
    core->disposed = true;
    core->unregister_texture();
    return finished;
}

// Returns nothing on success and a message for the user on failure.
std::optional<QString> write_game_frame(const toolkit::PixelBuffer* frame, const QString& path)
{
    if (!frame) return QStringLiteral("小游戏还没出过画面");
    const int w = frame->width;
    const int h = frame->height;
    const auto unreadable = [&] { return QStringLiteral("读不出这一帧（%1×%2）").arg(w).arg(h); };
    // These checks matter because the QImage below reads the frame's memory in place and trusts
    // the stride and height it is given.
    if (w <= 0 || h <= 0 || frame->stride < w * 4
        || frame->bytes.size() < std::size_t(frame->stride) * std::size_t(h))
        return unreadable();
    // BGRA bytes are the little-endian 0xAARRGGBB words of RGB32; the alpha byte is ignored.
    QImage image(frame->bytes.data(), w, h, frame->stride, QImage::Format_RGB32);
    if (image.isNull()) return unreadable();
    if (w > 800) {
        // Keeps the proportions: 1600 by 900 becomes 800 by 450. The product is taken in 64 bits,
        // and a very flat frame such as 8000 by 5, which would round down to 0, keeps a height of
        // 1. If scaling fails, the full-size image is written.
        const QImage scaled = image.scaled(800, std::max(1, int(std::int64_t(h) * 800 / w)),
            Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!scaled.isNull()) image = scaled;
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool jpeg = suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
    // Encoded in memory first, so a failed encoding leaves an existing file at the path untouched.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, jpeg ? "jpeg" : "png");
        if (jpeg) writer.setQuality(85);
        if (!writer.write(image)) return QStringLiteral("编码成图片失败");
    }
    QFile file(path);
    // A short write counts as a failure too, not just a file that cannot be opened.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return QStringLiteral("写不进 ") + path + QStringLiteral("：") + file.errorString();
    return std::nullopt;
}

} // namespace zrv::plugin
