#pragma once

#include "engine/text/face.h"

namespace zrv::text::embolden {

// Synthetic bold for faces without a bold weight: ink is smeared right and up by a strength
// that grows with the size. The advance never changes, so bold text measures like regular.
[[nodiscard]] float strength(float size);
[[nodiscard]] RasterGlyph embolden(const RasterGlyph& glyph, float size);

} // namespace zrv::text::embolden
