/*
 * Reads PNG pictures out of a font's CBLC and CBDT tables and scales them to the size asked for.
 * Opening validates the CBLC index once and keeps only glyph ranges per strike, sorted by ppem. A
 * picture request goes through the cache, then tries strikes in order, resolves the glyph's bytes
 * through the index, decodes, scales and stores the outcome, including a failure. The parsed
 * tables are not changed after opening, so only the cache needs the lock.
 */
#include "engine/text/emoji/cbdt.h"

#include "engine/base/numeric.h"
#include "engine/canvas/byte_lru.h"

#include <algorithm>
#include <cmath>

namespace zrv::text::emoji {

namespace {

int8_t as_i8(uint8_t v)
{
    return int8_t(v);
}

} // namespace

CbdtFont::~CbdtFont() = default;

Result<std::shared_ptr<CbdtFont>> CbdtFont::open(const std::string& path)
{
    auto file = FontFile::open(path);
    if (!file) return file.error();
    std::shared_ptr<CbdtFont> font(new CbdtFont);
    font->m_file = std::move(file.value());
    const FontFile& f = *font->m_file;
    const auto cblc = f.range(tag("CBLC")), cbdt = f.range(tag("CBDT"));
    if (!cblc || !cbdt)
        return Error::make(ErrorKind::Unsupported, "缺少 CBLC/CBDT 表（不是位图彩色字体）");
    // Each offset is compared first, so the subtraction after it cannot wrap.
    if (cblc->offset > f.size() || cblc->length > f.size() - cblc->offset || cbdt->offset > f.size()
        || cbdt->length > f.size() - cbdt->offset)
        return Error::make(ErrorKind::Parse, "CBLC/CBDT 超出文件末尾");
    font->m_cblc = *cblc;
    font->m_cbdt = *cbdt;

    auto metrics = GlyphMetrics::read(f);
    if (!metrics) return metrics.error();
    font->m_metrics = metrics.release_value();

    // CBLC: header, then 48-byte size records; each names its index subtable array.
    auto cblc_bytes = f.read_at(cblc->offset, cblc->length);
    if (!cblc_bytes) return cblc_bytes.error();
    const auto& b = cblc_bytes.value();
    const uint32_t sizes = be_u32(b, 4).value_or(0);
    // Proves that every size record lies within the table, which the unchecked reads in the loop
    // below depend on.
    if (sizes == 0 || uint64_t(sizes) * 48 > b.size() - std::min<size_t>(b.size(), 8))
        return Error::make(ErrorKind::Parse, "CBLC 无 strike");
    for (uint32_t i = 0; i < sizes; ++i) {
        const uint64_t rec = 8 + 48 * uint64_t(i);
        const uint32_t array = *be_u32(b, rec), count = *be_u32(b, rec + 8);
        Strike strike;
        strike.ppem = b[rec + 45]; // ppemY
        // A strike whose index array leaves the table is dropped alone; the other strikes stay
        // usable.
        if (array > b.size() || uint64_t(count) * 8 > b.size() - array) continue;
        for (uint32_t k = 0; k < count; ++k) {
            const uint64_t e = array + 8 * uint64_t(k);
            const uint16_t first = *be_u16(b, e), last = *be_u16(b, e + 2);
            const uint32_t extra = *be_u32(b, e + 4);
            // The subtable offset counts from the start of the array, and its 8-byte header must
            // fit too.
            if (last < first || uint64_t(array) + extra + 8 > b.size()) continue;
            strike.ranges.push_back({ first, last, cblc->offset + array + extra });
        }
        if (!strike.ranges.empty()) font->m_strikes.push_back(std::move(strike));
    }
    if (font->m_strikes.empty()) return Error::make(ErrorKind::Parse, "CBLC 无 strike");
    // strike_order() needs ascending sizes; the stable sort keeps strikes of equal ppem in file
    // order.
    std::stable_sort(font->m_strikes.begin(), font->m_strikes.end(),
        [](const Strike& a, const Strike& c) { return a.ppem < c.ppem; });
    font->m_cache = std::make_unique<ByteLru<std::optional<EmojiBitmap>>>(kCacheBytes);
    return font;
}

std::optional<uint16_t> CbdtFont::glyph(char32_t ch) const
{
    return m_metrics.glyph(ch);
}

float CbdtFont::advance(uint16_t glyph, float size) const
{
    return m_metrics.advance(glyph, size);
}

std::vector<uint16_t> CbdtFont::strike_sizes() const
{
    std::vector<uint16_t> out;
    for (const Strike& s : m_strikes)
        out.push_back(s.ppem);
    return out;
}

// Works in two steps: the index format gives an offset and length within CBDT, then the image
// format tells where the metrics and the PNG sit in those bytes. Any inconsistency returns none,
// so build() can go on to another strike.
std::optional<CbdtFont::Record> CbdtFont::record(const Strike& strike, uint16_t g) const
{
    if (g >= m_metrics.num_glyphs) return std::nullopt;
    const auto range = std::find_if(strike.ranges.begin(), strike.ranges.end(),
        [&](const SubtableRange& r) { return r.first <= g && g <= r.last; });
    if (range == strike.ranges.end()) return std::nullopt;
    const uint64_t cblc_end = m_cblc.offset + m_cblc.length;
    // Keeps every index read inside CBLC, even when a count taken from the file is far too large.
    const auto read_cblc = [&](uint64_t at, uint64_t n) -> std::optional<std::vector<uint8_t>> {
        if (at < m_cblc.offset || at > cblc_end || n > cblc_end - at) return std::nullopt;
        auto r = m_file->read_at(at, n);
        if (!r) return std::nullopt;
        return std::move(r.value());
    };
    auto header = read_cblc(range->offset, 8);
    if (!header) return std::nullopt;
    const uint16_t index_format = *be_u16(*header, 0), image_format = *be_u16(*header, 2);
    const uint32_t image_base = *be_u32(*header, 4);
    const uint32_t k = g - range->first;
    uint64_t offset = 0, length = 0;
    std::optional<std::vector<uint8_t>> big; // big metrics held by the index
    switch (index_format) {
    case 1:
    case 3: {
        const uint64_t w = index_format == 1 ? 4 : 2;
        // Entry k and the one after it bound the image. In format 3, k = 5 reads 4 bytes at 10
        // past the header; offsets 100 and 340 give a length of 240. Equal offsets mean the glyph
        // has no picture.
        auto pair = read_cblc(range->offset + 8 + w * k, 2 * w);
        if (!pair) return std::nullopt;
        const uint32_t o0 = w == 4 ? *be_u32(*pair, 0) : *be_u16(*pair, 0);
        const uint32_t o1 = w == 4 ? *be_u32(*pair, 4) : *be_u16(*pair, 2);
        if (o1 <= o0) return std::nullopt;
        offset = o0;
        length = o1 - o0;
        break;
    }
    case 2: {
        auto head = read_cblc(range->offset + 8, 12);
        if (!head) return std::nullopt;
        length = *be_u32(*head, 0);
        // All images of this subtable have one size, so the position is a multiplication; the
        // shared metrics follow the size field.
        offset = uint64_t(length) * k;
        big = std::vector<uint8_t>(head->begin() + 4, head->end());
        break;
    }
    case 4: {
        auto count = read_cblc(range->offset + 8, 4);
        if (!count) return std::nullopt;
        const uint32_t n = *be_u32(*count, 0);
        // One pair more than there are glyphs, so that the last glyph also finds its end offset in
        // a following pair.
        auto pairs = read_cblc(range->offset + 12, (uint64_t(n) + 1) * 4);
        if (!pairs) return std::nullopt;
        bool found = false;
        for (uint32_t i = 0; i < n; ++i) {
            if (*be_u16(*pairs, 4 * uint64_t(i)) != g) continue;
            const uint16_t o0 = *be_u16(*pairs, 4 * uint64_t(i) + 2);
            const uint16_t o1 = *be_u16(*pairs, 4 * uint64_t(i) + 6);
            if (o1 <= o0) return std::nullopt;
            offset = o0;
            length = o1 - o0;
            found = true;
            break;
        }
        if (!found) return std::nullopt;
        break;
    }
    case 5: {
        auto head = read_cblc(range->offset + 8, 16);
        if (!head) return std::nullopt;
        length = *be_u32(*head, 0);
        big = std::vector<uint8_t>(head->begin() + 4, head->begin() + 12);
        const uint32_t n = *be_u32(*head, 12);
        auto ids = read_cblc(range->offset + 24, uint64_t(n) * 2);
        if (!ids) return std::nullopt;
        bool found = false;
        for (uint32_t i = 0; i < n && !found; ++i)
            if (*be_u16(*ids, 2 * uint64_t(i)) == g) {
                // Fixed-size images for a sparse glyph list: the position in the list, not the
                // glyph number, selects the image.
                offset = uint64_t(length) * i;
                found = true;
            }
        if (!found) return std::nullopt;
        break;
    }
    default:
        return std::nullopt;
    }
    const uint64_t start = uint64_t(image_base) + offset;
    // Bounds the image by the CBDT table and by 64 MiB before anything is read.
    if (start > m_cbdt.length || length > m_cbdt.length - start || length > (uint64_t(64) << 20))
        return std::nullopt;
    auto data = m_file->read_at(m_cbdt.offset + start, length);
    if (!data) return std::nullopt;
    const auto& d = data.value();
    Record r;
    uint64_t png_at = 0;
    // The PNG follows a 4-byte length, which follows the metrics: 5 + 4 = 9 bytes for format 17, 8
    // + 4 = 12 for format 18. Format 19 has no metrics of its own and needs those taken from index
    // format 2 or 5.
    switch (image_format) {
    case 17:
        if (d.size() < 9) return std::nullopt;
        r.height = d[0];
        r.bearing_x = as_i8(d[2]);
        r.bearing_y = as_i8(d[3]);
        png_at = 9;
        break;
    case 18:
        if (d.size() < 12) return std::nullopt;
        r.height = d[0];
        r.bearing_x = as_i8(d[2]);
        r.bearing_y = as_i8(d[3]);
        png_at = 12;
        break;
    case 19:
        if (d.size() < 4 || !big) return std::nullopt;
        r.height = (*big)[0];
        r.bearing_x = as_i8((*big)[2]);
        r.bearing_y = as_i8((*big)[3]);
        png_at = 4;
        break;
    default:
        return std::nullopt;
    }
    const uint32_t png_len = *be_u32(d, png_at - 4);
    // The size checks above guarantee at least png_at bytes, so this subtraction cannot wrap.
    if (png_len > d.size() - png_at) return std::nullopt;
    r.png.assign(d.begin() + int64_t(png_at), d.begin() + int64_t(png_at + png_len));
    return r;
}

std::optional<Rgba> CbdtFont::strike_picture(uint16_t glyph, uint16_t ppem) const
{
    for (const Strike& s : m_strikes)
        if (s.ppem == ppem)
            if (auto r = record(s, glyph)) return decode_png(r->png);
    return std::nullopt;
}

std::optional<EmojiBitmap> CbdtFont::build(uint16_t g, float z) const
{
    std::vector<uint16_t> ppems;
    for (const Strike& strike : m_strikes)
        ppems.push_back(strike.ppem);
    // For size 32 and strikes 20, 64 and 128 the order is 64, 128, 20: shrinking is preferred to
    // enlarging. open() guarantees at least one strike.
    const std::vector<size_t> order = strike_order(ppems, z);
    for (size_t i : order) {
        auto r = record(m_strikes[i], g);
        if (!r) continue;
        auto picture = decode_png(r->png);
        // Only a missing record moves on to the next strike; a picture that fails to decode ends
        // the search.
        if (!picture) return std::nullopt;
        // Size 32 from a 64 ppem strike gives 0.5, so a 68 by 64 picture becomes 34 by 32. The
        // lower bound of 1 avoids dividing by a zero ppem.
        const float s = z / float(std::max<uint16_t>(m_strikes[i].ppem, 1));
        const float fw = s * float(picture->width), fh = s * float(picture->height);
        const uint32_t tw = uint32_t(std::max(saturate_round<int64_t>(fw), int64_t(1)));
        const uint32_t th = uint32_t(std::max(saturate_round<int64_t>(fh), int64_t(1)));
        // Must come before scale(), so that an oversized target is refused before its pixels are
        // made.
        if (!(fw > 0) || !(fh > 0) || fw > float(kMaxSide) || fh > float(kMaxSide))
            return std::nullopt;
        Rgba scaled = scale(*picture, tw, th);
        EmojiBitmap out;
        out.width = scaled.width;
        out.height = scaled.height;
        out.rgba = std::make_shared<const std::vector<uint8_t>>(std::move(scaled.pixels));
        out.left = s * float(r->bearing_x);
        // The vertical bearing is the top edge above the baseline: bearing 58 and height 64 at
        // scale 0.5 put the bottom at -3.
        out.bottom = s * (float(r->bearing_y) - float(r->height));
        out.advance = advance(g, z);
        return out;
    }
    return std::nullopt;
}

std::optional<EmojiBitmap> CbdtFont::bitmap(uint16_t glyph, float size) const
{
    if (!(size > 0)) return std::nullopt;
    // Sizes are keyed in quarter pixels: 16.1 and 16.0 both give 64 and share the picture built
    // first.
    const std::string key
        = std::to_string(glyph) + ":" + std::to_string(saturate_round<int64_t>(size * 4));
    {
        std::lock_guard guard(m_cache_lock);
        if (const auto* hit = m_cache->get(key)) return *hit;
    }
    // Built outside the lock so that slow decoding does not block other threads; two of them may
    // build the same picture at once.
    auto built = build(glyph, size);
    const size_t cost = built ? built->rgba->size() + kEmojiMissCost : kEmojiMissCost;
    std::lock_guard guard(m_cache_lock);
    // Misses are stored too, at a nominal cost, so a glyph without a picture is not searched for
    // again while its entry lasts.
    if (cost <= kCacheBytes) m_cache->insert(key, built, cost);
    return built;
}

} // namespace zrv::text::emoji
