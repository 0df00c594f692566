/*
 * Pins down which declarations reach an element and in what order. A sheet is parsed from source
 * and queried with a chain of elements, outermost ancestor first and the styled element last. Most
 * tests compare a flat listing in which weaker declarations come before stronger ones and
 * important ones stand apart after a bar. The others cover the merged winners, the sheet's answers
 * about its own selectors, and chains built from a tree through StyleElement.
 */
#include "engine/parser/wxss/calc_env.h"
#include "engine/parser/wxss/parser.h"
#include "engine/parser/wxss/style_element.h"

#include <gtest/gtest.h>

namespace zrv::wxss {
namespace {

// Sets the default context first, so the result does not depend on an earlier test. A parse
// failure is recorded and yields an empty sheet, which lets the caller carry on without reading a
// missing value.
StyleSheet sheet_of(std::string_view source)
{
    calc_env::set_env_context(EnvContext {});
    auto parsed = WxssParser(source).parse();
    EXPECT_TRUE(parsed.is_ok()) << (parsed.is_ok() ? "" : parsed.error().message);
    return parsed.is_ok() ? parsed.release_value() : StyleSheet();
}

ElementDesc el(const char* tag, std::vector<std::string> classes = {},
    std::optional<std::string> id = std::nullopt)
{
    return ElementDesc::make(tag, std::move(id), std::move(classes));
}

// "name=value" in cascade order, normal list then "|" then important list.
std::string listing(const StyleSheet& sheet, std::vector<ElementDesc> chain,
    std::optional<std::string_view> pseudo = {})
{
    // Overridden declarations stay in the lists, so two colors in a row mean that the second one
    // wins.
    CascadeResult result = sheet.cascade_split(chain, pseudo);
    std::string out;
    for (const DeclarationRef& d : result.normal)
        out += std::string(d.name) + "=" + d.value->dump() + " ";
    out += "|";
    for (const DeclarationRef& d : result.important)
        out.append(" ").append(d.name).append("=").append(d.value->dump());
    return out;
}

TEST(Cascade, OrdersBySpecificityThenSourceWithImportantApart)
{
    struct Case {
        const char* name;
        const char* source;
        // For ".a > .b .c" and the chain a, b, b, c, the nearest b has another b as its parent, so
        // the matcher must go back and try the farther b, whose parent is a. Stopping at the
        // nearest ancestor would miss the rule. With a plain view between a and the first b, no b
        // is a child of a and nothing matches.
        std::vector<ElementDesc> chain;
        const char* expected;
    };
    // A shorthand from a stronger rule removes the weaker longhands it covers; a weaker shorthand
    // removes nothing, and both stay listed. This works within one list only, so an important
    // margin leaves a normal margin-left in place. Names from one rule are listed in descending
    // order, inset before flex. For a selector list the strongest matching part counts: "#x, view"
    // ranks as an id and comes after ".a".
    const Case cases[] = {
        { "later rule wins at equal specificity", ".a{color:red} .b{color:blue}",
            { el("view", { "a", "b" }) }, "color=Color(255,0,0,255) color=Color(0,0,255,255) |" },
        { "id beats class", "#x{color:red} .a{color:blue}", { el("view", { "a" }, "x") },
            "color=Color(0,0,255,255) color=Color(255,0,0,255) |" },
        { "important beats id", ".a{color:red !important} #x{color:blue}",
            { el("view", { "a" }, "x") }, "color=Color(0,0,255,255) | color=Color(255,0,0,255)" },
        { "stronger shorthand hides weaker longhand", ".b{margin-top:5px} .a.b{margin:0}",
            { el("view", { "a", "b" }) }, "margin=Length(0, Px) |" },
        { "weaker shorthand stays under stronger longhand", ".a.b{margin-top:5px} .b{margin:0}",
            { el("view", { "a", "b" }) }, "margin=Length(0, Px) margin-top=Length(5, Px) |" },
        { "shorthand does not hide its own rule", ".a{margin:0;margin-top:1px}",
            { el("view", { "a" }) }, "margin-top=Length(1, Px) margin=Length(0, Px) |" },
        { "important shorthand does not hide normal longhand",
            ".b{margin-left:1px} .a.b{margin:0 !important}", { el("view", { "a", "b" }) },
            "margin-left=Length(1, Px) | margin=Length(0, Px)" },
        { "border hides sides but not radius",
            ".a{border-top-color:red;border-radius:2px} .a.b{border:none}",
            { el("view", { "a", "b" }) }, "border-radius=Length(2, Px) border=None |" },
        { "border-radius hides corners",
            ".a{border-top-left-radius:1px;border-top-color:red} .a.b{border-radius:0}",
            { el("view", { "a", "b" }) },
            "border-top-color=Color(255,0,0,255) border-radius=Length(0, Px) |" },
        { "flex and inset cover exact names",
            ".a{flex-basis:1px;flex-direction:row;top:0;z-index:1} .a.b{flex:1;inset:0}",
            { el("view", { "a", "b" }) },
            "z-index=Number(1) flex-direction=Text(\"row\") inset=Length(0, Px) flex=Number(1) |" },
        { "highest matching selector of a list counts", "#x, view{color:red} .a{color:blue}",
            { el("view", { "a" }, "x") }, "color=Color(0,0,255,255) color=Color(255,0,0,255) |" },
        { "descendant", ".p .c{color:red}",
            { el("view", { "p" }), el("span"), el("text", { "c" }) },
            "color=Color(255,0,0,255) |" },
        { "child needs the parent", ".p > .c{color:red}",
            { el("view", { "p" }), el("span"), el("text", { "c" }) }, "|" },
        { "child", ".p > .c{color:red}", { el("view", { "p" }), el("text", { "c" }) },
            "color=Color(255,0,0,255) |" },
        { "siblings never match", "h1 + p{color:red} h1 ~ p{color:blue}",
            { el("view"), el("h1"), el("p") }, "|" },
        { "one element, two parts", "view text{color:red}", { el("text") }, "|" },
        { "descendant step backtracks to a farther ancestor", ".a > .b .c{color:red}",
            { el("view", { "a" }), el("view", { "b" }), el("view", { "b" }), el("text", { "c" }) },
            "color=Color(255,0,0,255) |" },
        { "backtracking through two descendant steps", ".a > .b .c > .d .e{color:red}",
            { el("view", { "a" }), el("view", { "b" }), el("view", { "c" }), el("view", { "d" }),
                el("view", { "c" }), el("view", { "b" }), el("view", { "d" }),
                el("text", { "e" }) },
            "color=Color(255,0,0,255) |" },
        { "backtracking still needs the child step", ".a > .b .c{color:red}",
            { el("view", { "a" }), el("view"), el("view", { "b" }), el("view", { "b" }),
                el("text", { "c" }) },
            "|" },
        { "universal", "*{color:red}", { el("view") }, "color=Color(255,0,0,255) |" },
        { "empty chain", "*{color:red}", {}, "|" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listing(sheet_of(c.source), c.chain), c.expected);
    }
}

TEST(Cascade, SelectsRulesByPseudoElement)
{
    // The single-colon form ":after" counts as the pseudo-element too. A query without a
    // pseudo-element leaves out both content rules, and a query with one leaves out the plain
    // color rule.
    StyleSheet sheet = sheet_of("a::before{content:'x'} a{color:red} a:after{content:'y'}");
    EXPECT_EQ(listing(sheet, { el("a") }, "before"), "content=Text(\"'x'\") |");
    EXPECT_EQ(listing(sheet, { el("a") }, "after"), "content=Text(\"'y'\") |");
    EXPECT_EQ(listing(sheet, { el("a") }), "color=Color(255,0,0,255) |");
    // A pseudo-element on an ancestor part never matches.
    EXPECT_EQ(listing(sheet_of("a::before b{color:red}"), { el("a"), el("b") }), "|");
}

TEST(Cascade, IsolatedComponentsIgnorePageClassRules)
{
    StyleSheet sheet = sheet_of(".title{color:red} text{font-size:1px} [x]{top:0} .c{left:0}");
    // Marks the first three rules as coming from the page; ".c" stays unmarked.
    for (size_t i = 0; i < 3; ++i)
        sheet.rules[i].page_scope = true;
    // Matches all four rules, so a missing declaration can only come from the isolation.
    ElementDesc inside = ElementDesc::make("text", std::nullopt, { "title", "c" }, { { "x", "" } });
    // Drops just the page's ".title" rule. Page rules by tag or attribute still apply, and so does
    // the unmarked class rule.
    inside.in_isolated_component = true;
    EXPECT_EQ(listing(sheet, { inside }),
        "font-size=Length(1, Px) top=Length(0, Px) left=Length(0, Px) |");
    // With the flag off only color returns, at its place by specificity and source order.
    inside.in_isolated_component = false;
    EXPECT_EQ(listing(sheet, { inside }),
        "font-size=Length(1, Px) color=Color(255,0,0,255) top=Length(0, Px) left=Length(0, Px) |");
}

TEST(Cascade, NinthShorthandIsNotTracked)
{
    StyleSheet sheet
        = sheet_of(".a{font-size:1px;padding-top:1px} "
                   ".a.b{font:x;flex:1;inset:0;margin:0;border:0;padding:0;flex-flow:row;"
                   "animation:x;background:red}");
    // Shorthands are pushed in name order: animation, background, border, flex, flex-flow, font,
    // inset, margin fill the eight places; padding is the ninth and hides nothing.
    std::string result = listing(sheet, { el("view", { "a", "b" }) });
    // font is sixth in name order and still tracked, so it hides the weaker font-size, while
    // padding-top survives. Searching for the full longhand name does not hit the shorthand
    // itself.
    EXPECT_EQ(result.find("font-size"), std::string::npos);
    EXPECT_NE(result.find("padding-top"), std::string::npos);
}

TEST(Cascade, MapsWinnersAndQueries)
{
    StyleSheet sheet
        = sheet_of(".a{color:red !important;width:1px} .a{color:blue;width:2px} "
                   "li:first-child{x:1} .row:nth-last-child(2){x:2} :only-child{x:3} [d]{}"
                   "@keyframes fade{to{opacity:1}} @keyframes fade{from{opacity:0}}");
    Declarations styles = sheet.get_styles({ "a" }, "view");
    ASSERT_NE(styles.find("color"), nullptr);
    // The important red beats the later blue, whereas width has no important value and takes the
    // later 2px.
    EXPECT_EQ(styles.find("color")->dump(), "Color(255,0,0,255)");
    EXPECT_EQ(styles.find("width")->dump(), "Length(2, Px)");
    EXPECT_EQ(sheet.get_styles_el("view", std::nullopt, { "a" }, {}), styles);

    ASSERT_NE(sheet.keyframes_named("fade"), nullptr);
    // The second block of the same name replaces the first: the first step is "from" at 0, not
    // "to" at 1. Names are case-sensitive.
    EXPECT_EQ(sheet.keyframes_named("fade")->steps.at(0).offset, 0.0f);
    EXPECT_EQ(sheet.keyframes_named("Fade"), nullptr);

    // The "[d]" rule has an empty body and counts all the same, as do the empty rules queried
    // below.
    EXPECT_TRUE(sheet.has_attr_selectors());
    EXPECT_FALSE(sheet.has_active_rules());
    EXPECT_FALSE(sheet.has_generated_content());
    EXPECT_TRUE(sheet_of("a:active{}").has_active_rules());
    EXPECT_TRUE(sheet_of("a::after{}").has_generated_content());

    PositionalSubjects subjects = sheet.positional_subjects();
    // ":only-child" names neither tag nor class, so the set cannot be narrowed and any element may
    // be affected.
    EXPECT_TRUE(subjects.any);
    PositionalSubjects narrow
        = sheet_of("LI:first-child{} .row:nth-child(2) b{}").positional_subjects();
    EXPECT_FALSE(narrow.any);
    // The selector says "LI", so tag names are matched without regard to case.
    EXPECT_TRUE(narrow.may_match("li", ""));
    // A position test on an ancestor part counts as well: ".row" is not the subject of its rule.
    EXPECT_TRUE(narrow.may_match("view", " x  row "));
    EXPECT_FALSE(narrow.may_match("view", "rows"));
    // The letter before "row" is encoded as C3 A0. Taking the byte A0 alone for a no-break space
    // would split the name and find a false "row".
    EXPECT_FALSE(narrow.may_match("view", "\xc3\xa0row"));
}

// A small tree adapted to the element interface, as the render layer would.
class Node final : public StyleElement {
public:
    Node(std::string tag, std::vector<std::string> classes, Node* parent = nullptr)
        : m_tag(std::move(tag))
        , m_classes(std::move(classes))
        , m_parent(parent)
    {
        // The order of construction becomes the order of the siblings. The parent keeps the plain
        // address of this node, so a node must not be copied or moved once it is in a tree.
        if (parent) parent->m_children.push_back(this);
    }
    std::string_view tag() const override { return m_tag; }
    std::optional<std::string_view> id() const override { return std::nullopt; }
    std::vector<std::string> classes() const override { return m_classes; }
    AttributeMap attributes() const override { return {}; }
    const StyleElement* parent() const override { return m_parent; }
    // Found by address among the parent's children. A root reports index 0 of 1 and so counts as
    // both first and last child.
    size_t index() const override
    {
        if (!m_parent) return 0;
        auto& s = m_parent->m_children;
        return static_cast<size_t>(std::find(s.begin(), s.end(), this) - s.begin());
    }
    size_t sibling_count() const override { return m_parent ? m_parent->m_children.size() : 1; }

private:
    std::string m_tag;
    std::vector<std::string> m_classes;
    // Not owned; the parent has to outlive its children's use of it.
    Node* m_parent;
    std::vector<Node*> m_children;
};

TEST(Cascade, ElementInterfaceBuildsChains)
{
    Node root("view", { "list" });
    Node first("text", {}, &root);
    Node second("text", { "c" }, &root);
    auto chain = chain_of(second);
    ASSERT_EQ(chain.size(), 2u);
    // Entry 0 is the root and entry 1 the element itself, second of two.
    EXPECT_EQ(chain[1].index, 1u);
    EXPECT_EQ(chain[1].sibling_count, 2u);
    StyleSheet sheet
        = sheet_of(".list > text:last-child{color:red} .list text:first-child{color:blue}");
    // Each rule fits just one of the two siblings, so swapped positions would give the wrong color
    // or none at all.
    EXPECT_EQ(sheet.get_styles_chain(chain).find("color")->dump(), "Color(255,0,0,255)");
    EXPECT_EQ(sheet.get_styles_chain(chain_of(first)).find("color")->dump(), "Color(0,0,255,255)");
}

} // namespace
} // namespace zrv::wxss
