#pragma once

#include "app/ui/kit/hover.h"

#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace zrv::app {
class Prefs;
}

namespace zrv::preview {
class PreviewHub;
struct ConsoleLine;
}

namespace zrv::ui {
class Btn;
class IconBtn;
}

namespace zrv::ui::preview {

// --- Compile mode --------------------------------------------------------------------

// The project's pages from the text of app.json: "pages", then the pages of every map in
// "subpackages" and then "subPackages", each under its root (trailing slashes removed).
// Anything unreadable gives an empty list.
[[nodiscard]] QStringList app_pages(const QString& app_json);
// The chip's label: the last segment of a custom route's path, with "?…" for a query; else
// "普通编译".
[[nodiscard]] QString compile_mode_label(const QString& route);
[[nodiscard]] QString compile_mode_tooltip(const QString& route);

// One entry of the compile-mode picker; a divider has no value and no label.
struct CompileModeEntry {
    QString value;
    QString label;
    bool current = false;
    bool divider = false;
};
// The normal entry, the first 30 pages ("p:" + page) and the custom entry ("custom").
[[nodiscard]] QList<CompileModeEntry> compile_mode_entries(
    const QStringList& pages, const QString& route);
// The text the custom prompt starts from: the route, else the first page followed by "?".
[[nodiscard]] QString custom_route_initial(const QString& route, const QStringList& pages);
// The page path of a typed route: trimmed, before "?", without a leading "/".
[[nodiscard]] QString route_page(const QString& input);
// A typed route as stored: trimmed, without a leading "/".
[[nodiscard]] QString route_of_input(const QString& input);

// --- Zoom ----------------------------------------------------------------------------------

constexpr double kMinZoom = 0.4;

// The largest scale at which the phone fits the area with room for the window's frame:
// min(1.6, (w − 40) ÷ phone w, (h − 76) ÷ phone h), never below 0.4.
[[nodiscard]] double zoom_fit_max(QSizeF area, QSizeF phone);
// A requested scale rounded to a multiple of 0.05 and clamped to [0.4, fit maximum].
[[nodiscard]] double zoom_clamp(double requested, double fit_max);

// The floating preview's place and scale as the preferences keep them: the horizontal
// position fraction "pv:x" (1), the top "pv:top" (−1: not placed), the scale "pv:scale"
// (0: automatic) and the older vertical fraction "pv:y" (0), read only to place a window that
// has no top and written back unchanged. A stored value that is not a finite number, a
// fraction outside 0..1, a negative top or a scale of 0 or less reads as absent. UI thread
// only.
class FloatingZoom {
public:
    explicit FloatingZoom(app::Prefs& prefs);

    [[nodiscard]] double fx() const { return m_fx; }
    [[nodiscard]] double top() const { return m_top; }
    // 0 while automatic.
    [[nodiscard]] double scale() const { return m_scale; }
    [[nodiscard]] double y() const { return m_y; }
    void set_place(double fx, double top);
    // Takes a place or a scale for this run without saving it (the save follows the gesture).
    void hold_place(double fx, double top);
    void hold_scale(double scale) { m_scale = scale; }
    // Zooms to a requested scale in the area (leaving automatic mode) and saves the frame.
    double zoom(double requested, QSizeF area, QSizeF phone);
    void save();

private:
    app::Prefs& m_prefs;
    double m_fx;
    double m_top;
    double m_scale;
    double m_y;
};

// The zoom buttons: "缩小" while above 0.4, the percentage (back to 100 %) and "放大" while
// below the maximum. UI thread only.
class ZoomControl final : public QWidget {
    Q_OBJECT
public:
    ZoomControl(std::function<void(double)> zoom, bool show_percent, QWidget* parent = nullptr);

    void set_scale(double scale, double max);
    [[nodiscard]] bool can_zoom_out() const;
    [[nodiscard]] bool can_zoom_in() const;
    [[nodiscard]] QString percent_text() const;

private:
    void refresh();

    std::function<void(double)> m_zoom;
    double m_scale = 1;
    double m_max = 1;
    Btn* m_out;
    Btn* m_in;
    Btn* m_percent = nullptr;
};

// --- Device debugging ------------------------------------------------------------------

// What the controls read of the device-debugging session: the last LAN contact, whether
// the cloud relay is connected and whether a device is paired; device_state_for gives it
// over the project's session. UI thread only.
class DeviceDebugState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual std::optional<QDateTime> last_lan_contact() const = 0;
    [[nodiscard]] virtual bool cloud_connected() const = 0;
    [[nodiscard]] virtual bool paired() const = 0;

Q_SIGNALS:
    void changed();
};

