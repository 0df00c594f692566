// The picker-view's band and masks as its decoration has them: the default white fade from
// 0.95 at the edges to 0.6 beside the band, a solid colour, none, the band's background and
// its two lines.
#include "engine/canvas/canvas.h"
#include "engine/renderer/components/picker_view_style.h"
#include "engine/renderer/wxml_renderer/draw.h"

#include <gtest/gtest.h>

namespace zrv::wxml_renderer {
namespace {

using components::PickerDecor;

// A 10 × 200 picker whose band of 34 rows starts at row 83: 83 mask rows above and below.
struct Painted {
    Canvas canvas = Canvas::create(10, 200).release_value();
    explicit Painted(const PickerDecor& decor, float scale = 1)
    {
        WxmlPainter::draw_picker_mask(canvas, Box { 0, 0, 10, 200 }, decor, 83, 34, scale);
    }
    // Red, green, blue and alpha of row y (every column is alike).
    Color at(unsigned y) const { return Color::from_word(canvas.pixels()[size_t(y) * 10 + 5]); }
};

TEST(PickerMask, DecorationsPaintTheirRows)
{
    const Color grey = Color::rgba(0xe5, 0xe5, 0xe5, 255);
    const Color red = Color::rgba(255, 0, 0, 255);
    PickerDecor lined;
    lined.border = PickerDecor::Border { 2, red };
    lined.background = Color::rgba(0, 0, 255, 255);
    lined.mask = PickerDecor::Mask::None;
    PickerDecor solid;
    solid.mask = PickerDecor::Mask::Solid;
    solid.mask_color = Color::rgba(0, 0, 0, 255);
    solid.border = PickerDecor::Border { 0, grey };
    struct Case {
        const char* name;
        PickerDecor decor;
        float scale;
        std::vector<std::pair<unsigned, std::uint8_t>> alphas; // row, alpha
        std::vector<std::pair<unsigned, Color>> colours; // row, exact pixel
    } cases[] = {
        { "default fade and grey lines", {}, 1,
            { { 0, 242 }, { 82, 153 }, { 117, 153 }, { 199, 242 }, { 100, 0 } },
            { { 83, grey }, { 116, grey } } },
        { "no mask, a blue band, red lines of 2 px at scale 2", lined, 2,
            { { 0, 0 }, { 82, 0 }, { 117, 0 }, { 199, 0 } },
            { { 83, red }, { 86, red }, { 87, Color::rgba(0, 0, 255, 255) }, { 113, red },
                { 116, red } } },
        { "a solid mask, border 0 draws no lines", solid, 1, { { 100, 0 } },
            { { 0, Color::rgba(0, 0, 0, 255) }, { 82, Color::rgba(0, 0, 0, 255) },
                { 117, Color::rgba(0, 0, 0, 255) }, { 83, Color {} }, { 116, Color {} } } },
    };
    for (const Case& c : cases) {
        const Painted p(c.decor, c.scale);
        for (const auto& [row, alpha] : c.alphas)
            EXPECT_EQ(p.at(row).a, alpha) << c.name << ", row " << row;
        for (const auto& [row, colour] : c.colours)
            EXPECT_EQ(p.at(row).word(), colour.word()) << c.name << ", row " << row;
    }
}

} // namespace
} // namespace zrv::wxml_renderer
