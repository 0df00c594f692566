/*
 * Paints small pages through component_paint::paint and checks the pixels. The table test compares
 * each page with the stored PNG of the same name or, in update mode, writes that PNG and compares
 * nothing. The other test needs no stored picture: it counts painted pixels inside and outside the
 * box of a short video, so it still checks something during an update run.
 */
#include "engine/base/env.h"
#include "tests/support/box_gallery/box_gallery.h"
#include "tests/support/component_paint/component_paint.h"

#include <gtest/gtest.h>

#include <string>

namespace zrv {
namespace {

// Pages of text components painted through the page renderer, compared with reviewed
// pictures in tests/fixtures/component_paint. Set ZORV_UPDATE_GOLDENS to write them again.
struct Golden {
    // Also the file name of the PNG and the label in failure messages, and "article" selects the
    // page data. Renaming an entry therefore means renaming its picture.
    const char* name;
    const char* wxss;
    // May hold {{...}} bindings, filled from the JSON data given to paint; only the article entry
    // uses one.
    const char* wxml;
};

// Each entry is a page of its own, so a new one needs a row here and a PNG from an update run.
// Line breaks inside the raw strings are part of the markup, as whitespace between elements. In
// "ellipsis" the 44px box has room for two 20px lines but not a third. In "clamp_tails" the three
// texts share one class and a limit of two lines, so their tails differ through the overflow
// attribute.
const Golden kGoldens[] = {
    { "cjk_wrap", ".p{width:200px;font-size:16px;padding:4px;background:#f4f4f4}",
        R"(<view class="p"><text>春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。</text></view>)" },
    { "latin_align",
        ".b{width:220px;margin:4px 0;background:#eef}.c{text-align:center}.r{text-align:right}"
        ".j{text-align:justify}",
        R"(<view class="b"><text>The quick brown fox jumps over the lazy dog.</text></view>
           <view class="b c"><text>Centred lines of a short paragraph here.</text></view>
           <view class="b r"><text>Right aligned text wraps to the edge.</text></view>
           <view class="b j"><text>Justified paints like left alignment does.</text></view>)" },
    { "mixed_wrap", ".p{width:180px;font-size:15px}",
        R"(<view class="p"><text>Mixed 中文 and English 文字 wrapping, numbers 12345 和标点。</text></view>)" },
    { "ellipsis",
        ".one{width:160px;white-space:nowrap;text-overflow:ellipsis;overflow:hidden;text-align:"
        "center}"
        ".many{width:160px;height:44px;text-overflow:ellipsis;overflow:hidden;line-height:20px}",
        R"(<text class="one">A single line far too wide for its box</text>
           <text class="many">Several lines of text that cannot all fit into the height the box allows</text>)" },
    { "clamp_tails",
        ".t{width:170px;line-height:20px;margin-bottom:6px;overflow:hidden;display:block}",
        R"(<text class="t" max-lines="2" overflow="ellipsis">Ellipsis tail: the second line ends in three dots because more text follows</text>
           <text class="t" max-lines="2" overflow="clip">Clip tail: the second line is cut by the box where more text follows</text>
           <text class="t" max-lines="2" overflow="fade">Fade tail: the second line fades out toward its right edge as text follows</text>)" },
    { "line_clamp",
        ".t{width:180px;display:-webkit-box;-webkit-line-clamp:3;overflow:hidden;line-height:20px}",
        R"(<text class="t">A webkit line clamp of three lines cuts this paragraph after its third line and ends that line with an ellipsis.</text>)" },
    { "decorations",
        ".t{display:block;width:200px;margin:4px}.u{text-decoration:underline}"
        ".l{text-decoration:line-through;color:#c00}.o{text-decoration:overline}",
        R"(<text class="t u">Underlined text</text><text class="t l">Struck through</text><text class="t o">Overlined text</text>)" },
    { "vertical",
        ".v{height:120px;margin:4px;font-size:16px;background:#f0f0f0}.rl{writing-mode:vertical-rl}"
        ".lr{writing-mode:vertical-lr}",
        R"(<view style="display:flex;flex-direction:row"><text class="v rl">竖排文字，Latin words 与标点。</text>
           <text class="v lr">从左到右的竖排，ABC。</text></view>)" },
    { "spans",
        ".s{font-size:16px;width:220px}.hl{background:#ffd;padding:0 "
        "3px}.img{width:30px;height:20px;background:#8cf}",
        R"(<view class="s"><span>Words in a span <text class="hl">boxed</text> with an <image class="img" src="none.png"/> image and more words after it</span></view>)" },
    { "nested_text",
        ".o{width:200px;font-size:15px}.n{color:#06c;background:#def;padding:2px "
        "4px}.b{font-weight:bold}",
        R"(<text class="o">Outer text with <text class="n">a boxed child</text> and <text class="b">bold words</text> flowing on.</text>)" },
    { "emoji", ".e{font-size:24px;width:260px}",
        R"(<text class="e">👍🏽 👨‍👩‍👧 🇨🇳🇯🇵 1️⃣ ❤️ 🏴‍☠️</text>)" },
    { "article", ".a{width:340px;font-size:14px}",
        R"(<view class="a"><rich-text nodes="{{html}}"/></view>)" },
    { "icons", ".row{display:flex;flex-direction:row;flex-wrap:wrap;width:340px}",
        R"(<view class="row"><icon type="success"/><icon type="success_no_circle"/><icon type="success_circle"/>
           <icon type="info"/><icon type="info_circle"/><icon type="warn"/><icon type="waiting"/><icon type="clock"/>
           <icon type="cancel"/><icon type="clear"/><icon type="close"/><icon type="circle"/><icon type="download"/>
           <icon type="search"/><icon type="back"/><icon type="arrow"/><icon type="arrow_up"/><icon type="arrow_down"/>
           <icon type="plus"/><icon type="minus"/><icon type="star"/><icon type="star-o"/><icon type="heart"/>
           <icon type="heart-o"/><icon type="chat"/><icon type="chat-o" size="40" color="#333"/></view>)" },
    { "video_short", ".pad{padding:30px}.v{display:block;width:80px;height:45px}",
        R"(<view class="pad"><video class="v" src="none.mp4"></video></view>)" },
};

// JSON in a raw string: C++ leaves \" and \n untouched, and the JSON parser turns them into quotes
// and, inside <pre>, a line break. The key must stay "html" to match the binding in the article
// entry.
constexpr const char* kArticle
    = R"({"html": "<h1>Heading</h1><p>A paragraph with <b>bold</b>, <i>italic</i> and <u>underlined</u> words.</p><h3>Lists</h3><ul><li>First item</li><li>Second item<ul><li>Nested item</li></ul></li></ul><ol start=\"3\" type=\"i\"><li>Third</li><li>Fourth</li></ol><pre>  preformatted\n    text</pre><table><tr><th>Name</th><th>Value</th></tr><tr><td>a</td><td>1</td></tr></table><p><img src=\"none.png\" width=\"60\" height=\"30\"> after the image</p>"})";

