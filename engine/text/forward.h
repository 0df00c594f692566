/*
 * Names the text types so that headers can refer to them without their definitions.
 */
#pragma once

namespace zrv::text {
class Face;
class FontBytes;
class ShapeFont;
class TextRenderer;
class GlyphCache;
class EmojiPictures;
struct EmojiBitmap;
struct RasterGlyph;
struct GlyphMetrics;
}
