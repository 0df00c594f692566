/*
 * Copies the engine's current frame into memory and saves it as an image file, with the format
 * picked from the path's extension.
 */
#include "plugin/frame_dump.h"

#include "plugin/engine_app.h"

#include <QFileInfo>
#include <QImage>

#include <new>
#include <vector>

namespace zrv::plugin {

bool dump_frame(EngineApp& app, int width, int height, const QString& path)
{
    if (width <= 0 || height <= 0 || path.isEmpty()) return false;
    const std::size_t stride = std::size_t(width) * 4;
    // Must outlive the QImage below, which uses this memory without copying it.
    std::vector<std::uint8_t> pixels;
    try {
        pixels.assign(stride * std::size_t(height), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (app.pixels_into(pixels.data(), pixels.size(), static_cast<std::uint32_t>(stride), false)
        == 0)
        return false;
    // The fourth byte is not alpha: frames are opaque.
    const QImage image(
        pixels.data(), width, height, static_cast<qsizetype>(stride), QImage::Format_RGBX8888);
    // The suffix comes without its dot and in lower case, so "shot.JPG" gives "jpg"; a path with
    // no extension is saved as PNG.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return image.save(path, "JPEG", 90);
    return image.save(path, "PNG");
}

} // namespace zrv::plugin
