#include "toolkit/texture_view.h"

#include "toolkit/frame_timings.h"

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <algorithm>

namespace zrv::toolkit {

TextureView::TextureView(TextureRegistry& registry, TextureId id, QWidget* parent)
    : QWidget(parent)
    , m_registry(&registry)
    , m_id(id)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&registry, &TextureRegistry::frame_available, this, [this](TextureId frame_id) {
        if (frame_id == m_id) frame_arrived();
    });
    connect(&registry, &TextureRegistry::texture_unregistered, this, [this](TextureId gone) {
        if (gone != m_id) return;
        m_asked_serial = 0;
        update();
    });
}

void TextureView::frame_arrived()
{
    const auto frame = m_registry ? m_registry->frame(m_id) : nullptr;
    // Whatever is painted shows a frame at least as new as the one last asked for, so the
    // changes since that one are all that can be stale.
    std::optional<PixelRect> changed;
    if (frame && frame->serial != 0 && m_asked_serial != 0
        && m_asked_size == QSize(frame->width, frame->height) && frame->serial >= m_asked_serial) {
        const std::uint64_t behind = frame->serial - m_asked_serial;
        if (behind == 0)
            changed = PixelRect {};
        else if (behind <= PixelBuffer::kChangeDepth)
            changed = frame->changed_since[behind - 1];
    }
    m_asked_serial = frame ? frame->serial : 0;
    m_asked_size = frame ? QSize(frame->width, frame->height) : QSize();
    if (!changed) {
        update();
        return;
    }
    if (changed->width <= 0 || changed->height <= 0) return;
    update(widget_rect(*frame, *changed));
}

QRect TextureView::widget_rect(const PixelBuffer& frame, const PixelRect& pixels) const
{
    QRectF shown;
    if (m_fit == TextureFit::DevicePixels) {
        const qreal ratio = devicePixelRatioF();
        shown = QRectF(
            pixels.x / ratio, pixels.y / ratio, pixels.width / ratio, pixels.height / ratio);
    } else {
        // Smoothing reads a neighbour on each side.
        const qreal sx = qreal(width()) / std::max(frame.width, 1);
        const qreal sy = qreal(height()) / std::max(frame.height, 1);
        shown = QRectF((pixels.x - 1) * sx, (pixels.y - 1) * sy, (pixels.width + 2) * sx,
            (pixels.height + 2) * sy);
    }
    return shown.toAlignedRect().adjusted(-1, -1, 1, 1) & rect();
}

bool frame_fits(const PixelBuffer& frame)
{
    if (frame.width <= 0 || frame.height <= 0) return false;
    const std::int64_t row = std::int64_t { frame.width } * 4;
    if (frame.stride < row || frame.stride % 4 != 0) return false;
    return std::int64_t { frame.stride } * frame.height
        <= static_cast<std::int64_t>(frame.bytes.size());
}

void TextureView::set_fit(TextureFit fit)
{
    if (m_fit == fit) return;
    m_fit = fit;
    update();
}

void TextureView::paintEvent(QPaintEvent*)
{
    const bool timed = frame_timings_wanted();
    const std::int64_t started = timed ? steady_now_us() : 0;
    QPainter painter(this);
    const auto frame = m_registry ? m_registry->frame(m_id) : nullptr;
    if (!frame || !frame_fits(*frame)) {
        // No frame yet, or one whose bytes do not hold the rows it claims: wrapping it
        // would read past the buffer. Such a frame is skipped.
        painter.fillRect(rect(), palette().window());
        return;
    }
    // Wraps the buffer without copying; `frame` keeps it alive while we draw. BGRA frames are
    // opaque, and as RGB32 they draw without a blend.
    QImage image(frame->bytes.data(), frame->width, frame->height, frame->stride,
        frame->format == PixelFormat::Rgba8888 ? QImage::Format_RGBA8888 : QImage::Format_RGB32);
    if (m_fit == TextureFit::DevicePixels) {
        image.setDevicePixelRatio(devicePixelRatioF());
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        const QRectF shown(QPointF(0, 0), image.deviceIndependentSize());
        painter.drawImage(QPointF(0, 0), image);
        // What the frame leaves uncovered.
        const QRegion rest = QRegion(rect()) - QRegion(shown.toAlignedRect());
        for (const QRect& r : rest)
            painter.fillRect(r, palette().window());
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), image);
    }
    ++m_painted_frames;
    if (timed) {
        painter.end();
        report_frame_timing({ m_registry->available_at(m_id), started, steady_now_us() });
    }
}

} // namespace zrv::toolkit
