#pragma once

#include <QString>

namespace zrv::plugin {

class EngineApp;

// Writes the engine's current frame (`width` x `height` device pixels) to `path`: JPEG at
// quality 90 when the extension is "jpg" or "jpeg" in any case, PNG otherwise; the frame is
// opaque. False when there is no frame or the file could not be written. Engine thread.
[[nodiscard]] bool dump_frame(EngineApp&, int width, int height, const QString& path);

} // namespace zrv::plugin
