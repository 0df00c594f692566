/*
 * Shows one mini program as a fixed-size phone screen at a zoom factor, in a widget that stacks
 * the engine's texture, native views and a text-input proxy. Size, position and pixel ratio flow
 * to the controller through a queued sync, whose first run creates the engine and whose later runs
 * send only differences. Controller signals come back the other way and rebuild or move the
 * surface. Mouse, touch and wheel positions are converted from widget pixels to engine logical
 * pixels before they reach the pointer router. Keyboard height ties the two directions together:
 * it shifts the picture up, and the same shift is added back to input positions.
 */
#include "app/engine_client/mini_program_view.h"

#include "app/engine_client/mini_text_input.h"
#include "app/engine_client/pointer_router.h"
#include "app/engine_client/same_layer_host.h"
#include "engine/base/numeric.h"
#include "toolkit/texture_view.h"

#include <QGuiApplication>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QTouchEvent>
#include <QWheelEvent>

#include <cmath>

namespace zrv::client {

MiniProgramView::MiniProgramView(MiniProgramController& controller,
    toolkit::TextureRegistry& textures, NativeViewBuilder builder, ErrorCallback on_error,
    QWidget* parent)
    : QWidget(parent)
    , m_controller(&controller)
    , m_textures(textures)
    , m_builder(std::move(builder))
    , m_on_error(std::move(on_error))
    , m_pointers(std::make_unique<PointerRouter>(controller))
{
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Clicks must not take the keyboard from the text-input proxy while an engine input is
    // focused; the proxy takes it when the engine focuses an input.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(m_phone.toSize());
    m_focus_time.start();

    // Debounces keyboard height: track_keyboard() restarts this timer on a change, so an animated
    // keyboard yields one event once its height has held for 80 ms. The value is read when the
    // timer fires, not when it was started.
    m_keyboard_timer.setSingleShot(true);
    m_keyboard_timer.setInterval(80);
    connect(&m_keyboard_timer, &QTimer::timeout, this, [this] {
        if (!m_controller) return;
        m_keyboard_sent = m_keyboard_seen;
        m_controller->dispatch_event(
            { { QStringLiteral("height"), m_keyboard_sent } }, [](auto) {});
    });

    m_native_layer = new NativeViewLayer(controller, m_builder, this);
    m_same_layer = new SameLayerHost(controller, m_builder, this);
    m_same_layer->set_pixel_ratio(engine_pixel_ratio());

    connect(&controller, &MiniProgramController::texture_id_changed, this,
        &MiniProgramView::update_surface);
    connect(&controller, &MiniProgramController::texture_size_changed, this,
        &MiniProgramView::update_surface);
    connect(&controller, &MiniProgramController::focused_input_changed, this,
        &MiniProgramView::on_focus);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
        &MiniProgramView::on_application_state);
    // The controller may already have a texture when the view is built, and then no change signal
    // would follow, so the surface is set up once by hand.
    update_surface();
}

MiniProgramView::~MiniProgramView()
{
    // The controller outlives the view: only the text input goes.
    if (m_text_input) m_text_input->close();
}

// Physical pixels the engine renders per logical pixel. With a device ratio of 2 and a density of
// 0.75 the engine draws at 1.5.
double MiniProgramView::engine_pixel_ratio() const
{
    return devicePixelRatioF() * m_density;
}

// A scale that is zero or negative becomes 1, and a missing or non-positive density follows the
// scale. The surface update and sync are requested explicitly because a change of density alone
// leaves the widget size as it was and so causes no resize event.
void MiniProgramView::set_phone(QSizeF logical, double scale, std::optional<double> density)
{
    m_phone = logical;
    m_scale = scale > 0 ? scale : 1;
    m_density = density && *density > 0 ? *density : m_scale;
    setFixedSize(QSizeF(m_phone.width() * m_scale, m_phone.height() * m_scale).toSize());
    m_native_layer->set_scale(m_scale);
    m_same_layer->set_pixel_ratio(engine_pixel_ratio());
    if (m_text_input) m_text_input->set_scale(m_scale);
    update_surface();
    queue_sync();
}

toolkit::TextureView* MiniProgramView::texture_view() const
{
    return m_texture_view.data();
}

