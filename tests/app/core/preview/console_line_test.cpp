#include "app/core/preview/console_line.h"
#include "app/core/preview/project_check.h"

#include "tests/app/core/preview/preview_test_support.h"

#include <gtest/gtest.h>

namespace zrv::preview {
namespace {

using test::u8;

TEST(ConsoleLine, ParsesEngineLines)
{
    struct Case {
        const char* name;
        const char* text;
        const char* level;
        const char* body;
        std::optional<const char*> stack;
    };
    const Case cases[] = {
        { "untagged", "hello", "log", "hello", std::nullopt },
        { "warn tag", "[Warn] careful now", "warn", "careful now", std::nullopt },
        { "tag without blank", "[info]x", "info", "x", std::nullopt },
        { "only one blank goes", "[DEBUG]  two", "debug", " two", std::nullopt },
        { "error with stack", "[ERROR] boom\n  at a (x.js:1)\n  at b", "error", "boom",
            "  at a (x.js:1)\n  at b" },
        { "error breaking first", "[error] \nstack", "error", "\nstack", std::nullopt },
        { "unlisted tag", "[TRACE] t", "log", "[TRACE] t", std::nullopt },
        { "mixed case tag", "[wArN] m", "log", "[wArN] m", std::nullopt },
        { "log keeps breaks", "[LOG] a\nb", "log", "a\nb", std::nullopt },
        { "tag mid-text", "x [ERROR] y", "log", "x [ERROR] y", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ConsoleLine line = parse_engine_line(u8(c.text));
        EXPECT_EQ(line.level, u8(c.level));
        EXPECT_EQ(line.text, u8(c.body));
        EXPECT_EQ(line.stack, c.stack ? std::optional<QString>(u8(*c.stack)) : std::nullopt);
    }
}

TEST(ConsoleLine, ParsesDrainAnswers)
{
    struct Case {
        const char* name;
        const char* text;
        QStringList lines;
    };
    const Case cases[] = {
        { "empty", "", {} },
        { "texts", R"(["a","[WARN] b"])", { u8("a"), u8("[WARN] b") } },
        { "other values in JSON form", R"([1,{"k":true},null])",
            { u8("1"), u8("{\"k\":true}"), u8("null") } },
        { "not a list", R"({"a":1})", {} },
        { "broken", "[\"a\"", {} },
        { "plain text", "hello", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_drain(u8(c.text)), c.lines);
    }
}

TEST(ProjectCheck, ChecksWxmlBalanceAndJson)
{
    struct Case {
        const char* name;
        const char* wxml;
        bool ok;
    };
    const Case cases[] = {
        { "balanced", "<view class=\"a\"><text>hi</text></view>", true },
        { "self-closing", "<view><image src=\"a.png\"/><input /></view>", true },
        { "binding with brackets", "<view wx:if=\"{{a > b}}\">{{ a < b ? '<' : '>' }}</view>",
            true },
        { "quoted bracket", "<view data-x=\"a>b\"></view>", true },
        { "comment", "<!-- <view> --><view></view>", true },
        { "wxs body", "<wxs module=\"m\">var a = 1 < 2;</wxs><view/>", true },
        { "lone less-than", "<text>1 < 2</text>", true },
        { "unclosed", "<view><text>hi</text>", false },
        { "mismatched", "<view><text>hi</view></text>", false },
        { "stray close", "</view>", false },
        { "unfinished tag", "<view class=\"a\"", false },
        { "unfinished comment", "<!-- x", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!check_wxml(u8(c.wxml)).has_value(), c.ok)
            << check_wxml(u8(c.wxml)).value_or(QString()).toStdString();
    }
    // The first failing file in path order wins; other endings are not checked.
    const std::map<QString, QString> texts { { u8("b.wxml"), u8("<view>") },
        { u8("a.json"), u8("{") }, { u8("c.js"), u8("{{{") } };
    const auto failure = check_project(texts);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->path, u8("a.json"));
    EXPECT_EQ(check_project({ { u8("a.json"), u8("{}") }, { u8("c.js"), u8("{") } }), std::nullopt);
    EXPECT_EQ(check_wxml(u8("<view>\n<text>\n</view>")).value_or(QString()),
        u8("第 3 行的 </view> 和第 2 行的 <text> 对不上"));
}

} // namespace
} // namespace zrv::preview
