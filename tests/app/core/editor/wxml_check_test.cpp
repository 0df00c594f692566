/*
 * Feeds short WXML, JSON and whole-project texts to check_wxml, check_json and check_project and
 * compares the fault they return, an empty optional meaning that the text passed. The WXML cases
 * pin the full user-facing message, so a change of wording fails them, while the JSON cases pin
 * the line number and the frame around the parser's detail. The project test then covers which
 * files are checked at all and which failure is reported when several files have one. No state is
 * shared between the tests.
 */
#include "app/core/app/u8.h"
#include "app/core/editor/wxml_check.h"

#include <gtest/gtest.h>

namespace zrv::editor {
namespace {

TEST(WxmlCheck, ReportsEachFaultWithItsLine)
{
    struct Case {
        const char* name;
        const char* wxml;
        const char* message; // nullptr: passes
    };
    const Case cases[] = {
        { "balanced", "<view><text>a</text></view>", nullptr },
        { "empty", "", nullptr },
        { "unclosed", "<view>", "第 1 行：<view> 没有结束标签 </view>" },
        { "mismatch", "<view></text>", "第 1 行：</text> 和第 1 行的 <view> 对不上" },
        { "mismatch on later lines", "<view>\n<text>\n</view>",
            "第 3 行：</view> 和第 2 行的 <text> 对不上" },
        { "stray closing tag", "</view>", "第 1 行：</view> 前面没有对应的 <view>" },
        { "no void tags", "<input value='{{a > b}}'>", "第 1 行：<input> 没有结束标签 </input>" },
        { "self-closing with a bracket in a quoted binding", "<input value='{{a > b}}'/>",
            nullptr },
        { "bracket in a binding", "<view wx:if=\"{{a > b}}\">{{ a < b ? '<' : '>' }}</view>",
            nullptr },
        { "quoted bracket", "<view data-x=\"a>b\"></view>", nullptr },
        { "tag over three lines left open", "<view\n  class=\"a\"\n  id=\"b\">\n",
            "第 1 行：<view> 没有结束标签 </view>" },
        { "line after a multi-line tag", "<view\n  class=\"a\">\n</text>",
            "第 3 行：</text> 和第 1 行的 <view> 对不上" },
        { "less-than before a greater-than", "<view>a < b > c</view>",
            "第 1 行：< 后面不是标签名" },
        { "less-than before another tag", "<view>a <b\n<text/>", "第 1 行：<b 没有写完（少了 >）" },
        { "unfinished at the end", "<view>\n<text class=\"a\"",
            "第 2 行：<text 没有写完（少了 >）" },
        { "unfinished without a name", "<view>< 1", "第 1 行：< 没有写完（少了 >）" },
        { "wxs body is not markup", "<wxs module=\"m\">var a = 1 < 2 && '{{';\n</wxs><view/>",
            nullptr },
        { "wxs without end", "\n<wxs module=\"m\">var a;", "第 2 行：<wxs> 没有结束标签" },
        { "lines counted through wxs", "<wxs>\n\n</wxs>\n</x>",
            "第 4 行：</x> 前面没有对应的 <x>" },
        { "unpaired braces", "<view>\n{{ a }\n</view>", "第 2 行：{{ 没有配对的 }}" },
        { "lone brace is text", "<view>{ a }</view>", nullptr },
        { "comment", "<!-- <view> -->\n<view></view>", nullptr },
        { "comment left open", "\n<!-- x", "第 2 行：注释 <!-- 没有写完（少了 -->）" },
        { "lines counted through bindings and comments", "{{a\n}}<!--\n-->\n</b>",
            "第 4 行：</b> 前面没有对应的 <b>" },
        { "case matters", "<View></view>", "第 1 行：</view> 和第 1 行的 <View> 对不上" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> message = check_wxml(u8(c.wxml));
        if (!c.message) {
            // The streamed text is evaluated only when the expectation fails, which is when the
            // optional holds a message to dereference.
            EXPECT_FALSE(message) << message->toStdString();
        } else {
            // Leaves the whole test, not just this case, so the dereference below cannot meet an
            // empty optional.
            ASSERT_TRUE(message);
            EXPECT_EQ(message->toStdString(), std::string(c.message));
        }
    }
}

TEST(WxmlCheck, JsonMessages)
{
    EXPECT_FALSE(check_json(u8("")));
    // Blanks, a line feed and a byte order mark count as an empty text, not as broken JSON.
    EXPECT_FALSE(check_json(u8(" \n\uFEFF")));
    EXPECT_FALSE(check_json(u8("{\"a\": [1, 2]}")));
    const std::optional<QString> comma = check_json(u8("{\"a\": 1,}\n"));
    ASSERT_TRUE(comma);
    EXPECT_TRUE(comma->startsWith(u8("第 1 行附近：JSON 格式不对（"))) << comma->toStdString();
    EXPECT_TRUE(comma->endsWith(u8("）")));
    const std::optional<QString> third = check_json(u8("{\n  \"a\": 1\n  \"b\": 2\n}"));
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->startsWith(u8("第 3 行附近："))) << third->toStdString();
}

TEST(WxmlCheck, ProjectReportsTheFirstFailingPathInOrder)
{
    EXPECT_FALSE(check_project({}));
    // Both texts are broken, yet the project passes: .js files are not checked, and the .json
    // suffix is matched by case.
    EXPECT_FALSE(check_project({ { u8("a.js"), u8("{{{") }, { u8("a.JSON"), u8("{") } }));
    // The map sorts by path, so a.wxml is met first although it is listed last and b.json is
    // faulty too.
    const std::map<QString, QString> faulty { { u8("b.json"), u8("{") },
        { u8("z.wxml"), u8("<view>") }, { u8("a.wxml"), u8("</a>") } };
    const std::optional<CheckFailure> failure = check_project(faulty);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->path, u8("a.wxml"));
    EXPECT_EQ(failure->message, u8("第 1 行：</a> 前面没有对应的 <a>"));
    // Upper-case letters sort before lower-case ones by code unit.
    const std::optional<CheckFailure> upper
        = check_project({ { u8("a.json"), u8("[") }, { u8("Z.wxml"), u8("<a>") } });
    // Both files are faulty, so the reported path reveals the order: Z is 0x5A and a is 0x61.
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->path, u8("Z.wxml"));
}

} // namespace
} // namespace zrv::editor
