// Lays fixture sheets and element chains over equivalent HTML in headless Chromium and checks
// that the declarations our cascade picks give the values getComputedStyle reports, on the
// features WXSS shares with CSS. Cases where WXSS deliberately differs are listed as such and
// must keep differing. Needs Debian's chromium; skipped when it is not installed.
#include "engine/parser/wxss/calc_env.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/parser/wxss/parser.h"
#include "engine/parser/wxss/text_util.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

namespace zrv::wxss {
namespace {

// One element of a fixture chain, with what both sides need to build it: describe() turns it into
// the matcher's element and open_tag() into HTML. The setters work on temporaries and hand the
// element on by move, so a fixture reads as a single expression such as El("li").at(2, 4).
struct El {
    std::string tag;
    std::vector<std::string> classes;
    std::string id; // empty: none
    AttributeMap attrs;
    // Zero-based place among the parent's children, which must stay below count. With index 2 and
    // count 4 the element is the third child and the second from the end.
    size_t index { 0 };
    size_t count { 1 };
    std::string filler { "i" }; // tag of the siblings around it

    // Left implicit on purpose of brevity in braces, but the literal is copied into tag, so the
    // element owns its text.
    El(const char* t)
        : tag(t)
    {
    }
    El cls(const char* c) &&
    {
        classes.push_back(c);
        return std::move(*this);
    }
    El with_id(const char* v) &&
    {
        id = v;
        return std::move(*this);
    }
    El attr(const char* k, const char* v) &&
    {
        attrs[k] = v;
        return std::move(*this);
    }
    // Places the element among n children, the others being empty elements with the tag given by
    // fill. Our side learns only the two numbers through describe(), while the browser gets real
    // siblings from tree_html().
    El at(size_t i, size_t n, const char* fill = "i") &&
    {
        index = i;
        count = n;
        filler = fill;
        return std::move(*this);
    }
};

// One comparison: a sheet, the path of elements down to the probed one, and the expected outcome.
// A null why_different demands agreement on each property in kProperties; a text there turns the
// demand round, and the case fails once no property differs.
struct Case {
    const char* name;
    const char* css;
    std::vector<El> chain; // outermost first; the last one is probed
    const char* why_different { nullptr }; // set where WXSS differs on purpose
};

// The properties read on both sides; the same list is written into the page's script, so the two
// cannot drift apart. None of them is inherited in CSS, which lets initial_value() answer for an
// undeclared one whatever the ancestors hold. A new entry needs its own answer there, and
// applied() must know any shorthand that covers it.
const std::array<const char*, 5> kProperties
    = { "width", "height", "margin-top", "background-color", "opacity" };

// Fixtures are tied to their results by position in this list, which numbers the templates and
// hosts in the page, so entries can be added or moved freely. A sheet may only set what
// kProperties covers if its effect is to be seen. Shorthands in it take one word, because
// applied() hands the whole shorthand value to the longhand.
std::vector<Case> cases()
{
    // In the first case the three rules all match and the id outweighs the class and the tag, so
    // the width is 10px although the view rule comes last. The nth-child case puts li third of
    // four: 2n+1 reaches 3 at n = 1, giving 7px, and it is second from the end, giving 8px.
    return {
        { "specificity", "#x{width:10px} .a{width:20px} view{width:30px}",
            { El("view").with_id("x").cls("a") } },
        { "source order", ".a{width:1px} .b{width:2px}", { El("view").cls("a").cls("b") } },
        { "important", ".a{width:1px !important} #x{width:2px}",
            { El("view").with_id("x").cls("a") } },
        { "important by specificity", ".a{width:1px !important} #x{width:2px !important}",
            { El("view").with_id("x").cls("a") } },
        { "shorthand hides weaker longhand", ".a.b{margin:5px} .b{margin-top:9px}",
            { El("view").cls("a").cls("b") } },
        { "longhand over weaker shorthand", ".b{margin:5px} .a.b{margin-top:9px}",
            { El("view").cls("a").cls("b") } },
        { "important shorthand over normal longhand",
            ".b{margin:5px !important} #x.b{margin-top:9px}",
            { El("view").with_id("x").cls("b") } },
        { "background shorthand", ".a{background:red} .b{background-color:blue} .a.b{opacity:0.5}",
            { El("view").cls("a").cls("b") } },
        { "background shorthand stronger", ".a.b{background:red} .b{background-color:blue}",
            { El("view").cls("a").cls("b") } },
        { "descendant", ".p .c{width:3px}",
            { El("view").cls("p"), El("view"), El("text").cls("c") } },
        { "child", ".p > .c{width:4px} .q > .c{height:5px}",
            { El("view").cls("p"), El("view").cls("q"), El("text").cls("c") } },
        { "attributes",
            "[type='text']{width:5px} [lang|=en]{height:6px} [class~=b]{opacity:0.5} "
            "[x^=ab]{margin-top:1px}",
            { El("view")
                    .cls("a")
                    .cls("b")
                    .attr("type", "text")
                    .attr("lang", "en-US")
                    .attr("x", "abc") } },
        { "nth-child", "li:nth-child(2n+1){width:7px} li:nth-last-child(2){height:8px}",
            { El("ul"), El("li").at(2, 4) } },
        { "first and last",
            "li:first-child{width:1px} li:last-child{height:2px} li:only-child{opacity:0.5}",
            { El("ul"), El("li").at(0, 1) } },
        { "pseudo-element rules stay off the element", "a::before{width:8px} a:after{height:8px}",
            { El("a") } },
        { "tag case", "VIEW{width:4px}", { El("view") } },
        { "custom property", "page{--w:11px} .a{width:var(--w)} .a{height:var(--missing, 12px)}",
            { El("page"), El("view").cls("a") } },
        { "calc", ".a{width:calc(10px + 5px);height:calc(20px - 5px)}", { El("view").cls("a") } },
        { "media",
            "@media (max-width: 400px){.a{width:14px}} @media (min-width: 401px){.a{height:1px}} "
            "@media (orientation: portrait){.a{opacity:0.5}}",
            { El("view").cls("a") } },
        { "colours",
            ".a{background-color:#f0a8} .b{background-color:RGB( 10%, 50%, 100% )} "
            ".c{background-color:DarkGrey}",
            { El("view").cls("a") } },
        { "colours b", ".b{background-color:rgba(0,0,0,.5)}", { El("view").cls("b") } },
        { "colours c", ".c{background-color:transparent;opacity:.25}", { El("view").cls("c") } },
        { "hover never matches", "a:hover{width:1px}", { El("a") } },
        { "id with class beats id", "view#x.a{width:1px} #x{width:2px}",
            { El("view").with_id("x").cls("a") } },
        { "universal with attribute", "*[k]{width:3px} [k=v]{height:4px}",
            { El("view").attr("k", "v") } },
        { "important longhand under stronger shorthand",
            ".a.b{margin:1px} .b{margin-top:2px !important}", { El("view").cls("a").cls("b") } },
        { "odd and even",
            "li:nth-child(odd){width:1px} li:nth-child(even){height:1px} "
            "li:nth-child(-n+2){opacity:0.5}",
            { El("ul"), El("li").at(1, 4) } },
        { "dash match exact", "[lang|=zh]{width:1px} [lang|=z]{height:1px}",
            { El("view").attr("lang", "zh") } },
        // hsl() stays text in the sheet; style application reads it with the colour parser.
        { "hsl through style application", ".a{background-color:hsl(120, 100%, 25%)}",
            { El("view").cls("a") } },
        { "descendant through several levels", "page .list text{width:9px}",
            { El("page"), El("view").cls("list"), El("view"), El("view"), El("text") } },
        { "sibling combinators", "h1 + p{width:1px} h1 ~ p{height:2px}",
            { El("view"), El("p").at(1, 2, "h1") },
            "the chain carries no siblings, so + and ~ never match" },
        { "descendant step backtracks", ".a > .b .c{width:2px}",
            { El("view").cls("a"), El("view").cls("b"), El("view").cls("b"),
                El("text").cls("c") } },
        // A pseudo-class the matcher does not know makes its selector match nothing, which
        // agrees with the browser wherever the browser's answer is "no".
        { "unknown pseudo-classes match nothing", ".a:not(.a){width:3px} .a:disabled{height:4px}",
            { El("view").cls("a") } },
        { "negations of compounds",
            ".a:not(.b){width:3px} .a:not(:last-child){height:4px} .a:not(.a, .c){margin-top:5px}"
            " .a:not(:not(.a)){margin-left:6px}",
            { El("view"), El("view").cls("a").at(0, 2) } },
        { "units in any case", ".a{width:3PX;height:2Px;margin-top:1pX}", { El("view").cls("a") } },
        { "custom properties are global", ".x{--w:13px} .a{width:var(--w)}",
            { El("view").cls("a") },
            "one custom property table serves the whole sheet, whatever the declaring selector" },
        { "double semicolon", ".a{width:5px;;}", { El("view").cls("a") },
            "a stray ';' ends the block and fails the sheet" },
        { "comment in selector", ".a /* note */ {width:6px}", { El("view").cls("a") },
            "comments inside a selector are part of it" },
    };
}

// Builds the matcher's view of an element. Classes and id are passed twice, as themselves and as
// attributes, so that attribute selectors see them as they would in HTML: classes a and b also
// become class="a b", which [class~=b] needs.
ElementDesc describe(const El& e)
{
    AttributeMap attrs = e.attrs;
    if (!e.classes.empty()) {
        std::string joined;
        for (const std::string& c : e.classes)
            joined += (joined.empty() ? "" : " ") + c;
        attrs["class"] = joined;
    }
    // An empty id means none, so it goes on as nullopt and adds no id attribute.
    std::optional<std::string> id;
    if (!e.id.empty()) {
        attrs["id"] = e.id;
        id = e.id;
    }
    return ElementDesc::make(e.tag, id, e.classes, attrs).with_position(e.index, e.count);
}

// Writes the start tag that mirrors describe(). Texts go in as they are, without escaping, so
// fixture names and values must not hold quotes or angle brackets.
std::string open_tag(const El& e, bool probe)
{
    std::string out = "<" + e.tag;
    if (!e.classes.empty()) {
        out += " class=\"";
        for (size_t i = 0; i < e.classes.size(); ++i)
            out += (i ? " " : "") + e.classes[i];
        out += "\"";
    }
    if (!e.id.empty()) out += " id=\"" + e.id + "\"";
    for (const auto& [k, v] : e.attrs)
        out += " " + k + "=\"" + v + "\"";
    // The marker attribute is how the page's script finds the element to measure; tree_html() asks
    // for it on the last level alone, so each tree holds one.
    if (probe) out += " zorv-probe";
    return out + ">";
}

// Writes one level of the chain and recurses into the next from inside the real element. For li at
// index 2 of 4 with the default filler it gives two empty i elements, the li with its contents,
// then one more i. Were index not below count, the real element and the probe inside it would be
// left out.
std::string tree_html(const std::vector<El>& chain, size_t level)
{
    const El& e = chain[level];
    std::string out;
    for (size_t i = 0; i < e.count; ++i) {
        if (i != e.index) {
            out += "<" + e.filler + "></" + e.filler + ">";
            continue;
        }
        out += open_tag(e, level + 1 == chain.size());
        if (level + 1 < chain.size()) out += tree_html(chain, level + 1);
        out += "</" + e.tag + ">";
    }
    return out;
}

// What the style layer ends with for one property after applying the cascade's declarations
// in order: a longhand sets itself; a one-word shorthand sets the longhands it covers.
std::optional<StyleValue> applied(
    const StyleSheet& sheet, std::span<const ElementDesc> chain, std::string_view property)
{
    // Later declarations overwrite earlier ones, so the last one that touches the property wins.
    // For ".a.b{margin:5px} .b{margin-top:9px}" the weaker 9px comes first and the stronger margin
    // then replaces it with 5px. An empty result means nothing declared the property.
    std::optional<StyleValue> current;
    for (const DeclarationRef& d : sheet.cascade_chain(chain)) {
        if (d.name == property) {
            current = *d.value;
        } else if ((d.name == "margin" && property.starts_with("margin-"))
            || (d.name == "background" && property == "background-color")) {
            current = *d.value;
        }
    }
    return current;
}

// The text getComputedStyle gives for a property that no rule sets. The last return stands for
// opacity and would also catch any property added to kProperties without a branch here.
std::string initial_value(std::string_view property)
{
    if (property == "width" || property == "height") return "auto";
    if (property == "margin-top") return "0px";
    if (property == "background-color") return "rgba(0, 0, 0, 0)";
    return "1";
}

// Compares our value with Chromium's computed text; nothing when they agree.
std::optional<std::string> mismatch(
    const std::optional<StyleValue>& ours, std::string_view property, const std::string& theirs)
{
    // With no declaration of ours, agreement means the browser too was left at its initial value;
    // a rule that only the browser applied shows up here.
    if (!ours) {
        if (theirs == initial_value(property)) return std::nullopt;
        return fmt::format("ours: (initial {}), chromium: {}", initial_value(property), theirs);
    }
    const StyleValue& v = *ours;
    switch (v.kind()) {
    case StyleValue::Kind::Color: {
        auto c = color_parse::parse_color_str(theirs);
        Color o = v.color_value();
        // Alpha may be one step off because the browser prints it as a rounded decimal, which need
        // not come back to the same byte. The colour channels are printed as whole numbers and
        // must be equal.
        if (c && c->r == o.r && c->g == o.g && c->b == o.b && std::abs(int(c->a) - int(o.a)) <= 1)
            return std::nullopt;
        break;
    }
    case StyleValue::Kind::Length: {
        std::string_view t = theirs;
        std::string_view suffix = unit_suffix(v.unit());
        // The unit has to match as text before the numbers are compared, so equal lengths written
        // in different units count as a mismatch. The suffix is then cut off, leaving the bare
        // number to parse.
        if (t.ends_with(suffix)) {
            auto n = text::parse_f32(t.substr(0, t.size() - suffix.size()));
            if (n && std::fabs(*n - v.number_value()) < 0.01f) return std::nullopt;
        }
        break;
    }
    case StyleValue::Kind::Number: {
        auto n = text::parse_f32(theirs);
        if (n && std::fabs(*n - v.number_value()) < 0.001f) return std::nullopt;
        break;
    }
    case StyleValue::Kind::Auto:
        if (theirs == "auto") return std::nullopt;
        break;
    // Values kept as text agree when the texts are the same or when both read as the same colour.
    // The second test is for values such as hsl(120, 100%, 25%), which the browser reports in
    // another notation.
    default: {
        if (theirs == v.text_value()) return std::nullopt;
        auto theirs_color = color_parse::parse_color_str(theirs);
        auto ours_color = color_parse::parse_color_str(v.text_value());
        if (theirs_color && ours_color && *theirs_color == *ours_color) return std::nullopt;
        break;
    }
    }
    return fmt::format("ours: {}, chromium: {}", v.dump(), theirs);
}

// Takes the first path that exists and may be executed; nullopt makes the test skip itself.
std::optional<std::string> find_chromium()
{
    for (const char* candidate : { "/usr/bin/chromium", "/usr/bin/chromium-browser" }) {
        if (access(candidate, X_OK) == 0) return std::string(candidate);
    }
    return std::nullopt;
}

TEST(WxssChromiumDiff, WinningDeclarationsMatchComputedStyle)
{
    auto chromium = find_chromium();
    if (!chromium) GTEST_SKIP() << "chromium is not installed";

    // Kept for the whole test, since the page is built from this list and the results are looked
    // up by the same positions.
    const std::vector<Case> all = cases();
    std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>\n";
    for (size_t i = 0; i < all.size(); ++i) {
        // Template content is inert, so the style of a case does nothing until it is cloned into
        // that case's shadow root, where its rules cannot reach other cases. The wrapper keeps the
        // outermost chain element inside a parent of its own.
        html += fmt::format(
            "<template id=\"t{}\"><style>{}</style><zorv-root>{}</zorv-root></template>\n", i,
            all[i].css, tree_html(all[i].chain, 0));
        // The host is not displayed, so there is no layout and getComputedStyle returns computed
        // values rather than used ones: an unset width stays "auto" instead of becoming a number
        // of pixels.
        html += fmt::format("<div id=\"h{}\" style=\"display:none\"></div>\n", i);
    }
    html += "<pre id=\"out\"></pre><script>\nconst props = [";
    for (const char* p : kProperties)
        html += fmt::format("'{}',", p);
    // This piece passes through fmt, so its literal brace is doubled; the next piece is appended
    // as it stands and has single ones.
    html += fmt::format("];\nlet out = '';\nfor (let i = 0; i < {}; i++) {{\n", all.size());
    // The script collects everything in one string and stores it at the end. An exception in any
    // case, for instance from a missing probe, therefore leaves the output empty and fails the
    // whole test at the row count.
    html += "  const root = document.getElementById('h' + i).attachShadow({mode: 'open'});\n"
            "  root.appendChild(document.getElementById('t' + i).content.cloneNode(true));\n"
            "  const probe = root.querySelector('[zorv-probe]');\n"
            "  const cs = getComputedStyle(probe);\n"
            "  for (const p of props) out += i + '\\t' + p + '\\t' + cs.getPropertyValue(p) + "
            "'\\n';\n"
            "}\nout += 'viewport\\t' + innerWidth + '\\t' + innerHeight + '\\n';\n"
            "document.getElementById('out').textContent = out;\n</script></body></html>\n";

    // The process id keeps test processes running at the same time out of each other's page and
    // browser profile.
    const auto dir
        = std::filesystem::temp_directory_path() / fmt::format("zorv-wxss-diff-{}", getpid());
    std::filesystem::create_directories(dir);
    const auto page = dir / "page.html";
    // The stream is a temporary, so it is closed, and the page written out, at the end of this
    // statement, before the browser opens the file.
    std::ofstream(page) << html;
    // The window size is only a request; the page reports the viewport it really got. Paths stand
    // in single quotes for the shell, and the browser's error output is dropped so that only the
    // DOM arrives on the pipe.
    std::string command = fmt::format(
        "'{}' --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking "
        "--disable-component-update --disable-sync --window-size=375,667 --user-data-dir='{}' "
        "--dump-dom 'file://{}' 2>/dev/null",
        *chromium, (dir / "profile").string(), page.string());
    std::string dom;
    // If the command cannot be started, dom stays empty and the search for the result block below
    // reports it.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            dom.append(buffer, n);
        pclose(pipe);
    }
    // Removed before the first assertion, because a failing ASSERT returns from the test at once
    // and would leave the directory behind.
    std::filesystem::remove_all(dir);

