#include "engine/text/emoji/system_pictures.h"

#include "engine/base/env.h"
#include "engine/text/code_points.h"
#include "engine/text/emoji/cbdt.h"
#include "engine/text/emoji/seq.h"

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

namespace zrv::text::emoji {

namespace {

class CbdtPictures final : public EmojiPictures {
public:
    explicit CbdtPictures(std::shared_ptr<const CbdtFont> font)
        : m_font(std::move(font))
        , m_shaper(seq::Shaper::over(&m_font->file()))
    {
    }

    size_t cluster_len(std::string_view text) const override { return seq::cluster_len(text); }

    std::optional<EmojiBitmap> sequence(std::string_view bytes, float size) const override
    {
        const auto glyph = m_shaper->lookup(bytes);
        if (!glyph || *glyph >= m_font->glyph_count()) return std::nullopt;
        return m_font->bitmap(*glyph, size);
    }

    std::optional<EmojiBitmap> single(char32_t ch, float size) const override
    {
        const auto glyph = m_font->glyph(ch);
        if (!glyph) return std::nullopt;
        return m_font->bitmap(*glyph, size);
    }

private:
    std::shared_ptr<const CbdtFont> m_font;
    std::unique_ptr<seq::Shaper> m_shaper;
};

// fontconfig's file for the colour emoji family, or nothing.
std::string fontconfig_emoji_file()
{
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("emoji:color=true"));
    if (!pattern) return {};
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string path;
    FcBool color = FcFalse;
    FcChar8* file = nullptr;
    if (match && FcPatternGetBool(match, FC_COLOR, 0, &color) == FcResultMatch && color
        && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
        path = reinterpret_cast<const char*>(file);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

} // namespace

std::shared_ptr<const EmojiPictures> pictures_over(std::shared_ptr<const CbdtFont> font)
{
    return std::make_shared<CbdtPictures>(std::move(font));
}

std::shared_ptr<const EmojiPictures> load_system()
{
    std::vector<std::string> candidates;
    if (auto named = env::get("ZORV_EMOJI_FONT")) candidates.push_back(*named);
    if (auto found = fontconfig_emoji_file(); !found.empty()) candidates.push_back(found);
    for (const std::string& path : candidates) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) continue;
        auto font = CbdtFont::open(path);
        if (!font) {
            std::fprintf(stderr, "⚠️  彩色 emoji 字体不可用 %s: %s\n", path.c_str(),
                font.error().message.c_str());
            continue;
        }
        std::printf("✅ Color emoji: %s (%zu strikes, %u glyphs)\n", path.c_str(),
            font.value()->strike_sizes().size(), unsigned(font.value()->glyph_count()));
        return pictures_over(std::move(font.value()));
    }
    return nullptr;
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
