#include "engine/renderer/components/image/image_component.h"

#include "engine/base/env.h"
#include "engine/base/file.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/codec/codec.h"
#include "tests/engine/renderer/components/image/image_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace zrv::components {
namespace {

using test::FakeClock;
using test::ImageEnvironment;

// The image component's painting of every mode, rounded corners, borders, the placeholder and
// the fade steps, in one sheet of 72 x 48 cells compared with a reviewed PNG (2 per channel,
// for resampling differences between machines). ZRV_UPDATE_GOLDENS=1 rewrites the PNG.
const std::string kGolden = std::string(ZRV_FIXTURES_DIR) + "/image/goldens/image_sheet.png";
constexpr float kCell = 72, kRow = 48, kBoxW = 64, kBoxH = 40;

// An 8 x 6 picture: four coloured quadrants with a white cross, half transparent at the bottom
// right, so placement, scaling and blending all show.
std::vector<uint8_t> picture()
{
    return test::bmp(8, 6, [](uint32_t x, uint32_t y) -> uint32_t {
        if (x == 4 || y == 3) return 0xFFFFFF;
        if (x < 4) return y < 3 ? 0xE04030 : 0x30A050;
        return y < 3 ? 0x3050E0 : 0xF0C020;
    });
}

struct Cell {
    std::string text;
    float radius { 0 };
    std::optional<float> top_left;
    float border { 0 };
    std::optional<Color> background;
    bool fade { false };
};

TEST(ImageGolden, SheetMatchesTheReviewedPicture)
{
    ImageEnvironment env;
    env.write("pic.bmp", picture());
    std::vector<Cell> cells;
    for (const char* mode : { "scaleToFill", "aspectFit", "aspectFill", "widthFix", "heightFix",
             "top", "bottom", "left", "right", "center", "top left", "top right", "bottom left",
             "bottom right", "AspectFit" })
        cells.push_back({ fmt::format("pic.bmp|{}", mode) });
    cells.push_back({ "pic.bmp|scaleToFill", 12 });
    cells.push_back({ "pic.bmp|aspectFill", 20 });
    cells.push_back({ "pic.bmp|scaleToFill", 4, 18.0f });
    cells.push_back({ "pic.bmp|aspectFit", 8, std::nullopt, 3, Color::rgba(30, 30, 30, 255) });
    cells.push_back({ "pic.bmp|center", 10, std::nullopt, 2 });
    cells.push_back({ "missing.png|aspectFit" });
    cells.push_back({ "missing.png|aspectFit", 10, std::nullopt, 2 });
    cells.push_back(
        { "missing.png|aspectFit", 0, std::nullopt, 0, Color::rgba(250, 220, 220, 255) });
    cells.push_back({ "|scaleToFill" });

    const int columns = 6;
    const int fade_row = int(cells.size() + columns - 1) / columns;
    const float height = (fade_row + 1) * kRow;
    Canvas canvas = ZRV_MUST(Canvas::create(uint32_t(columns * kCell), uint32_t(height)));
    canvas.fill_rect({ 0, 0, columns * kCell, height }, Color::rgba(255, 255, 255, 255));
    for (size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        RenderNode node;
        node.tag = "image";
        node.text = c.text;
        node.style.border_radius = c.radius;
        node.style.radius_top_left = c.top_left;
        node.style.border_width = c.border;
        if (c.border > 0) node.style.border_color = Color::rgba(20, 120, 220, 255);
        node.style.background_color = c.background;
        const float x = float(i % columns) * kCell + 4, y = float(i / columns) * kRow + 4;
        ImageComponent::draw(node, canvas, x, y, kBoxW, kBoxH, 1);
    }
    // Fade steps: the same source painted at 0, 75, 150, 225 and 300 ms after its first paint.
    RenderNode fading;
    fading.tag = "image";
    fading.text = "pic.bmp|scaleToFill";
    fading.attrs["fade-in"] = "true";
    for (int step = 0; step < 5; ++step) {
        if (step > 0) FakeClock::advance(75);
        ImageComponent::draw(
            fading, canvas, float(step) * kCell + 4, fade_row * kRow + 4, kBoxW, kBoxH, 1);
    }

    if (std::getenv("ZRV_UPDATE_GOLDENS")) {
        ASSERT_TRUE(canvas.save_png(kGolden).is_ok());
        GTEST_SKIP() << "golden rewritten";
    }
    auto bytes = read_file_bytes(kGolden, 1 << 24);
    ASSERT_TRUE(bytes.is_ok()) << "missing golden; run with ZRV_UPDATE_GOLDENS=1";
    auto golden = codec::decode(*bytes);
    ASSERT_TRUE(golden.is_ok());
    ASSERT_EQ(golden->width, canvas.width());
    ASSERT_EQ(golden->height, canvas.height());
    int worst = 0;
    size_t worst_at = 0;
    const auto pixels = canvas.pixels();
    for (size_t i = 0; i < pixels.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            const int d = std::abs(int(pixels[i] >> (8 * c) & 0xFF) - int(golden->rgba[i * 4 + c]));
            if (d > worst) worst = d, worst_at = i;
        }
    }
    EXPECT_LE(worst, 2) << "at " << worst_at % canvas.width() << "," << worst_at / canvas.width();
}

} // namespace
} // namespace zrv::components
