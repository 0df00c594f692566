#include "toolkit/texture_view.h"

#include <QImage>
#include <QPainter>
#include <QRegion>

namespace zrv::toolkit {

TextureView::TextureView(TextureRegistry& registry, TextureId id, QWidget* parent)
    : QWidget(parent)
    , m_registry(&registry)
    , m_id(id)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&registry, &TextureRegistry::frame_available, this, [this](TextureId frame_id) {
        if (frame_id == m_id) update();
    });
    connect(&registry, &TextureRegistry::texture_unregistered, this, [this](TextureId gone) {
        if (gone == m_id) update();
    });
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
}

} // namespace zrv::toolkit
