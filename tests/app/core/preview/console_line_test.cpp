/*
 * Feeds fixed inputs to two parsers of the preview console and compares the whole result. One
 * takes a single engine line and splits it into level, text and optional stack; the other takes
 * the answer of a drain and turns it into a list of strings. Both are plain function calls, so no
 * application object is set up.
 */
#include "app/core/preview/console_line.h"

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
    // Only the tag spellings the parser lists count, and only at the very start: [Warn] is one,
    // [wArN] stays in the text. A stack is split off for errors alone, at the first line break. In
    // "[error] \nstack" that break is the first character left, so nothing is split.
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
    // Bad input gives an empty list, not an error.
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

} // namespace
} // namespace zrv::preview
