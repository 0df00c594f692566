/*
 * Shows the running phone preview in a frameless tool window that floats over the space of an
 * invisible anchor widget. FloatingFrame holds the geometry: drags, resizes and zooms change its
 * scale and place, and its place() turns them into a rectangle. FloatingWindow draws the header,
 * phone frame and handles, and passes pointer deltas to the frame. FloatingPreview is the anchor:
 * its own place() feeds the frame the current area and phone size, moves and masks the window,
 * then has it arrange its content. Changing the frame moves nothing by itself, so callers follow a
 * change with FloatingPreview::place(). Visibility runs through sync_shown(), which claims or
 * releases the shared screen.
 */
#include "app/ui/workbench/preview/floating_preview.h"

#include "app/ui/workbench/preview/device_debug_dialog.h"
#include "app/ui/workbench/preview/preview_controls.h"
#include "app/ui/workbench/preview/preview_screen.h"

#include "app/core/app/prefs.h"
#include "app/core/preview/console_line.h"
#include "app/core/preview/preview_hub.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"
#include "engine/base/numeric.h"

#include <QChildEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace zrv::ui::preview {

namespace core = zrv::preview;
using app::t;

namespace {

// These add up around the phone in floating_window_size(), and arrange() positions the children
// from the same values, so both must change together.
constexpr int kHeader = 40;
constexpr int kMargin = 12;
constexpr int kBorder = 2;
// The window keeps this far inside the space it may use.
constexpr int kInset = 10;
// Narrower than the 14 pixels of border and margin beside the phone frame, so the side handles
// never cover the screen.
constexpr int kStrip = 8;
constexpr int kGrip = 22;

int px(double value)
{
    return saturate_round<int>(value);
}

} // namespace

// The phone frame thins with the scale but stops at 5 pixels: scale 0.9 gives 8.1, drawn as 8,
// while scale 0.3 gives 2.7 and is lifted to 5.
int floating_bezel(double scale)
{
    return std::max(5, px(9 * scale));
}

// The margin counts on both sides but only below the phone, since the header takes its place
// above. A 400 by 800 phone at scale 0.5 has a bezel of 5, so the window is 200 + 10 + 24 + 4 =
// 238 wide and 400 + 10 + 40 + 12 + 4 = 466 high.
QSizeF floating_window_size(double scale, QSizeF phone)
{
    const int c = floating_bezel(scale);
    return { phone.width() * scale + 2 * c + 2 * kMargin + 2 * kBorder,
        phone.height() * scale + 2 * c + kHeader + kMargin + 2 * kBorder };
}

// Hands out the header width in order of importance; the order of the take() calls is the
// priority. A 238 pixel window leaves 162: zoom, reload, device and rotate fit and leave 4, so the
// percentage, the AI test and the title are dropped. From 410 pixels on, everything fits.
FloatingHeader floating_header(double window_width)
{
    double budget = window_width - 76;
    // A refused item costs nothing, so a cheaper one after it may still fit: with a budget of 40
    // the zoom (56) is refused and reload (34) is taken.
    auto take = [&budget](double cost) {
        if (budget < cost) return false;
        budget -= cost;
        return true;
    };
    FloatingHeader h;
    h.zoom = take(56);
    h.reload = take(34);
    h.device = take(34);
    h.rotate = take(34);
    h.percent = take(40);
    h.ai_test = take(64);
    h.title = take(72);
    return h;
}

// --- Frame ---------------------------------------------------------------------------------

FloatingFrame::FloatingFrame(app::Prefs& prefs)
    : m_zoom(prefs)
{
}

void FloatingFrame::set_available(QSizeF available)
{
    m_available = available;
}

void FloatingFrame::set_phone(QSizeF phone)
{
    m_phone = phone;
}

// The usable room inside the inset, never negative, so the calculations below also hold while the
// anchor has no size yet.
QSizeF FloatingFrame::area() const
{
    return { std::max(0.0, m_available.width() - 2 * kInset),
        std::max(0.0, m_available.height() - 2 * kInset) };
}

double FloatingFrame::fit_max() const
{
    return zoom_fit_max(area(), m_phone);
}

