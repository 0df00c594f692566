/*
 * Parses small style sheets and checks how var() references are replaced and where replacement
 * stops, how a marker rule splits page rules from component rules, and what ensure_button_hover
 * puts in front of a sheet. var_sheet does the parsing and value_of turns one declaration into its
 * dump text, so most checks are string comparisons. Substitution is finished when parse() returns,
 * as no test makes a further call for it. The scope tests depend on a process-wide environment
 * variable, which their fixture clears after each test.
 */
#include "engine/parser/wxss/calc_env.h"
#include "engine/parser/wxss/parser.h"

#include "engine/base/env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zrv::wxss {
namespace {

// Installs a default EnvContext first, so that a context left by an earlier test can't change
// calc() results. A parse error is a non-fatal failure here: the test goes on with an empty sheet.
StyleSheet var_sheet(std::string_view source)
{
    calc_env::set_env_context(EnvContext {});
    auto parsed = WxssParser(source).parse();
    EXPECT_TRUE(parsed.is_ok());
    return parsed.is_ok() ? parsed.release_value() : StyleSheet();
}

// `rule` counts from 0 in source order and includes rules that only declare custom properties: in
// `page{--c:red} .a{...}` the .a rule is 1. "missing" means the property isn't declared, unlike
// Text(""), which is declared but empty.
std::string value_of(const StyleSheet& sheet, size_t rule, const char* property)
{
    const StyleValue* v = sheet.rules.at(rule).declarations.find(property);
    return v ? v->dump() : "missing";
}

TEST(Variables, SubstitutesCustomProperties)
{
    // Names are looked up across the whole sheet, not along the element's ancestors: .a reads --w
    // from the later, unrelated .b, and 20px + 10px gives 30. Only the first comma ends the name,
    // so `var(--f, a, b)` falls back to `a, b`. An unclosed var( swallows the `;` and `}` after
    // it, and all of that stays text.
    struct Case {
        const char* name;
        const char* source;
        size_t rule;
        const char* property;
        const char* expected;
    } cases[] = {
        { "plain", "page{--c:red} .a{color:var(--c)}", 1, "color", "Color(255,0,0,255)" },
        { "fallback", ".a{color:var(--missing, blue)}", 0, "color", "Color(0,0,255,255)" },
        { "no fallback", ".a{color:var(--missing)}", 0, "color", "Text(\"\")" },
        { "last in source order wins", ".x{--c:red} .y{--c:green} .a{color:var(--c)}", 2, "color",
            "Color(0,128,0,255)" },
        { "cycle stays text", ".a{--a:var(--b);--b:var(--a);color:var(--a)}", 0, "color",
            "Text(\"var(--a)\")" },
        { "inside calc", ".a{width:calc(var(--w) + 10px)} .b{--w:20px}", 0, "width",
            "Length(30, Px)" },
        { "chain through values", ":root{--a:var(--b);--b:8rpx} .a{margin:var(--a)}", 1, "margin",
            "Length(8, Rpx)" },
        { "var in fallback", ".a{--b:1px;width:var(--none, var(--b))}", 0, "width",
            "Length(1, Px)" },
        { "fallback with commas", ".a{font-family:var(--f, a, b)}", 0, "font-family",
            "Text(\"a, b\")" },
        { "unclosed reference", ".a{--x:1px;width:var(--x;}", 0, "width", "Text(\"var(--x;}\")" },
        { "important kept", "page{--c:red} .a{color:var(--c) !important}", 1, "color",
            "Color(255,0,0,255)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(value_of(var_sheet(c.source), c.rule, c.property), c.expected);
    }
    // The dump shows only the value, so the flag needs its own check: replacing the value must not
    // drop color from the rule's important names.
    StyleSheet important = var_sheet("page{--c:red} .a{color:var(--c) !important}");
    EXPECT_TRUE(important.rules[1].important.contains("color"));
}

TEST(Variables, CycleGrowthIsBounded)
{
    StyleSheet sheet = var_sheet(".a{--a:var(--a) var(--a) var(--a);width:var(--a)}");
    const StyleValue* width = sheet.rules[0].declarations.find("width");
    ASSERT_NE(width, nullptr);
    // Each full round turns one reference into three, so sixteen rounds would give 3^16, about 43
    // million. Four rounds make 81 references in 728 characters and a fifth would make 2186, so
    // this limit allows four at most.
    EXPECT_LT(width->text_value().size(), 1000u);
}

TEST(Variables, LongSelfReferenceStopsGrowing)
{
    // Sixteen rounds of a 10 KiB value would give 160 KiB per declaration; the substitution
    // stops at its size bound instead and the value stays text.
    std::string source
        = ".a{--a:" + std::string(10 * 1024, 'x') + " var(--a);width:var(--a);height:var(--a)}";
    // The capture must start before the parse, because the warning is written while var_sheet
    // runs.
    testing::internal::CaptureStderr();
    StyleSheet sheet = var_sheet(source);
    std::string err = testing::internal::GetCapturedStderr();
    const StyleValue* width = sheet.rules[0].declarations.find("width");
    ASSERT_NE(width, nullptr);
    EXPECT_TRUE(width->is_text());
    EXPECT_LE(width->text_value().size(), 64u * 1024u);
    // A full round adds 10,241 characters, so six rounds (61,454) fit under 65,536 and a seventh
    // would not. The reference left in the text shows that replacement was stopped, not completed.
    EXPECT_NE(width->text_value().find("var(--a)"), std::string::npos);
    EXPECT_NE(err.find("var()"), std::string::npos) << err;
}

// A 60 KiB property used by two thousand rules: each use is under the bound per value, so
// only the bound for the whole sheet keeps the sheet from growing past a hundred megabytes.
TEST(Variables, TotalSubstitutionPerSheetIsBounded)
{
    std::string source = "page{--big:" + std::string(60 * 1024, 'x') + "}";
    for (int i = 0; i < 2000; ++i)
        source += ".r" + std::to_string(i) + "{font-family:var(--big)}";
    testing::internal::CaptureStderr();
    StyleSheet sheet = var_sheet(source);
    std::string err = testing::internal::GetCapturedStderr();
    size_t total = 0;
    size_t substituted = 0;
    for (const StyleRule& rule : sheet.rules.items()) {
        for (const auto& [name, value] : rule.declarations) {
            if (name == "font-family") {
                total += value.text_value().size();
                substituted += value.text_value().find("var(") == std::string::npos;
            }
        }
    }
    // 8 MiB holds at most 136 values of 60 KiB, so at least 1864 of the 2000 uses must keep their
    // reference.
    EXPECT_LE(total, 8u * 1024u * 1024u);
    EXPECT_GT(substituted, 10u); // uses before the bound was reached still got the value
    // Rule 0 is `page`, so rule 2000 is .r1999, the last use, reached after the bound was spent.
    EXPECT_EQ(value_of(sheet, 2000, "font-family"), "Text(\"var(--big)\")");
    size_t warnings = 0;
    for (size_t at = err.find("合计超过"); at != std::string::npos;
         at = err.find("合计超过", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u) << err;
}

TEST(Variables, KeyframesKeepTheirReferences)
{
    // Declarations inside keyframe steps are left out of substitution, even though --c is declared
    // in the same sheet.
    StyleSheet sheet = var_sheet("page{--c:red} @keyframes k { to { color: var(--c) } }");
    EXPECT_EQ(
        sheet.keyframes.at(0).steps.at(0).declarations.find("color")->dump(), "Text(\"var(--c)\")");
}

class Scopes : public testing::Test {
protected:
    // GoogleTest runs this after a failed ASSERT too, so the variable set by one test doesn't
    // reach the next.
    void TearDown() override
    {
        unsetenv("ZORV_NO_STYLE_ISOLATION");
        env::reset_for_testing();
    }
};

TEST_F(Scopes, MarkerSplitsPageRulesFromComponentRules)
{
    env::reset_for_testing();
    unsetenv("ZORV_NO_STYLE_ISOLATION");
    StyleSheet sheet = var_sheet(".app{} .page{} __zorv_scope_mark__{z-index:0} .card{}");
    std::vector<std::string> names { "card", "c" };
    sheet.mark_scopes(names);
    // The source has four rules; the marker itself is gone once the scopes are marked.
    ASSERT_EQ(sheet.rules.size(), 3u);
    EXPECT_TRUE(sheet.rules[0].page_scope);
    EXPECT_TRUE(sheet.rules[1].page_scope);
    EXPECT_FALSE(sheet.rules[2].page_scope);
    // An owner matches by its last path segment, without the part from `@` on:
    // `components/card/card@3` gives `card` and `a/b/c` gives `c`, but `c/b` gives `b`, which
    // isn't listed.
    EXPECT_TRUE(sheet.owner_isolated("components/card/card@3"));
    EXPECT_TRUE(sheet.owner_isolated("card"));
    EXPECT_TRUE(sheet.owner_isolated("a/b/c"));
    EXPECT_FALSE(sheet.owner_isolated("c/b"));
    EXPECT_FALSE(sheet.owner_isolated(""));
}

TEST_F(Scopes, SwitchTurnsIsolationOff)
{
    env::reset_for_testing();
    // The empty value is enough to turn isolation off: being set is what counts.
    setenv("ZORV_NO_STYLE_ISOLATION", "", 1);
    StyleSheet sheet = var_sheet(".app{} __zorv_scope_mark__{z-index:0} .card{}");
    std::vector<std::string> names { "card" };
    sheet.mark_scopes(names);
    // The marker is still removed with isolation off; only the scope flags and the isolated names
    // are left unset.
    ASSERT_EQ(sheet.rules.size(), 2u);
    EXPECT_FALSE(sheet.rules[0].page_scope);
    EXPECT_FALSE(sheet.owner_isolated("card"));
}

TEST_F(Scopes, NoMarkerChangesNothing)
{
    StyleSheet sheet = var_sheet(".app{}");
    std::vector<std::string> names { "card" };
    sheet.mark_scopes(names);
    EXPECT_FALSE(sheet.rules[0].page_scope);
    EXPECT_TRUE(sheet.isolated_components.empty());
}

TEST(BuiltInRules, ButtonHoverGoesFirst)
{
    // Pins the length of the built-in text, so an edit to that text has to change this number as
    // well.
    EXPECT_EQ(kButtonHoverText.size(), 123u);
    StyleSheet sheet = var_sheet(".button-hover{opacity:1} @keyframes k{to{left:0}}");
    const SheetId id = sheet.id();
    sheet.ensure_button_hover();
    ASSERT_EQ(sheet.rules.size(), 3u);
    EXPECT_EQ(sheet.rules[0].selector_text, ".button-hover");
    EXPECT_EQ(sheet.rules[1].selector_text, ".navigator-hover");
    EXPECT_EQ(value_of(sheet, 0, "background-color"), "Color(0,0,0,26)");
    EXPECT_EQ(value_of(sheet, 1, "opacity"), "Number(0.7)");
    EXPECT_EQ(sheet.id(), id);
    // The author's rule comes later in source order and wins at equal specificity.
    EXPECT_EQ(sheet.get_styles({ "button-hover" }, "button").find("opacity")->dump(), "Number(1)");
    // The call doesn't look for rules it added before: a second one adds its two again, 3 + 2 = 5,
    // so callers must make it once per sheet.
    sheet.ensure_button_hover();
    EXPECT_EQ(sheet.rules.size(), 5u);
}

} // namespace
} // namespace zrv::wxss