    // Lines "case<TAB>property<TAB>value" inside the <pre>.
    std::map<std::pair<size_t, std::string>, std::string> computed;
    std::string viewport;
    size_t start = dom.find("<pre id=\"out\">");
    ASSERT_NE(start, std::string::npos) << "no result from chromium";
    // 14 is the length of the opening tag searched for above, so the body starts with the first
    // result row.
    std::string_view body = std::string_view(dom).substr(start + 14);
    body = body.substr(0, body.find("</pre>"));
    while (!body.empty()) {
        size_t nl = body.find('\n');
        std::string_view line = body.substr(0, nl);
        size_t t1 = line.find('\t');
        size_t t2 = line.find('\t', t1 + 1);
        // Tested first because this row has two tabs as well and would otherwise pass as a result,
        // with std::stoul throwing on the word "viewport". In a row such as "0\twidth\t10px" the
        // tabs are at 1 and 7, which gives case 0, width and 10px.
        if (line.starts_with("viewport\t"))
            viewport = std::string(line.substr(9));
        else if (t1 != std::string_view::npos && t2 != std::string_view::npos)
            computed[{ std::stoul(std::string(line.substr(0, t1))),
                std::string(line.substr(t1 + 1, t2 - t1 - 1)) }]
                = std::string(line.substr(t2 + 1));
        // The last line may lack a newline. Going on would add one to npos, which wraps to zero,
        // remove nothing and loop forever.
        if (nl == std::string_view::npos) break;
        body.remove_prefix(nl + 1);
    }
    // Each case must have given one row per property. This also covers the lookups further down,
    // where operator[] would quietly create an empty text for a missing row.
    ASSERT_EQ(computed.size(), all.size() * kProperties.size());