// The scale used when none is stored and on a double click of the header: as large as fits, but at
// most 0.9.
double FloatingFrame::fit() const
{
    return std::min(fit_max(), 0.9);
}

// The scale drawn right now: the live one during a resize, otherwise the stored one. The cap
// applies on reading only, so a smaller main window shrinks the preview without losing the stored
// scale, which returns when there is room again.
double FloatingFrame::shown_scale() const
{
    return std::min(m_live.value_or(m_zoom.scale()), fit_max());
}

// During a resize this stays at the stored scale while shown_scale() follows the pointer;
// otherwise the two are equal.
double FloatingFrame::render_scale() const
{
    return m_live ? std::min(m_zoom.scale(), fit_max()) : shown_scale();
}

// The lowest top edge that still keeps the whole header in the area, so the window can always be
// grabbed again. Its lower part may pass the bottom edge; FloatingPreview::place() masks that off.
double FloatingFrame::max_top() const
{
    return std::max(0.0, area().height() - kHeader);
}

// Computes the window's rectangle in anchor coordinates and remembers the unrounded corner in
// m_pos, from which drags and resizes start. The horizontal place is stored as a fraction of the
// free width: with 1000 pixels of room, a 238 pixel window and a fraction of 0.5, left is 381 + 10
// = 391.
QRect FloatingFrame::place()
{
    const QSizeF room = area();
    // A scale of zero or less means none has been chosen yet.
    if (m_zoom.scale() <= 0) m_zoom.hold_scale(fit());
    const QSizeF size = floating_window_size(shown_scale(), m_phone);
    double top = m_zoom.top();
    // A negative top means the window was never placed by hand; it then sits at a fraction of the
    // free height. Once placed, top is a distance in pixels.
    if (top < 0) top = m_zoom.y() * std::max(0.0, room.height() - size.height());
    const double left = m_zoom.fx() * std::max(0.0, room.width() - size.width()) + kInset;
    top = std::clamp(top, 0.0, max_top()) + kInset;
    m_pos = QPointF(left, top);
    return QRect(QPoint(px(left), px(top)), size.toSize());
}

void FloatingFrame::drag(QPointF delta)
{
    const double s = shown_scale();
    // At least 1, because a window as wide as the area leaves no free width and the next line
    // divides by it.
    const double span = std::max(1.0, area().width() - floating_window_size(s, m_phone).width());
    // Turns the fraction into pixels, adds the movement and turns it back: with a span of 762, a
    // fraction of 0.5 and 76.2 pixels to the right, the result is 0.6.
    const double fx = std::clamp((m_zoom.fx() * span + delta.x()) / span, 0.0, 1.0);
    // A window not placed yet starts from where it is drawn.
    const double from = m_zoom.top() < 0 ? m_pos.y() - kInset : m_zoom.top();
    m_zoom.hold_place(fx, std::clamp(from + delta.y(), 0.0, max_top()));
}

void FloatingFrame::end_drag()
{
    // A press and release without movement gets here with the top still unset; the drawn position
    // is then stored before saving.
    if (m_zoom.top() < 0) m_zoom.hold_place(m_zoom.fx(), std::max(0.0, m_pos.y() - kInset));
    m_zoom.save();
}

// Starts from the scale on screen, not the stored one, which may be above what fits. The anchor is
// the edge that must stay put: the right edge when the left handle is pulled, otherwise the left
// edge. Setting m_live is what marks a resize as under way.
void FloatingFrame::begin_resize(Edge edge)
{
    m_edge = edge;
    m_base = std::min(m_zoom.scale() > 0 ? m_zoom.scale() : fit(), fit_max());
    m_moved = 0;
    const double w = floating_window_size(m_base, m_phone).width();
    m_anchor = QPointF(edge == Edge::Left ? m_pos.x() + w : m_pos.x(), m_pos.y());
    m_live = m_base;
}

