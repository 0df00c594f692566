#include "toolkit/texture_view.h"

#include <QImage>
#include <QPainter>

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

void TextureView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const auto frame = m_registry ? m_registry->frame(m_id) : nullptr;
    if (!frame || frame->width <= 0 || frame->height <= 0) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    // Wraps the buffer without copying; `frame` keeps it alive while we draw.
    const QImage image(frame->bytes.data(), frame->width, frame->height, frame->stride,
        frame->format == PixelFormat::Rgba8888 ? QImage::Format_RGBA8888 : QImage::Format_ARGB32);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), image);
    ++m_painted_frames;
}

} // namespace zrv::toolkit
