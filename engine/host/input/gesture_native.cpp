/*
 * Ties a press to two script globals: begin clears both when the point lies in a `__nativeview`
 * binding, and move_blocked reads them on later moves.
 */
#include "engine/host/input/gesture_native.h"

#include "engine/renderer/components/css_text.h"
#include "engine/renderer/wxml_renderer/hit_test.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

namespace zrv::host::input::gesture_native {

bool begin(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer, float x, float y)
{
    if (!renderer
        || !wxml_renderer::hit_test::binding_covers(
            renderer->paint_state().reg, "__nativeview", x, y))
        return false;
    // The handlers' answers belong to one touch sequence.
    (void)app.eval("globalThis.__ghNativeBlock = false; globalThis.__ghNativeReject = false;");
    return true;
}

bool move_blocked(runtime::MiniApp& app, bool scope)
{
    if (!scope) return false;
    // Folding both flags to 1 or 0 in script makes an undefined flag read as 0, so the move goes
    // on.
    const auto r = app.eval("(globalThis.__ghNativeBlock || globalThis.__ghNativeReject) ? 1 : 0");
    return r.is_ok() && components::css_text::trim(r.value()) == "1";
}

} // namespace zrv::host::input::gesture_native
