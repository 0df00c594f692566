#pragma once

#include "app/engine_client/builtin_host_apis.h"
#include "app/engine_client/engine_error.h"
#include "app/engine_client/mini_records.h"
#include "toolkit/method_channel.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace zrv::toolkit {
class Messenger;
}

namespace zrv::client {

inline constexpr char kEngineChannel[] = "dev.zorvane/engine";

// Safe-area insets in logical pixels.
struct MiniInsets {
    double top = 0;
    double right = 0;
    double bottom = 0;
    double left = 0;

    bool operator==(const MiniInsets&) const = default;
};

using Done = std::function<void(EngineResult<void>)>;
template <typename T> using Reply = std::function<void(EngineResult<T>)>;

// A host-API handler an embedding adds: the call's arguments in, a result map or a
// MiniHostApiError (its errMsg goes to the program as it is) out.
using HostApiHandler = std::function<void(const QVariantMap& args, HostApiReply)>;
using HostApiTable = QHash<QString, HostApiHandler>;

// The IDE-side client of one running mini program over "dev.zorvane/engine": creates the
// engine for a preview folder, forwards size, safe area, lifecycle and input, answers the
// engine's host calls and turns its events into observable state and streams. Only one
// controller is live in a process at a time. Owned by the engine view; UI thread only.
class MiniProgramController : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString app_dir;
        QString route;
        QVariantMap extra_system_info;
        // None: the engine picks its own data folder.
        std::optional<QString> data_dir;
        MiniBackend backend = MiniBackend::Auto;
        QStringList native_components { QStringLiteral("web-view") };
        QStringList builtin_camera;
        QList<MiniCapsuleButton> capsule_buttons { { QStringLiteral("menu"), {} },
            { QStringLiteral("close"), {} } };
        bool menu_button = true;
        bool navigation_bar = true;
        bool route_animation = true;
        QString default_renderer = QStringLiteral("webview");
        HostApiTable host_apis;
        HostApiTable extra_host_apis;
    };

    MiniProgramController(toolkit::Messenger&, QString app_dir, QString route,
        QVariantMap extra_system_info = {}, QObject* parent = nullptr);
    MiniProgramController(toolkit::Messenger&, Options, QObject* parent = nullptr);
    // Disposes when still live, so the one-controller slot is never left taken.
    ~MiniProgramController() override;

    // The controller that last began creation and is not disposed; native calls go to it.
    [[nodiscard]] static MiniProgramController* current();
    // Set once the native side asked for frame-pace logging.
    [[nodiscard]] static bool pace_logging();
    // Starts logging each shown frame's timings ("🎞F"); once per process.
    static void start_pace_logging();

    // Creation. The first call sends "create"; later calls wait for that same creation.
    void attach(QVariantMap system_info, QSizeF size, MiniInsets safe_area, double dpr, Done);
    // Before creation only the latest size is kept and sent afterwards if it differs.
    void resize(QSizeF size, double dpr, Done = {});
    void set_safe_area(MiniInsets, Done = {});
    // 0 visible, 1 hidden, 2 memory pressure.
    void lifecycle(int what, Done = {});
    void back(Reply<bool>);
    [[nodiscard]] bool can_go_back() const;
    void debug_eval(const QString& code, Reply<QString>);
    void push_view_frame(const QString& key, int width, int height, QByteArray rgba, Done = {});
    void send_native_view_event(
        const QString& key, const QString& name, const QVariantMap& detail, Done = {});
    void handle_menu_button(MiniMenuButtonAction);

    // Input. Phases: 0 down, 1 move, 2 up, 3 cancel; positions in logical pixels of the
    // surface. Sent only while created and not disposed, never awaited.
    void pointer(int phase, double x, double y, std::optional<double> time_ms = {});
    void pointer2(int phase, double x, double y);
    void wheel(double dy);
    void send_key(const QString& name, Done = {});
    void send_text(const QString& text, Done = {});
    // Sends "keyboardHeightChange" with the payload; answers 0 when nothing was sent.
    void dispatch_event(const QVariantMap& payload, Reply<qint64>);
    // Writes the current frame to `path`; false before creation, after disposal or on a
    // channel error.
    void capture_frame(const QString& path, Reply<bool>);
    // Once: releases the one-controller slot, sends "dispose" when created and closes the
    // streams.
    void dispose(Done = {});

    [[nodiscard]] bool created() const { return m_created; }
    [[nodiscard]] bool disposed() const { return m_disposed; }
    [[nodiscard]] const Options& options() const { return m_options; }
    [[nodiscard]] std::optional<qint64> texture_id() const { return m_texture_id; }
    [[nodiscard]] bool platform_view() const { return m_platform_view; }
    [[nodiscard]] std::optional<QSize> texture_size() const { return m_texture_size; }
    [[nodiscard]] const std::optional<MiniPage>& page() const { return m_page; }
    [[nodiscard]] const QList<MiniNativeView>& native_views() const { return m_native_views; }
    [[nodiscard]] const QList<MiniNativeView>& same_layer_views() const
    {
        return m_same_layer_views;
    }
    [[nodiscard]] const std::optional<MiniInputFocus>& focused_input() const { return m_focus; }
    [[nodiscard]] const std::optional<MiniBackendStatus>& backend_status() const
    {
        return m_backend;
    }
    [[nodiscard]] const std::optional<MiniAbout>& about() const { return m_about; }
    [[nodiscard]] bool video_fullscreen() const { return m_video_fullscreen; }
    [[nodiscard]] const std::optional<MiniNativeMotion>& motion() const { return m_motion; }
    [[nodiscard]] std::optional<double> native_lag() const { return m_native_lag; }
    // The engine's data folder: the configured one, else the folder the plugin picks.
    [[nodiscard]] QString engine_data_dir() const;

    // Handles one batch of the native side's "events" call (JSON texts). Public for the
    // channel handler; a text that does not decode or an event with a malformed field is
    // logged and skipped, the rest of the batch still runs.
    void handle_event_texts(const QVariantList& texts);
    void apply_texture_info(const QVariantMap&);

