#pragma once

#include "app/ui/workbench/preview/engine_view.h"
#include "app/ui/workbench/preview/preview_controls.h"

#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zrv::app {
class Prefs;
}

namespace zrv::preview {
class PreviewHub;
}

namespace zrv::ui::preview {

class ScreenShare;

// The floating window's size for a phone scale: the phone, its bezel (at least 5, else
// 9 × scale), 12-pixel margins and 2-pixel borders around it and the 40-pixel header above.
[[nodiscard]] int floating_bezel(double scale);
[[nodiscard]] QSizeF floating_window_size(double scale, QSizeF phone);

// Which optional header items a window of this width shows, in priority order; each takes its
// cost from what the width leaves beside the handle and the collapse button.
struct FloatingHeader {
    bool zoom = false;
    bool reload = false;
    bool device = false;
    bool rotate = false;
    bool percent = false;
    bool ai_test = false;
    bool title = false;
    bool operator==(const FloatingHeader&) const = default;
};
[[nodiscard]] FloatingHeader floating_header(double window_width);

// The floating window's place and size inside its area: placing it from the stored frame,
// moving it by its header and resizing it by its edges and corner. Positions are in the
// coordinates of the space the window may use (the area lies 10 pixels inside it). Saves
// through the stored frame when a gesture ends. UI thread only.
class FloatingFrame {
public:
    enum class Edge { Left, Right, Corner };

    explicit FloatingFrame(app::Prefs& prefs);

    // The space the window may use, and the phone's logical size for the orientation.
    void set_available(QSizeF available);
    void set_phone(QSizeF phone);

    [[nodiscard]] QSizeF area() const;
    [[nodiscard]] double fit_max() const;
    // The scale a window that has none starts at.
    [[nodiscard]] double fit() const;
    // The scale the frame is drawn at (live while resizing) and the one the engine renders at
    // (the committed one until the resize ends).
    [[nodiscard]] double shown_scale() const;
    [[nodiscard]] double render_scale() const;
    [[nodiscard]] bool resizing() const { return m_live.has_value(); }
    [[nodiscard]] const FloatingZoom& stored() const { return m_zoom; }

    // The window's rectangle; also remembered as where the window is.
    QRect place();
    void drag(QPointF delta);
    void end_drag();
    void begin_resize(Edge edge);
    void update_resize(QPointF delta);
    void end_resize();
    // Snaps, clamps, commits and saves a scale (the zoom control, a double-click, a resize).
    void zoom(double scale);

private:
    [[nodiscard]] double max_top() const;

    FloatingZoom m_zoom;
    QSizeF m_available;
    QSizeF m_phone { 375, 812 };
    QPointF m_pos;
    std::optional<double> m_live;
    double m_base { 1 };
    double m_moved { 0 };
    Edge m_edge { Edge::Right };
    QPointF m_anchor;
};

class FloatingWindow;

// The phone preview floating over the workbench. This widget is the anchor the layout places
// over the space the window may use (the editor column, or the chat); the window itself is a
// frameless tool window, transient for the main window, kept inside that space in screen
// coordinates. It follows the main window, hides while the anchor is hidden (the preview is
// collapsed or the page is not shown) or the main window is minimised, and takes the hub's
// running screen from the docked pane while shown. The hub must outlive it. UI thread only.
class FloatingPreview final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> collapse;
        std::function<void()> ai_test;
        std::function<void()> device;
        std::function<void(const QString& text, const QString& stack)> fix;
    };

    FloatingPreview(zrv::preview::PreviewHub& hub, Actions actions, EngineViewDeps deps,
        app::Prefs& prefs, QWidget* parent = nullptr);
    ~FloatingPreview() override;

    [[nodiscard]] QWidget* tool_window() const;
    [[nodiscard]] FloatingFrame& frame() { return m_frame; }
    [[nodiscard]] bool holds_screen() const;
    // The header's drag area and the resize handles, for tests and probes.
    [[nodiscard]] QWidget* part(const QString& name) const;
    // Places the window for the anchor's current space (also after the main window moved).
    void place();

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void moveEvent(QMoveEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync_shown();
    void watch_main_window();
    void watch_dialog(QObject* child);
    [[nodiscard]] bool under_dialog() const;

    QPointer<zrv::preview::PreviewHub> m_hub;
    FloatingFrame m_frame;
    QPointer<ScreenShare> m_share;
    FloatingWindow* m_window { nullptr };
    QPointer<QWidget> m_main;
    // Whether the screen sits in the tool window; the window itself may be hidden under a
    // dialog meanwhile.
    bool m_claimed = false;
};

} // namespace zrv::ui::preview
