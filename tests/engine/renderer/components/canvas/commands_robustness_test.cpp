/*
 * Holds the canvas's batch handling to slower references. Batches of JSON actions go through
 * batch_json or CanvasContextManager on one side, and through json::parse, std::from_chars or one
 * commands::run_command per action on the other, and values or pixels must match exactly. Some
 * tests compare readers of batches, colours and numbers; others compare drawn canvases while
 * thread counts and vector kernels change. Inputs are tables of cases plus text from generators
 * with fixed seeds. Tests that change the thread count or kernels set them again at their end.
 */
#include "engine/canvas/codec/png_encode.h"
#include "engine/canvas/par_rows.h"
#include "engine/compositor/blit_pool.h"
#include "engine/json/json.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/renderer/components/canvas/batch_json.h"
#include "engine/renderer/components/canvas/commands.h"
#include "engine/renderer/components/canvas/manager.h"
#include "engine/renderer/components/canvas/state.h"
#include "fuzz/canvas_commands/canvas_commands_fuzz.h"
#include "fuzz/canvas_hit/canvas_hit_fuzz.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace zrv::components::canvas {
namespace {

// Hostile batches on a 64 x 64 context: none may crash, hang or allocate without bound.
TEST(CanvasCommands, HostileBatchesDrawNothingHarmful)
{
    // batch holds the JSON text, and a null one stands for the deeply nested case built in the
    // loop. The numbers are chosen by the ranges they leave: 1e400 is past the largest double
    // (about 1.8e308), 1e39 is a valid double past the largest float (about 3.4e38), and 1e38
    // still fits a float but overflows one when multiplied by ten.
    struct Case {
        const char* name;
        const char* batch;
    } cases[] = {
        { "nan-rect",
            R"J([{"type":"fillRect","x":1e400,"y":-1e400,"width":1e308,"height":1e308}])J" },
        { "huge-arc",
            R"J([{"type":"arc","x":32,"y":32,"r":1e30,"sAngle":0,"eAngle":6.3},{"type":"fill"},{"type":"stroke"}])J" },
        { "huge-ellipse",
            R"J([{"type":"ellipse","x":0,"y":0,"rx":1e38,"ry":1e38,"sAngle":0,"eAngle":1e30},{"type":"fill"}])J" },
        { "singular",
            R"J([{"type":"transform","a":0,"b":0,"c":0,"d":0},{"type":"setFillGradient","args":[0,0,1,1],"stops":[[0,"red"]]},{"type":"fillRect","x":0,"y":0,"width":10,"height":10}])J" },
        { "huge-scale",
            R"J([{"type":"scale","scaleX":1e30,"scaleY":1e30},{"type":"setLineWidth","width":1e30},{"type":"strokeRect","x":0,"y":0,"width":1,"height":1}])J" },
        { "dash-offset-inf",
            R"J([{"type":"setLineDash","segments":[1,0]},{"type":"setLineDashOffset","offset":1e300},{"type":"moveTo"},{"type":"lineTo","x":60,"y":60},{"type":"stroke"}])J" },
        { "shadow-huge",
            R"J([{"type":"setShadow","color":"red","blur":1e20,"offsetX":1e20,"offsetY":-1e20},{"type":"fillRect","x":0,"y":0,"width":10,"height":10}])J" },
        { "put-huge",
            R"J([{"type":"putImageData","b64":"AAAA","w":4294967295,"h":4294967295,"dx":-1e10,"dy":0}])J" },
        { "put-far",
            R"J([{"type":"putImageData","b64":"AAAA","w":4294967295,"h":4294967295,"dx":1e30,"dy":1e30}])J" },
        { "shape-far",
            R"J([{"type":"moveTo","x":1e20,"y":-1e20},{"type":"lineTo","x":2e20,"y":-2e20},{"type":"lineTo","x":1e20,"y":-3e20},{"type":"fill"},{"type":"fill","rule":"evenodd"}])J" },
        { "miter-spike",
            R"J([{"type":"setMiterLimit","limit":1e30},{"type":"setLineWidth","width":1e6},{"type":"moveTo","x":0,"y":0},{"type":"lineTo","x":60,"y":1e-7},{"type":"lineTo","x":0,"y":2e-7},{"type":"setLineCap","cap":"square"},{"type":"stroke"}])J" },
        { "stroke-text-huge",
            R"J([{"type":"setFontSize","size":1e6},{"type":"setLineWidth","width":1e30},{"type":"strokeText","text":"xy","x":0,"y":0},{"type":"fillText","text":"x","x":0,"y":0,"maxWidth":1e-30}])J" },
        { "text-huge",
            R"J([{"type":"setFontSize","size":1e9},{"type":"fillText","text":"x","x":0,"y":0,"maxWidth":-1}])J" },
        { "clip-nan",
            R"J([{"type":"rect","x":"a","y":null,"width":1e39,"height":-1e39},{"type":"clip","rule":"evenodd"},{"type":"fillRect","x":0,"y":0,"width":64,"height":64}])J" },
        { "not-array", R"J({"type":"fillRect"})J" },
        { "deep", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ten thousand brackets open and as many close, so the text is valid JSON of depth 10,000.
        // A reader that calls itself once per level would use that many stack frames, so this case
        // is about the depth and not about any action.
        std::string batch = c.batch ? c.batch : std::string(10000, '[') + std::string(10000, ']');
        CanvasContextManager m;
        m.sync_backing("2d#f", 64, 64, 1);
        m.execute_commands("2d#f", batch);
        // The second key was given no size by sync_backing here, so this run also covers commands
        // for a canvas that has not been sized. Nothing is asserted about it: coming back from the
        // call is the test.
        m.execute_commands("legacy", batch);
        // The pixels are not compared, since the batches may draw; what must hold is that the
        // context is still there and its backing is still 64 wide. ASSERT_NE comes first because
        // the next line reads through the pointer.
        ASSERT_NE(m.context("2d#f"), nullptr);
        EXPECT_EQ(m.context("2d#f")->backing()->pixels.width(), 64u);
    }
}

// The fuzz targets' corpora, replayed: batches on a fresh context and hit queries.
// The quick batch reader gives json::parse's tree, number kinds included, or leaves the text
// to it: every case either matches json::parse exactly or is declined.
TEST(CanvasCommands, QuickBatchReaderMatchesTheParserOrDeclines)
{
    // quick says whether batch_json::read must answer. It is false for texts that are not JSON,
    // such as [01] and [1.], and for valid ones outside the quick reader's set, such as those with
    // a unicode escape or UTF-8 bytes. A change that widens the set has to turn the flag of the
    // rows it affects.
    struct Case {
        const char* name;
        const char* text;
        bool quick;
    } cases[] = {
        { "batch", R"J([{"type":"fillRect","x":1,"y":-2,"width":3.5,"height":1e2}])J", true },
        { "kinds", R"J([0,-0,18446744073709551615,18446744073709551616,-9223372036854775808,
            -9223372036854775809,0.1,-1.5e-3,true,false,null,"",{},[]])J",
            true },
        { "escapes", R"J(["a\"b\\c\/d\b\f\n\r\t"])J", true },
        { "repeated key", R"J({"a":1,"a":[2,{"b":null}]})J", true },
        { "spaces", " \n\t[ 1 , { \"k\" : \"v\" } ]\r\n", true },
        { "unicode escape", R"J(["\u00e9"])J", false },
        { "utf8", "[\"\xc3\xa9\"]", false },
        { "bad utf8", "[\"\xff\"]", false },
        { "control", "[\"a\x01\"]", false },
        { "trailing", "[1] x", false },
        { "leading zero", "[01]", false },
        { "bare dot", "[1.]", false },
        { "overflow", "[1e400]", false },
        { "unclosed", R"J([{"a":1)J", false },
        { "deep", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
            false },
        { "empty", "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto quick = batch_json::read(c.text);
        EXPECT_EQ(quick.has_value(), c.quick);
        // A declined text ends here, with no look at what json::parse makes of it: the unicode
        // escape row is valid JSON and the unclosed row is not, and both are right once declined.
        if (!quick) continue;
        auto full = json::parse(c.text);
        ASSERT_TRUE(full.is_ok());
        // Written out, the two trees agree number kind for number kind.
        EXPECT_EQ(json::write(*quick), json::write(full.value()));
        // Recursive, so it is a named std::function captured by reference. It is needed beside the
        // written text because two numbers of different types can be written alike. Only a's
        // children are walked: a tree b with extra ones would already differ in its written text.
        // The return type is void because ASSERT_EQ leaves by a plain return, which ends that one
        // call and not the test.
        std::function<void(const JsonValue&, const JsonValue&)> same_kinds
            = [&](const JsonValue& a, const JsonValue& b) {
                  ASSERT_EQ(a.type(), b.type());
                  if (a.is_array())
                      for (size_t i = 0; i < a.size(); ++i)
                          same_kinds(a[i], b[i]);
                  if (a.is_object())
                      for (auto it = a.begin(); it != a.end(); ++it)
                          same_kinds(it.value(), b.at(it.key()));
              };
        same_kinds(*quick, full.value());
    }
}

// The plain rgb()/rgba() reader answers as the colour parser does wherever it answers, and
// answers for the spellings scripts send most.
TEST(CanvasCommands, PlainRgbReadsAsTheColourParser)
{
    // The fixed list mixes plain spellings with near misses: a missing or doubled parenthesis,
    // spaces, signs, exponents, percentages, wrong numbers of components, channels over 255 and
    // alphas over 1. None of the near misses is required to be declined; the loop below only
    // demands that an answer, where one is given, equals the general parser's.
    std::vector<std::string> texts = { "rgba(255,0,0,0.5)", "rgb(1,2,3)", "rgba(0,0,0,0)",
        "rgba(0,0,0,1)", "rgba(12,34,56,.5)", "rgba(12,34,56,5.)", "rgba(999,256,300,0.3)",
        "rgba(007,0,00,0.25)", "rgba(1,2,3,1.5)", "rgba(1,2,3,00000000.5)", "rgba(1,2,3,12345678)",
        "rgba(1,2,3,0.0019607)", "rgba(1,2,3,0.001960785)", "rgba(1,2,3,1.2.3)", "rgba(1,2,3,.)",
        "rgba(1,2,3,..5)", "rgba(1,2,3,)", "rgba(1,2,3)", "rgb(1,2,3,0.5)", "rgba(1000,2,3,0.5)",
        "rgba(1, 2, 3, 0.5)", " rgba(1,2,3,0.5)", "rgba(1,2,3,0.5) ", "RGBA(1,2,3,0.5)",
        "rgba(1,2,3,0.5", "rgba(1,2,3,0.5))", "rgba(1,2,3,-0.5)", "rgba(1,2,3,1e-1)",
        "rgba(1,2,3,50%)", "rgba(-1,2,3,0.5)", "rgba(1.5,2,3,0.5)", "rgb(1,2)", "rgb()", "rgba(",
        "rgb(1,2,3)x", "#102030", "red" };
    // A linear congruential generator with a fixed seed, wrapping modulo 2^32 by unsigned
    // arithmetic. The lowest bits of such a generator repeat after very short periods, so the low
    // 8 are shifted away before the remainder is taken. next(n) gives 0 to n - 1, and n must not
    // be 0.
    uint32_t seed = 17;
    auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    char buf[96];
    for (int i = 0; i < 20'000; ++i) {
        // About one spelling in four has a whole alpha of 0, 1 or 2, one in four has "0." with 0
        // to 9 random digits, so a bare "0." can occur too, and the rest print a value from 0 to
        // 1. With 2 digits a drawn 250000 becomes 0.25; with 0 digits it becomes 0 without a
        // point.
        const int digits = int(next(10));
        std::string alpha;
        switch (next(4)) {
        case 0:
            alpha = std::to_string(next(3));
            break;
        case 1:
            alpha = "0.";
            for (int d = 0; d < digits; ++d)
                alpha += char('0' + next(10));
            break;
        default:
            std::snprintf(buf, sizeof buf, "%.*f", digits, double(next(1'000'001)) / 1e6);
            alpha = buf;
        }
        // Channels run to 299, so some are above 255 and both readers must treat them alike. The
        // three next calls sit in one argument list, whose order of evaluation C++ leaves open, so
        // compilers may swap the channels; the comparison does not depend on it. The longest text
        // is about 30 characters, well within buf.
        std::snprintf(
            buf, sizeof buf, "rgba(%u,%u,%u,%s)", next(300), next(300), next(300), alpha.c_str());
        texts.emplace_back(buf);
    }
    size_t read = 0;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto plain = color_parse::parse_plain_rgb(text);
        if (!plain) continue;
        // The slice below starts one past the opening parenthesis and leaves out the last
        // character, which drops both parentheses provided the closing one ends the text. In
        // rgb(1,2,3), 10 characters with the parenthesis at 3, it starts at 4 and takes 10 - 3 - 2
        // = 5 characters: 1,2,3.
        ++read;
        // The general reader of the text between the parentheses.
        const auto parsed = color_parse::parse_rgb_func(
            std::string_view(text).substr(text.find('(') + 1, text.size() - text.find('(') - 2));
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(plain->word(), parsed->word());
    }
    // The generated spellings are all plain.
    EXPECT_GT(read, 20'000u);
    // The count above cannot say which of the fixed spellings were read, only that at least one
    // was. These two are named so that neither form, with or without an alpha, can drop out
    // unnoticed.
    EXPECT_TRUE(color_parse::parse_plain_rgb("rgba(255,0,0,0.5)"));
    EXPECT_TRUE(color_parse::parse_plain_rgb("rgb(1,2,3)"));
}