// Creates the proxy on first use, as a child of this widget, and gives it the current zoom because
// set_phone() only updates one that already exists.
MiniTextInput& MiniProgramView::text_input()
{
    if (!m_text_input) {
        m_text_input = new MiniTextInput(*m_controller, this);
        m_text_input->set_scale(m_scale);
    }
    return *m_text_input;
}

// Geometry.

void MiniProgramView::queue_sync()
{
    // Several resize, move and show events in one turn of the event loop collapse into a single
    // sync, which then sees the settled geometry.
    if (m_sync_queued) return;
    m_sync_queued = true;
    QTimer::singleShot(0, this, [this] {
        m_sync_queued = false;
        sync();
    });
}

// A timer queued earlier still fires after this; its extra sync sends nothing when the geometry
// has not changed.
void MiniProgramView::sync_now()
{
    m_sync_queued = false;
    sync();
}

// Measures the view against its window and tells the controller what changed. It does nothing
// while the view has no area or once an error is stored, so a failed engine gets no further sizes.
void MiniProgramView::sync()
{
    if (!m_controller || width() <= 0 || height() <= 0 || m_start_error) return;
    // Everything in the engine's logical pixels: widget pixels divided by the zoom. The window
    // plays the screen and has no system insets.
    QWidget* screen = window();
    const QPointF origin = QPointF(mapTo(screen, QPoint(0, 0))) / m_scale;
    const QSizeF screen_size = QSizeF(screen->size()) / m_scale;
    const double w = width() / m_scale;
    const double h = height() / m_scale;
    // Logical space between the view's lower edge and the window's. A keyboard covers this strip
    // first, so only the part of it beyond the gap overlaps the view.
    m_bottom_gap = std::max(0.0, screen_size.height() - (origin.y() + h));

    const QSizeF size(w, std::max(1.0, h));
    const double ratio = engine_pixel_ratio();
    // The window may have moved to a screen with another ratio.
    m_same_layer->set_pixel_ratio(ratio);
    // Each inset is how far the view sticks out of the window on that side: an origin y of -20
    // gives a top inset of 20, and a view wholly inside gives 0.
    const MiniInsets safe { std::max(0.0, -origin.y()),
        std::max(0.0, origin.x() + w - screen_size.width()), 0.0, std::max(0.0, -origin.x()) };

    // Replies may arrive after the view is gone, as the controller can outlive it, so the callback
    // holds a guarded pointer.
    QPointer<MiniProgramView> self(this);
    auto on_result = [self](EngineResult<void> r) {
        if (self && r.is_error()) self->fail(r.error());
    };
    // The flag is set before the call, so a sync that runs while creation is pending takes the
    // resize path, where the controller keeps the latest size for later.
    if (!m_attached) {
        m_attached = true;
        m_size = size;
        m_ratio = ratio;
        m_safe_area = safe;
        m_controller->attach(system_info(), size, safe, ratio, on_result);
        return;
    }
    // Sizes are compared in whole logical pixels, so rounding noise from the zoom does not resize
    // the engine: 375.2 to 375.8 is ignored, 375.8 to 376.1 is sent.
    if (saturate_floor<int>(size.width()) != saturate_floor<int>(m_size.width())
        || saturate_floor<int>(size.height()) != saturate_floor<int>(m_size.height())
        || ratio != m_ratio) {
        m_size = size;
        m_ratio = ratio;
        m_controller->resize(size, ratio, on_result);
    }
    // Insets are compared with the last ones sent, not the last ones measured, so slow drift is
    // still reported once it adds up to more than half a pixel.
    auto near = [](double a, double b) { return std::fabs(a - b) <= 0.5; };
    if (!(near(safe.top, m_safe_area.top) && near(safe.right, m_safe_area.right)
            && near(safe.bottom, m_safe_area.bottom) && near(safe.left, m_safe_area.left))) {
        m_safe_area = safe;
        m_controller->set_safe_area(safe, on_result);
    }
}

QVariantMap MiniProgramView::system_info() const
{
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    return {
        { QStringLiteral("language"), QLocale().name() },
        { QStringLiteral("theme"), dark ? QStringLiteral("dark") : QStringLiteral("light") },
        { QStringLiteral("fontSizeSetting"), 16 },
        // The window itself reserves nothing at the top; the engine view adds its own bar.
        { QStringLiteral("statusBarHeight"), 0 },
    };
}

