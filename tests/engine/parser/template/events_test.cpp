/*
 * Checks how event bindings, datasets and text are read from parsed nodes. A binding name is split
 * into an event type and flags, extract_events builds sorted records from a node's attributes, and
 * coerce_dataset turns the collected strings into typed values. The dataset carries helper entries
 * such as __str that tell the coercion how to treat certain names, so both sides must agree on
 * them. The last tests cover trimming, on which the text content depends.
 */
#include "engine/parser/template/events.h"
#include "engine/parser/template/text_util.h"
#include "tests/engine/parser/template/test_support.h"

using namespace zrv;
using namespace zrv::tmpl::testing;

TEST(EventAttr, ParsesBindingPrefixes)
{
    struct Case {
        const char* name;
        const char* type; // nullptr: no binding
        bool catch_;
        bool capture;
        bool mut;
    };
    // The colon after a prefix is optional and a space behind it is dropped. Prefixes are matched
    // with case, so "Bindtap" is no binding, and neither is a prefix with no event name after it.
    for (const Case& c : std::initializer_list<Case> {
             { "bindtap", "tap", false, false, false },
             { "bind:tap", "tap", false, false, false },
             { "bind: tap", "tap", false, false, false },
             { "catchtouchstart", "touchstart", true, false, false },
             { "catch:tap", "tap", true, false, false },
             { "capture-bind:tap", "tap", false, true, false },
             { "capture-catch:tap", "tap", true, true, false },
             { "capture-catchtap", "tap", true, true, false },
             { "mut-bind:tap", "tap", false, false, true },
             { "bind", nullptr, false, false, false },
             { "bind:", nullptr, false, false, false },
             { "capture-bind:", nullptr, false, false, false },
             { "Bindtap", nullptr, false, false, false },
             { "tap", nullptr, false, false, false },
         }) {
        SCOPED_TRACE(c.name);
        const auto ev = event_attr::parse_event_attr(c.name);
        // The assertion stops the test before an empty result could be read; rows without a type
        // are finished at this point.
        ASSERT_EQ(ev.has_value(), c.type != nullptr);
        if (!ev) continue;
        EXPECT_EQ(ev->type, c.type);
        EXPECT_EQ(ev->catch_, c.catch_);
        EXPECT_EQ(ev->capture, c.capture);
        EXPECT_EQ(ev->mut, c.mut);
    }
}

TEST(EventAttr, ExtractsSortedBindingsWithDatasetAndOwner)
{
    const auto node = parse_wxml(
        R"(<button open-type=" share " lang="zh" id="b" data-user-id="3" __comp="/c@0" __ds_s="userId" catch:tap="b" bindtap="a" worklet:ontap="w" bindlongpress=" " worklet:on="x"/>)")
        [0];
    const auto events = event_attr::extract_events(node);
    // Blank handlers and a worklet:on without an event name yield nothing, which leaves four
    // records. They are sorted by type, and for the same type bindtap comes before catch:tap
    // although it is written later.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, "__opentype");
    EXPECT_EQ(events[0].handler, R"({"id":"b","lang":"zh","open-type":"share"})");
    EXPECT_EQ(events[1].type, "tap");
    EXPECT_EQ(events[1].handler, "a");
    EXPECT_EQ(events[2].handler, "b");
    EXPECT_TRUE(events[2].catch_);
    EXPECT_EQ(events[3].type, "worklet:tap");
    EXPECT_EQ(events[1].owner, "/c@0");
    // The names listed in __ds_s reach the dataset as __str, next to the data attributes
    // themselves; data-user-id becomes userId.
    const std::map<std::string, std::string> ds { { "userId", "3" }, { "__str", "userId" } };
    EXPECT_EQ(events[1].dataset, ds);

    // On a disabled button the open-type yields no record either.
    const auto disabled = parse_wxml(R"(<button open-type="share" disabled/>)")[0];
    EXPECT_TRUE(event_attr::extract_events(disabled).empty());
    const auto input = parse_wxml(R"(<input type="number" maxlength="5" data-UserName="x"/>)")[0];
    // An input adds its type and maxlength to the dataset. Capitals in a data name are lowered, so
    // UserName becomes username; a capital comes from a dash instead.
    const std::map<std::string, std::string> input_ds { { "maxlength", "5" }, { "type", "number" },
        { "username", "x" } };
    EXPECT_EQ(event_attr::dataset_of(input), input_ds);
}

