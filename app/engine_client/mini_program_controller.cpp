/*
 * Runs one mini program engine from the Qt side over a method channel: it creates, sizes, feeds
 * and disposes it, and turns the events it sends into stored state and signals. attach() goes
 * through ensure_channel(), the teardown gate and create(), and ends in finish_attach() or
 * fail_creation(), which answer the waiting callbacks. Native calls come in through one free
 * function that looks up the process-wide current controller. Outgoing commands mostly go through
 * fire() or call(). Callbacks that touch the controller hold a QPointer, as answers may come after
 * it is gone.
 */
#include "app/engine_client/mini_program_controller.h"

#include "toolkit/frame_timings.h"

#include "engine/base/log.h"
#include "engine/base/numeric.h"
#include "toolkit/messenger.h"

#include <nlohmann/json.hpp>

#include <QClipboard>
#include <QGuiApplication>
#include <QStandardPaths>

namespace zrv::client {

namespace {

constexpr char kLogArea[] = "client";
constexpr char kInitSentProperty[] = "zorvane.engine_init_sent";

// The controller that last began creation and is not disposed.
QPointer<MiniProgramController> s_current;
bool s_pace_logging = false;

// Engines whose "dispose" is still owed or unanswered on one messenger. A new creation waits
// for them, so the native side never sees a second "create" while the last engine is still
// alive. A child of the messenger, so it goes away with the plugin side it guards.
class TeardownGate : public QObject {
public:
    explicit TeardownGate(QObject* parent)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("zorvane.teardown_gate"));
    }

    // Returns the messenger's own gate, making it on first use; null when the messenger is gone.
    // The lookup goes by object name, which must match the one set in the constructor.
    static QPointer<TeardownGate> of(toolkit::Messenger* messenger)
    {
        if (!messenger) return nullptr;
        auto* gate = messenger->findChild<TeardownGate*>(
            QStringLiteral("zorvane.teardown_gate"), Qt::FindDirectChildrenOnly);
        return gate ? gate : new TeardownGate(messenger);
    }

    void begin() { ++m_pending; }
    // Counts one teardown as finished; the last one runs the waiters in the order they came. The
    // count never goes below zero.
    void end()
    {
        if (m_pending > 0) --m_pending;
        if (m_pending > 0) return;
        // The list is taken out before anything runs, so a callback that queues again does not
        // change the vector being walked.
        auto ready = std::exchange(m_waiters, {});
        for (auto& run : ready)
            run();
    }
    void when_clear(std::function<void()> run)
    {
        if (m_pending == 0)
            run();
        else
            m_waiters.push_back(std::move(run));
    }

private:
    int m_pending = 0;
    std::vector<std::function<void()>> m_waiters;
};

// Does nothing when the gate went away with its messenger before the answer came.
void end_teardown(const QPointer<TeardownGate>& gate)
{
    if (gate) gate->end();
}

std::string utf8(const QString& s)
{
    return s.toStdString();
}

// Converts recursively by the variant's own type, so the text "1" stays a string and a number
// stays a number. Types not listed, and an invalid variant, become null.
nlohmann::ordered_json to_json(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
        return v.toLongLong();
    // Kept apart from the signed case because values above the signed 64-bit maximum would not fit
    // there.
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QString:
        return utf8(v.toString());
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        auto out = nlohmann::ordered_json::array();
        for (const QVariant& item : v.toList())
            out.push_back(to_json(item));
        return out;
    }
    case QMetaType::QVariantMap: {
        auto out = nlohmann::ordered_json::object();
        const QVariantMap map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            out[utf8(it.key())] = to_json(it.value());
        return out;
    }
    default:
        return nullptr;
    }
}

bool answer_ok(const toolkit::MethodAnswer& a)
{
    return a.kind == toolkit::MethodAnswer::Kind::Success;
}

// Every call the native side makes on the engine channel lands here and goes to the current
// controller; the answer is always empty.
void handle_native_call(const toolkit::MethodCall& call, toolkit::MethodResult result)
{
    // Answered before dispatch, so no path below can leave the call unanswered.
    result.success();
    if (call.method == QLatin1String("capsuleMenuPick")) return;
    MiniProgramController* controller = s_current.data();
    if (!controller || controller->disposed()) return;
    if (call.method == QLatin1String("events"))
        controller->handle_event_texts(call.arguments.toList());
    else if (call.method == QLatin1String("texture"))
        controller->apply_texture_info(call.argument_map());
}

} // namespace

MiniProgramController::MiniProgramController(toolkit::Messenger& messenger, QString app_dir,
    QString route, QVariantMap extra_system_info, QObject* parent)
    : MiniProgramController(messenger,
        Options { .app_dir = std::move(app_dir),
            .route = std::move(route),
            .extra_system_info = std::move(extra_system_info) },
        parent)
{
}

