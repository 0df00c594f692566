#pragma once

#include "app/core/preview/game_plugins.h"
#include "app/core/preview/preview_driver.h"
#include "app/ui/workbench/preview/engine_view.h"

#include <QPointer>
#include <QRectF>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QStackedLayout;

namespace zrv::toolkit {
struct MethodCall;
}

namespace zrv::preview {
class GameAds;
class PreviewHub;
}

namespace zrv::ui::preview {

class GameAdLayer;
class PluginBanner;

// The channel a mini game runs on, in the engine plugin.
inline constexpr const char* kGameChannel = "dev.tobrin/game";

// The preview of a mini game for one reload generation of the hub: creates the game in the
// engine's game host for the prepared preview folder, shows its frames and forwards the
// pointer as touches, feeds the game's console output and failures to the hub's console,
// answers the game's host calls (the simulated ads; every other one refused), draws the
// capsule and the missing-plugin banner, and is the hub's driver while it lives. Deleting it
// sends "dispose"; the next game view's "create" waits for that. Owned by the preview screen;
// UI thread only.
class GameView final : public QWidget, public zrv::preview::PreviewDriver {
    Q_OBJECT
public:
    GameView(zrv::preview::PreviewHub& hub, EngineViewDeps deps, QWidget* parent = nullptr);
    ~GameView() override;

    // Whether an earlier game view's "dispose" has not been answered yet.
    [[nodiscard]] static bool dispose_pending();

    // The preview was hidden (true) or shown again; told to the game once it runs.
    void set_background(bool background);

    // The driver the preview tools use.
    void eval(const QString& code, std::function<void(Result<QString>)> done) override;
    void capture(const QString& path, std::function<void(bool)> done) override;
    [[nodiscard]] bool runs_game() const override { return true; }
    // 0 down, 1 move, 2 up, 3 cancel at a point of the phone (logical pixels), finger 1.
    void pointer(int phase, double x, double y) override;

    [[nodiscard]] std::optional<qint64> texture_id() const { return m_texture_id; }
    [[nodiscard]] const std::optional<QRectF>& capsule() const { return m_capsule; }
    [[nodiscard]] const std::optional<QString>& failure() const { return m_error; }
    [[nodiscard]] const QVariantMap& options() const { return m_options; }
    [[nodiscard]] bool banner_shown() const;
    [[nodiscard]] const std::vector<zrv::preview::GamePlugin>& missing();
    [[nodiscard]] zrv::preview::GameAds& ads();
    // The safe area sent to the game for the hub's orientation.
    [[nodiscard]] QVariantMap safe_area() const;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void start();
    void create(const QString& dir);
    void created(const QVariantMap& reply);
    void fail(const QString& text);
    void on_call(const toolkit::MethodCall& call);
    void on_event(const QVariantMap& event);
    void from_library();
    void library_done(
        const std::vector<zrv::preview::GamePlugin>& wanted, const QStringList& names);
    void send(const QString& method, QVariantMap args);
    void build_screen();
    void place();
    [[nodiscard]] double scale() const;
    void dispose();

    QPointer<zrv::preview::PreviewHub> m_hub;
    EngineViewDeps m_deps;
    bool m_disposed { false };
    QVariantMap m_options;
    std::optional<qint64> m_texture_id;
    std::optional<QRectF> m_capsule;
    std::optional<QString> m_error;
    bool m_banner { false };
    bool m_handler_installed { false };
    std::optional<std::vector<zrv::preview::GamePlugin>> m_missing;
    zrv::preview::GameAds* m_ads { nullptr };

    QStackedLayout* m_stack { nullptr };
    QWidget* m_spinner { nullptr };
    QWidget* m_screen { nullptr };
    QWidget* m_surface { nullptr };
    GameAdLayer* m_layer { nullptr };
    QWidget* m_capsule_view { nullptr };
    PluginBanner* m_banner_view { nullptr };
    QWidget* m_failure_panel { nullptr };
    QLabel* m_failure_text { nullptr };
};

} // namespace zrv::ui::preview