// A scanned batch holds what the tree holds: each flat action's members (a repeated key's last
// one) with the kind and value the tree gives it, every other element as its tree; batches
// the tree reader declines, or that are not arrays, are declined.
TEST(CanvasCommands, ScannedBatchesHoldWhatTheTreeHolds)
{
    struct Case {
        const char* name;
        std::string text;
        bool scanned;
    };
    std::vector<Case> cases = {
        { "flat", R"J([{"type":"fillRect","x":1,"y":-2,"width":3.5,"height":1e2}])J", true },
        { "numbers", R"J([{"a":0,"b":-0,"c":18446744073709551615,"d":18446744073709551616,
            "e":-9223372036854775809,"f":-1.5e-3,"g":9007199254740993,"h":-123456789012345678,
            "i":999999999999999999,"j":1234567890123456789,"k":-0.0,"l":0.1e1}])J",
            true },
        // Numbers around the one-pass reader's limits: eight digits a step, 18 digits as an
        // integer, 19 as a fraction, fractions of up to 27 places, exponents, leading zeros.
        { "number limits", R"J([{"a":12345678,"b":123456789,"c":1234567812345678,
            "d":123456789012345678,"e":-123456789012345678,"f":1234567890123456789,"g":-0}])J",
            true },
        { "leading zero", R"J([{"k":00.5}])J", false },
        { "fraction limits", R"J([{"d":99999999.99999999,"e":1234567890.123456789,
            "f":12345678901.123456789,"g":0.000000000000000000000000001,
            "h":0.0000000000000000000000000001,"i":0.00000000000000000012345678901234567,
            "j":-0.000,"l":1.5E+3,"m":9.999999999999999999,"n":0.30000000000000004,
            "o":123456789012345678.5,"p":-7.00000000,"q":4.35,"r":0.1,"s":1e-7}])J",
            true },
        { "number at the end", R"J([{"x":1.25}])J", true },
        { "digits at the end", R"J([{"x":123456789.123456789}])J", true },
        { "literals", R"J([{"t":true,"f":false,"n":null,"s":"","e":"a\"b\\c\/d\n\t"}])J", true },
        // Keys are compared by their first eight bytes and then the rest.
        { "keys", R"J([{"":1,"k":2,"abcdefg":3,"abcdefgh":4,"abcdefgh1":5,"abcdefgh2":6,
            "counterclockwise":7,"counterclockwisE":8,"x":9,"x1":10,"a\/b":11,"abcdefgh":12}])J",
            true },
        { "short key at the end", R"J([{"k":1}])J", true },
        { "repeated key", R"J([{"x":1,"y":2,"x":"three"},{"x":[1],"x":4},
            {"type":"save","type":"restore"}])J",
            true },
        { "escaped key", R"J([{"x\/y":1,"type":"moveTo"}])J", true },
        { "nested", R"J([{"type":"setLineDash","segments":[1,2],"offset":3},{"k":{"j":1}}])J",
            true },
        { "not objects", R"J([1,"s",null,[],{},[{"type":"save"}]])J", true },
        { "empty", "[]", true },
        { "spaces", " \n[ { \"type\" : \"save\" } , 2 ]\t", true },
        // Long strings are read sixteen bytes a step: what ends or escapes them, or makes the
        // reader decline them, at and around the step edges.
        { "long strings",
            R"J([{"a":"0123456789abcdef","b":"0123456789abcde","c":"0123456789abcdefg",
            "d":"0123456789abcdef0123456789abcdef0","e":"0123456789abcdef0123456789abcdef"}])J",
            true },
        { "long escapes", R"J([{"a":"0123456789abcdef\"0123","b":"0123456789abcde\\x"}])J", true },
        { "long utf8", "[{\"a\":\"0123456789abcdef01\xc3\xa9 and more after it\"}]", false },
        { "long control", "[{\"a\":\"0123456789abcdef0123456789abcdef\x01 and more after it\"}]",
            false },
        { "long delete", "[{\"a\":\"0123456789abcdef\x7f and more after it\"}]", true },
        { "long unclosed", R"J([{"a":"0123456789abcdef0123456789abcdef)J", false },
        { "object", R"J({"type":"fillRect"})J", false },
        { "unicode escape", R"J([{"text":"\u00e9"}])J", false },
        { "utf8", "[{\"text\":\"\xc3\xa9\"}]", false },
        { "malformed member", R"J([{"x":01}])J", false },
        { "unclosed", R"J([{"x":1})J", false },
        { "trailing", R"J([{"x":1}] x)J", false },
    };
    // A member keeps its key's size in 16 bits: a longer key makes its action a tree.
    cases.push_back({ "long keys",
        "[{\"" + std::string(65535, 'k') + "\":1,\"type\":\"save\"},{\"" + std::string(65536, 'k')
            + "\":2,\"type\":\"restore\"}]",
        true });
    // Large batches are read in parts on the blit threads, each from a place that looks like an
    // element's start: the parts must join into what one pass reads, and a place inside a
    // string, or text that goes wrong in a later part, must give one pass's answer.
    auto large = [](const std::string& element, int count, const char* between = ",") {
        // Repeats element count times inside one pair of brackets, with between placed only
        // between repetitions. Each # becomes the repetition's index, so repetitions differ, and
        // parts joined in the wrong order, dropped or doubled would show. A # therefore cannot
        // stand for itself in element.
        std::string out = "[";
        for (int i = 0; i < count; ++i) {
            if (i) out += between;
            for (char ch : element)
                out += ch == '#' ? std::to_string(i) : std::string(1, ch);
        }
        return out + "]";
    };
    // One repetition is five elements: four objects and a bare 7. The setLineDash action holds an
    // array and the 7 is no object, so both are kept as trees between flat actions, and the
    // indexes into members and into trees both have to be right once the parts are joined. 1,500
    // repetitions make 7,500 elements.
    const std::string plain = R"J({"type":"fillRect","x":#,"y":2.5,"width":-3,"height":1e2},)J"
                              R"J({"type":"setFillStyle","color":"rgba(1,2,3,0.5)"},)J"
                              R"J({"type":"fillText","text":"a\"b\n#","x":1,"y":2},)J"
                              R"J({"type":"setLineDash","segments":[#,2],"offset":3},7)J";
    cases.push_back({ "large", large(plain, 1500), true });
    cases.push_back(
        { "large with spaces", large(plain, 1500, " ,\n\t{\"type\":\"save\"}\r, "), true });
    // Every part's start falls inside a string of what reads as empty objects from there on, up
    // to the next part's start: only the part before it can tell.
    std::string strings = R"J({"type":"fillText","text":")J";
    // Each string gets 16,000 copies of the three characters that end one element and begin the
    // next, 48,000 bytes of them. Twelve such elements make over 570,000 bytes in which nearly
    // every place that looks like a boundary is only text.
    for (int k = 0; k < 16'000; ++k)
        strings += "},{";
    strings += R"J(}","x":#})J";
    cases.push_back({ "large, boundaries inside strings", large(strings, 12), true });
    std::string broken_late = large(plain, 1500);
    // The search starts at three quarters of the text and finds the end of an element there; one
    // place further a second comma goes in, giving },,{ between two objects. The text before that
    // point stays well formed, so the early parts alone cannot find the error.
    broken_late.insert(broken_late.find("},{", broken_late.size() * 3 / 4) + 1, ",");
    cases.push_back({ "large, broken in a later part", broken_late, false });
    cases.push_back({ "large, unclosed", large(plain, 1500).substr(0, 150'000), false });
    cases.push_back({ "large, trailing", large(plain, 1500) + ",", false });
    // Four threads are asked for so that the large texts can be read in parts. The setting is made
    // through a free function and outlives this loop, which is why it is set again after it.
    compose::set_blit_thread_count_for_testing(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto scanned = batch_json::scan(c.text);
        ASSERT_EQ(scanned.has_value(), c.scanned);
        if (!scanned) continue;
        auto tree = json::parse(c.text);
        ASSERT_TRUE(tree.is_ok());
        const JsonValue& actions = tree.value();
        ASSERT_EQ(scanned->elements.size(), actions.size());
        for (size_t i = 0; i < actions.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& e = scanned->elements[i];
            // tree is an index into trees, or negative for a flat action. The rest of the loop
            // body deals with flat actions only, whose members lie in a row from first on.
            if (e.tree >= 0) {
                EXPECT_EQ(json::write(scanned->trees[size_t(e.tree)]), json::write(actions[i]));
                continue;
            }
            ASSERT_TRUE(actions[i].is_object());
            // Counts the members that find gives back for their own key, which leaves out the
            // earlier ones of a repeated key. {"x":1,"y":2,"x":"three"} has three members: the
            // first x is not the one found, y and the last x are, so keys is 2, the size of the
            // tree's object.
            size_t keys = 0;
            for (uint32_t k = e.first; k < e.first + e.count; ++k)
                keys += scanned->find(e, scanned->members[k].key()) == &scanned->members[k];
            EXPECT_EQ(keys, actions[i].size());
            // The action's type member is known without a search.
            const batch_json::Member* type = scanned->find(e, "type");
            // type is an index into members, negative when the action has no type. In the row with
            // two type members it must lead to the second, restore, because find does; an index
            // kept from the first would run the wrong action.
            EXPECT_EQ(e.type < 0 ? nullptr : &scanned->members[size_t(e.type)], type);
            // Together with the count above this makes the two sets of keys equal: every key of
            // the tree is found, and there are no more distinct ones than the tree has.
            for (auto it = actions[i].begin(); it != actions[i].end(); ++it) {
                SCOPED_TRACE(it.key());
                const batch_json::Member* m = scanned->find(e, it.key());
                ASSERT_NE(m, nullptr);
                using Kind = batch_json::Member::Kind;
                const JsonValue& v = it.value();
                if (v.is_number()) {
                    ASSERT_EQ(m->kind, Kind::Number);
                    EXPECT_EQ(m->number, v.get<double>());
                    // The == above takes 0.0 and -0.0 for equal, so the sign is compared by
                    // itself; the rows hold both -0 and -0.0.
                    EXPECT_EQ(std::signbit(m->number), std::signbit(v.get<double>()));
                } else if (v.is_string()) {
                    ASSERT_EQ(m->kind, Kind::String);
                    EXPECT_EQ(m->text(), v.get<std::string>());
                } else if (v.is_boolean()) {
                    ASSERT_EQ(m->kind, Kind::Boolean);
                    EXPECT_EQ(m->flag, v.get<bool>());
                } else {
                    // An action with an array or object as a value is expected to be kept as a
                    // tree, so null is the one type left; the check fails if a nested value slips
                    // into a flat action.
                    EXPECT_TRUE(v.is_null());
                    EXPECT_EQ(m->kind, Kind::Null);
                }
            }
        }
    }
    compose::set_blit_thread_count_for_testing(0);
    // The long keys case is found by its place: six cases were added after it, so it is the
    // seventh from the end. Adding or removing a case behind it means changing this number. It is
    // scanned again to look at the border itself: 65,535 is the largest size 16 bits hold, so the
    // first action is flat, and 65,536 makes the second a tree.
    const auto long_keys = batch_json::scan(cases[cases.size() - 7].text);
    ASSERT_TRUE(long_keys.has_value());
    EXPECT_LT(long_keys->elements.at(0).tree, 0);
    EXPECT_GE(long_keys->elements.at(1).tree, 0);
}

// The scan's numbers are the doubles from_chars gives, bit for bit, over generated spellings:
// every digit count up to past the one-pass limits, every number of places up to past the
// exact powers of ten, leading zeros, signs, exponents; digit runs cut at each byte of an
// eight-byte step. Long fractions land about one in 2,000 on a quotient halfway between two
// doubles, which must go the slow way.
TEST(CanvasCommands, ScannedNumbersAreTheNearestDoubles)
{
    // A 64-bit generator of the same form as the other tests', again with a fixed seed. The shift
    // by 33 keeps the top 31 bits, which vary better than the low ones in such a generator, so n
    // has to stay well below 2^31.
    uint64_t seed = 59;
    auto next = [&](uint64_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % n;
    };
    std::vector<std::string> texts;
    for (int i = 0; i < 60'000; ++i) {
        std::string t;
        if (next(4) == 0) t += '-';
        // At least a fifth of the numbers have one digit before the point, which feeds the
        // leading-zero branch below; the others have 1 to 21, past the 19 digits that a 64-bit
        // unsigned integer can hold whatever they are.
        const int whole = int(next(5) == 0 ? 1 : 1 + next(21));
        // With more than one digit the first is drawn from 1 to 9: JSON forbids a leading zero,
        // and one malformed number would make scan decline its whole batch of 40. A single digit
        // may be 0.
        for (int d = 0; d < whole; ++d)
            t += char('0' + (d == 0 && whole > 1 ? 1 + next(9) : next(10)));
        if (whole == 1 && t.back() == '0' && next(2)) {
            // "0.000…ddd": leading zeros after the point.
            t += '.';
            for (int z = int(next(30)); z > 0; --z)
                t += '0';
        } else if (next(8) != 0) {
            t += '.';
        }
        // JSON wants a digit after a point, so a text ending in one gets more in every case, also
        // when the branch above drew no zeros. A text that already has zeros after its point gets
        // more seven times in eight; otherwise it stays a zero such as 0.000.
        if (t.back() == '.' || (t.find('.') != std::string::npos && next(8) != 0)) {
            const int places = int(1 + next(i % 3 == 0 ? 30 : 20));
            for (int d = 0; d < places; ++d)
                t += char('0' + next(10));
        }
        // Exponents go from -20 to 19. With at most 21 digits before the point and 59 after it,
        // values other than zero stay between about 1e-79 and 1e40, far inside the range of a
        // double, so from_chars below has no overflow or underflow to report.
        if (next(10) == 0) t += "e" + std::to_string(int(next(40)) - 20);
        texts.push_back(t);
    }
    // Batches of 40 members each, the last member's number at the text's end but for "}]".
    size_t fast = 0;
    for (size_t at = 0; at < texts.size(); at += 40) {
        std::string batch = "[{";
        const size_t end = std::min(texts.size(), at + 40);
        for (size_t i = at; i < end; ++i)
            batch += (i > at ? ",\"k" : "\"k") + std::to_string(i - at) + "\":" + texts[i];
        batch += "}]";
        const auto scanned = batch_json::scan(batch);
        ASSERT_TRUE(scanned.has_value()) << batch;
        const auto& e = scanned->elements.at(0);
        ASSERT_EQ(e.count, end - at);
        for (size_t i = at; i < end; ++i) {
            const std::string& t = texts[i];
            SCOPED_TRACE(t);
            double want = 0;
            // from_chars rounds to the nearest double, which makes it the reference. It gets each
            // number's text alone, while the scan had to find the number's end at a comma or
            // brace.
            const auto r = std::from_chars(t.data(), t.data() + t.size(), want);
            ASSERT_EQ(r.ec, std::errc());
            const batch_json::Member& m = scanned->members[e.first + (i - at)];
            ASSERT_EQ(m.kind, batch_json::Member::Kind::Number);
            // Integers of up to 18 digits are the tree's integers: "-0" is +0 there.
            const bool integral = t.find_first_of(".eE") == std::string::npos;
            // Not idle: -0.0 == 0 is true, so this turns the -0.0 that from_chars reads from "-0"
            // into +0.0. Without it the bit comparison below would fail for that text. The
            // fraction "-0.0" is not integral and keeps its sign.
            if (integral && want == 0) want = 0;
            // Bits are compared and not values, so a result one unit off in the last place or with
            // the wrong sign of zero fails.
            EXPECT_EQ(std::bit_cast<uint64_t>(m.number), std::bit_cast<uint64_t>(want));
            fast += !integral && t.find_first_of("eE") == std::string::npos;
        }
    }
    // The count goes by spelling, not by which way the scan took: numbers with a point and no
    // exponent have to be more than half of the 60,000. It guards the generator, since a change
    // there could leave most of the fractions out and still pass.
    EXPECT_GT(fast, 30'000u);
}

// Action types are matched whole: names one letter off, longer, shorter or in another case
// draw nothing; the real names draw.
TEST(CanvasCommands, ActionTypesAreMatchedWhole)
{
    struct Case {
        const char* type;
        bool draws;
    } cases[] = {
        { "fillRect", true },
        { "fillrect", false },
        { "FillRect", false },
        { "fillRec", false },
        { "fillRectt", false },
        { "fillRect ", false },
        { "clearRect", false }, // clears the blank canvas: nothing to see
        { "strokeRect", true },
        { "strokeRecT", false },
        { "", false },
        { "f", false },
        { "setStrokeGradient", false },
        { "setStrokeGradientX", false },
        { "aVeryLongTypeNameIndeed", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Each type runs twice: under a plain key, where the batch starts with a __draw action,
        // and under a 2d# key, where it does not. The failure message calls the first tree and the
        // second scanned, since 2d canvases run from the scan.
        for (bool scanned : { false, true }) {
            CanvasContextManager m;
            const std::string key = scanned ? "2d#types" : "types";
            m.sync_backing(key, 16, 16, 1);
            // The type is pasted in without escaping, so a row must not hold a quote or backslash.
            // The members are the same for each row and put a 10 x 10 rectangle at (2, 2), which
            // ends at 12 and so lies wholly inside the 16 x 16 canvas.
            std::string batch = std::string(R"J([{"type":")J") + c.type
                + R"J(","x":2,"y":2,"width":10,"height":10}])J";
            // substr(1) drops the opening bracket, since the new text brings its own, and so both
            // actions end up in the same array.
            if (!scanned) batch = R"J([{"type":"__draw"},)J" + batch.substr(1);
            m.execute_commands(key, batch);
            const Canvas& px = m.context(key)->backing()->pixels;
            size_t inked = 0;
            for (uint32_t y = 0; y < px.height(); ++y)
                for (uint32_t x = 0; x < px.width(); ++x)
                    inked += px.pixel(x, y) != 0;
            EXPECT_EQ(inked > 0, c.draws) << (scanned ? "scanned" : "tree");
        }
    }
}

// A 2d canvas runs most batches from the scan and logs their texts: the pixels (after the
// batch, and after a resize replays the log) are those of running each action's tree.
TEST(CanvasCommands, ScannedBatchesDrawAsTheirTrees)
{
    // The batches run one after another on the same context, so state set by an earlier one, such
    // as a dash, a clip or the multiply operator, is still in force in the later ones, and their
    // order is part of the test. The fourth ends with a 7 and a null, which are no actions, and
    // the second passes a string and a boolean where the others have numbers.
    const char* batches[] = {
        R"J([{"type":"setFillStyle","color":"rgba(200,10,30,0.5)"},
            {"type":"fillRect","x":2.5,"y":3,"width":20,"height":9.25},
            {"type":"setFillStyle","color":"#00f","color":"lime"},
            {"type":"fillRect","x":10,"y":10,"width":12,"height":12,"x":-0}])J",
        R"J([{"type":"setLineWidth","width":3},{"type":"setLineDash","segments":[4,2],"offset":1},
            {"type":"beginPath"},{"type":"moveTo","x":2,"y":30},{"type":"lineTo","x":"60","y":34},
            {"type":"lineTo","x":60,"y":true},{"type":"arc","x":30,"y":30,"r":10,"sAngle":0,
            "eAngle":3,"counterclockwise":true},{"type":"stroke"}])J",
        R"J([{"type":"setFillGradient","kind":"linear","args":[0,0,64,0],
            "stops":[[0,"red"],[1,"blue"]]},{"type":"save"},{"type":"translate","x":5,"y":40},
            {"type":"rotate","angle":0.3},{"type":"fillRect","x":0,"y":0,"width":30,"height":8},
            {"type":"restore"},{"type":"setGlobalAlpha","alpha":0.5},
            {"type":"setComposite","op":"multiply"},
            {"type":"fillRect","x":0,"y":50,"width":64,"height":10}])J",
        R"J([{"type":"setFontSize","size":12},{"type":"setFillStyle","color":"black"},
            {"type":"fillText","text":"a\"b\tc","x":4,"y":60},
            {"type":"setTransform","a":1,"b":0,"c":0,"d":1,"e":0,"f":0,"pre":[2,2]},
            {"type":"rect","x":1,"y":1,"width":4,"height":4},{"type":"clip","rule":"evenodd"},
            {"type":"clearRect","x":0,"y":0,"width":64,"height":64}, 7, null])J",
        // Repeated members whose last one is not a number: the action's fallback counts.
        R"J([{"type":"setFillStyle","color":"rgba(0,90,200,0.75)"},
            {"type":"fillRect","x":5,"y":3,"width":20,"height":9,"x":"a","height":12},
            {"type":"strokeRect","width":7,"height":null,"x":30,"y":4,"height":6},
            {"type":"beginPath"},{"type":"moveTo","y":40,"x":2,"y":null},
            {"type":"bezierCurveTo","cp1x":10,"cp1y":60,"cp2x":"b","cp2y":20,"x":60,"y":50,
            "cp2x":40,"cp1y":62},
            {"type":"lineTo","x":3,"y":60,"x":false},{"type":"stroke"}])J",
    };
    const std::string key = "2d#scan";
    // Runs the first batch alone, then the first two, and so on to all five, each time on a new
    // manager. A batch that goes wrong therefore shows at the smallest count that includes it,
    // before later drawing can cover it.
    for (size_t count = 1; count <= std::size(batches); ++count) {
        SCOPED_TRACE(count);
        CanvasContextManager m;
        m.sync_backing(key, 32, 32, 2);
        for (size_t b = 0; b < count; ++b)
            m.execute_commands(key, batches[b]);
        // The first pass looks at what the batches drew directly, so it must not sync again; the
        // second asks for the ratio 3, which makes the manager redraw from its log. Both sizes
        // stay 32, and 2 and 3 are exact as floats, so the comparison with 2 is reliable.
        for (float ratio : { 2.0f, 3.0f }) {
            if (ratio != 2) m.sync_backing(key, 32, 32, ratio);
            // The reference is built new for each ratio and runs the batches up to count action by
            // action, so it does not depend on a log or a replay. Elements that are not objects go
            // to run_command as well.
            auto tree = Canvas2DContext::new_with_dpr(key, 32, 32, ratio);
            // The raster mode is set before the first action because the pixels are compared
            // exactly: edges drawn in another mode could differ without any error in the scan.
            tree.set_raster_mode(RasterMode::Fast);
            for (size_t b = 0; b < count; ++b) {
                const auto parsed = json::parse(batches[b]);
                ASSERT_TRUE(parsed.is_ok()) << b;
                for (const JsonValue& action : parsed.value())
                    commands::run_command(tree, action);
            }
            const Canvas& ours = m.context(key)->backing()->pixels;
            const Canvas& theirs = tree.backing()->pixels;
            ASSERT_EQ(ours.width(), theirs.width());
            // Two blank canvases would be equal too, so inked shows that the reference drew
            // something before the equality counts for anything.
            size_t differ = 0, inked = 0;
            for (uint32_t y = 0; y < ours.height(); ++y)
                for (uint32_t x = 0; x < ours.width(); ++x) {
                    differ += ours.pixel(x, y) != theirs.pixel(x, y);
                    inked += theirs.pixel(x, y) != 0;
                }
            EXPECT_EQ(differ, 0u) << "ratio " << ratio;
            EXPECT_GT(inked, 0u);
        }
    }
}

