#pragma once

#include "app/engine_client/mini_program_controller.h"
#include "app/engine_client/native_view_layer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QProgressBar;

namespace zrv::toolkit {
class TextureRegistry;
class TextureView;
} // namespace zrv::toolkit

namespace zrv::client {

class MiniTextInput;
class PointerRouter;
class SameLayerHost;

// The widget that shows one running mini program: the engine's texture at one frame pixel per
// device pixel, with native views and the text-input proxy over it. It keeps the engine in step
// with its phone frame (size, pixel ratio, safe area), forwards pointer, wheel and text input
// and the application's lifecycle. Does not own the controller. UI thread.
class MiniProgramView : public QWidget {
    Q_OBJECT
public:
    using ErrorCallback = std::function<void(const EngineError&)>;

    MiniProgramView(MiniProgramController&, toolkit::TextureRegistry&, NativeViewBuilder,
        ErrorCallback, QWidget* parent = nullptr);
    ~MiniProgramView() override;

    // The engine's logical screen (375 × 812 portrait) and the zoom the widget shows it at:
    // the widget is phone × scale and the engine renders at devicePixelRatioF × density,
    // which is the scale unless given. While a window is being resized the picture follows
    // the live scale stretched, and the engine keeps its density until the resize ends.
    void set_phone(QSizeF logical, double scale, std::optional<double> density = std::nullopt);
    [[nodiscard]] QSizeF phone() const { return m_phone; }
    [[nodiscard]] double scale() const { return m_scale; }
    [[nodiscard]] double density() const { return m_density; }
    [[nodiscard]] double engine_pixel_ratio() const;

    // The software keyboard's bottom inset in logical pixels. A desktop has none (0); the
    // tracking runs the same whatever the inset.
    void set_keyboard_inset(double);
    [[nodiscard]] double keyboard_shift() const;

    [[nodiscard]] const std::optional<QString>& start_error() const { return m_start_error; }
    [[nodiscard]] MiniTextInput& text_input();
    [[nodiscard]] PointerRouter& pointers() { return *m_pointers; }
    [[nodiscard]] NativeViewLayer& native_layer() { return *m_native_layer; }
    [[nodiscard]] SameLayerHost& same_layer() { return *m_same_layer; }
    [[nodiscard]] toolkit::TextureView* texture_view() const;

    // Syncs at once instead of after the current event (tests, and callers that just laid the
    // view out).
    void sync_now();

    // Fixed step of one wheel notch, in logical pixels.
    static constexpr double kWheelNotch = 48;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void moveEvent(QMoveEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    bool event(QEvent*) override;

private:
    void queue_sync();
    void sync();
    void fail(const EngineError&);
    void on_focus();
    void on_application_state(Qt::ApplicationState);
    void update_surface();
    void track_keyboard();
    [[nodiscard]] QPointF to_engine(QPointF widget_pos) const;
    [[nodiscard]] QVariantMap system_info() const;

    QPointer<MiniProgramController> m_controller;
    toolkit::TextureRegistry& m_textures;
    NativeViewBuilder m_builder;
    ErrorCallback m_on_error;

    QSizeF m_phone { 375, 812 };
    double m_scale = 1;
    double m_density = 1;

    // What the engine was last given; none before attaching.
    bool m_attached = false;
    QSizeF m_size;
    double m_ratio = 0;
    MiniInsets m_safe_area;
    bool m_sync_queued = false;
    std::optional<QString> m_start_error;
    double m_bottom_gap = 0;

    double m_keyboard_inset = 0;
    int m_keyboard_seen = 0;
    int m_keyboard_sent = 0;
    bool m_keyboard_visible = false;
    QTimer m_keyboard_timer;
    QElapsedTimer m_focus_time;

    std::unique_ptr<PointerRouter> m_pointers;
    QPointer<toolkit::TextureView> m_texture_view;
    QPointer<QProgressBar> m_spinner;
    QPointer<MiniTextInput> m_text_input;
    NativeViewLayer* m_native_layer = nullptr;
    SameLayerHost* m_same_layer = nullptr;
};

} // namespace zrv::client
