/*
 * Compares the indexed cascade with a scan of every rule, and checks that the index follows edits
 * to the rule list. The two large tests draw style sheets and element chains from a seeded
 * generator and expect both ways to dump the same text, so no expected values are written down.
 * The other two query a sheet, edit it and query again; each answer must fit the rules as they
 * stand at that moment.
 */
#include "engine/parser/wxss/calc_env.h"
#include "engine/parser/wxss/parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fmt/format.h>

namespace zrv::wxss {
namespace {

// A linear congruential generator with a fixed seed, so a failing sheet comes up again on the next
// run. Each draw advances the state, so adding or removing one changes all cases after it.
struct Rng {
    uint64_t state;
    size_t below(size_t n)
    {
        // The multiplication is meant to wrap; unsigned arithmetic makes that well defined.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of such a generator repeat after short periods, so the upper 31 are used.
        // The result lies in 0 to n - 1, and n must not be 0.
        return static_cast<size_t>(state >> 33) % n;
    }
};

// Tags and classes include pairs that differ only in case, so the index has to treat case just as
// the scan does.
constexpr const char* kTags[] = { "view", "VIEW", "text", "li", "a" };
constexpr const char* kClasses[] = { "a", "b", "c", "A" };
constexpr const char* kIds[] = { "x", "y" };

std::string random_compound(Rng& rng)
{
    std::string out;
    // Values 5 and 6 both reach the default, which makes a plain class twice as likely as each
    // other form.
    switch (rng.below(7)) {
    case 0:
        out.assign(kTags[rng.below(5)]);
        break;
    case 1:
        out.assign(1, '*');
        break;
    case 2:
        out = fmt::format("#{}", kIds[rng.below(2)]);
        break;
    case 3:
        // Both draws are arguments of one call, whose order is up to the compiler, so another
        // compiler may build a different sheet from the same seed.
        out = fmt::format("{}.{}", kTags[rng.below(5)], kClasses[rng.below(4)]);
        break;
    case 4:
        out.assign("[k]");
        break;
    default:
        out = fmt::format(".{}", kClasses[rng.below(4)]);
        break;
    }
    if (rng.below(4) == 0) out += fmt::format(".{}", kClasses[rng.below(4)]);
    // Has to come last, since a class may not follow a pseudo-element. On an ancestor part
    // "::before" can never match, and both ways have to agree on that too.
    if (rng.below(6) == 0) out += rng.below(2) ? ":first-child" : "::before";
    return out;
}

// Keeps the order and the split into normal and important, so equal strings mean the same
// declarations in the same sequence.
std::string dump(const CascadeResult& r)
{
    std::string out;
    for (const DeclarationRef& d : r.normal)
        out += fmt::format("{}={} ", d.name, d.value->dump());
    out += "|";
    for (const DeclarationRef& d : r.important)
        out += fmt::format(" {}={}", d.name, d.value->dump());
    return out;
}

// The indexed cascade must pick exactly what testing every rule picks.
TEST(CascadeIndex, AgreesWithFullScan)
{
    calc_env::set_env_context(EnvContext {});
    Rng rng { 7 };
    for (int round = 0; round < 40; ++round) {
        std::string source;
        for (int r = 0; r < 30; ++r) {
            source += random_compound(rng);
            if (rng.below(3) == 0)
                source.append(rng.below(2) ? " > " : " ").append(random_compound(rng));
            if (rng.below(4) == 0) source.append(", ").append(random_compound(rng));
            // Both values carry the rule's number, so a differing dump tells which rule was missed
            // or added: width=Length(7, Px) comes from rule 7.
            source += fmt::format(
                "{{width:{}px;margin:{}px{}}}\n", r, r, rng.below(5) == 0 ? " !important" : "");
        }
        auto parsed = WxssParser(source).parse();
        ASSERT_TRUE(parsed.is_ok());
        const StyleSheet& sheet = parsed.value();
        for (int e = 0; e < 30; ++e) {
            // Runs from the outermost ancestor to the element being styled, one to three entries
            // long.
            std::vector<ElementDesc> chain;
            size_t depth = 1 + rng.below(3);
            for (size_t d = 0; d < depth; ++d) {
                std::vector<std::string> classes;
                // The count is drawn once, in the initializer; drawing it in the condition would
                // change the bound on each pass.
                for (size_t c = rng.below(3); c > 0; --c)
                    classes.push_back(kClasses[rng.below(4)]);
                std::optional<std::string> id;
                if (rng.below(3) == 0) id = kIds[rng.below(2)];
                AttributeMap attrs;
                if (rng.below(2)) attrs["k"] = "v";
                // Index 0 or 1 of two siblings, so ":first-child" matches about half of the
                // elements.
                chain.push_back(ElementDesc::make(kTags[rng.below(5)], id, classes, attrs)
                                    .with_position(rng.below(2), 2));
            }
            SCOPED_TRACE(source);
            EXPECT_EQ(dump(sheet.cascade_split(chain)), dump(sheet.cascade_split_scan(chain)));
            EXPECT_EQ(dump(sheet.cascade_split(chain, "before")),
                dump(sheet.cascade_split_scan(chain, "before")));
        }
    }
}

// Many rules on one subject (a list page's `.section .item` rules) are looked up through
// the ancestors' classes; the result must still be what testing every rule gives.
TEST(CascadeIndex, LongBucketsAgreeWithFullScan)
{
    calc_env::set_env_context(EnvContext {});
    // 160 rules share these five subjects, about 32 each, while the test above spreads 30 rules
    // over many more. Tag, class, id and universal subjects are all present.
    constexpr const char* kSubjects[] = { "text", ".item", "#x", "*", "VIEW" };
    constexpr const char* kAncestorClasses[] = { "a", "b", "c", "A", "s1", "s2", "s3", "s4" };
    Rng rng { 11 };
    for (int round = 0; round < 8; ++round) {
        std::string source;
        for (int r = 0; r < 160; ++r) {
            std::string ancestor = rng.below(5) == 0 ? std::string(kTags[rng.below(5)]) : "";
            for (size_t c = rng.below(3); c > 0; --c)
                ancestor += fmt::format(".{}", kAncestorClasses[rng.below(8)]);
            // Without an ancestor the rule would begin with a combinator, and the sheet would no
            // longer test what is intended.
            if (ancestor.empty()) ancestor = "#y";
            source += ancestor;
            if (rng.below(3) == 0)
                source.append(" ").append(fmt::format(".{}", kAncestorClasses[rng.below(8)]));
            source.append(rng.below(2) ? " > " : " ").append(kSubjects[rng.below(5)]);
            source += fmt::format(
                "{{width:{}px;margin:{}px{}}}\n", r, r, rng.below(5) == 0 ? " !important" : "");
        }
        auto parsed = WxssParser(source).parse();
        ASSERT_TRUE(parsed.is_ok());
        const StyleSheet& sheet = parsed.value();
        for (int e = 0; e < 60; ++e) {
            std::vector<ElementDesc> chain;
            const size_t depth = 1 + rng.below(5);
            for (size_t d = 0; d < depth; ++d) {
                std::vector<std::string> classes;
                for (size_t c = rng.below(4); c > 0; --c)
                    classes.push_back(kAncestorClasses[rng.below(8)]);
                // Only the last entry, the one being styled, can get this class, so ".item" rules
                // apply to about half of the elements.
                if (d + 1 == depth && rng.below(2)) classes.push_back("item");
                std::optional<std::string> id;
                if (rng.below(4) == 0) id = rng.below(2) ? "x" : "y";
                chain.push_back(ElementDesc::make(kTags[rng.below(5)], id, classes));
            }
            SCOPED_TRACE(source);
            EXPECT_EQ(dump(sheet.cascade_split(chain)), dump(sheet.cascade_split_scan(chain)));
        }
    }
}

TEST(CascadeIndex, FollowsChangesToTheRules)
{
    calc_env::set_env_context(EnvContext {});
    StyleSheet sheet = WxssParser(".a{width:1px}").parse().release_value();
    const ElementDesc element = ElementDesc::make("view", std::nullopt, { "a", "b" });
    EXPECT_EQ(
        sheet.get_styles_chain(std::span(&element, 1)).find("width")->dump(), "Length(1, Px)");
    // Adds to the existing sheet. ".b" is as specific as ".a" and comes later, so the width goes
    // from 1 to 2.
    ASSERT_TRUE(WxssParser(".b{width:2px}").parse_into(sheet).is_ok());
    EXPECT_EQ(
        sheet.get_styles_chain(std::span(&element, 1)).find("width")->dump(), "Length(2, Px)");
    sheet.ensure_button_hover();
    EXPECT_EQ(
        sheet.get_styles_chain(std::span(&element, 1)).find("width")->dump(), "Length(2, Px)");
    StyleSheet other = WxssParser(".a.b{width:3px}").parse().release_value();
    // Replaces the whole rule list, so anything remembered about the old rules must go with it.
    sheet = std::move(other);
    EXPECT_EQ(
        sheet.get_styles_chain(std::span(&element, 1)).find("width")->dump(), "Length(3, Px)");
    // The element has both classes and matches before and after this change, so its width proves
    // little; only_b matches the new selector alone.
    sheet.rules[0] = StyleRule::make(".b", sheet.rules[0].declarations);
    EXPECT_EQ(
        sheet.get_styles_chain(std::span(&element, 1)).find("width")->dump(), "Length(3, Px)");
    const ElementDesc only_b = ElementDesc::make("view", std::nullopt, { "b" });
    EXPECT_EQ(sheet.get_styles_chain(std::span(&only_b, 1)).find("width")->dump(), "Length(3, Px)");
}

// Removing one rule and adding another leaves the vector's address and size as they were;
// the index must still see the change without being told.
TEST(CascadeIndex, SeesARuleReplacedInPlace)
{
    calc_env::set_env_context(EnvContext {});
    StyleSheet sheet = WxssParser(".a{width:1px} .b{height:2px}").parse().release_value();
    // Room for eight rules keeps the later push_back from reallocating, which would move the rules
    // and defeat the test.
    sheet.rules.edit().reserve(8);
    const ElementDesc element = ElementDesc::make("view", std::nullopt, { "a" });
    const ElementDesc c_element = ElementDesc::make("view", std::nullopt, { "c" });
    // Asks once before the edit, so that anything the sheet remembers from a query is there to go
    // stale.
    ASSERT_NE(sheet.get_styles_chain(std::span(&element, 1)).find("width"), nullptr);
    const auto* data = sheet.rules.items().data();
    sheet.rules.edit().erase(sheet.rules.edit().begin());
    sheet.rules.push_back(StyleRule::make(
        ".c", WxssParser(".x{width:3px}").parse().release_value().rules[0].declarations));
    // Confirms the premise: same address and same size, although the rules differ.
    ASSERT_EQ(sheet.rules.items().data(), data);
    ASSERT_EQ(sheet.rules.size(), 2u);
    // An index kept from before could still lead class a to slot 0, which now holds the ".b" rule,
    // and would not know class c.
    EXPECT_EQ(sheet.get_styles_chain(std::span(&element, 1)).find("width"), nullptr);
    const Declarations c_styles = sheet.get_styles_chain(std::span(&c_element, 1));
    ASSERT_NE(c_styles.find("width"), nullptr);
    EXPECT_EQ(c_styles.find("width")->dump(), "Length(3, Px)");
    EXPECT_EQ(sheet.cascade_split(std::span(&c_element, 1)).normal.size(),
        sheet.cascade_split_scan(std::span(&c_element, 1)).normal.size());
}

} // namespace
} // namespace zrv::wxss
