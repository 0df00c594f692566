#pragma once

#include <memory>
#include <string>

#include "engine/text/text_renderer.h"

namespace zrv::text::test {

// Debian's fonts the tests draw and measure with.
inline const std::string kCjkRegular = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
inline const std::string kCjkBold = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
inline const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline const std::string kNaskh = "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf";

// A renderer over one face of a file, with nothing lazy configured.
inline std::shared_ptr<TextRenderer> renderer_for(const std::string& path, uint32_t index = 0)
{
    return TextRenderer::with_main_font(ZRV_MUST(load_face_spec({ path, index, 0, 0 })));
}

} // namespace zrv::text::test