void FloatingFrame::update_resize(QPointF delta)
{
    if (!m_live) return;
    // Pulling the left edge to the left makes the window wider, so its sign is turned.
    double dx = m_edge == Edge::Left ? -delta.x() : delta.x();
    // The corner converts the vertical movement into width by the phone's proportions and averages
    // both: for a 400 by 800 phone, 20 right and 40 down give (20 + 20) / 2 = 20.
    if (m_edge == Edge::Corner)
        dx = (dx + delta.y() * m_phone.width() / std::max(1.0, m_phone.height())) / 2;
    // The sum is kept unclamped, so after pulling past a limit the pointer has to come back the
    // same distance before the size changes again. From scale 0.5 on a 400 wide phone, a sum of 20
    // gives 220 / 400 = 0.55.
    m_moved += dx;
    const double scale
        = std::clamp((m_base * m_phone.width() + m_moved) / m_phone.width(), kMinZoom, fit_max());
    const double w = floating_window_size(scale, m_phone).width();
    // The free width changes with the scale, so the fraction is worked out anew on each step;
    // keeping the old one would let the anchored edge drift.
    const double span = std::max(1.0, area().width() - w);
    const double left = m_edge == Edge::Left ? m_anchor.x() - w : m_anchor.x();
    m_live = scale;
    m_zoom.hold_place(std::clamp((left - kInset) / span, 0.0, 1.0),
        std::clamp(m_anchor.y() - kInset, 0.0, max_top()));
}

// Commits the live scale through zoom(). Without a resize under way it does nothing, which also
// covers one that zoom() ended earlier.
void FloatingFrame::end_resize()
{
    if (!m_live) return;
    const double live = *m_live;
    m_live.reset();
    zoom(live);
}

void FloatingFrame::zoom(double scale)
{
    m_live.reset();
    // Fixes the top where it is drawn before the size changes; an unplaced window takes its top
    // from the free height and would jump with the new size.
    if (m_zoom.top() < 0) m_zoom.hold_place(m_zoom.fx(), std::max(0.0, m_pos.y() - kInset));
    m_zoom.zoom(scale, area(), m_phone);
}

// --- Window --------------------------------------------------------------------------------

namespace {

// A strip of the window that turns pointer drags into deltas: the header's drag area and the
// resize handles.
class DragStrip final : public QWidget {
public:
    DragStrip(Qt::CursorShape cursor, QWidget* parent)
        : QWidget(parent)
    {
        setCursor(cursor);
    }
    std::function<void()> on_begin;
    std::function<void(QPointF)> on_move;
    std::function<void()> on_end;
    std::function<void()> on_double;
    std::function<void(QPainter&)> paint;

protected:
    // Only the left button starts a drag, and m_down makes moves and releases of other buttons
    // pass without effect.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton) return;
        m_last = e->globalPosition();
        m_down = true;
        if (on_begin) on_begin();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!m_down) return;
        // Each move reports the step since the previous one, in global coordinates: the strip
        // travels with the window during a drag, so local positions would shift under the pointer.
        const QPointF delta = e->globalPosition() - m_last;
        m_last = e->globalPosition();
        if (on_move) on_move(delta);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton || !m_down) return;
        m_down = false;
        if (on_end) on_end();
    }
    // Replaces the base handling, which would treat the second press as a normal press. No drag
    // begins here, so the release that follows is ignored.
    void mouseDoubleClickEvent(QMouseEvent*) override
    {
        if (on_double) on_double();
    }
    void paintEvent(QPaintEvent*) override
    {
        if (!paint) return;
        QPainter p(this);
        paint(p);
    }

private:
    QPointF m_last;
    bool m_down = false;
};

} // namespace

// The phone's dark frame around the screen, with rounded corners.
class Bezel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1c, 0x1c, 0x1e));
        p.drawRoundedRect(QRectF(rect()), 14, 14);
    }
};

