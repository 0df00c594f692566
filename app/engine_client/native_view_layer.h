#pragma once

#include "app/engine_client/mini_records.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace zrv::client {

class MiniProgramController;

// Makes the host widget that shows one native-view area of the page (a "web-view", ...), or
// nullptr for tags the host does not render. The widget is made a child of `parent`.
using NativeViewBuilder
    = std::function<QWidget*(const MiniNativeView&, MiniProgramController&, QWidget* parent)>;

// The builder the IDE gives the view: a "web-view" gets its browser box (MiniWebViewBox); no
// other tag is served, so the page shows the engine's placeholder there.
[[nodiscard]] NativeViewBuilder ide_native_view_builder();

// The region of a native view's widget that stays visible: its clip minus the holes where
// engine content covers it, in the widget's own pixels (`scale` per logical pixel). Empty when
// nothing is visible; none when the whole widget shows.
[[nodiscard]] std::optional<QRegion> occlusion_region(const MiniNativeView&, double scale);

// Places the controller's native views as child widgets of the mini-program view, clipped to
// what the engine leaves visible, dimmed by the view's mask and kept in step with a scrolling
// page between engine frames. Owned by the view; UI thread.
class NativeViewLayer : public QObject {
    Q_OBJECT
public:
    NativeViewLayer(MiniProgramController&, NativeViewBuilder, QWidget* host);
    ~NativeViewLayer() override;

    void set_scale(double);
    // Moves everything by the view's keyboard shift (logical pixels, upwards).
    void set_keyboard_shift(double);

    [[nodiscard]] double shift() const { return m_shift; }
    [[nodiscard]] bool ticking() const { return m_ticker.isActive(); }
    // The widget that shows a view key, if one was made.
    [[nodiscard]] QWidget* widget_for(const QString& key) const;
    // Runs one ticker step at `now_ms` (the frame clock the engine's frame times use).
    void tick(double now_ms);
    // Replaces the frame clock the ticker reads (tests).
    void set_clock(std::function<double()> clock) { m_clock = std::move(clock); }

private:
    struct Shown {
        MiniNativeView view;
        QPointer<QWidget> widget;
        QPointer<QWidget> veil;
    };

    void on_views_changed();
    void layout_all();
    void set_shift(double);

    MiniProgramController& m_controller;
    NativeViewBuilder m_builder;
    QWidget* m_host;
    QHash<QString, Shown> m_shown;
    QTimer m_ticker;
    std::function<double()> m_clock;
    double m_shift = 0;
    double m_scale = 1;
    double m_keyboard_shift = 0;
    qint64 m_last_pace_log = 0;
};

// The frame clock shared with the engine: milliseconds of the steady clock.
[[nodiscard]] double frame_clock_ms();

} // namespace zrv::client
