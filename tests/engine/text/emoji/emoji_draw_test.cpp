// Colour emoji lines drawn with the system fonts and Noto Color Emoji, compared with images
// checked by eye once. ZRV_UPDATE_GOLDENS=1 rewrites the images instead.
#include "engine/canvas/canvas.h"
#include "engine/text/emoji/system_pictures.h"
#include "engine/text/emoji_pictures.h"
#include "engine/text/text_renderer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace zrv::text {
namespace {

std::vector<uint8_t> read_rgba(const std::string& path, uint32_t& w, uint32_t& h)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    w = image.width;
    h = image.height;
    return out;
}

TEST(EmojiDrawing, LinesMatchGoldensAndThePenEndsWhereMeasuringSays)
{
    if (!std::filesystem::exists("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"))
        GTEST_SKIP() << "Noto Color Emoji is not installed";
    auto fonts = shared_fonts();
    ASSERT_TRUE(fonts);
    // Other tests of this process install their own picture sources: use the system's here
    // and put back what was there.
    const auto before = emoji_pictures();
    struct Restore {
        std::shared_ptr<const EmojiPictures> pictures;
        ~Restore() { install_emoji_pictures(pictures); }
    } restore { before };
    install_emoji_pictures(emoji::load_system());
    ASSERT_TRUE(emoji_pictures());
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        { "skin-tones", "Tones 👍🏻👍🏼👍🏽👍🏾👍🏿 end" },
        { "families",
            "家庭 👨‍👩‍👧‍👦 👩‍👩‍👦 职业 👩‍💻 🧑‍🚒 "
            "👨🏽‍🍳" },
        { "flags", "Flags 🇨🇳 🇯🇵 🇺🇸 🏴󠁧󠁢󠁳󠁣󠁴󠁿 🏳️‍🌈" },
        { "keycaps", "按键 1️⃣ #️⃣ *️⃣ 9️⃣ 完" },
        { "symbols", "Symbols ❤️ ☀️ ✔️ ©️ ↔️ 中文" },
    };
    const bool update = std::getenv("ZRV_UPDATE_GOLDENS") != nullptr;
    const Paint black { PaintStyle::Fill, Color::rgba(0, 0, 0), 1, true };
    for (const Case& c : cases) {
        for (const float size : { 16.0f, 32.0f, 64.0f }) {
            const std::string name = std::string(c.name) + "-" + std::to_string(int(size));
            SCOPED_TRACE(name);
            const float width = fonts->measure_text_weighted(c.text, size, false, 0);
            auto canvas = Canvas::create(uint32_t(std::ceil(width)) + 12, uint32_t(size * 1.6f))
                              .release_value();
            canvas.clear(Color::rgba(255, 255, 255).word());
            const float pen
                = fonts->draw_text_weighted(canvas, c.text, false, black, 6, size * 1.2f, size, 0);
            EXPECT_FLOAT_EQ(pen - 6, width);
            const std::string path
                = std::string(ZRV_FIXTURES_DIR) + "/text/emoji/golden-" + name + ".png";
            if (update) {
                ASSERT_TRUE(canvas.save_png(path).is_ok());
                continue;
            }
            uint32_t w = 0, h = 0;
            const auto golden = read_rgba(path, w, h);
            ASSERT_FALSE(golden.empty()) << path;
            ASSERT_EQ(w, canvas.width());
            ASSERT_EQ(h, canvas.height());
            const auto ours = canvas.to_rgba();
            size_t off = 0;
            for (size_t i = 0; i < ours.size(); ++i)
                off += std::abs(int(ours[i]) - int(golden[i])) > 24;
            EXPECT_LE(off, ours.size() / 500) << "pixels differ from " << path;
        }
    }
}

} // namespace
} // namespace zrv::text
