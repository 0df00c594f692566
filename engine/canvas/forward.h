/*
 * Declares canvas types by name, for use without their definitions.
 */
#pragma once

namespace zrv {
class Canvas;
struct Paint;
struct CanvasState;
struct DrawBounds;
struct ImageView;
struct MipLevel;
template <typename V> class ByteLru;
} // namespace zrv
