/*
 * Keeps a set of hidden widgets in step with the controller's view list, paints them into images
 * and hands the pixels back to the controller. Repaint and layout events, a new pixel ratio and
 * taps lead to schedule(), which queues capture() on the event loop; the reply to the pushed frame
 * then decides whether another round is due. In the other direction, taps reported by the
 * controller become mouse events on the widget.
 */
#include "app/engine_client/same_layer_host.h"

#include "app/engine_client/mini_program_controller.h"
#include "engine/base/numeric.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTimer>

namespace zrv::client {

// `scheduled` means a timer is queued, `capturing` that a frame is being made or its reply is
// still awaited, and `capture_again` that a request came in meanwhile. The entry is shared with
// the push callback, which may run after the key has left the hash.
struct SameLayerHost::Offscreen {
    QString key;
    std::unique_ptr<QWidget> root;
    bool scheduled = false;
    bool capturing = false;
    bool capture_again = false;
    int captures = 0;
};

SameLayerHost::SameLayerHost(
    MiniProgramController& controller, NativeViewBuilder builder, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
    , m_builder(std::move(builder))
{
    connect(&controller, &MiniProgramController::same_layer_views_changed, this,
        &SameLayerHost::on_views_changed);
    connect(&controller, &MiniProgramController::native_view_tap, this,
        [this](const MiniNativeViewTap& t) { tap(t.key, t.offset); });
    // Picks up the views that were there before the signal was connected.
    on_views_changed();
}

SameLayerHost::~SameLayerHost() = default;

void SameLayerHost::set_pixel_ratio(double ratio)
{
    if (ratio <= 0 || ratio == m_ratio) return;
    m_ratio = ratio;
    for (auto it = m_offscreens.begin(); it != m_offscreens.end(); ++it)
        schedule(it.key());
}

QWidget* SameLayerHost::widget_for(const QString& key) const
{
    auto it = m_offscreens.find(key);
    return it == m_offscreens.end() ? nullptr : (*it)->root.get();
}

int SameLayerHost::captures(const QString& key) const
{
    auto it = m_offscreens.find(key);
    return it == m_offscreens.end() ? 0 : (*it)->captures;
}

void SameLayerHost::on_views_changed()
{
    QHash<QString, std::shared_ptr<Offscreen>> next;
    for (const MiniNativeView& v : m_controller.same_layer_views()) {
        std::shared_ptr<Offscreen> o = m_offscreens.take(v.key);
        if (!o) {
            std::unique_ptr<QWidget> root(
                m_builder ? m_builder(v, m_controller, nullptr) : nullptr);
            // A view without a widget is not remembered, so the builder is asked for it again at
            // the next change.
            if (!root) continue;
            o = std::make_shared<Offscreen>();
            o->key = v.key;
            o->root = std::move(root);
            // Laid out and painted like a window, never shown on screen.
            o->root->setAttribute(Qt::WA_DontShowOnScreen);
            o->root->show();
            o->root->installEventFilter(this);
        }
        // At least 1×1, so a view of zero width or height still yields an image with pixels.
        const QSize size(std::max(1, saturate_round<int>(v.rect.width())),
            std::max(1, saturate_round<int>(v.rect.height())));
        if (o->root->size() != size) o->root->resize(size);
        next.insert(v.key, o);
        schedule(v.key);
    }
    // Offscreens whose key is gone are dropped; a capture still queued for one finds nothing.
    m_offscreens = std::move(next);
}

bool SameLayerHost::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::UpdateRequest || e->type() == QEvent::LayoutRequest) {
        for (auto it = m_offscreens.begin(); it != m_offscreens.end(); ++it) {
            if ((*it)->root.get() == watched) schedule(it.key());
        }
    }
    // The event is only observed; the widget still handles it.
    return QObject::eventFilter(watched, e);
}

void SameLayerHost::schedule(const QString& key)
{
    auto it = m_offscreens.find(key);
    if (it == m_offscreens.end()) return;
    std::shared_ptr<Offscreen> o = *it;
    if (o->scheduled) return;
    if (o->capturing) {
        o->capture_again = true;
        return;
    }
    o->scheduled = true;
    QTimer::singleShot(0, this, [this, key] { capture(key); });
}

void SameLayerHost::capture(const QString& key)
{
    auto it = m_offscreens.find(key);
    if (it == m_offscreens.end()) return;
    std::shared_ptr<Offscreen> o = *it;
    o->scheduled = false;
    // Reached when a key is dropped and added again before its timer fires: the old timer and the
    // new widget's own both call capture() for the same key.
    if (o->capturing) {
        o->capture_again = true;
        return;
    }
    // Set before painting, so that a request raised by render() itself is noted in capture_again
    // and does not queue a second timer.
    o->capturing = true;
    // A widget 100 wide at ratio 1.5 gives 150 pixels; the image carries the ratio, so painting
    // still uses logical coordinates.
    const QSize pixels(saturate_round<int>(o->root->width() * m_ratio),
        saturate_round<int>(o->root->height() * m_ratio));
    QImage image(pixels, QImage::Format_RGBA8888);
    image.setDevicePixelRatio(m_ratio);
    // A new QImage holds uninitialised memory, and render() is not asked for the window
    // background, so areas left unpainted stay transparent.
    image.fill(Qt::transparent);
    o->root->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    ++o->captures;
    // Four bytes a pixel leave no padding between rows. The array is a deep copy, independent of
    // `image`.
    QByteArray bytes(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    QPointer<SameLayerHost> self(this);
    m_controller.push_view_frame(
        key, image.width(), image.height(), std::move(bytes), [self, o](EngineResult<void>) {
            // Cleared whatever the result, so a failed push does not block later captures.
            // Requests that piled up in the meantime become one new capture.
            o->capturing = false;
            if (!self || !self->m_offscreens.contains(o->key)) return;
            if (std::exchange(o->capture_again, false)) self->schedule(o->key);
        });
}

void SameLayerHost::tap(const QString& key, QPointF offset)
{
    QWidget* root = widget_for(key);
    if (!root) return;
    // The innermost child under the point gets the click, or the root itself where there is none.
    QWidget* target = root->childAt(offset.toPoint());
    if (!target) target = root;
    const QPointF local = target->mapFrom(root, offset);
    const QPointF global = root->mapToGlobal(offset);
    QMouseEvent press(
        QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(
        QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    schedule(key);
}

} // namespace zrv::client