// A batch's plain rectangle fills wait and are drawn together, band by band and on several
// threads when the work is large: the pixels are those of running each action at once, also
// where other drawings, clips, effects and transforms come between the fills.
// A batch through the manager (its queues on) leaves a 300 x 400 backing exactly as running
// each action at once on a context of its own does, with plenty drawn.
void expect_batch_draws_as_each_action_at_once(const std::string& key, const std::string& batch)
{
    CanvasContextManager m;
    m.sync_backing(key, 300, 400, 1);
    m.execute_commands(key, batch);
    auto one_by_one = Canvas2DContext::new_with_dpr(key, 300, 400, 1);
    one_by_one.set_raster_mode(RasterMode::Fast);
    const auto parsed = json::parse(batch);
    // A batch that does not parse is a mistake in a generator, for example a comma too many. The
    // assertion then leaves this helper only, so the caller's loop goes on with the next case.
    ASSERT_TRUE(parsed.is_ok());
    for (const JsonValue& action : parsed.value())
        commands::run_command(one_by_one, action);
    const Canvas& ours = m.context(key)->backing()->pixels;
    const Canvas& theirs = one_by_one.backing()->pixels;
    // The loops below take their bounds from one canvas and index both, so the sizes have to agree
    // before a pixel is read.
    ASSERT_EQ(ours.width(), theirs.width());
    ASSERT_EQ(ours.height(), theirs.height());
    size_t differ = 0, inked = 0;
    for (uint32_t y = 0; y < ours.height(); ++y)
        for (uint32_t x = 0; x < ours.width(); ++x) {
            differ += ours.pixel(x, y) != theirs.pixel(x, y);
            inked += theirs.pixel(x, y) != 0;
        }
    EXPECT_EQ(differ, 0u);
    // The canvas has 300 x 400 = 120,000 pixels, so more than a twelfth of them must be inked. A
    // case whose drawings mostly miss the canvas would otherwise pass with little compared.
    EXPECT_GT(inked, 10'000u);
}

// The generators below write fragments of JSON that each end in a comma, so they can be joined in
// any order with hand-written actions; batch then makes an array of them. The random ones share
// one seed, so adding or moving a call changes the shapes of what is built after it. Each case
// runs six times, for three kernel sets and two thread counts.
TEST(CanvasCommands, QueuedFillsDrawAsEachActionAtOnce)
{
    uint32_t seed = 59;
    // The top 24 bits divided by 2^24 give a value from 0 up to but not including 1, so the result
    // can be lo and stays below hi: int(next(0, 255)) is at most 254. Several calls in one
    // argument list or sum may run in any order, so compilers can build different shapes; the two
    // sides of a comparison still get the same text.
    auto next = [&](double lo, double hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * double(seed >> 8) / double(1u << 24);
    };
    auto rects = [&](int count, bool aligned) {
        std::string out;
        char buf[256];
        for (int i = 0; i < count; ++i) {
            // The four values come from separate declarators, which run from left to right, so x
            // is drawn first. Positions start 30 outside the left and top edges and sizes go down
            // to -10, so some rectangles are cut off, mirrored or fully outside.
            double x = next(-30, 300), y = next(-30, 400), w = next(-10, 130), h = next(-10, 130);
            // Even with aligned set, every third rectangle keeps its fractions. As even ones are
            // opaque and odd ones translucent, six in a row give all four mixtures: 0 is
            // fractional and opaque, 1 whole and translucent, 2 whole and opaque, 3 fractional and
            // translucent. floor rounds down below zero too, so -3.2 becomes -4.
            if (aligned && i % 3)
                x = std::floor(x), y = std::floor(y), w = std::floor(w), h = std::floor(h);
            std::snprintf(buf, sizeof buf,
                R"J({"type":"setFillStyle","color":"rgba(%d,%d,%d,%s)"},)J"
                R"J({"type":"fillRect","x":%.3f,"y":%.3f,"width":%.3f,"height":%.3f},)J",
                int(next(0, 255)), int(next(0, 255)), int(next(0, 255)), i % 2 ? "0.5" : "1", x, y,
                w, h);
            out += buf;
        }
        return out;
    };
    // Filled and stroked paths (some dashed, some even-odd), many of them crossing the
    // canvas's edges and the bands' first rows.
    auto paths = [&](int count) {
        std::string out;
        char buf[512];
        // A point lies anywhere in the 300 x 400 canvas widened by 60 on each side. The braces fix
        // the order, x before y, which the parentheses of a function call would not.
        auto point = [&] { return std::pair { next(-60, 360), next(-60, 460) }; };
        for (int i = 0; i < count; ++i) {
            // Every third fill colour and every second stroke colour is opaque. Since i % 4 below
            // picks the drawing, the solid strokes (remainder 2) come out opaque and the dashed
            // ones (remainder 3) translucent, while both kinds of fill get either.
            std::snprintf(buf, sizeof buf,
                R"J({"type":"setFillStyle","color":"rgba(%d,%d,%d,%s)"},)J"
                R"J({"type":"setStrokeStyle","color":"rgba(%d,%d,%d,%s)"},{"type":"beginPath"},)J",
                int(next(0, 255)), int(next(0, 255)), int(next(0, 255)), i % 3 ? "0.6" : "1",
                int(next(0, 255)), int(next(0, 255)), int(next(0, 255)), i % 2 ? "0.5" : "1");
            out += buf;
            const auto [x, y] = point();
            const auto [x1, y1] = point();
            const auto [x2, y2] = point();
            std::snprintf(buf, sizeof buf,
                R"J({"type":"moveTo","x":%.3f,"y":%.3f},{"type":"lineTo","x":%.3f,"y":%.3f},)J"
                R"J({"type":"quadraticCurveTo","cpx":%.3f,"cpy":%.3f,"x":%.3f,"y":%.3f},)J"
                R"J({"type":"bezierCurveTo","cp1x":%.3f,"cp1y":%.3f,"cp2x":%.3f,"cp2y":%.3f,)J"
                R"J("x":%.3f,"y":%.3f},)J",
                x, y, x1, y1, x2, y2, next(-60, 360), next(-60, 460), next(-60, 360),
                next(-60, 460), next(-60, 360), next(-60, 460), x + next(-40, 40),
                y + next(-40, 40));
            out += buf;
            // The four ways take turns, so four paths in a row use each once: a plain fill, an
            // even-odd fill, a solid stroke and a dashed one. The strokes leave the path open, so
            // they have ends where the line cap counts.
            switch (i % 4) {
            case 0:
                out += R"J({"type":"closePath"},{"type":"fill"},)J";
                break;
            case 1:
                out += R"J({"type":"closePath"},{"type":"fill","rule":"evenodd"},)J";
                break;
            case 2:
                std::snprintf(buf, sizeof buf,
                    R"J({"type":"setLineWidth","width":%.2f},{"type":"stroke"},)J", next(0.5, 12));
                out += buf;
                break;
            default:
                // The empty segment list at the end takes the dash off again; without it the solid
                // strokes of later paths, and strokes in other fragments, would be dashed too.
                std::snprintf(buf, sizeof buf,
                    R"J({"type":"setLineWidth","width":%.2f},{"type":"setLineDash",)J"
                    R"J("segments":[%.1f,%.1f],"offset":%.1f},{"type":"stroke"},)J"
                    R"J({"type":"setLineDash","segments":[]},)J",
                    next(1, 6), next(2, 12), next(1, 8), next(0, 5));
                out += buf;
            }
        }
        return out;
    };
    auto batch = [](std::string body) {
        // Removes the comma that the last fragment leaves, as JSON allows none before the closing
        // bracket. The body must not be empty and must end in that comma, or a character of the
        // last action is lost. It is taken by value, so the caller's string is untouched.
        body.pop_back();
        return "[" + body + "]";
    };
    // A fill and a stroke with more edges than a queued shape may hold, drawn at once between
    // queued ones.
    auto many_edges = [](const char* draw) {
        std::string out = R"J({"type":"setFillStyle","color":"rgba(90,200,20,0.5)"},)J"
                          R"J({"type":"setLineWidth","width":3},{"type":"beginPath"},)J";
        // A jagged ring of 30,000 points around (150, 200), with radius 100 at even points and 120
        // at odd ones, so each edge is a short step in or out. It stays inside the canvas, from 30
        // to 270 across and 80 to 320 down. The first point has to be a moveTo; draw is the
        // closing action and must bring its own comma.
        for (int k = 0; k < 30'000; ++k) {
            const double t = 6.2831853 * k / 30'000, r = k % 2 ? 120 : 100;
            char buf[96];
            std::snprintf(buf, sizeof buf, R"J({"type":"%s","x":%.3f,"y":%.3f},)J",
                k ? "lineTo" : "moveTo", 150 + r * std::cos(t), 200 + r * std::sin(t));
            out += buf;
        }
        return out + draw;
    };
    // A shape of few edges that each cross every band: more band starts than a queued shape
    // may hold.
    std::string zigzag = R"J({"type":"setFillStyle","color":"rgba(200,90,20,0.6)"},)J"
                         R"J({"type":"beginPath"},)J";
    // 12,000 points move from x = 10 to just under 290 while y jumps between 3 and 395, so each
    // edge crosses 392 rows. This has less than half the points of the ring above, which keeps the
    // limit on band starts apart from the one on edges.
    for (int k = 0; k < 12'000; ++k) {
        char buf[96];
        std::snprintf(buf, sizeof buf, R"J({"type":"%s","x":%.4f,"y":%d},)J",
            k ? "lineTo" : "moveTo", 10 + 280.0 * k / 12'000, k % 2 ? 395 : 3);
        zigzag += buf;
    }
    zigzag += R"J({"type":"fill","rule":"evenodd"},)J";
    // Rectangles filled with linear, radial and conic gradients (stops translucent and opaque),
    // each gradient set anew so no two fills share one.
    auto gradients = [&](int count) {
        std::string out;
        char buf[512];
        for (int i = 0; i < count; ++i) {
            const double x = next(-30, 280), y = next(-30, 380), w = next(-10, 150),
                         h = next(-10, 150);
            const char* kind = i % 3 == 0 ? "linear" : i % 3 == 1 ? "radial" : "conic";
            char args[160];
            // The kinds differ in their arguments: linear takes two points, radial two circles,
            // conic an angle and a centre. For radial the first radius is 0 and the second |w| / 2
            // + 1, so w = -10 gives 6 and w = 0 still gives 1. The centres lie 3 apart, so for |w|
            // below 4 the first centre is outside the second circle.
            if (i % 3 == 0)
                std::snprintf(args, sizeof args, "%.3f,%.3f,%.3f,%.3f", x, y, x + w, y + h * 0.5);
            else if (i % 3 == 1)
                std::snprintf(args, sizeof args, "%.3f,%.3f,0,%.3f,%.3f,%.3f", x + w / 2, y + h / 2,
                    x + w / 2 + 3, y + h / 2, std::abs(w) / 2 + 1);
            else
                std::snprintf(
                    args, sizeof args, "%.3f,%.3f,%.3f", next(0, 6), x + w / 2, y + h / 2);
            std::snprintf(buf, sizeof buf,
                R"J({"type":"setFillGradient","kind":"%s","args":[%s],)J"
                R"J("stops":[[0,"rgba(%d,%d,%d,%s)"],[0.5,"rgb(%d,%d,%d)"],[1,"rgba(0,0,0,0)"]]},)J"
                R"J({"type":"fillRect","x":%.3f,"y":%.3f,"width":%.3f,"height":%.3f},)J",
                kind, args, int(next(0, 255)), int(next(0, 255)), int(next(0, 255)),
                i % 2 ? "0.5" : "1", int(next(0, 255)), int(next(0, 255)), int(next(0, 255)), x, y,
                w, h);
            out += buf;
        }
        return out;
    };
    // Rectangle fills under each operator in turn: separable and non-separable blends and the
    // Porter-Duff operators that change pixels only within the shape.
    auto blends = [&](int rounds) {
        static const char* ops[] = { "multiply", "hue", "screen", "overlay", "darken", "lighten",
            "color-dodge", "color-burn", "hard-light", "soft-light", "difference", "exclusion",
            "saturation", "color", "luminosity", "lighter", "xor", "destination-over",
            "source-atop", "destination-out" };
        std::string out;
        // A round is 20 operators with 3 rectangles each, so 60 fills. rects starts counting at 0
        // on each call, so in an even round an operator gets one opaque fractional, one
        // translucent whole and one opaque whole rectangle.
        for (int r = 0; r < rounds; ++r)
            for (const char* op : ops)
                out += std::string(R"J({"type":"setComposite","op":")J") + op + R"J("},)J"
                    + rects(3, r % 2 == 0);
        // Ends on source-over, so the fragment that follows is not blended by the last operator of
        // the list.
        return out + R"J({"type":"setComposite","op":"source-over"},)J";
    };
    // Clips made and dropped in turn, more than the released masks kept for reuse, with fills
    // under each.
    auto clip_turns = [&](int turns) {
        std::string out;
        char buf[256];
        for (int i = 0; i < turns; ++i) {
            // The circles move down to the right and grow: turn 0 is centred on (40, 60) with
            // radius 50, turn 7 on (250, 305) with radius 85. As place and size change, a reused
            // mask that still held its old contents would show. The end angle of 6.3 is a little
            // over a full turn of about 6.283.
            std::snprintf(buf, sizeof buf,
                R"J({"type":"save"},{"type":"beginPath"},{"type":"arc","x":%d,"y":%d,"r":%d,)J"
                R"J("sAngle":0,"eAngle":6.3},{"type":"clip"},)J",
                40 + 30 * i, 60 + 35 * i, 50 + 5 * i);
            // The restore matches the save at the start of the turn, so a turn's clip is gone
            // before the next one starts and the circles do not narrow each other.
            out += buf + rects(6, i % 2 == 0) + R"J({"type":"restore"},)J";
        }
        return out;
    };
    // Texts of a few words drawn again and again (the layout memo places them from their
    // second drawing) at fractional positions, in opaque and translucent colours, some across
    // the bands' first rows and the canvas's edges.
    auto texts = [&](int count) {
        static const char* words[] = { "Score 120", "Canvas text 2D", "Wg|y", "Queued" };
        std::string out;
        char buf[256];
        for (int i = 0; i < count; ++i) {
            // Every third text is translucent. The words are pasted in unescaped and so must hold
            // no quote or backslash. Every fifth text sits on a multiple of 32: i = 0, 5, 10 and
            // 15 give y = 0, 160, 320 and 64, as i % 13 goes round; the others take any y from -10
            // to 420.
            std::snprintf(buf, sizeof buf,
                R"J({"type":"setFillStyle","color":"rgba(%d,%d,%d,%s)"},)J"
                R"J({"type":"fillText","text":"%s","x":%.3f,"y":%.3f},)J",
                int(next(0, 255)), int(next(0, 255)), int(next(0, 255)), i % 3 ? "1" : "0.6",
                words[i % std::size(words)], next(-40, 300),
                i % 5 ? next(-10, 420) : 32.0 * (i % 13));
            out += buf;
        }
        return out;
    };
    // The batches are built in order when the array is, before any drawing, so a new row changes
    // the random shapes of the rows after it. As they are built once, the six runs of a row draw
    // the same text.
    struct Case {
        const char* name;
        std::string batch;
    } cases[] = {
        { "fills only", batch(rects(300, true)) },
        // Texts wait among fills, paths and clears; texts under a clip, with effects, squeezed
        // or outlined are drawn at once after the queue.
        { "texts among fills",
            batch(R"J({"type":"clearRect","x":0,"y":0,"width":300,"height":400},)J"
                + std::string(R"J({"type":"setFontSize","size":16},)J") + texts(40)
                + rects(30, true) + texts(60) + paths(6) + texts(40)
                + R"J({"type":"clearRect","x":20.5,"y":30,"width":200,"height":100},)J" + texts(30)
                + R"J({"type":"setGlobalAlpha","alpha":0.5},)J" + texts(20)
                + R"J({"type":"setGlobalAlpha","alpha":1},{"type":"setFontSize","size":23.5},)J"
                + texts(30) + R"J({"type":"setTextAlign","align":"center"},)J"
                + R"J({"type":"setTextBaseline","baseline":"top"},)J" + texts(20)
                + R"J({"type":"fillText","text":"Score 120","x":20,"y":220,"maxWidth":30},)J"
                + R"J({"type":"strokeText","text":"Score 120","x":20,"y":240},)J" + texts(10)
                + R"J({"type":"save"},{"type":"translate","x":10.5,"y":-3.25},)J"
                + R"J({"type":"scale","scaleX":1.5,"scaleY":0.75},)J" + texts(30)
                + R"J({"type":"restore"},{"type":"save"},{"type":"beginPath"},)J"
                + R"J({"type":"arc","x":150,"y":200,"r":90,"sAngle":0,"eAngle":6.3},)J"
                + R"J({"type":"clip"},)J" + texts(20) + R"J({"type":"restore"},)J"
                + R"J({"type":"setComposite","op":"multiply"},)J" + texts(10)
                + R"J({"type":"setComposite","op":"source-over"},)J" + rects(20, false)
                + texts(60)) },
        // Texts the memo does not place (first drawings, emoji pictures, right-to-left runs,
        // texts too long to remember) are drawn at once after the queue, twice each.
        { "texts the memo does not place",
            batch(rects(30, true) + texts(30) + R"J({"type":"setFontSize","size":18},)J"
                + R"J({"type":"fillText","text":"mixed שלום text","x":20,"y":120},)J" + texts(10)
                + R"J({"type":"fillText","text":"smile 😀 twice","x":30,"y":150},)J" + texts(10)
                + R"J({"type":"fillText","text":")J" + std::string(600, 'w')
                + R"J(","x":-5,"y":200},)J" + texts(10)
                + R"J({"type":"fillText","text":"mixed שלום text","x":20.5,"y":130},)J"
                + R"J({"type":"fillText","text":"smile 😀 twice","x":30.5,"y":160},)J"
                + R"J({"type":"fillText","text":")J" + std::string(600, 'w')
                + R"J(","x":-5,"y":210},)J" + texts(30)) },
        // Plain fills under clip masks among queued ones: clips made and dropped in turn (a
        // released mask may be handed to the next clip), nested and even-odd clips, global
        // alpha and scales, paths, clears, effects and rotations under a clip.
        { "fills under clip masks",
            batch(rects(30, true)
                + R"J({"type":"save"},{"type":"beginPath"},{"type":"arc","x":150,"y":200,)J"
                + R"J("r":90,"sAngle":0,"eAngle":6.3},{"type":"clip"},)J" + rects(30, false)
                + R"J({"type":"restore"},)J" + rects(10, true)
                + R"J({"type":"save"},{"type":"beginPath"},{"type":"moveTo","x":150,"y":10},)J"
                + R"J({"type":"lineTo","x":280,"y":380},{"type":"lineTo","x":10,"y":130},)J"
                + R"J({"type":"lineTo","x":290,"y":130},{"type":"lineTo","x":20,"y":380},)J"
                + R"J({"type":"clip","rule":"evenodd"},)J" + rects(30, true)
                + R"J({"type":"beginPath"},{"type":"arc","x":120,"y":150,"r":100,)J"
                + R"J("sAngle":0,"eAngle":6.3},{"type":"clip"},)J" + rects(30, false) + paths(6)
                + rects(10, true)
                + R"J({"type":"clearRect","x":20.5,"y":30,"width":200,"height":100},)J"
                + rects(10, true) + R"J({"type":"setGlobalAlpha","alpha":0.6},)J" + rects(10, false)
                + R"J({"type":"setComposite","op":"multiply"},)J" + rects(10, true)
                + R"J({"type":"setComposite","op":"source-over"},)J"
                + R"J({"type":"setGlobalAlpha","alpha":1},{"type":"scale","scaleX":1.25,)J"
                + R"J("scaleY":0.8},)J" + rects(10, false) + R"J({"type":"rotate","angle":0.3},)J"
                + rects(10, true) + R"J({"type":"restore"},{"type":"save"},)J"
                + R"J({"type":"beginPath"},{"type":"rect","x":40.5,"y":60.25,"width":200,)J"
                + R"J("height":250},{"type":"clip"},)J" + rects(30, true)
                + R"J({"type":"restore"},)J" + rects(20, false) + clip_turns(8)) },
        // Fills under blending operators wait among plain fills, paths and clears, each under
        // its own colour, global alpha and scale, and are covered by later opaque fills; an
        // operator that changes pixels outside the shape, a rotation, a clip and a gradient
        // draw the queue.
        { "blending fills among others",
            batch(R"J({"type":"clearRect","x":0,"y":0,"width":300,"height":400},)J"
                + rects(40, true) + blends(1) + R"J({"type":"setComposite","op":"copy"},)J"
                + rects(2, false) + R"J({"type":"setComposite","op":"source-in"},)J"
                + rects(2, true) + R"J({"type":"setComposite","op":"source-over"},)J"
                + rects(40, true) + blends(2) + paths(10)
                + R"J({"type":"setComposite","op":"multiply"},)J" + rects(30, false)
                + R"J({"type":"setFillStyle","color":"rgb(250,200,10)"},)J"
                + R"J({"type":"fillRect","x":20,"y":40,"width":200,"height":100},)J"
                + R"J({"type":"setComposite","op":"hue"},)J" + rects(30, true)
                + R"J({"type":"setComposite","op":"source-over"},)J"
                + R"J({"type":"setFillStyle","color":"rgb(0,90,200)"},)J"
                + R"J({"type":"fillRect","x":30.5,"y":60.25,"width":150,"height":200},)J"
                + R"J({"type":"clearRect","x":100,"y":100,"width":50.5,"height":300},)J"
                + R"J({"type":"setGlobalAlpha","alpha":0.6},)J" + blends(1)
                + R"J({"type":"setGlobalAlpha","alpha":1},{"type":"save"},)J"
                + R"J({"type":"translate","x":0.5,"y":-0.25},{"type":"scale","scaleX":1.5,)J"
                + R"J("scaleY":0.75},)J" + blends(1)
                + R"J({"type":"rotate","angle":0.2},{"type":"setComposite","op":"hue"},)J"
                + rects(10, false) + R"J({"type":"restore"},{"type":"save"},{"type":"beginPath"},)J"
                + R"J({"type":"arc","x":150,"y":200,"r":90,"sAngle":0,"eAngle":6.3},)J"
                + R"J({"type":"clip"},{"type":"setComposite","op":"multiply"},)J" + rects(20, true)
                + R"J({"type":"restore"},{"type":"setComposite","op":"multiply"},)J"
                + rects(20, true) + R"J({"type":"setFillGradient","kind":"linear",)J"
                + R"J("args":[0,0,300,0],"stops":[[0,"red"],[1,"blue"]]},)J"
                + R"J({"type":"fillRect","x":10,"y":10,"width":100,"height":50},)J"
                + R"J({"type":"setFillStyle","color":"rgba(10,200,90,0.8)"},)J"
                + R"J({"type":"fillRect","x":1e39,"y":0,"width":10,"height":10},)J"
                + R"J({"type":"fillRect","x":0,"y":0,"width":1e30,"height":1e30},)J"
                + R"J({"type":"setComposite","op":"source-over"},)J" + rects(30, true)
                + paths(10)) },
        { "between other drawings",
            batch(rects(40, true) + R"J({"type":"beginPath"},{"type":"rect","x":5,"y":5,)J"
                + R"J("width":200,"height":300},{"type":"fill"},)J" + rects(40, false)
                + R"J({"type":"clearRect","x":20.5,"y":30,"width":90,"height":200},)J"
                + rects(40, true) + R"J({"type":"setLineWidth","width":4},)J"
                + R"J({"type":"strokeRect","x":8,"y":9,"width":150,"height":150},)J"
                + R"J({"type":"setFontSize","size":20},{"type":"fillText","text":"Queued",)J"
                + R"J("x":10,"y":60},)J" + rects(40, false)) },
        { "clips, effects and transforms",
            batch(rects(30, true)
                + R"J({"type":"save"},{"type":"beginPath"},{"type":"arc","x":150,"y":200,)J"
                + R"J("r":90,"sAngle":0,"eAngle":6.3},{"type":"clip"},)J" + rects(30, true)
                + R"J({"type":"restore"},{"type":"setComposite","op":"multiply"},)J"
                + rects(20, false) + R"J({"type":"setComposite","op":"source-over"},)J"
                + R"J({"type":"setShadow","color":"rgba(0,0,0,0.5)","blur":4,"offsetX":3,)J"
                + R"J("offsetY":3},)J" + rects(10, true)
                + R"J({"type":"setShadow","color":"rgba(0,0,0,0)","blur":0},)J"
                + R"J({"type":"setGlobalAlpha","alpha":0.6},)J" + rects(30, true)
                + R"J({"type":"setGlobalAlpha","alpha":1},{"type":"save"},)J"
                + R"J({"type":"translate","x":0.5,"y":-0.25},{"type":"scale","scaleX":1.5,)J"
                + R"J("scaleY":0.75},)J" + rects(30, true) + R"J({"type":"rotate","angle":0.2},)J"
                + rects(10, true)
                + R"J({"type":"restore"},{"type":"setFillGradient","kind":"linear",)J"
                + R"J("args":[0,0,300,0],"stops":[[0,"red"],[1,"blue"]]},)J"
                + R"J({"type":"fillRect","x":10,"y":10,"width":100,"height":50},)J"
                + rects(30, false)) },
        { "band edges and degenerate sizes",
            batch(R"J({"type":"setFillStyle","color":"rgba(10,200,40,0.7)"},)J"
                  R"J({"type":"fillRect","x":3.5,"y":31.5,"width":200,"height":1},)J"
                  R"J({"type":"fillRect","x":0,"y":63.9,"width":300,"height":0.2},)J"
                  R"J({"type":"fillRect","x":40,"y":96,"width":-30,"height":-64.5},)J"
                  R"J({"type":"fillRect","x":1e39,"y":0,"width":10,"height":10},)J"
                  R"J({"type":"fillRect","x":0,"y":0,"width":1e30,"height":1e30},)J"
                  R"J({"type":"fillRect","x":5,"y":5,"width":0,"height":50},)J"
                  R"J({"type":"setFillStyle","color":"#fff"},)J"
                  R"J({"type":"fillRect","x":-5,"y":127,"width":400,"height":2},)J"
                  R"J({"type":"fillRect","x":10,"y":398,"width":30,"height":50},)J"
                + rects(50, true)) },
        // Opaque fills hide what came before them only where they cover whole pixels: the
        // interiors of rectangles with fractional edges, not their edge rows and columns.
        { "opaque fills over earlier ones",
            batch(R"J({"type":"setFillStyle","color":"rgba(200,30,30,0.5)"},)J"
                  R"J({"type":"fillRect","x":0,"y":0,"width":300,"height":400},)J"
                  R"J({"type":"setFillStyle","color":"rgb(20,90,200)"},)J"
                  R"J({"type":"fillRect","x":10.3,"y":20.6,"width":190.4,"height":69.7},)J"
                  R"J({"type":"setFillStyle","color":"rgba(30,200,30,0.6)"},)J"
                  R"J({"type":"fillRect","x":5.5,"y":15.2,"width":120,"height":50.1},)J"
                  R"J({"type":"setFillStyle","color":"#ff0"},)J"
                  R"J({"type":"fillRect","x":50,"y":25,"width":100,"height":45},)J"
                  R"J({"type":"fillRect","x":220.2,"y":10,"width":0.6,"height":100},)J"
                  R"J({"type":"fillRect","x":200,"y":31.5,"width":90,"height":1},)J"
                  R"J({"type":"fillRect","x":230,"y":200.1,"width":40,"height":0.8},)J"
                  R"J({"type":"setFillStyle","color":"rgba(0,0,0,0.3)"},)J"
                  R"J({"type":"fillRect","x":40.5,"y":30.5,"width":30,"height":30},)J"
                  R"J({"type":"setFillStyle","color":"rgb(250,250,250)"},)J"
                  R"J({"type":"fillRect","x":0,"y":150.5,"width":300,"height":400},)J"
                  R"J({"type":"setFillStyle","color":"rgba(90,10,200,0.5)"},)J"
                  R"J({"type":"fillRect","x":100.25,"y":100.75,"width":60,"height":60},)J"
                + rects(100, false) + rects(100, true)) },
        { "paths, strokes and dashes among rectangles",
            batch(rects(30, false) + paths(60) + rects(30, true) + paths(60)
                + R"J({"type":"setLineCap","cap":"round"},{"type":"setLineJoin","join":"bevel"},)J"
                + paths(40) + rects(20, false)) },
        // Edges starting, ending and lying along the bands' first rows, and shapes wholly
        // within one band's rows or one row.
        { "paths on band edges",
            batch(R"J({"type":"setFillStyle","color":"rgba(200,40,90,0.7)"},)J"
                  R"J({"type":"beginPath"},{"type":"moveTo","x":10,"y":32},)J"
                  R"J({"type":"lineTo","x":290,"y":32},{"type":"lineTo","x":150.5,"y":96},)J"
                  R"J({"type":"closePath"},{"type":"fill"},)J"
                  R"J({"type":"beginPath"},{"type":"moveTo","x":-20,"y":31.75},)J"
                  R"J({"type":"lineTo","x":320,"y":64.25},{"type":"lineTo","x":320,"y":400},)J"
                  R"J({"type":"lineTo","x":-20,"y":127.5},{"type":"closePath"},)J"
                  R"J({"type":"fill","rule":"evenodd"},)J"
                  R"J({"type":"fillRect","x":0,"y":60,"width":300,"height":10.5},)J"
                  R"J({"type":"beginPath"},{"type":"moveTo","x":40,"y":70.2},)J"
                  R"J({"type":"lineTo","x":260,"y":70.9},{"type":"lineTo","x":40,"y":70.6},)J"
                  R"J({"type":"fill"},)J"
                  R"J({"type":"beginPath"},{"type":"moveTo","x":100,"y":129},)J"
                  R"J({"type":"lineTo","x":130,"y":158},{"type":"lineTo","x":70,"y":158},)J"
                  R"J({"type":"fill"},)J"
                  R"J({"type":"setFillStyle","color":"#0af"},)J"
                  R"J({"type":"beginPath"},{"type":"moveTo","x":-50,"y":-50},)J"
                  R"J({"type":"lineTo","x":350,"y":-50},{"type":"lineTo","x":350,"y":450},)J"
                  R"J({"type":"lineTo","x":-50,"y":450},{"type":"moveTo","x":30,"y":30},)J"
                  R"J({"type":"lineTo","x":30,"y":370},{"type":"lineTo","x":270,"y":370},)J"
                  R"J({"type":"lineTo","x":270,"y":30},{"type":"fill","rule":"evenodd"},)J"
                  R"J({"type":"setFillStyle","color":"rgba(0,0,0,0.25)"},)J"
                  R"J({"type":"beginPath"},{"type":"arc","x":150,"y":200,"r":140,"sAngle":0,)J"
                  R"J("eAngle":6.3},{"type":"fill"},)J"
                + paths(20)) },
        // Points that are not finite (or beyond float) leave the queue for the general
        // filler, as do a shape with too many edges, clips, effects and the other drawings.
        { "paths that cannot wait",
            batch(paths(20) + R"J({"type":"beginPath"},{"type":"moveTo","x":10,"y":10},)J"
                + R"J({"type":"lineTo","x":1e39,"y":50},{"type":"lineTo","x":10,"y":90},)J"
                + R"J({"type":"fill"},)J" + paths(10)
                + R"J({"type":"beginPath"},{"type":"moveTo","x":20,"y":20},)J"
                + R"J({"type":"lineTo","x":1e30,"y":-1e30},{"type":"lineTo","x":40,"y":390},)J"
                + R"J({"type":"fill"},)J" + paths(10)
                + many_edges(R"J({"type":"fill","rule":"evenodd"},)J") + paths(10)
                + many_edges(R"J({"type":"stroke"},)J") + paths(10) + zigzag + paths(10)
                + R"J({"type":"beginPath"},{"type":"rect","x":20.5,"y":30,"width":100,)J"
                + R"J("height":60},{"type":"fill"},)J" + paths(10)
                + R"J({"type":"save"},{"type":"beginPath"},{"type":"arc","x":150,"y":200,)J"
                + R"J("r":90,"sAngle":0,"eAngle":6.3},{"type":"clip"},)J" + paths(12)
                + R"J({"type":"restore"},)J" + paths(10)
                + R"J({"type":"setComposite","op":"multiply"},)J" + paths(8)
                + R"J({"type":"setComposite","op":"source-over"},)J" + paths(10)
                + R"J({"type":"setShadow","color":"rgba(0,0,0,0.5)","blur":4,"offsetX":3,)J"
                + R"J("offsetY":3},)J" + paths(4)
                + R"J({"type":"setShadow","color":"rgba(0,0,0,0)","blur":0},)J"
                + R"J({"type":"setGlobalAlpha","alpha":0.6},)J" + paths(10)
                + R"J({"type":"setGlobalAlpha","alpha":1},{"type":"save"},)J"
                + R"J({"type":"rotate","angle":0.3},{"type":"scale","scaleX":0.8,"scaleY":1.2},)J"
                + paths(10) + R"J({"type":"restore"},)J"
                + R"J({"type":"strokeRect","x":8.5,"y":9,"width":150,"height":150},)J"
                + R"J({"type":"clearRect","x":20.5,"y":30,"width":90,"height":200},)J" + paths(10)
                + R"J({"type":"setFontSize","size":20},{"type":"fillText","text":"Queued",)J"
                + R"J("x":10,"y":60},)J" + paths(10)) },
        // Opaque fills whose corners lie within 1e-4 of whole pixels store whole pixels; a
        // little further off, they are anti-aliased; at and past 2^23 every float is whole.
        { "opaque edges near whole pixels",
            batch(R"J({"type":"setFillStyle","color":"rgba(30,60,200,0.5)"},)J"
                  R"J({"type":"fillRect","x":0,"y":0,"width":300,"height":400},)J"
                  R"J({"type":"setFillStyle","color":"rgb(200,60,30)"},)J"
                  R"J({"type":"fillRect","x":10.00005,"y":20.99995,"width":40,"height":30},)J"
                  R"J({"type":"fillRect","x":60.0002,"y":20,"width":40,"height":30.0003},)J"
                  R"J({"type":"fillRect","x":110.49999,"y":20.5,"width":40,"height":30},)J"
                  R"J({"type":"fillRect","x":-3.99995,"y":-2.00002,"width":30,"height":15},)J"
                  R"J({"type":"fillRect","x":200,"y":60,"width":-39.99996,"height":-30},)J"
                  R"J({"type":"fillRect","x":-8388608,"y":100,"width":8388808,"height":40},)J"
                  R"J({"type":"fillRect","x":250,"y":150,"width":16777216,"height":1e30},)J"
                  R"J({"type":"fillRect","x":-1e30,"y":300,"width":2e30,"height":20.00001},)J"
                  R"J({"type":"save"},{"type":"scale","scaleX":0.1,"scaleY":3},)J"
                  R"J({"type":"fillRect","x":100.0004,"y":110,"width":500,"height":5},)J"
                  R"J({"type":"fillRect","x":1000.0003,"y":120,"width":500.0001,"height":5},)J"
                  R"J({"type":"restore"},)J"
                + rects(40, true)) },
        // Clears store transparent pixels among the queued fills: the whole canvas, parts cut
        // at fractions, mirrored and beyond the canvas, under axis-aligned transforms, between
        // paths, hidden again by opaque fills; under a rotation or a clip they draw the queue.
        { "clears among fills",
            batch(R"J({"type":"clearRect","x":0,"y":0,"width":300,"height":400},)J"
                + rects(60, true) + paths(10)
                + R"J({"type":"clearRect","x":0,"y":0,"width":300,"height":400},)J"
                + rects(60, false)
                + R"J({"type":"clearRect","x":20.7,"y":31.5,"width":90.6,"height":65.2},)J"
                + R"J({"type":"clearRect","x":250.2,"y":390.9,"width":-120.4,"height":-70.3},)J"
                + R"J({"type":"clearRect","x":-40,"y":-40,"width":80,"height":1e30},)J"
                + R"J({"type":"clearRect","x":1e39,"y":0,"width":10,"height":10},)J"
                + R"J({"type":"clearRect","x":5,"y":5,"width":0,"height":50},)J" + paths(12)
                + R"J({"type":"clearRect","x":100.5,"y":63.9,"width":80,"height":64.2},)J"
                + paths(12) + R"J({"type":"setFillStyle","color":"rgb(10,120,60)"},)J"
                + R"J({"type":"fillRect","x":0,"y":160,"width":300,"height":240},)J"
                + R"J({"type":"clearRect","x":30,"y":200,"width":240,"height":100},)J"
                + R"J({"type":"setFillStyle","color":"rgb(200,120,60)"},)J"
                + R"J({"type":"fillRect","x":10.5,"y":190.25,"width":260,"height":120},)J"
                + rects(30, true) + R"J({"type":"save"},{"type":"translate","x":10.5,"y":-3.25},)J"
                + R"J({"type":"scale","scaleX":-1.5,"scaleY":0.75},)J"
                + R"J({"type":"clearRect","x":-150,"y":40,"width":90,"height":120},)J"
                + rects(20, true) + R"J({"type":"rotate","angle":0.4},)J"
                + R"J({"type":"clearRect","x":-100,"y":20,"width":60,"height":90},)J"
                + rects(20, true) + R"J({"type":"restore"},)J" + rects(20, false)
                + R"J({"type":"save"},{"type":"beginPath"},{"type":"arc","x":150,"y":200,)J"
                + R"J("r":90,"sAngle":0,"eAngle":6.3},{"type":"clip"},)J"
                + R"J({"type":"clearRect","x":60,"y":100,"width":150,"height":120},)J"
                + rects(20, true) + R"J({"type":"restore"},)J" + rects(40, true) + paths(10)) },
        // Opaque rectangles over their shadows wait in the queue (the shadow's rows drawn band
        // by band under the rectangle): aligned and fractional ones, across the bands' first
        // rows and the canvas's edges, shadows offset either way and beyond the canvas, two
        // shadow colours, under axis-aligned transforms; translucent, rotated, clipped and
        // faded shadowed fills, paths and gradients draw the queue and then themselves.
        { "shadowed rectangles among fills",
            batch(R"J({"type":"clearRect","x":0,"y":0,"width":300,"height":400},)J"
                + rects(30, true)
                + R"J({"type":"setShadow","color":"rgba(0,0,0,0.5)","blur":8,"offsetX":4,)J"
                + R"J("offsetY":4},)J" + rects(40, true) + rects(20, false)
                + R"J({"type":"setFillStyle","color":"rgb(250,200,10)"},)J"
                + R"J({"type":"fillRect","x":20.5,"y":28.25,"width":200,"height":8},)J"
                + R"J({"type":"fillRect","x":280,"y":380,"width":60,"height":60},)J"
                + R"J({"type":"fillRect","x":-30,"y":-20,"width":50.5,"height":40},)J"
                + R"J({"type":"fillRect","x":50,"y":60,"width":0,"height":40},)J"
                + R"J({"type":"setShadow","color":"rgba(200,0,90,0.75)","blur":3,)J"
                + R"J("offsetX":-6,"offsetY":-9},)J" + rects(30, true)
                + R"J({"type":"setShadow","color":"rgba(0,90,0,0.6)","blur":0,"offsetX":2000,)J"
                + R"J("offsetY":5},)J" + rects(6, true)
                + R"J({"type":"setShadow","color":"rgba(0,0,0,0.5)","blur":12,"offsetX":3,)J"
                + R"J("offsetY":-2},{"type":"save"},{"type":"translate","x":0.5,"y":-3.25},)J"
                + R"J({"type":"scale","scaleX":1.5,"scaleY":0.75},)J" + rects(20, true)
                + R"J({"type":"rotate","angle":0.2},)J" + rects(6, true)
                + R"J({"type":"restore"},{"type":"setGlobalAlpha","alpha":0.6},)J" + rects(10, true)
                + R"J({"type":"setGlobalAlpha","alpha":1},)J" + paths(6) + rects(20, true)
                + R"J({"type":"save"},{"type":"beginPath"},{"type":"arc","x":150,"y":200,)J"
                + R"J("r":90,"sAngle":0,"eAngle":6.3},{"type":"clip"},)J" + rects(10, true)
                + R"J({"type":"restore"},{"type":"setFillGradient","kind":"linear",)J"
                + R"J("args":[0,0,300,0],"stops":[[0,"red"],[1,"blue"]]},)J"
                + R"J({"type":"fillRect","x":10,"y":10,"width":100,"height":50},)J"
                + rects(30, true) + R"J({"type":"setShadow","color":"rgba(0,0,0,0)","blur":0},)J"
                + rects(30, false)) },
        // Gradient fills wait beside plain ones under source-over and blending operators, at
        // global alpha and under axis-aligned transforms, and are covered by later opaque
        // fills; a degenerate transform paints nothing, and a rotation, a shadow and a clip draw
        // the queue.
        { "gradient fills among others",
            batch(R"J({"type":"clearRect","x":0,"y":0,"width":300,"height":400},)J"
                + rects(30, true) + gradients(12) + rects(20, false) + paths(6)
                + R"J({"type":"setComposite","op":"multiply"},)J" + gradients(6)
                + R"J({"type":"setComposite","op":"hue"},)J" + gradients(3)
                + R"J({"type":"setComposite","op":"source-over"},)J"
                + R"J({"type":"setGlobalAlpha","alpha":0.6},)J" + gradients(6)
                + R"J({"type":"setGlobalAlpha","alpha":1},{"type":"save"},)J"
                + R"J({"type":"translate","x":0.5,"y":-0.25},{"type":"scale","scaleX":1.5,)J"
                + R"J("scaleY":0.75},)J" + gradients(6)
                + R"J({"type":"scale","scaleX":0,"scaleY":1},)J" + gradients(3)
                + R"J({"type":"restore"},{"type":"save"},{"type":"rotate","angle":0.2},)J"
                + gradients(3) + R"J({"type":"restore"},)J"
                + R"J({"type":"setFillStyle","color":"rgb(250,200,10)"},)J"
                + R"J({"type":"fillRect","x":20,"y":40,"width":200,"height":100},)J" + gradients(6)
                + R"J({"type":"setShadow","color":"rgba(0,0,0,0.5)","blur":4,"offsetX":3,)J"
                + R"J("offsetY":3},)J" + gradients(2)
                + R"J({"type":"setShadow","color":"rgba(0,0,0,0)","blur":0},)J"
                + R"J({"type":"save"},{"type":"beginPath"},{"type":"arc","x":150,"y":200,)J"
                + R"J("r":90,"sAngle":0,"eAngle":6.3},{"type":"clip"},)J" + gradients(4)
                + R"J({"type":"restore"},)J" + gradients(6) + rects(30, true)) },
    };
    const std::string key = "2d#queue";
    // Each kernel set the processor has: the cover scans differ.
    for (const char* kernels : { "avx512", "avx2", "scalar" })
        for (size_t threads : { 1u, 4u }) {
            // The avx2 row turns off only AVX-512, and the scalar row turns off both. kernels is a
            // const char*, so one side is made a string_view: comparing two such pointers would
            // compare addresses.
            par_rows::set_avx2_for_testing(std::string_view(kernels) != "scalar");
            par_rows::set_avx512_for_testing(std::string_view(kernels) == "avx512");
            compose::set_blit_thread_count_for_testing(threads);
            for (const Case& c : cases) {
                SCOPED_TRACE(
                    std::string(c.name) + ", threads " + std::to_string(threads) + ", " + kernels);
                expect_batch_draws_as_each_action_at_once(key, c.batch);
            }
        }
    // The thread count goes back to 0 and both kernel switches back to on, because these settings
    // outlive the test and later ones would otherwise run with the last row's: scalar kernels and
    // four threads.
    compose::set_blit_thread_count_for_testing(0);
    par_rows::set_avx2_for_testing(true);
    par_rows::set_avx512_for_testing(true);
}

