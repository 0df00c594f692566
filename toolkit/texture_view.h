#pragma once

#include "toolkit/texture_registry.h"

#include <QPointer>
#include <QWidget>

namespace zrv::toolkit {

// A frame's bytes hold `height` rows of `stride` bytes, each with room for `width` pixels.
[[nodiscard]] bool frame_fits(const PixelBuffer&);

// How a frame is placed in the view.
enum class TextureFit {
    Stretch, // scaled to the widget, smoothed
    DevicePixels, // at its pixel size divided by the device pixel ratio, top-left, unsmoothed
};

// Shows one texture of a registry and repaints whenever the texture reports a new frame.
// Owned by its parent widget; UI thread only.
class TextureView : public QWidget {
    Q_OBJECT
public:
    TextureView(TextureRegistry& registry, TextureId id, QWidget* parent = nullptr);

    [[nodiscard]] TextureId texture_id() const { return m_id; }
    [[nodiscard]] TextureFit fit() const { return m_fit; }
    void set_fit(TextureFit);
    // Frames painted so far (a frame that arrives twice before a paint counts once).
    [[nodiscard]] int painted_frames() const { return m_painted_frames; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPointer<TextureRegistry> m_registry;
    TextureId m_id;
    TextureFit m_fit = TextureFit::Stretch;
    int m_painted_frames = 0;
};

} // namespace zrv::toolkit
