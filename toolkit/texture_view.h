#pragma once

#include "toolkit/texture_registry.h"

#include <QPointer>
#include <QWidget>

namespace zrv::toolkit {

// A frame's bytes hold `height` rows of `stride` bytes, each with room for `width` pixels,
// and the rows start on 4-byte boundaries as a 32-bit image needs.
[[nodiscard]] bool frame_fits(const PixelBuffer&);

// How a view places its frames: stretched over the whole widget, or at their own pixel size
// (frame pixels / devicePixelRatioF logical pixels) at the top-left corner without smoothing,
// so that at a matching ratio every frame pixel lands on one screen pixel.
enum class TextureFit { Stretch, DevicePixels };

// Shows one texture of a registry, scaled to the widget, and repaints whenever the texture
// reports a new frame: only the part that changed when the producer numbers its frames and
// says what changed, else all of it. Owned by its parent widget; UI thread only.
class TextureView : public QWidget {
    Q_OBJECT
public:
    TextureView(TextureRegistry& registry, TextureId id, QWidget* parent = nullptr);

    [[nodiscard]] TextureId texture_id() const { return m_id; }
    void set_fit(TextureFit);
    [[nodiscard]] TextureFit fit() const { return m_fit; }
    // Frames painted so far (a frame that arrives twice before a paint counts once).
    [[nodiscard]] int painted_frames() const { return m_painted_frames; }

    // The widget rectangle that shows a rectangle of a frame's pixels, with a pixel to spare
    // on each side.
    [[nodiscard]] QRect widget_rect(const PixelBuffer& frame, const PixelRect& pixels) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void frame_arrived();

    QPointer<TextureRegistry> m_registry;
    TextureId m_id;
    TextureFit m_fit = TextureFit::Stretch;
    int m_painted_frames = 0;
    // The newest frame a repaint was asked for: its number (0: none, or not numbered) and size.
    std::uint64_t m_asked_serial = 0;
    QSize m_asked_size;
};

} // namespace zrv::toolkit
