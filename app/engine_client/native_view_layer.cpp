/*
 * Keeps one host widget and one dimming veil per native view of the page, matched by key to the
 * controller's list. A change of that list reuses, builds or deletes widgets and starts or stops a
 * ticker according to the page's motion. Between engine frames each tick estimates how far the
 * page has scrolled and stores it as a shift. Scale, keyboard shift and scroll shift all end in
 * layout_all(), which derives position, mask, visibility and dimming afresh from the views as last
 * reported.
 */
#include "app/engine_client/native_view_layer.h"

#include "app/engine_client/mini_program_controller.h"
#include "engine/base/log.h"
#include "engine/base/numeric.h"

#include <QPainter>

#include <chrono>
#include <cmath>

namespace zrv::client {

namespace {

// A black layer over a native view while the page dims it (a modal's mask, say).
class Veil : public QWidget {
public:
    explicit Veil(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Without a background fill, the widget below shows through the translucent black.
        setAttribute(Qt::WA_NoSystemBackground);
    }
    void set_opacity(double opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, saturate_round<int>(m_opacity * 255)));
    }

private:
    double m_opacity = 0;
};

// Rounds outward to whole pixels, so a fractional edge is still covered. QRect's corner is
// inclusive, hence the -1: x 10.3 and width 20 at scale 1.5 span 15.45 to 45.45 and give pixels 15
// to 45.
QRect scaled(const QRectF& r, double scale)
{
    const QRectF s(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale);
    return QRect(QPoint(saturate_floor<int>(s.left()), saturate_floor<int>(s.top())),
        QPoint(saturate_ceil<int>(s.right()) - 1, saturate_ceil<int>(s.bottom()) - 1));
}

bool same_edges(const QRectF& a, const QRectF& b)
{
    // The tolerance absorbs rounding noise in logical pixels, which would otherwise cost a
    // needless mask.
    auto near = [](double x, double y) { return std::fabs(x - y) <= 0.01; };
    return near(a.left(), b.left()) && near(a.top(), b.top()) && near(a.right(), b.right())
        && near(a.bottom(), b.bottom());
}

} // namespace

double frame_clock_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::optional<QRegion> occlusion_region(const MiniNativeView& v, double scale)
{
    if (v.holes.isEmpty() && same_edges(v.clip, v.rect)) return std::nullopt;
    // Clip and holes come in the same coordinates as the rect, while a mask is relative to the
    // widget. With rect top 100, clip top 120 and scale 2, the region starts at y 40.
    const QPointF origin = v.rect.topLeft();
    const QRectF clip = v.clip.translated(-origin);
    // An empty region, unlike nullopt, tells layout_all() to hide the widget.
    if (clip.isEmpty()) return QRegion();
    QRegion region(scaled(clip, scale));
    for (const QRectF& hole : v.holes)
        region -= QRegion(scaled(hole.translated(-origin), scale));
    return region;
}

NativeViewLayer::NativeViewLayer(
    MiniProgramController& controller, NativeViewBuilder builder, QWidget* host)
    : QObject(host)
    , m_controller(controller)
    , m_builder(std::move(builder))
    , m_host(host)
{
    m_ticker.setInterval(16);
    m_clock = frame_clock_ms;
    connect(&m_ticker, &QTimer::timeout, this, [this] { tick(m_clock()); });
    connect(&controller, &MiniProgramController::native_views_changed, this,
        &NativeViewLayer::on_views_changed);
    // Picks up views the controller already had before the connection.
    on_views_changed();
}

// The widgets are children of the host, not of the layer, so they are deleted here. The pointers
// are null for those already gone, and deleting null does nothing.
NativeViewLayer::~NativeViewLayer()
{
    for (Shown& s : m_shown) {
        delete s.veil.data();
        delete s.widget.data();
    }
}

void NativeViewLayer::set_scale(double scale)
{
    // Zero, negative and NaN scales all become 1.
    m_scale = scale > 0 ? scale : 1;
    layout_all();
}

void NativeViewLayer::set_keyboard_shift(double shift)
{
    m_keyboard_shift = shift;
    layout_all();
}

QWidget* NativeViewLayer::widget_for(const QString& key) const
{
    auto it = m_shown.find(key);
    return it == m_shown.end() ? nullptr : it->widget.data();
}

