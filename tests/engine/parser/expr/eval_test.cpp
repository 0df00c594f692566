/*
 * Pins how template expressions evaluate against JSON data and how the results become text. Tables
 * feed one expression or value each and compare the exact string, with data() as the scope for the
 * expression tests. Two number forms run through the whole file: integers as stored in the data
 * and floats as produced by evaluation, which must look alike on a page yet differ in structural
 * comparison. Some results depart from JavaScript, so check the table before aligning an operator
 * with it.
 */
#include "engine/parser/expr/eval.h"
#include "engine/parser/expr/js_value.h"
#include "engine/parser/expr/wxs.h"

#include <cmath>

#include <gtest/gtest.h>

namespace zrv::expr {
namespace {

// big is above the signed 64-bit range but fits an unsigned one. The keys "1", "true" and "" in
// obj are what the indexes 1, true and null turn into.
JsonValue data()
{
    return ZRV_MUST(json::parse(R"({
        "a": {"b": {"c": 7}}, "zero": 0, "empty": "", "five": 5, "f": 2.5, "arr": [10, 20, 30],
        "obj": {"1": "one", "true": "yes", "": "blank", "k": [1, 2]}, "s": "héllo", "m": {"PI": 0},
        "neg": -3, "list": [1, 2], "big": 12345678901234567890, "item": {"name": "data item"}
    })"));
}

// Two strings compare as text, so "10" < "9" is true; with a number on one side both are read as
// numbers, so 10 < "9" is false, and "a" < 1 is false because "a" is no number. Arrays compare by
// content: [1] == [1] is true, unlike in JavaScript, yet list == [1, 2] is false because the
// stored integers differ from evaluated floats.
TEST(ExprEval, RendersTemplateValues)
{
    struct Case {
        const char* expr;
        // Empty for null, NaN, infinity, a failed call and text that doesn't parse, so an empty
        // row doesn't tell which of these happened.
        const char* shown;
    };
    // A remainder takes the sign of its left side: 7 % -3 is 1 and -7 % 3 is -1. Joining to a
    // string shows evaluated numbers with .0, as in a[1.0,2.0], but stored ones as a[1,2]. String
    // length and indexes count whole characters, so "😀é"[1] is é. A literal becomes a double, so
    // 123456789012345678 ends in 680, while big from the data keeps all its digits. Arrays and
    // objects are shown with single quotes, and a double quote inside a string turns into \'.
    const Case cases[] = {
        { "a.b.c", "7" },
        { "missing.b.c", "" },
        { "undefined", "" },
        { "null", "" },
        { "1/0", "" },
        { "0/0", "" },
        { "-\"x\"", "" },
        { "\"5\" * \"2\"", "10" },
        { "\"5\" + 2", "52" },
        { "true + 1", "2" },
        { "null + 1", "1" },
        { "[1] + 1", "" },
        { "\"a\" + null", "a" },
        { "\"a\" + [1, 2]", "a[1.0,2.0]" },
        { "\"a\" + list", "a[1,2]" },
        { "\"a\" + {x: true}", "a{\"x\":true}" },
        { "7 % -3", "1" },
        { "-7 % 3", "-1" },
        { "5 % 0", "" },
        { "0.1 + 0.2", "0.30000000000000004" },
        { "10 * 100000000000000000000", "1000000000000000000000" },
        { "1000000 * 1000000000", "1000000000000000" },
        { "0.5 * 3", "1.5" },
        { "\"10\" < \"9\"", "true" },
        { "10 < \"9\"", "false" },
        { "\"a\" < 1", "false" },
        { "\"a\" >= \"a\"", "true" },
        { "\"ab\" > \"a\"", "true" },
        { "\"\" == 0", "true" },
        { "\" 1 \" == 1", "true" },
        { "true == \"1\"", "true" },
        { "null == 0", "false" },
        { "null == \"\"", "false" },
        { "null == undefined", "true" },
        { "[1] == [1]", "true" },
        { "[] === []", "true" },
        { "[1] == \"1\"", "false" },
        { "list == [1, 2]", "false" },
        { "five === 5", "true" },
        { "five == \"5.0\"", "true" },
        { "\"0x10\" == 16", "false" },
        { "\"1e3\" == 1000", "true" },
        { "\"-Infinity\" < 0", "true" },
        { "\"héllo\".length", "5" },
        { "\"😀\".length", "1" },
        { "[1,2,3].length", "3" },
        { "arr.length", "3" },
        { "\"abc\"[0]", "a" },
        { "\"abc\"[2]", "c" },
        { "\"abc\"[3]", "" },
        { "\"abc\"[\"1\"]", "b" },
        { "\"abc\"[0.5]", "" },
        { "\"abc\"[-1]", "" },
        { "\"😀é\"[1]", "é" },
        { "\"小明\"[0]", "小" },
        { "\"abc\".toUpperCase()", "" },
        { "arr[1.5]", "" },
        { "arr[-1]", "" },
        { "arr[\"1\"]", "20" },
        { "arr[1]", "20" },
        { "arr[3]", "" },
        { "obj[1]", "one" },
        { "obj[true]", "yes" },
        { "obj[null]", "blank" },
        { "obj.k", "[1,2]" },
        { "{...[10, 20], a: 1}", "{'0':10,'1':20,'a':1}" },
        { "{...\"ab\"}", "{'0':'a','1':'b'}" },
        { "{...\"😀é\"}", "{'0':'😀','1':'é'}" },
        { "{...null, ...1, ...true, b: 2}", "{'b':2}" },
        { "{a: 1, a: 2}", "{'a':2}" },
        { "{...obj.k, 0: 9}", "error" },
        { "[1, \"a\"]", "[1,'a']" },
        { "{a: 1}", "{'a':1}" },
        { "[\"q\\\"x\"]", "['q\\'x']" },
        { "zero && b", "0" },
        { "empty || \"x\"", "x" },
        { "five && \"y\"", "y" },
        { "zero ? 1 : 2", "2" },
        { "[] ? 1 : 2", "1" },
        { "{} ? 1 : 2", "1" },
        { "!zero", "true" },
        { "!\"\"", "true" },
        { "five", "5" },
        { "f", "2.5" },
        { "neg", "-3" },
        { "big", "12345678901234567890" },
        { "-five", "-5" },
        { "+\"  3 \"", "3" },
        { "+\"\"", "0" },
        { "+\"1,5\"", "" },
        { "+\"infinity\"", "" },
        { "+[]", "" },
        { "-0", "0" },
        { "123456789012345678", "123456789012345680" },
        { "0.00000015 * 1", "0.00000015" },
        { "f(1)", "" },
        { "five(1)", "" },
        { "1 +", "" },
    };
    const JsonValue scope = data();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        // Marks a row that can't be parsed, here because the number 0 is no object key. The
        // display is empty in that case too.
        if (std::string_view(c.shown) == "error") {
            EXPECT_EQ(js_value::eval_to_display(c.expr, scope), "");
            continue;
        }
        EXPECT_EQ(js_value::eval_to_display(c.expr, scope), c.shown);
    }
}

TEST(ExprEval, NumbersFromDataAndEvaluationShowAlike)
{
    const JsonValue scope = data();
    // A bare name hands back the stored integer, while arithmetic gives a double even for 5 * 1.
    EXPECT_TRUE(eval::eval(*parse("five"), scope).is_number_unsigned());
    EXPECT_TRUE(eval::eval(*parse("five * 1"), scope).is_number_float());
    EXPECT_EQ(
        js_value::eval_to_display("five * 1", scope), js_value::eval_to_display("five", scope));
    // Structurally, a stored integer and an evaluated float differ; by === they do not.
    EXPECT_FALSE(eval::loose_eq(*json::parse("[1]"), eval::eval(*parse("[1]"), scope)));
    EXPECT_TRUE(eval::strict_eq(*json::parse("1"), eval::eval(*parse("1"), scope)));
    EXPECT_TRUE(eval::structural_eq(
        *json::parse("{\"a\":[-1,{\"b\":null}]}"), *json::parse("{\"a\":[-1,{\"b\":null}]}")));
    EXPECT_FALSE(eval::structural_eq(*json::parse("{\"a\":1}"), *json::parse("{\"b\":1}")));
}

TEST(ExprValueText, NumberToString)
{
    struct Case {
        JsonValue value;
        const char* text;
    };
    // Doubles are written without an exponent, using the shortest digits that read back as the
    // same value and zeros after them: 1152921504606846976 shows as 1152921504606847000. True
    // 64-bit integers keep each digit. NaN and Infinity are spelled out here, although a rendered
    // template shows nothing for them.
    const Case cases[] = {
        { JsonValue(5.0), "5" },
        { JsonValue(-0.0), "0" },
        { JsonValue(0.1), "0.1" },
        { JsonValue(1e21), "1000000000000000000000" },
        { JsonValue(1.5e-7), "0.00000015" },
        { JsonValue(1152921504606846976.0), "1152921504606847000" },
        { JsonValue(-2.5), "-2.5" },
        { JsonValue(1e15), "1000000000000000" },
        { JsonValue(999999999999999.0), "999999999999999" },
        { JsonValue(123.456), "123.456" },
        { JsonValue(NAN), "NaN" },
        { JsonValue(INFINITY), "Infinity" },
        { JsonValue(-INFINITY), "-Infinity" },
        { JsonValue(std::uint64_t(18446744073709551615ULL)), "18446744073709551615" },
        { JsonValue(std::int64_t(-9223372036854775807LL - 1)), "-9223372036854775808" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(js_value::number_to_string(c.value), c.text);
    }
}

TEST(ExprValueText, JsonTextWritesWholeFloatsAsIntegers)
{
    JsonValue v
        = JsonValue::array({ 1.0, -0.0, 2.5, 9007199254740992.0, 9007199254740991.0, -4.0, 1e300 });
    // Whole floats lose their .0 only while they are below 2^53 in size: 9007199254740991 is
    // written as an integer, and 9007199254740992.0, which is 2^53, keeps its form. The string
    // form below leaves them all as floats, including -0.0.
    EXPECT_EQ(js_value::to_json_text(v), "[1,0,2.5,9007199254740992.0,9007199254740991,-4,1e300]");
    EXPECT_EQ(js_value::to_js_string(v),
        "[1.0,-0.0,2.5,9007199254740992.0,9007199254740991.0,-4.0,1e300]");
}

TEST(ExprValueText, ToNumberReadsDecimalText)
{
    struct Case {
        const char* text;
        double number; // NaN for "not a number"
    };
    // Only decimal text counts, so 0x10 and 1,5 are no numbers. Blank text is 0. Digits may be
    // missing on one side of the point but not on both, and an exponent needs digits. Too large a
    // value becomes infinity, too small a one 0, and ideographic spaces are trimmed like ordinary
    // ones.
    const Case cases[] = {
        { "", 0 },
        { "  ", 0 },
        { " 1 ", 1 },
        { "-1.5e2", -150 },
        { "+.5", 0.5 },
        { "5.", 5 },
        { "1e", NAN },
        { "0x10", NAN },
        { "1,5", NAN },
        { ".", NAN },
        { "INF", INFINITY },
        { "-Infinity", -INFINITY },
        { "nan", NAN },
        { "1e999", INFINITY },
        { "1e-999", 0 },
        { "\u30001\u3000", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const double got = js_value::to_number(JsonValue(c.text));
        // NaN is not equal to itself, so an equality check would fail even on the right answer.
        if (std::isnan(c.number))
            EXPECT_TRUE(std::isnan(got));
        else
            EXPECT_EQ(got, c.number);
    }
}

TEST(ExprValueText, ObjectBody)
{
    const JsonValue scope = *json::parse(R"({"x": 3, "obj": {"k": 1}, "n": 4})");
    EXPECT_EQ(js_value::to_json_text(js_value::eval_object_body("a: 1, b: x", scope)),
        R"({"a":1,"b":3})");
    // Keys come out sorted, so c stands before k although the spread was written first.
    EXPECT_EQ(js_value::to_json_text(js_value::eval_object_body("...obj, c: 2", scope)),
        R"({"c":2,"k":1})");
    // A bare name is a shorthand entry, as in data="{{a, b}}".
    EXPECT_EQ(
        js_value::to_json_text(js_value::eval_object_body("obj", scope)), R"({"obj":{"k":1}})");
    // Text that is no object body falls back to one expression that must give an object.
    EXPECT_EQ(
        js_value::to_json_text(js_value::eval_object_body("x > 1 ? obj : n", scope)), R"({"k":1})");
    // The fallback expression gives 5, which is no object, so the result is an empty object. Blank
    // and unparsable text end the same way, while eval_str below gives null for both.
    EXPECT_EQ(js_value::to_json_text(js_value::eval_object_body("n + 1", scope)), "{}");
    EXPECT_EQ(js_value::to_json_text(js_value::eval_object_body("  ", scope)), "{}");
    EXPECT_EQ(js_value::to_json_text(js_value::eval_object_body("a b", scope)), "{}");
    EXPECT_EQ(js_value::to_json_text(js_value::eval_object_body("{a: 1}", scope)), R"({"a":1})");
    EXPECT_TRUE(js_value::eval_str("", scope).is_null());
    EXPECT_TRUE(js_value::eval_str("a b", scope).is_null());
}

TEST(ExprEval, CalleePaths)
{
    struct Case {
        const char* callee;
        const char* path; // base then members joined with "/", "" for none
    };
    // A path exists only when a name is followed by members fixed in the text, by dot or by string
    // literal. m[x] depends on the data, m[1] is no name, m.f(1).g passes through a call, and a
    // bare f has no member at all.
    const Case cases[] = {
        { "m.f", "m/f" },
        { "m[\"f\"]", "m/f" },
        { "m.util.f", "m/util/f" },
        { "m['a'].b", "m/a/b" },
        { "f", "" },
        { "m[x]", "" },
        { "m.f(1).g", "" },
        { "(1).f", "" },
        { "m[1]", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callee);
        auto e = parse(c.callee);
        ASSERT_TRUE(e.is_ok());
        auto p = eval::callee_path(*e);
        std::string got;
        if (p) {
            // For m.util.f the base is m and the path is util, f, which joins to m/util/f.
            got = p->base;
            for (const auto& part : p->path)
                got += "/" + part;
        }
        EXPECT_EQ(got, c.path);
    }
}

} // namespace
} // namespace zrv::expr