// Reached by failures of attach, resize and safe-area calls alike. The stored text hides the
// texture and spinner, makes paintEvent() draw the message and stops later syncs.
void MiniProgramView::fail(const EngineError& error)
{
    if (m_on_error) m_on_error(error);
    m_start_error = error.text();
    update_surface();
    update();
}

// Surface.

void MiniProgramView::update_surface()
{
    const bool failed = m_start_error.has_value();
    const auto id = m_controller ? m_controller->texture_id() : std::nullopt;
    // A texture view is bound to one id, so a new id needs a new widget. It is lowered beneath its
    // siblings to keep the native views on top.
    if (id && (!m_texture_view || m_texture_view->texture_id() != *id)) {
        delete m_texture_view.data();
        m_texture_view = new toolkit::TextureView(m_textures, *id, this);
        // Pointers go to this view, which maps them for the engine.
        m_texture_view->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_texture_view->lower();
    }
    if (!id && !m_spinner && !failed) {
        m_spinner = new QProgressBar(this);
        m_spinner->setRange(0, 0);
        m_spinner->setTextVisible(false);
    }
    if (m_spinner) {
        m_spinner->setVisible(!id && !failed);
        m_spinner->setGeometry(width() / 4, height() / 2 - 4, width() / 2, 8);
    }
    if (m_texture_view) {
        m_texture_view->setVisible(!failed);
        const auto pixels = m_controller ? m_controller->texture_size() : std::nullopt;
        // Frames land pixel for pixel at the engine's density; at a live scale of their own
        // they are stretched to it.
        const bool live = m_density != m_scale;
        m_texture_view->set_fit(
            live ? toolkit::TextureFit::Stretch : toolkit::TextureFit::DevicePixels);
        // Widget pixels per texture pixel. At a device ratio of 2, a texture 750 wide covers 375
        // when density equals scale; with scale 0.5 and density 1 the factor is 0.5 / 2 = 0.25,
        // giving about 188.
        const double per_pixel
            = live ? m_scale / (devicePixelRatioF() * m_density) : 1 / devicePixelRatioF();
        const QSize box = pixels
            ? QSizeF(pixels->width() * per_pixel, pixels->height() * per_pixel).toSize()
            : size();
        m_texture_view->setGeometry(
            QRect(QPoint(0, -saturate_round<int>(keyboard_shift() * m_scale)), box));
    }
    m_native_layer->set_keyboard_shift(keyboard_shift());
}

void MiniProgramView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (m_start_error) {
        p.setPen(Qt::black);
        p.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap,
            QStringLiteral("小程序打不开：") + *m_start_error);
    }
}

void MiniProgramView::resizeEvent(QResizeEvent*)
{
    update_surface();
    track_keyboard();
    queue_sync();
}

void MiniProgramView::showEvent(QShowEvent*)
{
    queue_sync();
}

void MiniProgramView::moveEvent(QMoveEvent*)
{
    queue_sync();
}

// Input.

QPointF MiniProgramView::to_engine(QPointF pos) const
{
    return QPointF(pos.x() / m_scale, pos.y() / m_scale + keyboard_shift());
}

void MiniProgramView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    m_pointers->down(0, to_engine(e->position()));
}

void MiniProgramView::mouseMoveEvent(QMouseEvent* e)
{
    // Hover is not a touch: only moves with the button held reach the engine.
    if (!(e->buttons() & Qt::LeftButton)) return;
    m_pointers->move(0, to_engine(e->position()), static_cast<double>(e->timestamp()));
}

void MiniProgramView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    m_pointers->up(0, to_engine(e->position()));
}

void MiniProgramView::wheelEvent(QWheelEvent* e)
{
    // Positive dy scrolls the page down, the opposite of Qt's deltas.
    double dy = 0;
    // Pixel deltas are widget distances and are divided by the zoom; otherwise a standard notch of
    // 120 angle units becomes one kWheelNotch. A purely horizontal scroll gives 0 and is not
    // forwarded.
    if (!e->pixelDelta().isNull())
        dy = -e->pixelDelta().y() / m_scale;
    else
        dy = -e->angleDelta().y() / 120.0 * kWheelNotch;
    if (dy != 0) m_pointers->wheel(dy);
    e->accept();
}

