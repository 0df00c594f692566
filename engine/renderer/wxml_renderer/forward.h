#pragma once

namespace zrv::interaction {
class InteractionManager;
}

namespace zrv::wxml_renderer {

using interaction::InteractionManager;
class Layouts;
class LayoutSnapshot;
class PagePainter;
class WxmlRenderer;
struct CachedLayout;
struct LayoutOutcome;
struct PageStyle;
struct PaintState;
struct Touched;
struct UnderlayLayers;
struct Viewport;

} // namespace zrv::wxml_renderer