// "lan" when the LAN was heard from less than 40 s ago, else "cloud" with the relay, else "".
[[nodiscard]] QString device_link(
    const std::optional<QDateTime>& last_lan_contact, bool cloud_connected, const QDateTime& now);

enum class LinkTone { Green, Amber, Grey };
struct LinkChipLook {
    QString text;
    LinkTone tone = LinkTone::Grey;
    bool operator==(const LinkChipLook&) const = default;
};
// The device dialog's link chip: the link, or the LAN address (host and port) waiting.
[[nodiscard]] LinkChipLook link_chip_look(
    const QString& link, const std::optional<QString>& lan_address);

// The real-device button: opens the device dialog; with a paired device a dot at its
// top-right corner, green while online. Hidden without an action. UI thread only.
class DeviceButton final : public Hover {
    Q_OBJECT
public:
    DeviceButton(DeviceDebugState* state, std::function<void()> open, QWidget* parent = nullptr);

    // The dot's colour, or none without a paired device.
    [[nodiscard]] std::optional<QColor> dot() const;
    QSize sizeHint() const override { return { 28, 28 }; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPointer<DeviceDebugState> m_state;
    QTimer* m_tick;
};

// The device dialog's link chip, at most 176 wide, one line. UI thread only.
class LinkChip final : public QWidget {
    Q_OBJECT
public:
    explicit LinkChip(QWidget* parent = nullptr);
    void set_link(const QString& link, const std::optional<QString>& lan_address);
    [[nodiscard]] const LinkChipLook& look() const { return m_look; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    LinkChipLook m_look;
};

// A category tab of the device dialog's log filter: label and count; bold on a tint when
// selected, lightly tinted when hovered. UI thread only.
class CatTab final : public Hover {
    Q_OBJECT
public:
    CatTab(const QString& label, int count, bool selected, std::function<void()> tap,
        QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_label;
    int m_count;
    bool m_selected;
};

// "AI 测": asks the agent to test the page. Hidden without an action. UI thread only.
class AiTestButton final : public Hover {
    Q_OBJECT
public:
    explicit AiTestButton(std::function<void()> run, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// --- Around the phone ----------------------------------------------------------------------

// Whether the simulated phone status bar draws white: a page exists and its window's
// navigationBarTextStyle is "white" or absent (the default bar is dark with white text).
[[nodiscard]] bool status_bar_white(bool has_page, const std::optional<QString>& text_style);

// The resize corner of the floating preview: two short diagonal strokes. UI thread only.
class Grip final : public QWidget {
    Q_OBJECT
public:
    explicit Grip(QColor color, QWidget* parent = nullptr);
    void set_color(QColor color);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_color;
};

// The compile-mode chip of the title bar and its page picker. UI thread only.
class CompileModeButton final : public Hover {
    Q_OBJECT
public:
    CompileModeButton(zrv::preview::PreviewHub& hub, bool compact, QWidget* parent = nullptr);

    [[nodiscard]] QString label() const;
    // Takes a picker choice: "" (normal), "p:" + page, or "custom" (asks for a route).
    void choose(const QString& value);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void open_picker();
    void set_route(const QString& route);

    QPointer<zrv::preview::PreviewHub> m_hub;
    bool m_compact;
};

// "返回上一页", "重新编译" and "回到首页" for the hub's preview. UI thread only.
class PreviewNavButtons final : public QWidget {
    Q_OBJECT
public:
    explicit PreviewNavButtons(zrv::preview::PreviewHub& hub, QWidget* parent = nullptr);

private:
    void refresh();

    QPointer<zrv::preview::PreviewHub> m_hub;
    IconBtn* m_back;
};

// The preview's error count as a pill; nothing below 1. UI thread only.
class PreviewErrorCount final : public QWidget {
    Q_OBJECT
public:
    explicit PreviewErrorCount(zrv::preview::PreviewHub& hub, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPointer<zrv::preview::PreviewHub> m_hub;
};

// The last preview error with "让 AI 修" (hidden without an action) and "关闭"; nothing without
// one. UI thread only.
class PreviewErrorBar final : public QWidget {
    Q_OBJECT
public:
    PreviewErrorBar(zrv::preview::PreviewHub& hub, bool compact,
        std::function<void(const zrv::preview::ConsoleLine&)> fix, QWidget* parent = nullptr);

    [[nodiscard]] QString shown_text() const;

protected:
    void changeEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void fit();

    QPointer<zrv::preview::PreviewHub> m_hub;
    bool m_compact;
    std::function<void(const zrv::preview::ConsoleLine&)> m_fix;
    QLabel* m_text;
    QString m_full;
};

} // namespace zrv::ui::preview
