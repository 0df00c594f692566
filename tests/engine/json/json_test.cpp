#include "engine/json/json.h"

#include <cmath>

#include <gtest/gtest.h>

namespace zrv {
namespace {

TEST(JsonFloatText, MatchesTheFixedNumberForms)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        { 1.0, "1.0" },
        { 5.0, "5.0" },
        { 1e15, "1000000000000000.0" },
        { 1e16, "1e16" },
        { 1e-7, "1e-7" },
        { 1.5e-7, "1.5e-7" },
        { 0.0001, "0.0001" },
        { 0.00001, "0.00001" },
        { 0.000001, "1e-6" },
        { 1.5e300, "1.5e300" },
        { 0.0, "0.0" },
        { -0.0, "-0.0" },
        { 123.456, "123.456" },
        { 0.1, "0.1" },
        { 0.30000000000000004, "0.30000000000000004" },
        { -2.5, "-2.5" },
        { 1e21, "1e21" },
        { 1152921504606846976.0, "1.152921504606847e18" },
        { 9007199254740993.0, "9007199254740992.0" },
        { 1234567890123456.7, "1234567890123456.8" },
        { 5e-324, "5e-324" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(json::float_text(c.value), c.text);
    }
}

TEST(JsonFloatText, NonFiniteWritesNull)
{
    EXPECT_EQ(json::float_text(NAN), "null");
    EXPECT_EQ(json::float_text(INFINITY), "null");
}

TEST(JsonParse, KeepsTheIntegerFormsOfNumbersReadFromText)
{
    auto v = json::parse(R"({"u": 1, "n": -2, "f": 1.0, "e": 1e2, "big": 18446744073709551616})");
    ASSERT_TRUE(v.is_ok());
    EXPECT_TRUE((*v)["u"].is_number_unsigned());
    EXPECT_TRUE((*v)["n"].is_number_integer() && !(*v)["n"].is_number_unsigned());
    EXPECT_TRUE((*v)["f"].is_number_float());
    EXPECT_TRUE((*v)["e"].is_number_float());
    EXPECT_TRUE((*v)["big"].is_number_float());
    EXPECT_EQ(json::write(*v), R"({"big":1.8446744073709552e19,"e":100.0,"f":1.0,"n":-2,"u":1})");
}

TEST(JsonParse, RefusesMalformedAndTooDeepText)
{
    const char* bad[] = { "", "{", "[1,]", "{'a':1}", "\"\xff\"", "nan", "1 2" };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        auto v = json::parse(text);
        ASSERT_TRUE(v.is_error());
        EXPECT_EQ(v.error().kind, ErrorKind::Parse);
    }
    std::string deep(json::kMaxDepth, '[');
    deep += std::string(json::kMaxDepth, ']');
    EXPECT_TRUE(json::parse(deep).is_ok());
    auto too_deep = json::parse("[" + deep + "]");
    ASSERT_TRUE(too_deep.is_error());
    EXPECT_EQ(too_deep.error().message, "JSON 嵌套过深（超过 512 层）");
    // Brackets inside strings do not count.
    EXPECT_TRUE(json::parse("\"" + std::string(2000, '[') + "\"").is_ok());
}

TEST(JsonWrite, CompactSortedAndEscaped)
{
    JsonValue v = JsonValue::object();
    v["b"] = JsonValue::array({ 1, -1, 2.5, nullptr, true });
    v["a"] = std::string("q\"\\/\n\t\x01\xe4\xb8\xad\xff</");
    EXPECT_EQ(json::write(v),
        "{\"a\":\"q\\\"\\\\/\\n\\t\\u0001\xe4\xb8\xad\xef\xbf\xbd</\",\"b\":[1,-1,2.5,null,true]}");
    EXPECT_EQ(json::write(JsonValue::object()), "{}");
    EXPECT_EQ(json::write(JsonValue::array()), "[]");
    EXPECT_EQ(
        json::write(JsonValue::array({ JsonValue::array(), JsonValue::object() })), "[[],{}]");
}

TEST(JsonWrite, DeepValuesDoNotExhaustTheStack)
{
    JsonValue v = JsonValue::array();
    for (int i = 0; i < 200000; ++i) {
        JsonValue outer = JsonValue::array();
        outer.push_back(std::move(v));
        v = std::move(outer);
    }
    const std::string text = json::write(v);
    EXPECT_EQ(text.size(), 400002u);
    EXPECT_EQ(text.substr(0, 3), "[[[");
}

} // namespace
} // namespace zrv
