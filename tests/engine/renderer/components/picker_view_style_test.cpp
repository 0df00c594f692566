// A picker-view's decoration: what the indicator and mask attributes resolve to against the
// page's sheet, the attribute texts the build leaves, and reading them back.
#include "engine/renderer/components/picker_view_style.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace zrv;
using namespace zrv::components;

std::string written(const AttrMap& attrs, const char* sheet = "", float rpx_base = 375)
{
    const auto css = zrv::components::test::sheet(sheet);
    AttrMap out = attrs;
    PickerDecor::write(PickerDecor::resolve(attrs, css.get(), rpx_base), out);
    std::string text;
    for (const auto& [name, value] : out)
        if (name.starts_with("__pv_")) text += name + "=" + value + ";";
    return text;
}

TEST(PickerDecor, ResolvesAndWritesTheBuildsAttributes)
{
    struct Case {
        const char* name;
        AttrMap attrs;
        const char* sheet;
        const char* want;
    } cases[] = {
        { "height and top border",
            { { "indicator-style", "height: 50px; border-top: 2px solid #ff0000" } }, "",
            "__pv_ind_border=2 #ff0000ff;__pv_ind_h=50;" },
        { "border none", { { "indicator-style", "border: none" } }, "",
            "__pv_ind_border=0 #e5e5e5ff;" },
        { "only a border colour", { { "indicator-style", "border-color: red" } }, "",
            "__pv_ind_border=1 #ff0000ff;" },
        { "border width keeps the colour",
            { { "indicator-style", "border: 1px #00ff00; border-width: 3px" } }, "",
            "__pv_ind_border=3 #00ff00ff;" },
        { "height 0 writes none", { { "indicator-style", "height: 0" } }, "", "" },
        { "upper-case property", { { "indicator-style", "HEIGHT: 44.5px" } }, "",
            "__pv_ind_h=44.5;" },
        { "rpx at 375", { { "indicator-style", "height:100rpx" } }, "", "__pv_ind_h=50;" },
        { "band background", { { "indicator-style", "background-color: rgba(0,0,255,0.5)" } }, "",
            "__pv_ind_bg=#0000ff80;" },
        { "inline wins over class",
            { { "indicator-class", "band" }, { "indicator-style", "height: 40px" } },
            ".band { height: 60px; border-bottom: 2px solid #123456; }",
            "__pv_ind_border=2 #123456ff;__pv_ind_h=40;" },
        { "class alone", { { "indicator-class", " band " } }, ".band { height: 60rpx; }",
            "__pv_ind_h=30;" },
        { "mask transparent", { { "mask-style", "background: transparent" } }, "",
            "__pv_mask=none;" },
        { "mask alpha 0", { { "mask-style", "background-color: rgba(1,2,3,0)" } }, "",
            "__pv_mask=none;" },
        { "mask gradient image",
            { { "mask-style", "background-image: linear-gradient(red, blue)" } }, "", "" },
        { "solid mask from a class", { { "mask-class", "m" } }, ".m { background: #fff; }",
            "__pv_mask=#ffffffff;" },
        { "malformed pieces skipped",
            { { "indicator-style", "height; : 5px; height: abc; border-width: x; height: 30px" } },
            "", "__pv_ind_h=30;" },
        { "page's own mask attribute survives", { { "__pv_mask", "none" } }, "",
            "__pv_mask=none;" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(written(c.attrs, c.sheet), c.want) << c.name;
}

TEST(PickerDecor, ReadsBackOnlyWellFormedTexts)
{
    struct Case {
        const char* name;
        AttrMap attrs;
        PickerDecor want;
    } cases[] = {
        { "all parts",
            { { "__pv_ind_h", "44.5" }, { "__pv_ind_bg", "#0A0B0CFF" },
                { "__pv_ind_border", "2 #ff0000ff" }, { "__pv_mask", "#00000080" } },
            { 44.5f, PickerDecor::Border { 2, Color::rgba(255, 0, 0, 255) },
                Color::rgba(10, 11, 12, 255), PickerDecor::Mask::Solid,
                Color::rgba(0, 0, 0, 128) } },
        { "short colours and junk",
            { { "__pv_ind_h", "50px" }, { "__pv_ind_bg", "#fff" },
                { "__pv_ind_border", "2#ff0000ff" }, { "__pv_mask", "white" } },
            {} },
        { "not finite", { { "__pv_ind_h", "inf" }, { "__pv_ind_border", "nan #ff0000ff" } }, {} },
        { "mask none", { { "__pv_mask", "none" } }, { .mask = PickerDecor::Mask::None } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PickerDecor::from_attrs(c.attrs), c.want) << c.name;
}

TEST(PickerDecor, NumberTextsAreShortestAndReadBack)
{
    EXPECT_EQ(picker_view_style::number_text(50), "50");
    EXPECT_EQ(picker_view_style::number_text(0.1f), "0.1");
    EXPECT_EQ(picker_view_style::number_text(1e20f), "100000002004087734272");
    EXPECT_EQ(picker_view_style::number_text(std::numeric_limits<float>::infinity()), "0");
    const PickerDecor back = PickerDecor::from_attrs({ { "__pv_ind_h", "100000002004087734272" } });
    EXPECT_EQ(back.indicator_height, 1e20f);
}

} // namespace
