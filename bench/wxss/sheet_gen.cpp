/*
 * Builds pseudo-random WXSS text and matching element chains for benchmarks. Selectors and chains
 * draw on shared tables of tags and class name parts, so chains can hit the rules of a generated
 * sheet. Each generator starts its own Lcg from a fixed state and passes it by reference through
 * the helpers, where every draw moves it on. Adding, removing or reordering a draw or a table
 * entry therefore changes the output that follows, and timings taken before and after no longer
 * compare.
 */
#include "bench/wxss/sheet_gen.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>

namespace zrv::wxss::bench {

namespace {

// A linear congruential generator whose state wraps modulo 2^64, as unsigned arithmetic allows.
struct Lcg {
    uint64_t state { 0x9E3779B97F4A7C15ull };
    uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of such a generator repeat with short periods, so the upper 31 are kept.
        return static_cast<uint32_t>(state >> 33);
    }
    // n must not be zero, since it is the divisor; the result lies in 0 to n - 1.
    size_t below(size_t n) { return next() % n; }
};

constexpr std::array kBlocks = { "weui-cell", "weui-btn", "card", "list", "item", "tab-bar", "nav",
    "avatar", "price", "goods", "header", "footer", "search", "badge", "dialog", "toast", "swiper",
    "tag", "form", "input" };
constexpr std::array kElements
    = { "", "__bd", "__hd", "__ft", "__title", "__desc", "__icon", "__label" };
constexpr std::array kModifiers
    = { "", "_active", "_disabled", "_primary", "_plain", "_mini", "_warn" };
constexpr std::array kTags
    = { "view", "text", "image", "button", "scroll-view", "input", "navigator", "swiper-item" };
// Repeated empty entries act as weights: three of nine draws add no pseudo-class or
// pseudo-element.
constexpr std::array kPseudo = { "", "", "", ":active", ":first-child", ":last-child",
    ":nth-child(2n+1)", "::after", "::before" };

// Entries carry no semicolon because the callers append it. The custom properties used here,
// --weui-FG-0 and --gap, are declared in the page block of make_sheet.
constexpr std::array kDeclarations = {
    "color: #333",
    "color: rgba(0, 0, 0, 0.9)",
    "color: var(--weui-FG-0)",
    "font-size: 28rpx",
    "font-size: 17px",
    "font-weight: 500",
    "line-height: 1.4",
    "padding: 20rpx 32rpx",
    "padding-bottom: calc(24rpx + env(safe-area-inset-bottom))",
    "margin-top: 10px",
    "margin: 0 auto",
    "background-color: #f7f7f7",
    "background: linear-gradient(180deg, #fff 0%, #f2f2f2 100%)",
    "border: 1px solid #e5e5e5",
    "border-radius: 8rpx",
    "border-bottom: 1rpx solid rgba(0,0,0,0.1)",
    "display: flex",
    "flex: 1",
    "flex-direction: column",
    "align-items: center",
    "justify-content: space-between",
    "width: calc(100% - 32rpx)",
    "width: 100%",
    "height: 88rpx",
    "min-height: 44px",
    "opacity: .8",
    "z-index: 10",
    "position: relative",
    "overflow: hidden",
    "text-overflow: ellipsis",
    "white-space: nowrap",
    "transition: all .2s ease-in-out",
    "transform: translateX(10px) scale(0.98)",
    "box-shadow: 0 2px 8px rgba(0,0,0,0.08)",
    "top: 0",
    "left: 50%",
    "content: ''",
    "gap: var(--gap, 16rpx)",
    "color: #07c160 !important",
};

std::string class_name(Lcg& rng)
{
    return fmt::format("{}{}{}", kBlocks[rng.below(kBlocks.size())],
        kElements[rng.below(kElements.size())], kModifiers[rng.below(kModifiers.size())]);
}

std::string compound(Lcg& rng)
{
    // Draws 3 to 5 fall to the default, so half of the compounds are a single class.
    switch (rng.below(6)) {
    case 0:
        return kTags[rng.below(kTags.size())];
    case 1:
        return fmt::format("{}.{}", kTags[rng.below(kTags.size())], class_name(rng));
    case 2:
        return fmt::format(".{}.{}", class_name(rng), class_name(rng));
    default:
        return std::string(".").append(class_name(rng));
    }
}

std::string selector(Lcg& rng)
{
    std::string out = compound(rng);
    // Zero to two further compounds give one to three in total, and about a third of the joins are
    // child combinators.
    size_t extra = rng.below(3);
    for (size_t i = 0; i < extra; ++i)
        out.append(rng.below(3) == 0 ? " > " : " ").append(compound(rng));
    // Added after the loop, so only the last compound can carry a pseudo.
    out += kPseudo[rng.below(kPseudo.size())];
    return out;
}

void rule(Lcg& rng, std::string& out, const char* indent)
{
    out += indent;
    out += selector(rng);
    if (rng.below(4) == 0) out.append(",\n").append(indent).append(selector(rng));
    out += " {\n";
    // Two to seven declarations, drawn with repetition, so a property may occur twice in one
    // block.
    size_t count = 2 + rng.below(6);
    for (size_t i = 0; i < count; ++i)
        out += fmt::format("{}  {};\n", indent, kDeclarations[rng.below(kDeclarations.size())]);
    out += indent;
    out += "}\n";
}

}