TEST(EventAttr, CoercesDatasetValues)
{
    // Text becomes a number when it is written the plain way: "5" and "-2.5" convert, while "05",
    // "1.0" and "1e3" stay strings. Names in __str are kept as text, so k remains "12". Broken
    // JSON stays the string it was, and the helper entries do not appear in the result.
    const std::map<std::string, std::string> ds { { "a", "5" }, { "b", "-2.5" }, { "c", "05" },
        { "d", "1.0" }, { "e", "1e3" }, { "f", "NaN" }, { "g", "true" }, { "h", "['x', 1]" },
        { "i", "{bad" }, { "j", "[1" }, { "k", "12" }, { "l", "{\"n\":1}" }, { "m", "zz" },
        { "__str", "k,m" }, { "__json", "l,m" } };
    EXPECT_EQ(event_attr::coerce_dataset(ds),
        parse_json(
            R"({"a":5.0,"b":-2.5,"c":"05","d":"1.0","e":"1e3","f":"NaN","g":true,"h":["x",1],"i":"{bad","j":"[1","k":"12","l":{"n":1},"m":"zz"})"));
}

TEST(EventAttr, AttributeHelpers)
{
    // The off words are compared after trimming but with case, so " 0 " is off while "False" is
    // on.
    for (const char* off : { "", " 0 ", "false", "null", "undefined", "{{false}}" })
        EXPECT_FALSE(event_attr::attr_is_true(off)) << off;
    for (const char* on : { "False", "no", "1", "x" })
        EXPECT_TRUE(event_attr::attr_is_true(on)) << on;
    const auto node = parse_wxml(R"(<view class=" a  b "> x <text> y </text>z </view>)")[0];
    EXPECT_EQ(event_attr::get_classes(node), (std::vector<std::string> { "a", "b" }));
    // The nested text is trimmed before it is joined: " x ", "y" and "z " make " x yz ", and the
    // outer trim leaves "x yz".
    EXPECT_EQ(event_attr::get_text_content(node), "x yz");
    EXPECT_FALSE(event_attr::bool_attr_of(node, "hidden"));
}

TEST(TemplateText, TrimDropsAsciiAndUnicodeSpaceOnlyAtTheEnds)
{
    // Wide spaces such as U+3000 are several bytes long in UTF-8 and must be removed whole at the
    // ends, without cutting into neighbouring characters like 全角. Inside the text they stay.
    const std::pair<std::string_view, std::string_view> cases[] = {
        { "", "" },
        { "a", "a" },
        { "{{item.title}}", "{{item.title}}" },
        { " a b ", "a b" },
        { "\t\n\r\f\v", "" },
        { "a\n", "a" },
        { "\u3000a b\u00a0", "a b" },
        { "a\u2028", "a" },
        { "全角", "全角" },
        { "a\u3000b", "a\u3000b" },
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(tmpl::text::trim(text), want) << text;
}

TEST(EventAttr, TextContentIsTrimmedWhetherOneRunOrMany)
{
    // The rows cover an element with one text run, with none, and with nested elements. Blanks in
    // a nested text vanish before joining, so " a ", "b" and " " end up as "a b".
    const std::pair<const char*, const char*> cases[] = {
        { "<text>  one run \t</text>", "one run" },
        { "<text>   </text>", "" },
        { "<text></text>", "" },
        { "<text>\u3000全角\u3000</text>", "全角" },
        { "<text> a <text> b </text> </text>", "a b" },
        { "<text><text> </text></text>", "" },
    };
    for (const auto& [wxml, want] : cases)
        EXPECT_EQ(event_attr::get_text_content(parse_wxml(wxml)[0]), want) << wxml;
}
