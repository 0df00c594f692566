#include "engine/text/emoji/glyph_metrics.h"

#include "engine/text/emoji/cmap.h"
#include "engine/text/emoji/font_file.h"

#include <algorithm>

namespace zrv::text::emoji {

namespace {
constexpr uint64_t kMaxCmapBytes = 4u << 20;
}

Result<GlyphMetrics> GlyphMetrics::read(const FontFile& f)
{
    if (!f.has(tag("head"))) return Error::make(ErrorKind::Parse, "缺少 head 表");
    if (!f.has(tag("maxp"))) return Error::make(ErrorKind::Parse, "缺少 maxp 表");
    if (!f.has(tag("cmap"))) return Error::make(ErrorKind::Parse, "缺少 cmap 表");
    GlyphMetrics m;

    auto head = f.read_at(f.range(tag("head"))->offset, 54);
    if (!head) return head.error();
    const uint16_t upem = *be_u16(head.value(), 18);
    m.units_per_em = upem ? float(upem) : 1000.0f;
    auto maxp = f.read_at(f.range(tag("maxp"))->offset, 6);
    if (!maxp) return maxp.error();
    m.num_glyphs = *be_u16(maxp.value(), 4);

    // hmtx holds numberOfHMetrics (from hhea) four-byte records; only the advances are kept.
    if (auto hhea = f.range(tag("hhea")), hmtx = f.range(tag("hmtx")); hhea && hmtx) {
        if (auto h = f.read_at(hhea->offset, 36)) {
            const uint64_t n
                = std::min<uint64_t>(hmtx->length, uint64_t(*be_u16(h.value(), 34)) * 4);
            if (n > 3) {
                if (auto bytes = f.read_at(hmtx->offset, n))
                    for (uint64_t i = 0; i < n / 4; ++i)
                        m.advances.push_back(*be_u16(bytes.value(), 4 * i));
            }
        }
    }
    if (m.advances.empty()) m.advances.push_back(uint16_t(std::min(m.units_per_em, 65535.0f)));

    const TableRange cmap_range = *f.range(tag("cmap"));
    auto cmap_bytes
        = f.read_at(cmap_range.offset, std::min<uint64_t>(cmap_range.length, kMaxCmapBytes));
    if (!cmap_bytes) return cmap_bytes.error();
    auto cmap = parse_cmap(cmap_bytes.value());
    if (!cmap) return Error::make(ErrorKind::Parse, "cmap 无可用子表");
    m.cmap = std::move(*cmap);
    return m;
}

std::optional<uint16_t> GlyphMetrics::glyph(char32_t ch) const
{
    auto it = cmap.find(uint32_t(ch));
    if (it == cmap.end() || it->second == 0 || it->second >= num_glyphs) return std::nullopt;
    return it->second;
}

float GlyphMetrics::advance(uint16_t glyph, float size) const
{
    return size * float(advances[std::min<size_t>(glyph, advances.size() - 1)]) / units_per_em;
}

} // namespace zrv::text::emoji