signals:
    void texture_id_changed();
    void platform_view_changed();
    void texture_size_changed();
    void page_changed();
    void native_views_changed();
    void same_layer_views_changed();
    void focused_input_changed();
    void backend_status_changed();
    void about_changed();
    void video_fullscreen_changed();

    // Streams; silent once the controller is disposed.
    void engine_event(const QVariantMap& raw);
    void log(const QString& text);
    void native_view_tap(const zrv::client::MiniNativeViewTap& tap);
    void menu_button(zrv::client::MiniMenuButtonAction action);
    void menu_action(const QString& action);

private:
    void ensure_channel(std::function<void()> then);
    void create(QVariantMap system_info, QSizeF size, MiniInsets safe_area, double dpr);
    void finish_attach(const EngineResult<void>&);
    void fail_creation(const EngineError&);
    [[nodiscard]] QString options_json(const QVariantMap& system_info, MiniInsets safe_area) const;
    [[nodiscard]] QStringList host_api_names() const;
    void send_resize(QSizeF size, double dpr, Done);
    void handle_event(const QVariantMap&);
    void answer_host_call(const MiniHostCall&);
    void send_host_reply(qint64 id, bool ok, const QVariantMap& result);
    // Sends a call only while created and not disposed; `done` gets the channel's outcome.
    void fire(const QString& method, QVariant args, Done done);
    void call(const QString& method, QVariant args,
        std::function<void(const toolkit::MethodAnswer&)> on_answer);
    [[nodiscard]] bool live() const { return m_created && !m_disposed; }

    QPointer<toolkit::Messenger> m_messenger;
    toolkit::MethodChannel m_channel;
    Options m_options;
    bool m_created = false;
    bool m_disposed = false;
    bool m_creating = false;
    bool m_create_in_flight = false;
    // The outcome of the one creation, once known; a failure clears it so attach may retry.
    std::optional<EngineResult<void>> m_attach_outcome;
    std::vector<Done> m_attach_waiters;
    std::optional<std::pair<QSizeF, double>> m_queued_size;
    QSize m_created_size;
    double m_created_dpr = 0;

    std::optional<qint64> m_texture_id;
    bool m_platform_view = false;
    std::optional<QSize> m_texture_size;
    std::optional<MiniPage> m_page;
    QList<MiniNativeView> m_native_views;
    QList<MiniNativeView> m_same_layer_views;
    std::optional<MiniInputFocus> m_focus;
    std::optional<MiniBackendStatus> m_backend;
    std::optional<MiniAbout> m_about;
    bool m_video_fullscreen = false;
    std::optional<MiniNativeMotion> m_motion;
    std::optional<double> m_native_lag;
};

} // namespace zrv::client
