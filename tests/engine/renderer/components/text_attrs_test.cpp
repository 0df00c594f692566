#include "engine/renderer/components/progress.h"
#include "engine/renderer/components/text_attrs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace zrv::components {
namespace {

wxml::WxmlNode text_element(std::initializer_list<std::pair<const char*, const char*>> attrs)
{
    wxml::WxmlNode node = wxml::WxmlNode::new_element("text");
    for (const auto& [k, v] : attrs)
        node.set_attr(k, v);
    return node;
}

TEST(TextAttrs, ContentAttributes)
{
    struct Case {
        const char* name;
        const char* space;
        const char* decode;
        std::uint8_t white_space;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        { "DoubleSpaceCollapses", nullptr, nullptr, 0, "a  b", "a b" },
        { "TwoTabsBecomeOneSpace", nullptr, nullptr, 0, "a\t\tb", "a b" },
        { "LoneTabStays", nullptr, nullptr, 0, "a\tb", "a\tb" },
        { "TabInCollapsedTextBecomesSpace", nullptr, nullptr, 0, "a\tb  c", "a b c" },
        { "SpaceLineFeedSpaceStays", nullptr, nullptr, 0, "a \n b", "a \n b" },
        { "PreKeepsRuns", nullptr, nullptr, 2, "a  b", "a  b" },
        { "PreWrapKeepsRuns", nullptr, nullptr, 3, "a  b", "a  b" },
        { "NbspReplacesWithoutCollapse", "nbsp", nullptr, 0, "a  b", "a\u00A0\u00A0b" },
        { "EnspTrimmed", " ensp ", nullptr, 0, "a b", "a\u2002b" },
        { "EmspNoSpaceStillCollapsesTabs", "emsp", nullptr, 0, "a\t\tb", "a b" },
        { "UnknownSpaceValue", "wide", nullptr, 0, "a  b", "a b" },
        { "DecodeOnePass", nullptr, "true", 0, "&amp;amp; &lt;&gt; &quot;", "&amp; <> &quot;" },
        { "DecodeAnyValue", nullptr, "yes", 0, "&nbsp;&apos;&ensp;&emsp;", "\u00A0'\u2002\u2003" },
        { "DecodeFalse", nullptr, "false", 0, "&lt;", "&lt;" },
        { "DecodeZero", nullptr, " 0 ", 0, "&lt;", "&lt;" },
        { "NoSemicolonStays", nullptr, "1", 0, "&lt x &#60;", "&lt x &#60;" },
        { "CollapseThenReplaceThenDecode", "nbsp", "1", 0, "a &amp; b", "a\u00A0&\u00A0b" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wxml::WxmlNode node = text_element({});
        if (c.space) node.set_attr("space", c.space);
        if (c.decode) node.set_attr("decode", c.decode);
        EXPECT_EQ(text_attrs::apply_content_attrs(node, c.in, c.white_space), c.out);
    }
}

TEST(TextAttrs, ClampResolution)
{
    using text_attrs::ClampMode;
    struct Case {
        const char* name;
        const char* max_lines;
        const char* overflow;
        bool webkit_box;
        std::uint16_t sheet_clamp;
        std::uint16_t inherited;
        std::uint16_t lines;
        ClampMode mode;
    };
    const Case cases[] = {
        { "TruncatesToward0", "2.9", nullptr, false, 0, 0, 2, ClampMode::Unclamped },
        { "BelowOneIgnored", "0.5", nullptr, false, 0, 4, 4, ClampMode::Ellipsis },
        { "CappedAt65535", "70000", "clip", false, 0, 0, 65535, ClampMode::Clip },
        { "Fade", " 3 ", " fade ", false, 0, 0, 3, ClampMode::Fade },
        { "EllipsisAttribute", "3", "ellipsis", false, 0, 0, 3, ClampMode::Ellipsis },
        { "OtherOverflowUnclamped", "3", "hidden", false, 0, 0, 3, ClampMode::Unclamped },
        { "Unparsable", "two", nullptr, false, 0, 0, 0, ClampMode::Ellipsis },
        { "WebkitBoxKeepsSheet", nullptr, nullptr, true, 3, 5, 3, ClampMode::Ellipsis },
        { "PlainBoxTakesInherited", nullptr, nullptr, false, 3, 5, 5, ClampMode::Ellipsis },
        { "WebkitBoxWithoutClampInherits", nullptr, nullptr, true, 0, 2, 2, ClampMode::Ellipsis },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wxml::WxmlNode node = text_element({});
        if (c.max_lines) node.set_attr("max-lines", c.max_lines);
        if (c.overflow) node.set_attr("overflow", c.overflow);
        NodeStyle style;
        style.webkit_box = c.webkit_box;
        style.line_clamp = c.sheet_clamp;
        text_attrs::resolve_clamp(node, style, c.inherited);
        EXPECT_EQ(style.line_clamp, c.lines);
        EXPECT_EQ(style.max_lines_overflow, static_cast<std::uint8_t>(c.mode));
    }
    EXPECT_EQ(text_attrs::clamp_lines(5, 0), 5u);
    EXPECT_EQ(text_attrs::clamp_lines(5, 2), 2u);
    EXPECT_EQ(text_attrs::clamp_lines(0, 2), 1u);
}

TEST(LengthAttributes, ReadsPxRpxAndBareNumbers)
{
    struct Case {
        const char* text;
        std::optional<float> px;
    };
    const Case cases[] = {
        { "20rpx", 10.0f }, { " 12px ", 12.0f }, { "12", 12.0f }, { "  12  ", 12.0f },
        { "-3px", -3.0f }, { "20 rpx", 10.0f }, { "abc", std::nullopt }, { "", std::nullopt },
        { "px", std::nullopt }, { "rpx", std::nullopt }, { "1e39", std::nullopt },
        { "1e38rpx", std::nullopt }, // finite as written, infinite once scaled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(progress::attr_len_px(c.text, 375), c.px);
    }
}

} // namespace
} // namespace zrv::components
