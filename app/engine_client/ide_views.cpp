#include "app/engine_client/native_view_layer.h"

#include "app/engine_client/mini_web_view_box.h"
#include "engine/base/log.h"

// The IDE's native views, in their own library with Qt WebEngine: only the project window
// links them, so the browser's libraries stay out of every launch.
namespace zrv::client {

NativeViewBuilder ide_native_view_builder()
{
    return [](const MiniNativeView& view, MiniProgramController& controller,
               QWidget* parent) -> QWidget* {
        // A browser view is composited on the GPU and cannot be painted into the page, so a
        // web-view is always an overlay; other tags show the engine's placeholder.
        if (view.tag != QLatin1String("web-view") || !parent) return nullptr;
        if (QString why; !web_views_can_start(&why)) {
            ZRV_LOG("client", "⚠️ web-view：{}", why.toStdString());
            return nullptr;
        }
        return new MiniWebViewBox(view, controller, parent);
    };
}

} // namespace zrv::client