// The tool window's content: header, phone frame with the screen, error bar and handles.
class FloatingWindow final : public QWidget {
public:
    // The anchor is the Qt parent and deletes this window, yet the tool flag makes it a top-level
    // window placed in global coordinates. Controls whose action is missing are still created,
    // because arrange() and apply_header() use them without checks; they just stay hidden.
    FloatingWindow(
        FloatingPreview& owner, core::PreviewHub& hub, const FloatingPreview::Actions& actions)
        : QWidget(&owner, Qt::Tool | Qt::FramelessWindowHint)
        , m_owner(owner)
        , m_hub(&hub)
    {
        setObjectName(QStringLiteral("floating-preview"));
        // Showing the preview must not take the keyboard focus from the main window.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setWindowTitle(t("手机预览"));
        m_drag = new DragStrip(Qt::OpenHandCursor, this);
        m_drag->setObjectName(QStringLiteral("floating-drag"));
        auto* drag_row = new QHBoxLayout(m_drag);
        drag_row->setContentsMargins(10, 0, 0, 0);
        drag_row->setSpacing(6);
        auto* handle = new QLabel(icon_text(Icon::Menu), m_drag);
        handle->setFont(icon_font(14));
        // The labels let the mouse through, so a press on the icon or the title reaches the drag
        // strip below.
        handle->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_title = new QLabel(t("手机预览"), m_drag);
        m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
        drag_row->addWidget(handle);
        drag_row->addWidget(m_title);
        drag_row->addStretch(1);
        m_drag->on_move = [this](QPointF d) {
            m_owner.frame().drag(d);
            m_owner.place();
        };
        m_drag->on_end = [this] { m_owner.frame().end_drag(); };
        m_drag->on_double = [this] {
            m_owner.frame().zoom(m_owner.frame().fit());
            m_owner.place();
        };

        m_tools = new QWidget(this);
        auto* row = new QHBoxLayout(m_tools);
        row->setContentsMargins(0, 0, 6, 0);
        row->setSpacing(2);
        m_ai = new AiTestButton(actions.ai_test, m_tools);
        m_has_ai = bool(actions.ai_test);
        m_ai->setVisible(m_has_ai);
        // Both zoom controls share this; apply_header() shows at most one of them, with or without
        // the percentage, depending on the width.
        auto zoom_to = [this](double s) {
            m_owner.frame().zoom(s);
            m_owner.place();
        };
        m_zoom_full = new ZoomControl(zoom_to, true, m_tools);
        m_zoom_short = new ZoomControl(zoom_to, false, m_tools);
        m_rotate = new IconBtn(Icon::Smartphone, QString(), m_tools);
        m_rotate->setObjectName(QStringLiteral("floating-rotate"));
        m_rotate->set_tap([this] {
            if (m_hub) m_hub->set_landscape(!m_hub->landscape());
        });
        // The same button as the docked pane's: with a session open, its dot tells whether
        // the phone is online.
        m_has_device = bool(actions.device);
        m_device = new DeviceButton(
            m_has_device ? &device_state_for(hub.workspace()) : nullptr, actions.device, m_tools);
        m_device->setObjectName(QStringLiteral("floating-device"));
        m_reload = new IconBtn(Icon::Refresh, t("重新运行"), m_tools);
        m_reload->setObjectName(QStringLiteral("floating-reload"));
        m_reload->set_tap([this] {
            if (m_hub) m_hub->reload();
        });
        auto* collapse = new IconBtn(Icon::Close, t("收起预览（标题栏的「预览」再打开）"), m_tools);
        collapse->setObjectName(QStringLiteral("floating-collapse"));
        if (actions.collapse) collapse->set_tap(actions.collapse);
        for (QWidget* w : std::initializer_list<QWidget*> {
                 m_ai, m_zoom_full, m_zoom_short, m_rotate, m_device, m_reload, collapse })
            row->addWidget(w);

        m_bezel = new Bezel(this);
        m_bezel->setObjectName(QStringLiteral("floating-bezel"));

        // Stays empty when there is no fix action. Otherwise it unpacks the console line, and a
        // line without a stack passes an empty string.
        std::function<void(const core::ConsoleLine&)> fix;
        if (actions.fix)
            fix = [fix_action = actions.fix](const core::ConsoleLine& line) {
                fix_action(line.text, line.stack.value_or(QString()));
            };
        // A child of the bezel, so it lies over the bottom of the phone screen and moves with it.
        m_error_bar = new PreviewErrorBar(hub, true, std::move(fix), m_bezel);

        // Builds one resize handle. Pressing needs no place(), since begin_resize() leaves the
        // drawn size as it is; each move and the release do.
        auto strip = [this](FloatingFrame::Edge edge, Qt::CursorShape cursor, const char* name) {
            auto* s = new DragStrip(cursor, this);
            s->setObjectName(QLatin1String(name));
            s->on_begin = [this, edge] { m_owner.frame().begin_resize(edge); };
            s->on_move = [this](QPointF d) {
                m_owner.frame().update_resize(d);
                m_owner.place();
            };
            s->on_end = [this] {
                m_owner.frame().end_resize();
                m_owner.place();
            };
            return s;
        };
        m_left = strip(FloatingFrame::Edge::Left, Qt::SizeHorCursor, "floating-left");
        m_right = strip(FloatingFrame::Edge::Right, Qt::SizeHorCursor, "floating-right");
        m_corner = strip(FloatingFrame::Edge::Corner, Qt::SizeFDiagCursor, "floating-corner");
        m_corner->setToolTip(t("拖动调整大小"));
        m_corner->paint = [this](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(IdeTheme::ide(this).text_muted, 1.5));
            const QRectF r = m_corner->rect();
            p.drawLine(
                QPointF(r.right() - 4, r.bottom() - 12), QPointF(r.right() - 12, r.bottom() - 4));
            p.drawLine(
                QPointF(r.right() - 4, r.bottom() - 7), QPointF(r.right() - 7, r.bottom() - 4));
        };
        refresh_tools();
    }

    [[nodiscard]] QWidget* bezel() const { return m_bezel; }
    [[nodiscard]] QWidget* named(const QString& name) const { return findChild<QWidget*>(name); }

    // Lays the content out for the frame's scales.
    void arrange(const FloatingFrame& frame, QSizeF phone, PreviewScreen* screen)
    {
        // The window must already have its new geometry, because the header and handles are laid
        // out from width() and height(). A null screen means it is shown elsewhere and must not be
        // moved.
        const double shown = frame.shown_scale();
        const int c = floating_bezel(shown);
        const QSize phone_px = QSizeF(phone.width() * shown, phone.height() * shown).toSize();
        m_drag->setGeometry(kBorder, kBorder, width() - 2 * kBorder, kHeader - kBorder);
        const FloatingHeader items = floating_header(width());
        apply_header(items, frame);
        // Read after apply_header(), because hidden buttons take no room in the row and change its
        // width.
        const int tools_w = m_tools->sizeHint().width();
        m_tools->setGeometry(width() - kBorder - tools_w, kBorder, tools_w, kHeader - kBorder);
        m_bezel->setGeometry(
            kBorder + kMargin, kHeader, phone_px.width() + 2 * c, phone_px.height() + 2 * c);
        if (screen) {
            screen->move(c, c);
            // The picture follows the live scale; the engine keeps its committed density
            // while a resize is under way and renders once more when it ends.
            screen->set_fit(phone, frame.shown_scale(), frame.render_scale());
        }
        const int bar_h = m_error_bar->sizeHint().height();
        m_error_bar->setGeometry(c, c + phone_px.height() - bar_h, phone_px.width(), bar_h);
        // The screen joins the bezel later than the bar and would otherwise cover it.
        m_error_bar->raise();
        // The side handles end where the corner grip starts, and get no height in a very low
        // window.
        const int handle_h = std::max(0, height() - kHeader - kGrip);
        m_left->setGeometry(0, kHeader, kStrip, handle_h);
        m_right->setGeometry(width() - kStrip, kHeader, kStrip, handle_h);
        m_corner->setGeometry(width() - kGrip, height() - kGrip, kGrip, kGrip);
        m_left->raise();
        m_right->raise();
        // The 22 pixel grip reaches past the margin over the corner of the phone frame, so it has
        // to lie on top to receive the press.
        m_corner->raise();
    }

    void refresh_tools()
    {
        if (!m_hub) return;
        const bool wide = m_hub->landscape();
        m_rotate->set_active(wide);
        m_rotate->setToolTip(wide ? t("切到竖屏") : t("切到横屏"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const IdeColors& c = IdeTheme::ide(this);
        p.fillRect(rect(), c.border);
        p.fillRect(rect().adjusted(kBorder, kBorder, -kBorder, -kBorder), c.panel);
    }

private:
    void apply_header(const FloatingHeader& items, const FloatingFrame& frame)
    {
        // An item shows only if the width allows it and, for the AI test and the device, if its
        // action exists. A missing action still uses up its share of the width budget.
        m_title->setVisible(items.title);
        m_ai->setVisible(items.ai_test && m_has_ai);
        m_zoom_full->setVisible(items.zoom && items.percent);
        m_zoom_short->setVisible(items.zoom && !items.percent);
        // The zoom controls get the stored scale, so they do not follow a resize until it is
        // released.
        const double committed = frame.stored().scale();
        m_zoom_full->set_scale(committed, frame.fit_max());
        m_zoom_short->set_scale(committed, frame.fit_max());
        m_rotate->setVisible(items.rotate);
        m_device->setVisible(items.device && m_has_device);
        m_reload->setVisible(items.reload);
    }

    FloatingPreview& m_owner;
    QPointer<core::PreviewHub> m_hub;
    DragStrip* m_drag;
    QLabel* m_title;
    QWidget* m_tools;
    AiTestButton* m_ai;
    ZoomControl* m_zoom_full;
    ZoomControl* m_zoom_short;
    IconBtn* m_rotate;
    DeviceButton* m_device;
    IconBtn* m_reload;
    bool m_has_device = false;
    bool m_has_ai = false;
    Bezel* m_bezel;
    PreviewErrorBar* m_error_bar;
    DragStrip* m_left;
    DragStrip* m_right;
    DragStrip* m_corner;
};

// --- Anchor --------------------------------------------------------------------------------

FloatingPreview::FloatingPreview(
    core::PreviewHub& hub, Actions actions, EngineViewDeps deps, app::Prefs& prefs, QWidget* parent)
    : QWidget(parent)
    , m_hub(&hub)
    , m_frame(prefs)
    , m_share(&ScreenShare::of(hub, deps))
{
    setObjectName(QStringLiteral("floating-anchor"));
    // The anchor only marks the space; the editor or chat under it keeps its input.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_window = new FloatingWindow(*this, hub, actions);
    m_window->hide();
    // Turning the phone changes the window's proportions, so the button state and the whole
    // geometry are refreshed.
    connect(&hub, &core::PreviewHub::orientation_changed, this, [this] {
        m_window->refresh_tools();
        place();
    });
}

// Both connections are cut first, so neither the hub nor the main window can call into the anchor
// while it is being destroyed.
FloatingPreview::~FloatingPreview()
{
    if (m_hub) disconnect(m_hub, nullptr, this, nullptr);
    if (m_main) m_main->removeEventFilter(this);
}

QWidget* FloatingPreview::tool_window() const
{
    return m_window;
}

bool FloatingPreview::holds_screen() const
{
    return m_share && m_share->held_by(m_window->bezel());
}

QWidget* FloatingPreview::part(const QString& name) const
{
    return m_window->named(name);
}

// Runs on each sync because the anchor may have been moved into another window; the filter then
// moves along. While the anchor is itself the top-level widget there is no main window to watch.
void FloatingPreview::watch_main_window()
{
    QWidget* main = window();
    if (main == m_main || main == this) return;
    if (m_main) m_main->removeEventFilter(this);
    m_main = main;
    m_main->installEventFilter(this);
    // Dialogs that already exist will not report being polished again, so they are picked up here.
    for (QObject* child : m_main->children())
        watch_dialog(child);
}

void FloatingPreview::watch_dialog(QObject* child)
{
    // Qt keeps a filter object only once per watched object, so meeting the same dialog again does
    // not double the events.
    if (qobject_cast<ModalOverlay*>(child)) child->installEventFilter(this);
}

// The tool window is a window of its own and would stay above the dialogs drawn inside the
// main window, covering the card the user has to read and answer.
bool FloatingPreview::under_dialog() const
{
    if (!m_main) return false;
    // Only direct children of the main window count as dialogs here, the same set that
    // watch_main_window() and the child events cover.
    for (QObject* child : m_main->children())
        if (auto* dialog = qobject_cast<ModalOverlay*>(child); dialog && dialog->isVisible())
            return true;
    return false;
}

// Brings the tool window in line with the current state, so it can be called at any time and
// repeatedly. m_claimed remembers the last state, so the screen is claimed and released once per
// change rather than on each call.
void FloatingPreview::sync_shown()
{
    watch_main_window();
    const bool shown = isVisible() && m_main && m_main->isVisible() && !m_main->isMinimized();
    if (shown != m_claimed) {
        m_claimed = shown;
        if (shown) {
            // Placed before showing, so the window does not appear at an old position first.
            place();
            m_window->show();
            // The running screen comes over from the docked pane, if it was there.
            if (m_share) m_share->claim(m_window->bezel());
        } else {
            if (m_share) m_share->left(m_window->bezel());
            m_window->hide();
        }
    }
    if (!shown) return;
    // Under a dialog only the window hides: the screen stays in it and keeps running.
    const bool covered = under_dialog();
    // Equal values mean a mismatch: covered but visible, or uncovered but hidden.
    if (covered == m_window->isVisible()) m_window->setVisible(!covered);
    // After a fresh claim this second pass is the one that lays out the screen; during the first,
    // the bezel did not hold it yet.
    if (!covered) place();
}

// Reads the area and phone size anew on each call, so whoever changed one of them only has to call
// this. The frame answers in anchor coordinates, which are shifted to global ones for the
// top-level window.
void FloatingPreview::place()
{
    if (!m_hub) return;
    m_frame.set_available(QSizeF(size()));
    m_frame.set_phone(QSizeF(m_hub->phone()));
    const QRect at = m_frame.place();
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    m_window->setGeometry(QRect(origin + at.topLeft(), at.size()));
    // The window is a top-level one: a drag may take it past the area's bottom, and what lies
    // beyond is cut off rather than drawn over the status bar or outside the main window.
    const QRect inside = at.intersected(rect());
    if (inside == at) {
        if (!m_window->mask().isEmpty()) m_window->clearMask();
    } else {
        // A mask is in window coordinates, hence the shift back. With an anchor 620 high and a 466
        // high window at top 300, the upper 320 pixels stay and the lower 146 are cut off.
        m_window->setMask(QRegion(inside.translated(-at.topLeft())));
    }
    // The screen is passed only while this bezel holds it, so one that sits in the docked pane
    // keeps its position and scale.
    m_window->arrange(
        m_frame, QSizeF(m_hub->phone()), holds_screen() ? m_share->screen() : nullptr);
}

void FloatingPreview::showEvent(QShowEvent*)
{
    sync_shown();
}

void FloatingPreview::hideEvent(QHideEvent*)
{
    sync_shown();
}

void FloatingPreview::moveEvent(QMoveEvent*)
{
    // Covers moves within the parent; moves of the main window arrive through eventFilter(). A
    // hidden window is skipped, since sync_shown() places it before it is used again.
    if (m_window->isVisible()) place();
}

void FloatingPreview::resizeEvent(QResizeEvent*)
{
    if (m_window->isVisible()) place();
}

// Only observes: each path ends in the base class, which lets the event go on to its receiver.
bool FloatingPreview::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_main && qobject_cast<ModalOverlay*>(watched)) {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
            QTimer::singleShot(0, this, [self = QPointer<FloatingPreview>(this)] {
                if (self) self->sync_shown();
            });
        return QWidget::eventFilter(watched, event);
    }
    if (watched == m_main) {
        switch (event->type()) {
        case QEvent::ChildPolished:
            // Polished on its first show, when it is whole: on ChildAdded a dialog is still
            // being constructed and not yet known as one.
            watch_dialog(static_cast<QChildEvent*>(event)->child());
            break;
        case QEvent::ChildRemoved:
            // A dialog can be deleted while it covers the preview, so its removal also has to
            // bring the window back.
            QTimer::singleShot(0, this, [self = QPointer<FloatingPreview>(this)] {
                if (self) self->sync_shown();
            });
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // Done at once so the preview keeps up with the main window. The anchor keeps its
            // place inside its parent in such a move and gets no move event of its own.
            if (m_window->isVisible()) place();
            break;
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::Hide:
            // Queued: the state is settled once the event has been handled.
            QTimer::singleShot(0, this, [self = QPointer<FloatingPreview>(this)] {
                if (self) self->sync_shown();
            });
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zrv::ui::preview
