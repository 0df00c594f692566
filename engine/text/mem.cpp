/*
 * Goes through shared_fonts(), so a first call loads the fonts; the line reads in MiB, or says
 * none are loaded when that failed.
 */
#include "engine/text/mem.h"

#include <fmt/format.h>

#include "engine/text/text_renderer.h"

namespace zrv::text::mem {

std::string report()
{
    auto fonts = shared_fonts();
    if (!fonts)
        return "字体：没加载";
    const auto m = fonts->font_memory();
    constexpr double kMiB = 1048576.0;
    return fmt::format("字体 {} 个字面：展开字形 {} 个 {:.1f}MB、表 {:.1f}MB、位图缓存 {} 条 {:.1f}MB", m.faces,
        m.expanded_glyphs, m.glyph_bytes / kMiB, m.table_bytes / kMiB, m.cache_entries, m.cache_bytes / kMiB);
}

} // namespace zrv::text::mem