void NativeViewLayer::on_views_changed()
{
    QHash<QString, Shown> next;
    for (const MiniNativeView& v : m_controller.native_views()) {
        // Taking the entry out leaves in m_shown just the views that have disappeared. A known key
        // keeps its widget, and with it a loaded web page.
        Shown s = m_shown.take(v.key);
        s.view = v;
        if (!s.widget) {
            s.widget = m_builder ? m_builder(v, m_controller, m_host) : nullptr;
            // A tag without a widget is not stored, so the builder is asked again at the next
            // change.
            if (!s.widget) continue;
            s.veil = new Veil(m_host);
        }
        s.widget->show();
        next.insert(v.key, s);
    }
    for (Shown& gone : m_shown) {
        delete gone.veil.data();
        delete gone.widget.data();
    }
    m_shown = std::move(next);

    const auto& motion = m_controller.motion();
    if (!motion || motion->velocity == 0) {
        m_ticker.stop();
        set_shift(0);
    } else if (!m_ticker.isActive()) {
        // Only when idle: restarting a running timer puts off its next timeout, and frequent
        // reports could keep it from firing.
        m_ticker.start();
    }
    // Needed even if set_shift() did nothing, because the views themselves may have moved.
    layout_all();
}

void NativeViewLayer::tick(double now)
{
    const auto& motion = m_controller.motion();
    // The page came to rest; a report that changed only the motion does not say the views
    // changed, so the ticker stops here.
    if (!motion || motion->velocity == 0) {
        m_ticker.stop();
        set_shift(0);
        return;
    }
    // An old motion is no guide any more: the page has stopped or the engine is idle.
    if (now - motion->frame_time > 8 * motion->period) {
        m_ticker.stop();
        set_shift(0);
        return;
    }
    const double lag = m_controller.native_lag().value_or(0);
    const double shift = motion->shift_at(now, lag);
    if (MiniProgramController::pace_logging()) {
        const qint64 whole = saturate_cast<qint64>(now);
        // At most one log line per 250 ms, not one per tick.
        if (whole - m_last_pace_log >= 250) {
            m_last_pace_log = whole;
            ZRV_LOG("client", "🎞N {:.1f} {:.0f} {:.2f} {:.3f} {:.2f} lag={}", now,
                motion->frame_time, motion->scroll, motion->velocity, shift, lag);
        }
    }
    set_shift(shift);
}

void NativeViewLayer::set_shift(double shift)
{
    // Saves laying out every widget again on ticks where nothing moved.
    if (shift == m_shift) return;
    m_shift = shift;
    layout_all();
}

void NativeViewLayer::layout_all()
{
    const auto& motion = m_controller.motion();
    const std::optional<QRectF> area = motion ? motion->area : std::nullopt;
    for (Shown& s : m_shown) {
        if (!s.widget) continue;
        // Works on a shifted copy, so successive shifts replace each other instead of adding up.
        const MiniNativeView v = s.view.shifted(m_shift, area);
        QRect box = scaled(v.rect, m_scale);
        // Moves the finished box, so its size and the widget-relative mask stay unchanged: a shift
        // of 120 at scale 1.5 lifts it 180 pixels.
        box.translate(0, -saturate_round<int>(m_keyboard_shift * m_scale));
        s.widget->setGeometry(box);
        const std::optional<QRegion> visible = occlusion_region(v, m_scale);
        // An empty mask would show the whole widget, so nothing visible means hidden.
        s.widget->setVisible(!visible || !visible->isEmpty());
        if (visible && !visible->isEmpty())
            s.widget->setMask(*visible);
        else
            s.widget->clearMask();
        const double mask = std::clamp(v.mask, 0.0, 1.0);
        // Even slight dimming stops the widget taking clicks. The veil ignores them too, so they
        // reach the host below.
        s.widget->setAttribute(Qt::WA_TransparentForMouseEvents, mask > 0);
        s.widget->raise();
        auto* veil = static_cast<Veil*>(s.veil.data());
        veil->setGeometry(box);
        veil->setVisible(mask > 0 && s.widget->isVisible());
        if (visible && !visible->isEmpty()) veil->setMask(*visible);
        veil->set_opacity(mask);
        // Raised after its widget, since both are siblings under the host and the last one raised
        // is on top.
        veil->raise();
    }
}

} // namespace zrv::client
