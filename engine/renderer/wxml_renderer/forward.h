#pragma once

namespace zrv::wxml_renderer {

class InteractionManager;
class Layouts;
class LayoutSnapshot;
class PagePainter;
class WxmlRenderer;
struct CachedLayout;
struct LayoutOutcome;
struct PageStyle;
struct PaintState;
struct Touched;
struct Viewport;

} // namespace zrv::wxml_renderer
