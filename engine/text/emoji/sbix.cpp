#include "engine/text/emoji/sbix.h"

#include "engine/base/numeric.h"
#include "engine/canvas/byte_lru.h"
#include "engine/canvas/codec/codec.h"
#include "engine/text/emoji/emjc.h"
#include "engine/text/emoji/picture.h"

#include <algorithm>
#include <cstring>

namespace zrv::text::emoji {

namespace {
constexpr uint64_t kMaxRecordBytes = 16u << 20;
}

SbixFont::~SbixFont() = default;

Result<std::shared_ptr<SbixFont>> SbixFont::open(const std::string& path)
{
    auto file = FontFile::open(path);
    if (!file) return file.error();
    std::shared_ptr<SbixFont> font(new SbixFont);
    font->m_file = std::move(file.value());
    const FontFile& f = *font->m_file;
    const auto sbix = f.range(tag("sbix"));
    if (!sbix || sbix->length == 0)
        return Error::make(ErrorKind::Unsupported, "缺少 sbix 表（不是位图彩色字体）");
    auto metrics = GlyphMetrics::read(f);
    if (!metrics) return metrics.error();
    font->m_metrics = metrics.release_value();

    auto header = f.read_at(sbix->offset, 8);
    if (!header) return header.error();
    const uint32_t count = *be_u32(header.value(), 4);
    if (count == 0) return Error::make(ErrorKind::Parse, "sbix 无 strike");
    if (uint64_t(count) * 4 > f.size()) return Error::make(ErrorKind::Parse, "读取超出文件末尾");
    auto offsets = f.read_at(sbix->offset + 8, uint64_t(count) * 4);
    if (!offsets) return offsets.error();
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = sbix->offset + *be_u32(offsets.value(), 4 * uint64_t(i));
        auto ppem = f.read_at(at, 4);
        if (!ppem) return ppem.error();
        font->m_strikes.emplace_back(*be_u16(ppem.value(), 0), at);
    }
    std::stable_sort(font->m_strikes.begin(), font->m_strikes.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    font->m_cache = std::make_unique<ByteLru<std::optional<EmojiBitmap>>>(kCacheBytes);
    return font;
}

std::optional<uint16_t> SbixFont::glyph(char32_t ch) const
{
    return m_metrics.glyph(ch);
}

float SbixFont::advance(uint16_t glyph, float size) const
{
    return m_metrics.advance(glyph, size);
}

std::vector<uint16_t> SbixFont::strike_sizes() const
{
    std::vector<uint16_t> out;
    for (const auto& s : m_strikes)
        out.push_back(s.first);
    return out;
}

std::optional<SbixFont::GlyphData> SbixFont::glyph_data(size_t strike, uint16_t g, int depth) const
{
    if (depth > kMaxChain || g >= m_metrics.num_glyphs || strike >= m_strikes.size())
        return std::nullopt;
    const uint64_t base = m_strikes[strike].second;
    auto pair = m_file->read_at(base + 4 + 4 * uint64_t(g), 8);
    if (!pair) return std::nullopt;
    const uint32_t o0 = *be_u32(pair.value(), 0), o1 = *be_u32(pair.value(), 4);
    if (!(uint64_t(o0) + 8 < o1) || o1 - o0 > kMaxRecordBytes) return std::nullopt;
    auto record = m_file->read_at(base + o0, o1 - o0);
    if (!record) return std::nullopt;
    const auto& r = record.value();
    GlyphData data;
    data.origin_x = int16_t(*be_u16(r, 0));
    data.origin_y = int16_t(*be_u16(r, 2));
    data.type.assign(reinterpret_cast<const char*>(r.data() + 4), 4);
    if (data.type == "dupe" || data.type == "flip") {
        if (r.size() < 10) return std::nullopt;
        auto target = glyph_data(strike, *be_u16(r, 8), depth + 1);
        if (target && data.type == "flip") target->flip = !target->flip;
        return target;
    }
    if (data.type != "png " && data.type != "jpg " && data.type != "tiff" && data.type != "emjc")
        return std::nullopt;
    data.bytes.assign(r.begin() + 8, r.end());
    return data;
}

std::optional<EmojiBitmap> SbixFont::build(uint16_t g, float z) const
{
    for (size_t i : strike_order(strike_sizes(), z)) {
        auto data = glyph_data(i, g, 0);
        if (!data) continue;
        // PNG, compact ("emjc"), JPEG and TIFF pictures.
        std::optional<Rgba> picture;
        if (data->type == "png ") {
            picture = decode_png(data->bytes);
        } else if (data->type == "emjc") {
            if (auto compact = emjc::decode(data->bytes))
                picture = Rgba { compact->width, compact->height, std::move(compact->rgba) };
        } else if (data->type == "jpg " || data->type == "tiff") {
            // The side limit is checked from the header and held as the decoder's byte limit,
            // so a glyph announcing a huge picture is refused before anything is allocated.
            auto size = codec::read_size(data->bytes);
            if (size.is_ok() && size->width <= kMaxSide && size->height <= kMaxSide) {
                codec::Limits limits;
                limits.max_bytes = uint64_t(kMaxSide) * kMaxSide * 4;
                auto decoded = codec::decode(data->bytes, limits);
                if (decoded.is_ok() && decoded->width <= kMaxSide && decoded->height <= kMaxSide)
                    picture = Rgba { decoded->width, decoded->height, std::move(decoded->rgba) };
            }
        }
        if (!picture) return std::nullopt;
        if (data->flip) flip(*picture);
        const float s = z / float(std::max<uint16_t>(m_strikes[i].first, 1));
        const float fw = s * float(picture->width), fh = s * float(picture->height);
        if (!(fw > 0) || !(fh > 0) || fw > float(kMaxSide) || fh > float(kMaxSide))
            return std::nullopt;
        Rgba scaled = scale(*picture, uint32_t(std::max<int64_t>(saturate_round<int64_t>(fw), 1)),
            uint32_t(std::max<int64_t>(saturate_round<int64_t>(fh), 1)));
        EmojiBitmap out;
        out.width = scaled.width;
        out.height = scaled.height;
        out.rgba = std::make_shared<const std::vector<uint8_t>>(std::move(scaled.pixels));
        out.left = s * float(data->origin_x);
        out.bottom = s * float(data->origin_y);
        out.advance = advance(g, z);
        return out;
    }
    return std::nullopt;
}

std::optional<EmojiBitmap> SbixFont::bitmap(uint16_t glyph, float size) const
{
    if (!(size > 0)) return std::nullopt;
    const std::string key
        = std::to_string(glyph) + ":" + std::to_string(saturate_round<int64_t>(size * 4));
    {
        std::lock_guard guard(m_cache_lock);
        if (const auto* hit = m_cache->get(key)) return *hit;
    }
    auto built = build(glyph, size);
    const size_t cost = built ? built->rgba->size() + kEmojiMissCost : kEmojiMissCost;
    std::lock_guard guard(m_cache_lock);
    if (cost <= kCacheBytes) m_cache->insert(key, built, cost);
    return built;
}

} // namespace zrv::text::emoji