// A w × h picture as a PNG data URI: a gradient under a grid, translucent or opaque.
std::string picture_uri(uint32_t w, uint32_t h, bool translucent)
{
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = rgba.data() + (size_t(y) * w + x) * 4;
            // A grid line lies on every seventh column and every fifth row. Its sharp edges
            // against the gradient make a texel taken from the wrong place more likely to show in
            // the comparison.
            const bool grid = x % 7 == 0 || y % 5 == 0;
            // Values past 255 wrap by the cast: at x = 39, x * 9 is 351 and is stored as 95, which
            // adds a jump to the gradient. For translucent pictures alpha wraps as well, from 0 at
            // the corner to 37 one texel to the right, so neighbours differ clearly in opacity.
            p[0] = grid ? 20 : uint8_t(x * 9);
            p[1] = grid ? 240 : uint8_t(y * 11);
            p[2] = uint8_t(255 - x * 3);
            p[3] = translucent ? uint8_t((x * 37 + y * 23) % 256) : 255;
        }
    const auto png = codec::encode_png_rgba(rgba.data(), w, h, size_t(w) * 4);
    static const char* kAlphabet
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::vector<uint8_t>& b = png.value();
    std::string out = "data:image/png;base64,";
    // Three bytes make a 24-bit number that is cut into four groups of 6 bits. A PNG starts with
    // the bytes 89 50 4E in hex: the groups are 34, 21, 1 and 14, which give iVBO. Missing bytes
    // at the end count as 0 and their characters become = signs: one byte left over gives two of
    // them, two bytes give one.
    for (size_t i = 0; i < b.size(); i += 3) {
        const uint32_t n = uint32_t(b[i]) << 16 | (i + 1 < b.size() ? uint32_t(b[i + 1]) << 8 : 0)
            | (i + 2 < b.size() ? b[i + 2] : 0);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += i + 1 < b.size() ? kAlphabet[n >> 6 & 63] : '=';
        out += i + 2 < b.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

// A batch's resampled image draws wait and are drawn together, band by band and on several
// threads when the work is large: the pixels are those of running each action at once, also
// where two pictures take turns (each draw keeping its own copy of its texels), and where
// fills, other drawings, clips, effects and 1:1 copies come between the draws.
TEST(CanvasCommands, QueuedImagesDrawAsEachActionAtOnce)
{
    // The pictures differ in size and opacity, so a draw that took its texels from the wrong one
    // would show.
    const std::string a = picture_uri(40, 30, true), b = picture_uri(96, 64, false);
    uint32_t seed = 95;
    auto next = [&](double lo, double hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * double(seed >> 8) / double(1u << 24);
    };
    auto images = [&](int count) {
        std::string out;
        char buf[512];
        for (int i = 0; i < count; ++i) {
            const double s = next(20, 160);
            // Every fifth image uses only part of its picture, from (3.5, 2) with 20 x 17.25
            // texels. It reaches to 23.5 and 19.25, inside even the smaller picture of 40 x 30,
            // and the fractions make source edges fall between texels.
            const bool part = i % 5 == 4;
            // Even images keep angle 0 and odd ones are turned, so axis-aligned and rotated draws
            // take turns. The save here is matched by the restore at the end of the draw, which
            // drops the translation, the angle and the alpha.
            std::snprintf(buf, sizeof buf,
                R"J({"type":"save"},{"type":"translate","x":%.3f,"y":%.3f},)J"
                R"J({"type":"rotate","angle":%.3f},{"type":"setGlobalAlpha","alpha":%s},)J",
                next(-20, 320), next(-20, 420), i % 2 ? next(0, 6.28) : 0.0,
                i % 3 == 2 ? "0.6" : "1");
            out += buf;
            // The source is added to the string directly because a picture's data URI can be far
            // longer than buf. The pictures go a, a, b, b and so on, so draws follow both one of
            // the same picture and one of the other.
            out += R"J({"type":"drawImage","src":")J" + (i % 4 < 2 ? a : b) + "\"";
            // The image lies around the translated origin, from -s / 2 to s / 2 across and from -s
            // / 3 to about 0.37 s down, so a rotation turns it near its middle. With s from 20 to
            // 160 the smallest is 20 x 14. Every seventh image is drawn without smoothing.
            std::snprintf(buf, sizeof buf,
                R"J(,"dx":%.3f,"dy":%.3f,"dWidth":%.3f,"dHeight":%.3f%s%s},{"type":"restore"},)J",
                -s / 2, -s / 3, s, s * 0.7, i % 7 == 3 ? R"J(,"smoothing":false)J" : "",
                part ? R"J(,"sx":3.5,"sy":2,"sWidth":20,"sHeight":17.25)J" : "");
            out += buf;
        }
        return out;
    };
    auto batch = [](std::string body) {
        body.pop_back();
        return "[" + body + "]";
    };
    // Besides the random images the rows have fixed ones: a 96 x 64 draw of the 96 x 64 picture,
    // which is the 1:1 copy, and sizes or positions that are negative, zero or past the range of a
    // float.
    struct Case {
        const char* name;
        std::string batch;
    } cases[] = {
        { "images only", batch(images(60)) },
        { "between other drawings",
            batch(R"J({"type":"setFillStyle","color":"rgba(30,60,200,0.5)"},)J"
                  R"J({"type":"fillRect","x":0,"y":0,"width":300,"height":400},)J"
                + images(12)
                + R"J({"type":"setFillStyle","color":"rgba(200,60,30,0.7)"},)J"
                  R"J({"type":"fillRect","x":20.5,"y":10,"width":200,"height":300},)J"
                  R"J({"type":"fillRect","x":100,"y":50,"width":150,"height":90},)J"
                + images(12) + R"J({"type":"beginPath"},{"type":"rect","x":5,"y":5,)J"
                + R"J("width":200,"height":300},{"type":"fill"},)J" + images(8)
                + R"J({"type":"clearRect","x":20.5,"y":30,"width":90,"height":200},)J"
                + R"J({"type":"drawImage","src":")J" + b
                + R"J(","dx":17,"dy":33,"dWidth":96,"dHeight":64},)J" + images(8)
                + R"J({"type":"setFontSize","size":20},{"type":"fillText","text":"Queued",)J"
                + R"J("x":10,"y":60},)J" + images(8)) },
        { "clips and effects",
            batch(images(10)
                + R"J({"type":"save"},{"type":"beginPath"},{"type":"arc","x":150,"y":200,)J"
                + R"J("r":90,"sAngle":0,"eAngle":6.3},{"type":"clip"},)J" + images(10)
                + R"J({"type":"restore"},{"type":"setComposite","op":"multiply"},)J" + images(6)
                + R"J({"type":"setComposite","op":"source-over"},)J"
                + R"J({"type":"setShadow","color":"rgba(0,0,0,0.5)","blur":4,"offsetX":3,)J"
                + R"J("offsetY":3},)J" + images(4)
                + R"J({"type":"setShadow","color":"rgba(0,0,0,0)","blur":0},)J" + images(10)) },
        { "band edges and degenerate sizes",
            batch(R"J({"type":"drawImage","src":")J" + a
                + R"J(","dx":3.5,"dy":31.5,"dWidth":280,"dHeight":1},)J"
                  R"J({"type":"drawImage","src":")J"
                + b
                + R"J(","dx":0,"dy":32,"dWidth":300,"dHeight":32.5},)J"
                  R"J({"type":"drawImage","src":")J"
                + a
                + R"J(","dx":40,"dy":96,"dWidth":-30,"dHeight":-64.5},)J"
                  R"J({"type":"drawImage","src":")J"
                + b
                + R"J(","dx":1e39,"dy":0,"dWidth":10,"dHeight":10},)J"
                  R"J({"type":"drawImage","src":")J"
                + a
                + R"J(","dx":-1e6,"dy":-1e6,"dWidth":3e6,"dHeight":3e6},)J"
                  R"J({"type":"drawImage","src":")J"
                + b
                + R"J(","dx":5,"dy":5,"dWidth":0,"dHeight":50},)J"
                  R"J({"type":"drawImage","src":")J"
                + a + R"J(","dx":-5,"dy":380,"dWidth":400,"dHeight":60},)J" + images(20)) },
    };
    const std::string key = "2d#images";
    // Only the thread count changes here, not the kernels. A case draws the same text with one
    // thread and with four, so a failure under four alone points to how the work is split.
    for (size_t threads : { 1u, 4u }) {
        compose::set_blit_thread_count_for_testing(threads);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            expect_batch_draws_as_each_action_at_once(key, c.batch);
        }
    }
    compose::set_blit_thread_count_for_testing(0);
}

