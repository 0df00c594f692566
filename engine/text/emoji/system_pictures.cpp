#include "engine/text/emoji/system_pictures.h"

#include "engine/base/env.h"
#include "engine/base/log.h"
#include "engine/text/code_points.h"
#include "engine/text/emoji/cbdt.h"
#include "engine/text/emoji/colr.h"
#include "engine/text/emoji/font_file.h"
#include "engine/text/emoji/sbix.h"
#include "engine/text/emoji/seq.h"
#include "engine/text/font_choices.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

namespace zrv::text::emoji {

namespace {

// The bitmap font answers first; the COLR font stands in for what it lacks.
class FontPictures final : public EmojiPictures {
public:
    FontPictures(std::shared_ptr<const BitmapFont> bitmaps, std::shared_ptr<const ColrFont> colr,
        std::unique_ptr<FontFile> colr_file)
        : m_bitmaps(std::move(bitmaps))
        , m_colr(std::move(colr))
        , m_colr_file(std::move(colr_file))
    {
        if (m_bitmaps) m_bitmap_shaper = seq::Shaper::over(&m_bitmaps->file());
        if (m_colr && m_colr_file) m_colr_shaper = seq::Shaper::over(m_colr_file.get());
    }

    size_t cluster_len(std::string_view text) const override { return seq::cluster_len(text); }
    bool may_continue_sequence(char32_t ch) const override { return seq::may_continue(ch); }

    std::optional<EmojiBitmap> sequence(std::string_view bytes, float size) const override
    {
        if (m_bitmap_shaper)
            if (const auto glyph = m_bitmap_shaper->lookup(bytes);
                glyph && *glyph < m_bitmaps->glyph_count())
                return m_bitmaps->bitmap(*glyph, size);
        if (m_colr_shaper)
            if (const auto glyph = m_colr_shaper->lookup(bytes); glyph && m_colr->is_color(*glyph))
                return m_colr->bitmap(*glyph, size);
        return std::nullopt;
    }

    std::optional<EmojiBitmap> single(char32_t ch, float size) const override
    {
        if (m_bitmaps)
            if (const auto glyph = m_bitmaps->glyph(ch)) return m_bitmaps->bitmap(*glyph, size);
        if (m_colr)
            if (const auto glyph = m_colr->glyph(ch); glyph && m_colr->is_color(*glyph))
                return m_colr->bitmap(*glyph, size);
        return std::nullopt;
    }

private:
    std::shared_ptr<const BitmapFont> m_bitmaps;
    std::shared_ptr<const ColrFont> m_colr;
    std::unique_ptr<FontFile> m_colr_file;
    std::unique_ptr<seq::Shaper> m_bitmap_shaper, m_colr_shaper;
};

} // namespace

std::shared_ptr<const EmojiPictures> pictures_over(std::shared_ptr<const BitmapFont> font)
{
    return std::make_shared<FontPictures>(std::move(font), nullptr, nullptr);
}

std::shared_ptr<const EmojiPictures> pictures_over(
    std::shared_ptr<const BitmapFont> bitmaps, const std::string& colr_path)
{
    std::shared_ptr<const ColrFont> colr;
    std::unique_ptr<FontFile> colr_file;
    if (!colr_path.empty()) {
        auto opened = ColrFont::open(colr_path);
        auto file = FontFile::open(colr_path);
        if (opened && file) {
            colr = std::move(opened.value());
            colr_file = std::move(file.value());
        }
    }
    if (!bitmaps && !colr) return nullptr;
    return std::make_shared<FontPictures>(
        std::move(bitmaps), std::move(colr), std::move(colr_file));
}

std::shared_ptr<const EmojiPictures> load_system()
{
    std::vector<std::string> candidates;
    if (auto named = env::get("ZORV_EMOJI_FONT")) candidates.push_back(*named);
    if (const auto& found = system::font_choices().color_emoji; !found.empty())
        candidates.push_back(found);
    std::shared_ptr<const BitmapFont> bitmaps;
    std::string colr_path;
    bool sbix_open = false;
    for (const std::string& path : candidates) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) continue;
        // Each file goes to the reader its tables fit.
        auto file = FontFile::open(path);
        if (!file) {
            std::fprintf(stderr, "⚠️  彩色 emoji 字体不可用 %s: %s\n", path.c_str(),
                file.error().message.c_str());
            continue;
        }
        const FontFile& f = *file.value();
        if (f.has(tag("sbix"))) {
            // An sbix font takes the bitmap role even after a CBDT one.
            if (sbix_open) continue;
            auto font = SbixFont::open(path);
            if (!font) {
                std::fprintf(stderr, "⚠️  彩色 emoji 字体不可用 %s: %s\n", path.c_str(),
                    font.error().message.c_str());
                continue;
            }
            ZRV_CHATTER("text", "✅ Color emoji: {} ({} strikes, {} glyphs)", path,
                font.value()->strike_sizes().size(), unsigned(font.value()->glyph_count()));
            bitmaps = std::move(font.value());
            sbix_open = true;
        } else if (f.has(tag("CBLC")) && f.has(tag("CBDT"))) {
            if (bitmaps) continue;
            auto font = CbdtFont::open(path);
            if (!font) {
                std::fprintf(stderr, "⚠️  彩色 emoji 字体不可用 %s: %s\n", path.c_str(),
                    font.error().message.c_str());
                continue;
            }
            ZRV_CHATTER("text", "✅ Color emoji: {} ({} strikes, {} glyphs)", path,
                font.value()->strike_sizes().size(), unsigned(font.value()->glyph_count()));
            bitmaps = std::move(font.value());
        } else if (f.has(tag("COLR"))) {
            if (!colr_path.empty()) continue;
            if (auto font = ColrFont::open(path); !font) {
                std::fprintf(stderr, "⚠️  彩色 emoji 字体不可用 %s: %s\n", path.c_str(),
                    font.error().message.c_str());
                continue;
            }
            ZRV_CHATTER("text", "✅ Color emoji（COLR）：{}", path);
            colr_path = path;
        } else {
            std::fprintf(stderr, "⚠️  彩色 emoji 字体不可用 %s: %s\n", path.c_str(),
                "缺少 sbix、CBDT/CBLC 或 COLR 表（不是彩色字体）");
        }
    }
    return pictures_over(std::move(bitmaps), colr_path);
}

bool install_system_pictures()
{
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        if (auto pictures = load_system()) {
            install_emoji_pictures(std::move(pictures));
            installed = true;
        }
    });
    return installed;
}

} // namespace zrv::text::emoji
