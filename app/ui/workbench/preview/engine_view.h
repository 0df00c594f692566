#pragma once

#include "app/core/preview/preview_driver.h"
#include "app/engine_client/mini_program_controller.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;

namespace zrv::toolkit {
class Messenger;
class TextureRegistry;
}

namespace zrv::preview {
class PreviewHub;
}

namespace zrv::ui::preview {

// The hub's side of a mini program's controller: its page, back, lifecycle and the driver
// the tools evaluate and capture through. Owned by the engine view with the controller.
class ControllerProgram final : public zrv::preview::PreviewProgram,
                                public zrv::preview::PreviewDriver {
    Q_OBJECT
public:
    explicit ControllerProgram(
        client::MiniProgramController& controller, QObject* parent = nullptr);

    std::optional<QString> route() const override;
    int page_depth() const override;
    void back(std::function<void(bool)> done) override;
    void lifecycle(int what) override;
    zrv::preview::PreviewDriver& driver() override { return *this; }

    void eval(const QString& code, std::function<void(Result<QString>)> done) override;
    void capture(const QString& path, std::function<void(bool)> done) override;
    bool runs_game() const override { return false; }
    void pointer(int phase, double x, double y) override;
    void send_text(const QString& text) override;
    void send_key(const QString& name) override;

private:
    QPointer<client::MiniProgramController> m_controller;
};

// Where the engine view gets what it needs of the window: the engine channel's messenger
// (none in a build without the engine plugin), the widget that shows a running controller,
// and the phone's current scale in its frame. The surface attaches the controller (which
// creates the engine) at the size, ratio and insets it measures, and reports geometry
// failures through on_error.
struct EngineViewDeps {
    using SurfaceFactory = std::function<QWidget*(client::MiniProgramController&, QSizeF phone,
        std::function<double()> scale, std::function<void(QString)> on_error, QWidget* parent)>;

    toolkit::Messenger* messenger { nullptr };
    SurfaceFactory make_surface;
    // Where a mini game's frames arrive; none in a build without the engine plugin.
    toolkit::TextureRegistry* textures { nullptr };
    std::function<double()> scale;
};

// The preview of a mini program for one reload generation of the hub: prepares the preview
// folder, starts the controller, feeds the hub's console and readiness, and shows a failure
// with a retry. Deleting it tears the engine down; the next view waits for that teardown so
// two engines never overlap. Owned by the preview screen; UI thread only.
class EngineView final : public QWidget {
    Q_OBJECT
public:
    EngineView(zrv::preview::PreviewHub& hub, std::optional<QString> start_route,
        EngineViewDeps deps, QWidget* parent = nullptr);
    ~EngineView() override;

    [[nodiscard]] client::MiniProgramController* controller() const { return m_controller; }
    [[nodiscard]] const std::optional<QString>& failure() const { return m_failure; }
    [[nodiscard]] bool started() const { return m_ready_done; }
    // Failure texts of the one-engine rule retried so far (reset by a first frame).
    [[nodiscard]] static int retries();
    // Whether an earlier view's engine is still being torn down.
    [[nodiscard]] static bool teardown_pending();

    // The failure step: also reached through the surface's error callback.
    void fail(const QString& text);

private:
    void start();
    void create(const QString& folder);
    void on_engine_event(const QVariantMap& event);
    void complete_ready();
    void start_console_hook();
    void drain_console();
    void show_failure();
    void teardown();

    QPointer<zrv::preview::PreviewHub> m_hub;
    std::optional<QString> m_start_route;
    EngineViewDeps m_deps;
    QPointer<client::MiniProgramController> m_controller;
    ControllerProgram* m_program { nullptr };
    QStackedLayout* m_stack { nullptr };
    QWidget* m_screen { nullptr };
    QLabel* m_failure_text { nullptr };
    QWidget* m_failure_panel { nullptr };
    QTimer m_drain;
    bool m_ready_done { false };
    bool m_hooked { false };
    bool m_native_log { false };
    // Lines the console hook delivered before the engine's own forwarding showed up: the same
    // lines then also arrive forwarded, in the same order, and are shown once.
    QStringList m_drained;
    bool m_disposed { false };
    bool m_view_built { false };
    std::optional<QString> m_failure;
};

} // namespace zrv::ui::preview