TEST(CanvasCommands, FuzzCorporaHold)
{
    // holds is a plain function pointer, so both fuzz targets share the loop; it gets an input's
    // bytes and their count and says whether the input passed. EXPECT_TRUE is needed inside and
    // not ASSERT_TRUE: the lambda returns a count, and ASSERT_TRUE would leave by a return without
    // a value.
    auto replay = [](const char* folder, bool (*holds)(const std::uint8_t*, std::size_t)) {
        int checked = 0;
        for (const auto& entry :
            std::filesystem::directory_iterator(std::filesystem::path(ZRV_SOURCE_DIR) / folder)) {
            // Binary mode keeps the bytes as stored; text mode may change line ends on some
            // platforms, and the target would then see another input.
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes { std::istreambuf_iterator<char>(in), {} };
            // directory_iterator gives the files in no fixed order, so a failure is traced by its
            // path and not by its place in the loop.
            SCOPED_TRACE(entry.path().string());
            EXPECT_TRUE(holds(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            ++checked;
        }
        return checked;
    };
    // The counts guard against folders that are empty or nearly so: more than 10 command inputs
    // and more than 4 hit inputs must have been tried. Removing inputs from a corpus may mean
    // lowering its limit.
    EXPECT_GT(replay("fuzz/canvas_commands/corpus", fuzz::canvas_commands_input_holds), 10);
    EXPECT_GT(replay("fuzz/canvas_hit/corpus", fuzz::canvas_hit_input_holds), 4);
}

} // namespace
} // namespace zrv::components::canvas