bool MiniProgramView::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(e);
        // Touch ids are offset so that they never meet the mouse's id 0.
        for (const QEventPoint& point : touch->points()) {
            const int id = point.id() + 1;
            const QPointF at = to_engine(point.position());
            switch (point.state()) {
            case QEventPoint::Pressed:
                m_pointers->down(id, at);
                break;
            case QEventPoint::Updated:
                m_pointers->move(id, at, static_cast<double>(touch->timestamp()));
                break;
            case QEventPoint::Released:
                m_pointers->up(id, at);
                break;
            default:
                break;
            }
        }
        // Qt delivers the updates and end of a touch sequence only to a widget that accepted its
        // beginning.
        e->accept();
        return true;
    }
    case QEvent::ScreenChangeInternal:
        // Another screen may bring another pixel ratio: the engine renders at the new one.
        update_surface();
        queue_sync();
        return QWidget::event(e);
    case QEvent::TouchCancel:
        // Cancels the pointers the router still holds instead of going through the event's points.
        if (auto primary = m_pointers->primary()) m_pointers->cancel(*primary);
        if (auto secondary = m_pointers->secondary()) m_pointers->cancel(*secondary);
        e->accept();
        return true;
    default:
        return QWidget::event(e);
    }
}

// Lifecycle, focus and keyboard.

void MiniProgramView::on_application_state(Qt::ApplicationState state)
{
    if (!m_controller) return;
    // Inactive comes with every focus change between windows; it says nothing about being
    // seen.
    if (state == Qt::ApplicationActive)
        m_controller->lifecycle(0);
    else if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
        m_controller->lifecycle(1);
}

void MiniProgramView::on_focus()
{
    if (!m_controller) return;
    const auto& focus = m_controller->focused_input();
    if (!focus) {
        if (m_text_input) m_text_input->close();
    } else {
        // Restarted before the proxy opens, so a keyboard that drops briefly while focus moves
        // between inputs is not taken as a dismissal by track_keyboard().
        m_focus_time.restart();
        text_input().open(*focus);
    }
    update_surface();
}

// How far the picture moves up, in logical pixels, to keep the focused input above the keyboard
// with 10 to spare. For a view 800 high with 300 covered, 500 stay visible; an input ending at 600
// with no cursor spacing gives 610 - 500 = 110. The clamp keeps a high input at 0 and never lifts
// by more than the overlap.
double MiniProgramView::keyboard_shift() const
{
    if (!m_controller) return 0;
    const auto& focus = m_controller->focused_input();
    if (!focus || !focus->adjust_position) return 0;
    const double overlap = std::max(0.0, m_keyboard_inset - m_bottom_gap);
    if (overlap <= 0) return 0;
    const double view_height = height() / m_scale;
    return std::clamp(
        focus->rect.bottom() + focus->cursor_spacing + 10 - (view_height - overlap), 0.0, overlap);
}

// The inset is in engine logical pixels measured from the window's bottom, the same unit as the
// bottom gap it is compared with.
void MiniProgramView::set_keyboard_inset(double inset)
{
    m_keyboard_inset = std::max(0.0, inset);
    track_keyboard();
    update_surface();
}

void MiniProgramView::track_keyboard()
{
    const int height = saturate_round<int>(std::max(0.0, m_keyboard_inset - m_bottom_gap));
    // The seen height is the latest measured and the sent height the last reported. Going from 0
    // to 300 and back to 0 within 80 ms stops the timer and leaves it stopped.
    if (height != m_keyboard_seen) {
        m_keyboard_seen = height;
        m_keyboard_timer.stop();
        // A change that settles back within the delay sends nothing.
        if (height != m_keyboard_sent) m_keyboard_timer.start();
    }
    const bool visible = m_keyboard_inset > 0;
    // A keyboard that vanishes while an input has been focused for over half a second counts as
    // dismissed by the user, and the escape key passes that on to the engine.
    if (m_keyboard_visible && !visible && m_controller && m_controller->focused_input()
        && m_focus_time.elapsed() > 500)
        m_controller->send_key(QStringLiteral("escape"));
    m_keyboard_visible = visible;
}

} // namespace zrv::client