TEST(ComponentGoldens, PagesMatchReviewedPictures)
{
    // Tests presence, not content, so a value such as 0 also switches updating on.
    const bool update = env::get("ZORV_UPDATE_GOLDENS").has_value();
    for (const Golden& g : kGoldens) {
        SCOPED_TRACE(g.name);
        // The std::string is needed because == on two char pointers would compare addresses, not
        // text.
        const std::string data = std::string(g.name) == "article" ? kArticle : "{}";
        auto painted = component_paint::paint(g.wxss, g.wxml, data);
        // ASSERT leaves the whole test, so a page that can't be painted keeps later entries from
        // running. The pixel check below uses EXPECT, so one differing picture doesn't hide the
        // others.
        ASSERT_TRUE(painted) << painted.error().message;
        const std::string path
            = std::string(ZRV_FIXTURES_DIR) + "/component_paint/" + g.name + ".png";
        if (update) {
            // An update run passes whatever was painted, provided it can be saved, so look at the
            // new pictures before keeping them.
            ASSERT_TRUE(painted->save_png(path));
            continue;
        }
        auto expected = box_gallery::load_png(path);
        ASSERT_TRUE(expected) << path;
        const auto d = box_gallery::compare(*painted, *expected, 8, nullptr);
        // Integer division allows 0.2 % of the pixels to differ: 200 of 100,000, and none at all
        // in a picture of fewer than 500. A pixel counts only when a channel is more than 8 apart.
        EXPECT_LE(d.differing, d.total / 500)
            << d.differing << " of " << d.total << " pixels differ";
    }
}

// The paused video's centre button is as large whatever the box: an 80 x 45 box (160 x 90
// device pixels at (60, 60)) cuts it, leaving the page around it white.
TEST(ComponentGoldens, CentreButtonStaysInAShortVideo)
{
    // The same page as the "video_short" entry; here the numbers below state the rule that the
    // stored picture shows only by example.
    auto painted
        = component_paint::paint(".pad{padding:30px}.v{display:block;width:80px;height:45px}",
            R"(<view class="pad"><video class="v" src="none.mp4"></video></view>)");
    ASSERT_TRUE(painted) << painted.error().message;
    const Canvas& c = *painted;
    // The box ends at 60 + 160 = 220 across and 60 + 90 = 150 down. The canvas must reach both
    // edges, and the height check also keeps c.row(y) in range for the loop.
    ASSERT_GE(c.width(), 220u);
    ASSERT_GE(c.height(), 150u);
    size_t outside = 0, inside = 0;
    // Rows stop at the bottom edge of the box while columns run over the full canvas width, so
    // `outside` covers the areas above, left and right of it.
    for (uint32_t y = 0; y < 150; ++y)
        for (uint32_t x = 0; x < c.width(); ++x) {
            const bool in_box = x >= 60 && x < 220 && y >= 60 && y < 150;
            // White has all four bytes at 0xFF, so the test holds for any channel order, and even
            // a faint tint counts as painted.
            const bool white = c.row(y)[x] == 0xFFFFFFFFu;
            if (in_box)
                inside += white ? 0 : 1;
            else
                outside += white ? 0 : 1;
        }
    EXPECT_EQ(outside, 0u);
    // More than 7,200 of the box's 14,400 pixels must be painted. Without this a blank canvas
    // would pass, since it has nothing outside the box either.
    EXPECT_GT(inside, 160u * 90u / 2);
}

} // namespace
} // namespace zrv