std::string make_sheet(size_t rule_count)
{
    Lcg rng;
    std::string out = "/* generated benchmark sheet */\npage {\n";
    for (int i = 0; i < 40; ++i)
        out += fmt::format("  --weui-FG-{}: rgba(0, 0, 0, 0.{});\n", i, 1 + i % 9);
    out += "  --gap: 16rpx;\n}\n";
    for (size_t i = 0; i < rule_count; ++i) {
        // The two special cases never meet, as i ends in 50 for one and in 99 for the other. With
        // rule_count 6000 there are 12 media blocks of ten rules, 15 keyframes and 5973 plain
        // rules.
        if (i % 500 == 250) {
            out += "@media (max-width: 500px) {\n";
            for (int k = 0; k < 10; ++k)
                rule(rng, out, "  ");
            out += "}\n";
        } else if (i % 400 == 399) {
            out += fmt::format(
                "@keyframes spin-{} {{\n  from {{ transform: rotate(0deg); opacity: 0 }}\n"
                "  50% {{ opacity: .5 }}\n  to {{ transform: rotate(360deg); opacity: 1 }}\n}}\n",
                i);
        } else {
            rule(rng, out, "");
        }
    }
    return out;
}

std::string make_component_sheet(size_t index)
{
    Lcg rng;
    // The odd multiplier gives each index a different starting state, and the + 1 keeps index 0
    // off the state make_sheet starts from.
    rng.state += 0x100000001B3ull * (index + 1);
    std::string out = fmt::format("/* component {} */\n", index);
    const size_t rules = 30 + rng.below(30);
    for (size_t i = 0; i < rules; ++i) {
        if (rng.below(3) == 0) {
            out += selector(rng);
        } else {
            out += '.';
            out += class_name(rng);
        }
        out += " {\n";
        const size_t count = 1 + rng.below(4);
        for (size_t d = 0; d < count; ++d)
            out += fmt::format("  {};\n", kDeclarations[rng.below(kDeclarations.size())]);
        out += "}\n";
    }
    return out;
}

std::vector<std::vector<ElementDesc>> make_chains(size_t count)
{
    Lcg rng;
    rng.state = 42;
    std::vector<std::vector<ElementDesc>> chains;
    chains.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::vector<ElementDesc> chain;
        size_t depth = 3 + rng.below(6);
        for (size_t d = 0; d < depth; ++d) {
            std::vector<std::string> classes;
            size_t n = rng.below(3);
            for (size_t c = 0; c < n; ++c)
                classes.push_back(class_name(rng));
            // Drawn before the position, which must stay below it: with one sibling the position
            // is 0.
            size_t siblings = 1 + rng.below(6);
            chain.push_back(
                ElementDesc::make(kTags[rng.below(kTags.size())], std::nullopt, std::move(classes))
                    .with_position(rng.below(siblings), siblings));
        }
        chains.push_back(std::move(chain));
    }
    return chains;
}

}