    // Media queries are settled against the viewport the browser really had.
    ASSERT_FALSE(viewport.empty());
    EnvContext browser;
    std::string_view vp = viewport;
    browser.viewport_width = text::parse_f32(vp.substr(0, vp.find('\t'))).value_or(0);
    browser.viewport_height = text::parse_f32(vp.substr(vp.find('\t') + 1)).value_or(0);
    // Set before any sheet is parsed, so parsing and cascading both run under the browser's
    // viewport. At a width of 375, for example, the max-width: 400px rule applies and the
    // min-width: 401px rule does not.
    calc_env::set_env_context(browser);
    for (size_t i = 0; i < all.size(); ++i) {
        const Case& c = all[i];
        SCOPED_TRACE(c.name);
        auto parsed = WxssParser(c.css).parse();
        // A sheet that fails to parse counts as an empty one, so each property falls back to its
        // initial value. That is how the stray semicolon case differs: the browser reports 5px and
        // our side has auto.
        StyleSheet sheet = parsed.is_ok() ? parsed.release_value() : StyleSheet();
        std::vector<ElementDesc> chain;
        for (const El& e : c.chain)
            chain.push_back(describe(e));
        std::vector<std::string> differences;
        for (const char* property : kProperties) {
            if (auto diff
                = mismatch(applied(sheet, chain, property), property, computed[{ i, property }]))
                differences.push_back(fmt::format("{}: {}", property, *diff));
        }
        // One differing property is enough here. If the engine comes to agree with the browser on
        // such a case, this fails and the case has to lose its why_different text.
        if (c.why_different) {
            EXPECT_FALSE(differences.empty())
                << "expected to differ from the browser: " << c.why_different;
        } else {
            for (const std::string& d : differences)
                ADD_FAILURE() << d;
        }
    }
    // Puts the default environment back for later tests in the process. The checks in the loop
    // record failures without returning, so a mismatch does not skip this line.
    calc_env::set_env_context(EnvContext {});
}

} // namespace
} // namespace zrv::wxss