MiniProgramController::MiniProgramController(
    toolkit::Messenger& messenger, Options options, QObject* parent)
    : QObject(parent)
    , m_messenger(&messenger)
    , m_channel(messenger, QString::fromLatin1(kEngineChannel), toolkit::ChannelSide::Ui)
    , m_options(std::move(options))
{
}

// Covers owners that never called dispose() themselves; after an earlier dispose() this does
// nothing.
MiniProgramController::~MiniProgramController()
{
    dispose();
}

MiniProgramController* MiniProgramController::current()
{
    return s_current.data();
}

bool MiniProgramController::pace_logging()
{
    return s_pace_logging;
}

void MiniProgramController::start_pace_logging()
{
    // A second registration would log frames twice.
    if (s_pace_logging) return;
    s_pace_logging = true;
    // Once per process: every shown frame's timings, at most one line each quarter second.
    toolkit::add_frame_timings_callback(
        [last = std::int64_t(-1)](const toolkit::FrameTiming& t) mutable {
            // -1 means nothing was logged yet, so the first frame passes. After a line at
            // 1,000,000 µs, a frame at 1,200,000 is skipped and one at 1,250,000 is logged.
            if (last >= 0 && t.raster_finish_us - last < 250'000) return;
            last = t.raster_finish_us;
            ZRV_LOG(kLogArea, "🎞F {} {} {}", t.vsync_start_us, t.raster_start_us,
                t.raster_finish_us);
        });
}

// create() sends a null dataDir when none is set, so this has to arrive at the same folder the
// plugin falls back to. The built-in host APIs use it as an allowed root for paths.
QString MiniProgramController::engine_data_dir() const
{
    if (m_options.data_dir) return *m_options.data_dir;
    // The folder the plugin picks when it is given none.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/zorvane");
}

// Creation.

void MiniProgramController::attach(
    QVariantMap system_info, QSizeF size, MiniInsets safe_area, double dpr, Done done)
{
    // The outcome of a finished attach is kept, so later calls get it at once and their size and
    // insets are not used.
    if (m_attach_outcome) {
        if (done) done(*m_attach_outcome);
        return;
    }
    // Queued before any step below, because ensure_channel() can fail within this call and must
    // find the callback. Calls made while creation runs join the list, and the first call's
    // arguments count.
    if (done) m_attach_waiters.push_back(std::move(done));
    if (m_creating) return;
    m_creating = true;
    QPointer<MiniProgramController> self(this);
    ensure_channel([self, system_info = std::move(system_info), size, safe_area, dpr]() mutable {
        if (!self) return;
        // A previous engine that is still being torn down goes first.
        auto gate = TeardownGate::of(self->m_messenger);
        if (!gate)
            return self->fail_creation(EngineError::local(QStringLiteral("引擎通道已经关闭")));
        // Runs now if no teardown is pending, otherwise when the last one ends; the controller may
        // be gone or disposed by then.
        gate->when_clear([self, system_info = std::move(system_info), size, safe_area, dpr] {
            if (self) self->create(system_info, size, safe_area, dpr);
        });
    });
}

// Runs `then` at once when this messenger was already sent its "init", otherwise after a
// successful answer to it. A failure ends the creation instead.
void MiniProgramController::ensure_channel(std::function<void()> then)
{
    if (!m_messenger) return fail_creation(EngineError::local(QStringLiteral("引擎通道已经关闭")));
    // The handler finds the controller through s_current on each call, so it holds no pointer to
    // this one and can serve the next controller as well.
    m_channel.set_method_call_handler(handle_native_call);
    // One "init" per messenger: it tells the plugin behind it to drop an engine left over from
    // an earlier client.
    if (!m_messenger->property(kInitSentProperty).toBool()) {
        // Marked before the answer comes, so a second controller on this messenger does not send
        // another.
        m_messenger->setProperty(kInitSentProperty, true);
        QPointer<MiniProgramController> self(this);
        m_channel.invoke_method(QStringLiteral("init"), {},
            [self, then = std::move(then)](const toolkit::MethodAnswer& a) {
                if (!self) return;
                if (!answer_ok(a)) return self->fail_creation(EngineError::from_answer(a));
                then();
            });
        return;
    }
    then();
}

void MiniProgramController::create(
    QVariantMap system_info, QSizeF size, MiniInsets safe_area, double dpr)
{
    // Disposed while waiting at the gate: no engine is made and the waiters get success.
    if (m_disposed) return finish_attach({});
    // Another controller that is still alive keeps the slot; a disposed one does not block.
    if (s_current && s_current != this && !s_current->disposed()) {
        return fail_creation(EngineError::local(
            QStringLiteral("同一进程同时只能有一个小程序（先 dispose 上一个）")));
    }
    // Claimed before "create" goes out, so native calls that arrive during creation reach this
    // controller.
    s_current = this;

    m_created_size = QSize(saturate_floor<int>(size.width()), saturate_floor<int>(size.height()));
    m_created_dpr = dpr;
    const QVariantMap args {
        { QStringLiteral("appDir"), m_options.app_dir },
        { QStringLiteral("dataDir"),
            m_options.data_dir ? QVariant(*m_options.data_dir) : QVariant() },
        { QStringLiteral("route"), m_options.route },
        { QStringLiteral("width"), m_created_size.width() },
        { QStringLiteral("height"), m_created_size.height() },
        { QStringLiteral("dpr"), dpr },
        { QStringLiteral("options"), options_json(system_info, safe_area) },
        { QStringLiteral("backend"), 0 },
        { QStringLiteral("presentation"), QStringLiteral("texture") },
        { QStringLiteral("builtinMap"), false },
        { QStringLiteral("builtinWebView"), false },
        { QStringLiteral("builtinCamera"), m_options.builtin_camera },
        { QStringLiteral("sameLayerVideo"), false },
    };

    QPointer<MiniProgramController> self(this);
    // A copy through which the answer can still send "dispose" after this object is destroyed.
    const toolkit::MethodChannel channel = m_channel;
    // Tells dispose() that an engine may be coming although m_created is still false.
    m_create_in_flight = true;
    channel.invoke_method(QStringLiteral("create"), args,
        [self, channel, gate = TeardownGate::of(m_messenger)](const toolkit::MethodAnswer& a) {
            if (self) self->m_create_in_flight = false;
            const bool made = answer_ok(a) && a.value.typeId() == QMetaType::QVariantMap;
            // dispose() counted a teardown on the gate because creation was in flight. Both
            // branches below must end it exactly once, or the next controller would wait forever.
            if (!self || self->m_disposed) {
                // Disposed while the engine was being made: it goes away at once.
                if (made) {
                    channel.invoke_method(QStringLiteral("dispose"), {},
                        [gate](const toolkit::MethodAnswer&) { end_teardown(gate); });
                } else {
                    // No engine came of it, so there is nothing to dispose and this teardown ends
                    // now.
                    end_teardown(gate);
                }
                if (self) self->finish_attach({});
                return;
            }
            if (!answer_ok(a)) return self->fail_creation(EngineError::from_answer(a));
            // An empty reply leaves no engine behind either, so the slot is freed and attach may
            // try again, like any other failed creation.
            if (!made)
                return self->fail_creation(
                    EngineError::local(QStringLiteral("zorvane: create 没有返回")));

            // Set before the signals below, so a resize() from a slot is sent directly instead of
            // being queued.
            self->m_created = true;
            self->apply_texture_info(a.value.toMap());
            // Resizes asked for during creation left only the last one here. An engine made at
            // 375x667 with dpr 2 needs no resize for a queued 375.9x667.2 with dpr 2, since the
            // floors agree.
            if (auto queued = std::exchange(self->m_queued_size, std::nullopt)) {
                const QSize floors(saturate_floor<int>(queued->first.width()),
                    saturate_floor<int>(queued->first.height()));
                if (floors != self->m_created_size || queued->second != self->m_created_dpr) {
                    // Attach waits for this resize and takes over its outcome.
                    self->send_resize(queued->first, queued->second, [self](EngineResult<void> r) {
                        if (self) self->finish_attach(r);
                    });
                    return;
                }
            }
            self->finish_attach({});
        });
}

// Ends an attach that leaves no engine to use. No outcome is kept, so attach() can be called
// again, even from a waiter, since the state is reset before the waiters run.
void MiniProgramController::fail_creation(const EngineError& error)
{
    // The failure may come before this controller took the slot, when another one can still hold
    // it.
    if (s_current == this) s_current = nullptr;
    m_creating = false;
    m_attach_outcome.reset();
    auto waiters = std::exchange(m_attach_waiters, {});
    for (auto& w : waiters)
        w(error);
}

// Ends an attach for good: the outcome, even an error from the queued resize, answers each later
// attach().
void MiniProgramController::finish_attach(const EngineResult<void>& outcome)
{
    m_creating = false;
    m_attach_outcome = outcome;
    auto waiters = std::exchange(m_attach_waiters, {});
    for (auto& w : waiters)
        w(outcome);
}

// Names are listed once, in the order answer_host_call() looks them up: host_apis,
// extra_host_apis, then the built-in ones.
QStringList MiniProgramController::host_api_names() const
{
    QStringList names;
    auto add = [&names](const QString& n) {
        if (!names.contains(n)) names.append(n);
    };
    for (auto it = m_options.host_apis.begin(); it != m_options.host_apis.end(); ++it)
        add(it.key());
    for (auto it = m_options.extra_host_apis.begin(); it != m_options.extra_host_apis.end(); ++it)
        add(it.key());
    for (const QString& n : MiniBuiltinHostApis::names())
        add(n);
    return names;
}

QString MiniProgramController::options_json(
    const QVariantMap& system_info, MiniInsets safe_area) const
{
    using json = nlohmann::ordered_json;
    json info = json::object();
    // Later entries replace earlier ones with the same key: extra_system_info wins over
    // system_info, which wins over this default.
    info["platform"] = "linux";
    for (auto it = system_info.begin(); it != system_info.end(); ++it)
        info[utf8(it.key())] = to_json(it.value());
    for (auto it = m_options.extra_system_info.begin(); it != m_options.extra_system_info.end();
         ++it)
        info[utf8(it.key())] = to_json(it.value());

    json options = json::object();
    options["systemInfo"] = std::move(info);
    options["safeArea"] = json { { "top", safe_area.top }, { "right", safe_area.right },
        { "bottom", safe_area.bottom }, { "left", safe_area.left } };
    options["hostApis"] = to_json(host_api_names());
    QStringList native = m_options.native_components;
    // Tags in builtin_camera are announced under "sameLayer" instead, so none of them appears in
    // both lists.
    for (const QString& tag : m_options.builtin_camera)
        native.removeAll(tag);
    options["nativeComponents"] = to_json(native);
    if (!m_options.builtin_camera.isEmpty())
        options["sameLayer"] = to_json(m_options.builtin_camera);
    options["menuButton"] = m_options.menu_button;
    options["navigationBar"] = m_options.navigation_bar;
    options["routeAnimation"] = m_options.route_animation;
    options["defaultRenderer"] = utf8(m_options.default_renderer);

    // Up to four distinct, non-empty ids; the default pair needs no option at all.
    QStringList ids;
    for (const MiniCapsuleButton& b : m_options.capsule_buttons) {
        if (b.id.isEmpty() || ids.contains(b.id)) continue;
        ids.append(b.id);
        if (ids.size() == 4) break;
    }
    const QStringList default_pair { QStringLiteral("menu"), QStringLiteral("close") };
    // The comparison heeds order: buttons menu, "", menu, close reduce to the default pair and are
    // left out, while close, menu is sent. With no usable id the option is left out too.
    if (!ids.isEmpty() && ids != default_pair) options["capsuleButtons"] = to_json(ids);
    return QString::fromStdString(options.dump());
}

// Geometry and lifecycle.

void MiniProgramController::resize(QSizeF size, double dpr, Done done)
{
    if (m_disposed) {
        if (done) done({});
        return;
    }
    if (m_created) {
        m_queued_size.reset();
        send_resize(size, dpr, std::move(done));
        return;
    }
    // No engine yet: only the latest size is kept, and the answer to "create" sends it if it
    // differs. `done` gets success now and hears nothing of that later resize.
    m_queued_size = std::make_pair(size, dpr);
    if (done) done({});
}

// Uses call() instead of fire() because the answer may carry new texture info. `done` runs even
// when the controller is gone by then; only the state update needs it.
void MiniProgramController::send_resize(QSizeF size, double dpr, Done done)
{
    const QVariantMap args { { QStringLiteral("width"), saturate_floor<int>(size.width()) },
        { QStringLiteral("height"), saturate_floor<int>(size.height()) },
        { QStringLiteral("dpr"), dpr } };
    QPointer<MiniProgramController> self(this);
    call(QStringLiteral("resize"), args, [self, done](const toolkit::MethodAnswer& a) {
        if (!answer_ok(a)) {
            if (done) done(EngineError::from_answer(a));
            return;
        }
        if (self && a.value.typeId() == QMetaType::QVariantMap && !a.value.toMap().isEmpty())
            self->apply_texture_info(a.value.toMap());
        if (done) done({});
    });
}

// Unlike resize(), nothing is kept for later: when live() is false the insets are dropped and
// `done` gets success.
void MiniProgramController::set_safe_area(MiniInsets insets, Done done)
{
    fire(QStringLiteral("safeArea"),
        QVariantMap { { QStringLiteral("top"), insets.top },
            { QStringLiteral("right"), insets.right }, { QStringLiteral("bottom"), insets.bottom },
            { QStringLiteral("left"), insets.left } },
        std::move(done));
}

void MiniProgramController::lifecycle(int what, Done done)
{
    fire(QStringLiteral("lifecycle"), QVariantMap { { QStringLiteral("what"), what } },
        std::move(done));
}

// Replies true only for a boolean true from the engine; any other answer value counts as false,
// and a channel failure is passed on as an error.
void MiniProgramController::back(Reply<bool> reply)
{
    if (!live()) return reply(false);
    call(QStringLiteral("back"), {}, [reply](const toolkit::MethodAnswer& a) {
        if (!answer_ok(a)) return reply(EngineError::from_answer(a));
        reply(a.value.typeId() == QMetaType::Bool && a.value.toBool());
    });
}

// Rests on the last "page" event: depth 2 gives true, depth 1 or no page yet gives false.
bool MiniProgramController::can_go_back() const
{
    return m_page && m_page->depth >= 2;
}

void MiniProgramController::debug_eval(const QString& code, Reply<QString> reply)
{
    if (!live()) return reply(QString());
    call(QStringLiteral("eval"), QVariantMap { { QStringLiteral("code"), code } },
        [reply](const toolkit::MethodAnswer& a) {
            if (!answer_ok(a)) return reply(EngineError::from_answer(a));
            // A null answer becomes an empty text, the same reply as when live() is false.
            reply(a.value.isValid() && !a.value.isNull() ? a.value.toString() : QString());
        });
}

void MiniProgramController::push_view_frame(
    const QString& key, int width, int height, QByteArray rgba, Done done)
{
    // The sizes go out as given, so the caller must pass dimensions that fit the bytes.
    fire(QStringLiteral("viewFrame"),
        QVariantMap { { QStringLiteral("key"), key }, { QStringLiteral("width"), width },
            { QStringLiteral("height"), height }, { QStringLiteral("data"), std::move(rgba) } },
        std::move(done));
}

void MiniProgramController::send_native_view_event(
    const QString& key, const QString& name, const QVariantMap& detail, Done done)
{
    fire(QStringLiteral("nativeViewEvent"),
        QVariantMap { { QStringLiteral("key"), key }, { QStringLiteral("name"), name },
            { QStringLiteral("detail"), encode_json(detail) } },
        std::move(done));
}

// Also where the engine's own "menu" and "close" events end up, so both ways give the same signal;
// silent after dispose.
void MiniProgramController::handle_menu_button(MiniMenuButtonAction action)
{
    if (!m_disposed) emit menu_button(action);
}

// Input.

void MiniProgramController::pointer(int phase, double x, double y, std::optional<double> time_ms)
{
    QVariantMap args { { QStringLiteral("phase"), phase }, { QStringLiteral("x"), x },
        { QStringLiteral("y"), y } };
    if (time_ms) args.insert(QStringLiteral("t"), *time_ms);
    fire(QStringLiteral("pointer"), args, {});
}

void MiniProgramController::pointer2(int phase, double x, double y)
{
    fire(QStringLiteral("pointer2"),
        QVariantMap { { QStringLiteral("phase"), phase }, { QStringLiteral("x"), x },
            { QStringLiteral("y"), y } },
        {});
}

void MiniProgramController::wheel(double dy)
{
    fire(QStringLiteral("wheel"),
        QVariantMap { { QStringLiteral("dy"), dy }, { QStringLiteral("precise"), true } }, {});
}

void MiniProgramController::send_key(const QString& name, Done done)
{
    fire(QStringLiteral("key"), QVariantMap { { QStringLiteral("name"), name } }, std::move(done));
}

void MiniProgramController::send_text(const QString& text, Done done)
{
    fire(QStringLiteral("text"), QVariantMap { { QStringLiteral("text"), text } }, std::move(done));
}

void MiniProgramController::dispatch_event(const QVariantMap& payload, Reply<qint64> reply)
{
    if (!live()) return reply(qint64 { 0 });
    call(QStringLiteral("dispatchEvent"),
        QVariantMap { { QStringLiteral("name"), QStringLiteral("keyboardHeightChange") },
            { QStringLiteral("payload"), encode_json(payload) } },
        [reply](const toolkit::MethodAnswer& a) {
            if (!answer_ok(a)) return reply(EngineError::from_answer(a));
            // An answer that is not a number counts as 0, the same reply as when live() is false.
            reply(is_number(a.value) ? saturate_cast<qint64>(a.value.toDouble()) : qint64 { 0 });
        });
}

void MiniProgramController::capture_frame(const QString& path, Reply<bool> reply)
{
    if (!live()) return reply(false);
    call(QStringLiteral("dumpFrame"), QVariantMap { { QStringLiteral("path"), path } },
        [reply](const toolkit::MethodAnswer& a) {
            // Unlike in back(), a channel failure is reported as plain false, so the caller gets
            // no reason.
            reply(answer_ok(a) && a.value.typeId() == QMetaType::Bool && a.value.toBool());
        });
}

// There are three cases: without an engine it just finishes; with creation in flight it books a
// teardown that the answer to "create" completes; with an engine it sends "dispose" itself. In the
// first two `done` runs at once, so it does not tell that a coming engine is gone.
void MiniProgramController::dispose(Done done)
{
    if (m_disposed) {
        if (done) done({});
        return;
    }
    // Set first, so whatever runs during the rest finds the controller already disposed.
    m_disposed = true;
    if (s_current == this) s_current = nullptr;
    // While creation is under way the creation's answer sends "dispose"; until then the next
    // controller waits.
    const QPointer<TeardownGate> gate = TeardownGate::of(m_messenger);
    if ((m_create_in_flight || m_created) && gate) gate->begin();
    if (!m_created) {
        if (done) done({});
        return;
    }
    if (!m_messenger) {
        // The plugin side went with its messenger; there is nothing left to dispose.
        end_teardown(gate);
        if (done) done({});
        return;
    }
    // The answer holds the gate and not this object, since the destructor also comes this way. An
    // error ends the teardown too, or the next creation would never start.
    m_channel.invoke_method(
        QStringLiteral("dispose"), {}, [done, gate](const toolkit::MethodAnswer& a) {
            end_teardown(gate);
            if (done)
                done(answer_ok(a) ? EngineResult<void> {}
                                  : EngineResult<void>(EngineError::from_answer(a)));
        });
}

// Native calls and events.

void MiniProgramController::apply_texture_info(const QVariantMap& info)
{
    // A missing key leaves its state as it was, so partial maps are fine. Width and height count
    // only together: a map with just pixelWidth does not touch the size.
    const QVariant w = info.value(QStringLiteral("pixelWidth"));
    const QVariant h = info.value(QStringLiteral("pixelHeight"));
    if (is_number(w) && is_number(h)) {
        const QSize size(saturate_cast<int>(w.toDouble()), saturate_cast<int>(h.toDouble()));
        if (m_texture_size != size) {
            m_texture_size = size;
            emit texture_size_changed();
        }
    }
    if (const QVariant id = info.value(QStringLiteral("textureId")); is_number(id)) {
        const qint64 value = saturate_cast<qint64>(id.toDouble());
        if (m_texture_id != value) {
            m_texture_id = value;
            emit texture_id_changed();
        }
    }
    // Only ever switches on: a later map with "view" false or absent changes nothing.
    if (const QVariant view = info.value(QStringLiteral("view"));
        view.typeId() == QMetaType::Bool && view.toBool() && !m_platform_view) {
        m_platform_view = true;
        emit platform_view_changed();
    }
    // Read as a unit: when "backend" comes without a reason, an earlier reason is cleared.
    if (info.contains(QStringLiteral("backend"))) {
        const QVariant backend = info.value(QStringLiteral("backend"));
        const QVariant reason = info.value(QStringLiteral("backendReason"));
        MiniBackendStatus status { is_number(backend) && backend.toDouble() == 2,
            info.contains(QStringLiteral("backendReason")) ? text_form(reason) : QString() };
        if (m_backend != status) {
            m_backend = status;
            emit backend_status_changed();
        }
    }
    // Turns on logging for the whole process, not just this controller, and no later map turns it
    // off.
    if (const QVariant pace = info.value(QStringLiteral("pace"));
        pace.typeId() == QMetaType::Bool && pace.toBool())
        start_pace_logging();
    if (const QVariant lag = info.value(QStringLiteral("nativeLag")); is_number(lag))
        m_native_lag = lag.toDouble();
}

void MiniProgramController::handle_event_texts(const QVariantList& texts)
{
    // One event at a time: a malformed one is reported and skipped, the rest still count.
    for (const QVariant& item : texts) {
        // Checked for each item, because a slot run by the previous event may have disposed the
        // controller.
        if (m_disposed) return;
        if (item.typeId() != QMetaType::QString) {
            ZRV_LOG(
                kLogArea, "⚠️ 引擎事件不是文本，跳过：{}", utf8(text_form(item)));
            continue;
        }
        // Each item is one JSON object as text. Valid JSON of another kind, such as "[1]", is
        // dropped below without a log line.
        auto decoded = decode_json(item.toString());
        if (!decoded) {
            ZRV_LOG(kLogArea, "⚠️ 引擎事件读不出来，跳过：{}",
                utf8(decoded.error().message));
            continue;
        }
        if (decoded.value().typeId() != QMetaType::QVariantMap) continue;
        handle_event(decoded.value().toMap());
    }
}

void MiniProgramController::handle_event(const QVariantMap& e)
{
    // Sent first and for every event, also unknown ones and ones with bad fields, so listeners
    // here still see the state from before it.
    emit engine_event(e);
    const QString type = e.value(QStringLiteral("type")).toString();
    auto skip = [&type](const EngineError& error) {
        ZRV_LOG(kLogArea, "⚠️ 引擎事件 {} 有错的字段，跳过：{}", utf8(type),
            utf8(error.message));
    };

    if (type == QLatin1String("page")) {
        auto page = MiniPage::parse(e);
        if (!page) return skip(page.error());
        if (m_page != page.value()) {
            m_page = page.release_value();
            emit page_changed();
        }
    } else if (type == QLatin1String("navigationBar")) {
        if (!m_page) return;
        // Edited on a copy and compared at the end, so several changed fields give one
        // page_changed and an unchanged bar gives none.
        MiniPage page = *m_page;
        auto set = [&](const char* from, const char* to) {
            if (e.contains(QString::fromLatin1(from)))
                page.window.insert(QString::fromLatin1(to), e.value(QString::fromLatin1(from)));
        };
        set("title", "navigationBarTitleText");
        set("backgroundColor", "navigationBarBackgroundColor");
        if (e.contains(QStringLiteral("frontColor"))) {
            // Only "#ffffff", in any letter case, gives "white"; every other value gives "black".
            const bool white = text_form(e.value(QStringLiteral("frontColor"))).toLower()
                == QLatin1String("#ffffff");
            page.window.insert(QStringLiteral("navigationBarTextStyle"),
                white ? QStringLiteral("white") : QStringLiteral("black"));
        }
        set("loading", "navigationBarLoading");
        if (m_page != page) {
            m_page = std::move(page);
            emit page_changed();
        }
    } else if (type == QLatin1String("inputFocus")) {
        auto focus = MiniInputFocus::parse(e);
        if (!focus) return skip(focus.error());
        if (m_focus != focus.value()) {
            m_focus = focus.release_value();
            emit focused_input_changed();
        }
    } else if (type == QLatin1String("inputBlur")) {
        if (m_focus) {
            m_focus.reset();
            emit focused_input_changed();
        }
    } else if (type == QLatin1String("inputValue")) {
        // A value for an input that is no longer the focused one is ignored.
        if (!m_focus || m_focus->id != e.value(QStringLiteral("id")).toString()) return;
        const QVariant value = e.value(QStringLiteral("value"));
        const QVariant cursor = e.value(QStringLiteral("cursor"));
        const MiniInputFocus next
            = m_focus->with_value(value.isValid() && !value.isNull() ? text_form(value) : QString(),
                is_number(cursor) ? saturate_cast<int>(cursor.toDouble()) : -1);
        if (next != *m_focus) {
            m_focus = next;
            emit focused_input_changed();
        }
    } else if (type == QLatin1String("clipboard")) {
        const QVariant data = e.value(QStringLiteral("data"));
        if (auto* clipboard = QGuiApplication::clipboard())
            clipboard->setText(data.isValid() && !data.isNull() ? text_form(data) : QString());
    } else if (type == QLatin1String("nativeViews")) {
        // All parts are parsed before anything is stored, so one bad view leaves both the old
        // motion and the old views in place. Entries that are not objects are just passed over.
        auto motion = MiniNativeMotion::parse(e);
        if (!motion) return skip(motion.error());
        QList<MiniNativeView> views;
        for (const QVariant& v : e.value(QStringLiteral("views")).toList()) {
            if (v.typeId() != QMetaType::QVariantMap) continue;
            auto view = MiniNativeView::parse(v.toMap());
            if (!view) return skip(view.error());
            views.append(view.release_value());
        }
        m_motion = motion.release_value();
        if (m_native_views != views) {
            m_native_views = std::move(views);
            emit native_views_changed();
        }
    } else if (type == QLatin1String("hostCall")) {
        auto call = MiniHostCall::parse(e);
        if (call) return answer_host_call(call.value());
        // The program waits on this call: when its id can be read it gets a failure
        // instead of silence.
        const QVariant id = e.value(QStringLiteral("id"));
        skip(call.error());
        if (!is_number(id)) return;
        const QVariant api = e.value(QStringLiteral("api"));
        const QString name
            = api.typeId() == QMetaType::QString ? api.toString() : QStringLiteral("hostCall");
        // For api "login" and the parse message "bad args" the program gets errMsg "login:fail bad
        // args"; when the api name is not a string, "hostCall" stands in.
        send_host_reply(saturate_cast<qint64>(id.toDouble()), false,
            { { QStringLiteral("errMsg"),
                name + QStringLiteral(":fail ") + call.error().message } });
    } else if (type == QLatin1String("sameLayerViews")) {
        QList<MiniNativeView> views;
        for (const QVariant& v : e.value(QStringLiteral("views")).toList()) {
            if (v.typeId() != QMetaType::QVariantMap) continue;
            QVariantMap m = v.toMap();
            // Position is zeroed before parsing, so a view that only moves parses to an equal
            // value and sets off no signal.
            m.insert(QStringLiteral("x"), 0);
            m.insert(QStringLiteral("y"), 0);
            auto view = MiniNativeView::parse(m);
            if (!view) return skip(view.error());
            views.append(view.release_value());
        }
        if (m_same_layer_views != views) {
            m_same_layer_views = std::move(views);
            emit same_layer_views_changed();
        }
    } else if (type == QLatin1String("nativeViewTap")) {
        const QVariant key = e.value(QStringLiteral("key"));
        const QVariant x = e.value(QStringLiteral("x"));
        const QVariant y = e.value(QStringLiteral("y"));
        emit native_view_tap(
            MiniNativeViewTap { key.isValid() && !key.isNull() ? text_form(key) : QString(),
                QPointF(is_number(x) ? x.toDouble() : 0, is_number(y) ? y.toDouble() : 0) });
    } else if (type == QLatin1String("menuButton")) {
        const QString action = e.value(QStringLiteral("action")).toString();
        // These two ids have their own enum values; any other is passed on as text through
        // menu_action, and an empty one is ignored.
        if (action == QLatin1String("menu"))
            handle_menu_button(MiniMenuButtonAction::Menu);
        else if (action == QLatin1String("close"))
            handle_menu_button(MiniMenuButtonAction::Close);
        else if (!action.isEmpty())
            emit menu_action(action);
    } else if (type == QLatin1String("app")) {
        const QVariant about = e.value(QStringLiteral("about"));
        if (about.typeId() != QMetaType::QVariantMap) return;
        auto parsed = MiniAbout::parse(about.toMap());
        if (!parsed) return skip(parsed.error());
        if (m_about != parsed.value()) {
            m_about = parsed.release_value();
            emit about_changed();
        }
    } else if (type == QLatin1String("log")) {
        emit log(text_form(e.value(QStringLiteral("text"))));
    } else if (type == QLatin1String("videoFullscreen")) {
        const QVariant full = e.value(QStringLiteral("fullScreen"));
        const bool on = full.typeId() == QMetaType::Bool && full.toBool();
        if (on != m_video_fullscreen) {
            m_video_fullscreen = on;
            emit video_fullscreen_changed();
        }
    }
    // "vibrate" and unknown kinds only reach the event stream: a desktop has no vibration.
}

void MiniProgramController::answer_host_call(const MiniHostCall& call)
{
    QPointer<MiniProgramController> self(this);
    const qint64 id = call.id;
    const QString api = call.api;
    // Handed to whichever handler answers, which may call it much later; after the controller is
    // gone it does nothing.
    HostApiReply reply = [self, id](Result<QVariantMap, MiniHostApiError> r) {
        if (!self) return;
        if (r) return self->send_host_reply(id, true, r.value());
        QVariantMap result = r.error().extra;
        // Inserted last, so it replaces an errMsg that `extra` may hold.
        result.insert(QStringLiteral("errMsg"), r.error().err_msg);
        self->send_host_reply(id, false, result);
    };

    // Host handlers come before the built-in APIs, so a host can replace one of those by using its
    // name.
    HostApiHandler handler = m_options.host_apis.value(api);
    if (!handler) handler = m_options.extra_host_apis.value(api);
    if (handler) return handler(call.args, std::move(reply));
    if (MiniBuiltinHostApis::names().contains(api)) {
        // Copied into the invoker, so a built-in API still under way does not depend on this
        // object's lifetime.
        const toolkit::MethodChannel channel = m_channel;
        const NativeInvoker native
            = [channel](const QString& method, const QVariantMap& args,
                  std::function<void(const toolkit::MethodAnswer&)> on_answer) {
                  channel.invoke_method(method, args, std::move(on_answer));
              };
        return MiniBuiltinHostApis::handle(call, engine_data_dir(), native, std::move(reply));
    }
    // For an unknown "foo" the program reads errMsg "foo:fail 宿主没有实现", so it is not left waiting.
    reply(MiniHostApiError { api + QStringLiteral(":fail 宿主没有实现"), {} });
}

// The result goes out as JSON text, and fire() drops the reply when live() is false.
void MiniProgramController::send_host_reply(qint64 id, bool ok, const QVariantMap& result)
{
    fire(QStringLiteral("hostReply"),
        QVariantMap { { QStringLiteral("id"), id }, { QStringLiteral("ok"), ok },
            { QStringLiteral("result"), encode_json(result) } },
        {});
}

// Sending.

void MiniProgramController::fire(const QString& method, QVariant args, Done done)
{
    // Not being live counts as success, so `done` alone does not prove that the engine got the
    // command.
    if (!live()) {
        if (done) done({});
        return;
    }
    call(method, std::move(args), [done](const toolkit::MethodAnswer& a) {
        if (!done) return;
        if (answer_ok(a))
            done({});
        else
            done(EngineError::from_answer(a));
    });
}

void MiniProgramController::call(const QString& method, QVariant args,
    std::function<void(const toolkit::MethodAnswer&)> on_answer)
{
    // Makes up an answer so that on_answer still runs, here within this call. live() is not asked,
    // so callers that depend on it check first.
    if (!m_messenger) {
        on_answer(toolkit::MethodAnswer::no_handler(m_channel.name()));
        return;
    }
    m_channel.invoke_method(method, std::move(args), std::move(on_answer));
}

} // namespace zrv::client
