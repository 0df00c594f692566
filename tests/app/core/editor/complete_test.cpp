/*
 * Tests code completion for markup, style sheets, scripts and JSON. Most cases call complete with
 * the text before the caret, the whole file, its path and a reader that serves a small in-memory
 * project; the path decides what is offered, and the answer is a typed prefix with ranked items,
 * or nothing. Other tests call the ranking, snippet expansion, text scanners and JSON path
 * directly. Two more run every caret position of a corpus and load snippets from an extension.
 */
#include "app/core/editor/complete.h"
#include "app/core/editor/wx_schema.h"

#include "app/core/app/u8.h"
#include "tests/app/core/editor/editor_test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace zrv::editor {
namespace {

Suggestion sug(const char* label, SugKind kind = SugKind::Variable)
{
    return { u8(label), u8(label), QString(), kind };
}

// An absent result gives an empty list too, so tests that care about the difference check the
// optional itself.
QStringList labels(const std::optional<Completions>& c)
{
    QStringList out;
    if (c)
        for (const Suggestion& s : c->items)
            out.append(s.label);
    return out;
}

const WxSchema& schema()
{
    const WxSchema* loaded = WxSchema::load();
    EXPECT_NE(loaded, nullptr);
    return *loaded;
}

// A small project the completers read their sibling files from.
FileReader project_reader()
{
    // Only three files exist; all other paths read as absent. So app.wxss, for one, has no markup
    // beside it to take classes from.
    return [](const QString& path) -> std::optional<QString> {
        // The functions cover the forms a handler may take: shorthand, function, async function
        // and arrow with or without parentheses. The "if (x) {}" inside helper looks like a method
        // and must not be taken for one.
        if (path == u8("pages/index/index.js"))
            return u8("Page({\n  data: {\n    list: [1, 2],\n    user: { name: 'a', age: 3 },\n"
                      "    count: 0\n  },\n  onLoad() {},\n  onTap(e) {\n  },\n"
                      "  onSave: function () {},\n  onDrop: async function () {},\n"
                      "  onPick: (e) => {},\n  onKey: e => 1,\n  helper() { if (x) {} },\n})\n");
        // Of these classes page, main-box, card, _a and -b count. A value with a binding is
        // skipped whole, so its x is lost as well; 9bad starts with a digit, and hover-class is
        // another attribute.
        if (path == u8("pages/index/index.wxml"))
            return u8("<view class=\"page main-box\"><text class=\"{{dyn}} x\"/>"
                      "<view class=\"card _a -b 9bad\"></view><view hover-class=\"hov\"/></view>");
        if (path == u8("app.json"))
            return u8("{\"pages\": [\"pages/index/index\", \"pages/me/me\"]}");
        return std::nullopt;
    };
}

// before ends at the caret, while file is the whole text. With file left out, names can come only
// from the schema, the snippets and the sibling files.
std::optional<Completions> run(const char* path, const char* before, const char* file = "",
    const QList<Suggestion>& snippets = {})
{
    return complete(schema(), u8(before), u8(file), snippets, u8(path), project_reader());
}

// Sizes are lower bounds, so the asset can grow without touching the test, while a table that
// fails to load still shows.
TEST(Complete, SchemaAssetLoadsWithEveryTable)
{
    const WxSchema& s = schema();
    EXPECT_GE(s.tags.size(), 40u);
    ASSERT_NE(s.tag(u8("image")), nullptr);
    EXPECT_TRUE(s.tag(u8("image"))->self_closing);
    EXPECT_FALSE(s.tag(u8("view"))->self_closing);
    EXPECT_GE(s.wx.size(), 100u);
    for (const char* table :
        { "APP_JSON", "WINDOW_JSON", "PAGE_JSON", "TABBAR_JSON", "TABBAR_ITEM", "SUBPKG_JSON" })
        EXPECT_NE(s.json_table(u8(table)), nullptr) << table;
    // The registry's tags and the built-in components are all described.
    for (const char* tag :
        { "view", "scroll-view", "swiper-item", "rich-text", "picker-view-column", "list-view",
            "grid-view", "sticky-header", "movable-view", "page-container", "navigation-bar",
            "root-portal", "match-media", "open-data", "editor", "audio" })
        EXPECT_NE(s.tag(u8(tag)), nullptr) << tag;
    EXPECT_FALSE(WxSchema::from_json_text("[]").is_ok());
    EXPECT_FALSE(WxSchema::from_json_text("{\"TAGS\":{}}").is_ok());
}

TEST(Complete, RankScoresAndDeduplicates)
{
    // For "set" the labels that start with it exactly come first, then the one that differs in
    // case, then those that merely contain it. The label "set" is already typed in full and drops
    // out, the second setA is a duplicate, and "name" does not match.
    const QList<Suggestion> items { sug("reset"), sug("Set"), sug("setA"), sug("set"), sug("setB"),
        sug("setA", SugKind::Method), sug("name"), sug("xsetx") };
    EXPECT_EQ(labels(done(u8("set"), items)),
        QStringList({ u8("setA"), u8("setB"), u8("Set"), u8("reset"), u8("xsetx") }));
    // One character never matches inside a label.
    EXPECT_EQ(labels(done(u8("e"), items)), QStringList());
    // An empty prefix keeps the first 60 as given, duplicates included.
    QList<Suggestion> many;
    for (int k = 0; k < 70; ++k)
        many.append(sug(k % 2 ? "a" : "b"));
    EXPECT_EQ(rank(many, QString()).size(), 60);
    // Typing the only label closes the list.
    EXPECT_FALSE(done(u8("name"), { sug("name") }));
}

// start and end enclose the first placeholder in the expanded text: "a(${x}, ${y})" becomes "a(x,
// y)" with 2 to 3 around x. Without a placeholder both sit at the end, and an unclosed "${" stays
// as plain text.
TEST(Complete, ExpandsSnippets)
{
    struct Case {
        const char* insert;
        const char* indent;
        const char* text;
        int start;
        int end;
    };
    // Each new line takes over the current indent, and a tab of the snippet becomes two spaces:
    // with an indent of two the inner line gets four. The indent itself is kept as it is, so a tab
    // there stays a tab and "sel" starts at 5 in "x\n\t  sel".
    const Case cases[] = {
        { "view>${}</view>", "", "view></view>", 5, 5 },
        { "${true}", "", "true", 0, 4 },
        { "log(${})", "", "log()", 4, 4 },
        { "a(${x}, ${y})", "", "a(x, y)", 2, 3 },
        { "a ${x", "", "a ${x", 5, 5 },
        { "if (${}) {\n\t\n}", "  ", "if () {\n    \n  }", 4, 4 },
        { "x\n\t${sel}", "\t", "x\n\t  sel", 5, 8 },
        { "plain", "", "plain", 5, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.insert);
        EXPECT_EQ(
            expand_snippet(u8(c.insert), u8(c.indent)), (Expansion { u8(c.text), c.start, c.end }));
    }
}

// sibling cuts at the last dot of the whole path, even one in a folder name, so "a.b/c" gives
// "a.js"; without a dot the extension is appended. word_at_end walks back over letters, digits and
// extra characters, by default "_" and "$"; passing "_-" lets "a-b" count as one word.
TEST(Complete, SiblingAndWord)
{
    EXPECT_EQ(sibling(u8("pages/a/a.wxml"), u8("js")), u8("pages/a/a.js"));
    EXPECT_EQ(sibling(u8("Makefile"), u8("js")), u8("Makefile.js"));
    EXPECT_EQ(sibling(u8("a.b/c"), u8("js")), u8("a.js"));
    EXPECT_EQ(word_at_end(u8("x.foo_$1")), u8("foo_$1"));
    EXPECT_EQ(word_at_end(u8("a-b"), u"_-"), u8("a-b"));
    EXPECT_EQ(word_at_end(u8("a ")), QString());
    // A path whose only dot is in a folder name has no file type of its own.
    EXPECT_FALSE(run("a.wxml/page", "<"));
}

// Only the leading labels are compared, in order, so further rows do no harm; a case with an empty
// list checks the prefix alone. The prefix matters as much as the labels, because it is the typed
// text an accepted item replaces.
TEST(Complete, Wxml)
{
    const char* page = "pages/index/index.wxml";
    struct Case {
        const char* name;
        const char* before;
        const char* prefix; // nullptr: nothing offered
        std::vector<const char*> first; // the first labels, in order
    };
    // Attribute names need at least one typed letter, and those already on the tag are left out:
    // after id="a" a further "i" finds nothing, since a single letter matches only at the start of
    // a label. In bindings the page's data keys come first, followed by item and index. After a
    // dot inside a binding nothing is offered.
    const Case cases[] = {
        { "after <", "<", "", { "view", "text", "image" } },
        { "closing tags", "<view></vi", "vi", { "view" } },
        { "attribute names", "<button ty", "ty", { "type" } },
        { "nothing after a blank", "<button ", nullptr, {} },
        { "written attributes are left out", "<view id=\"a\" i", nullptr, {} },
        { "attributes not yet written", "<view hidden i", "i", { "id" } },
        { "events", "<view bindt", "bindt", { "bindtap", "bindtouchstart" } },
        { "handlers", "<button bindtap=\"on", "on",
            { "onTap", "onSave", "onDrop", "onPick", "onKey" } },
        // Values in single quotes are values too, and the other quote inside one is text.
        { "handlers in single quotes", "<button bindtap='on", "on", { "onTap", "onSave" } },
        { "binding in single quotes", "<view hidden='{{co", "co", { "count" } },
        { "listed values in single quotes", "<image class='a' mode='aspect", "aspect",
            { "aspectFit", "aspectFill" } },
        { "single quotes inside a value", "<view class=\"{{on ? 'a' : ''}}\" bindt", "bindt",
            { "bindtap" } },
        { "listed values", "<image mode=\"aspect", "aspect", { "aspectFit", "aspectFill" } },
        // The "<" and ">" of expressions are not markup.
        { "attribute after a binding with >", "<view wx:if=\"{{list.length > 0}}\" hid", "hid",
            { "hidden" } },
        { "text after a tag whose binding has >", "<view wx:if=\"{{count > 0}}\">wx", "wx",
            { "wxfor" } },
        { "comparison in a binding in text", "<view>{{ count < 10 ? co", "co", { "count" } },
        { "comparison in a binding in a value", "<view hidden=\"{{ count < co", "co", { "count" } },
        { "after a comment holding a quote", "<!-- it's -->\n<view>{{ co", "co", { "count" } },
        { "binding in a value", "<view hidden=\"{{", "",
            { "list", "user", "count", "item", "index" } },
        { "binding in text", "<view>{{ co", "co", { "count" } },
        { "member of a binding", "<view>{{ item.", nullptr, {} },
        { "member of a binding in a value", "<view hidden=\"{{user.", nullptr, {} },
        { "page paths", "<navigator url=\"/pages/", "/pages/", {} },
        { "a value without a list", "<view class=\"", nullptr, {} },
        { "snippets in text", "<view>wx", "wx", { "wxfor", "wxif", "wxs" } },
        { "element snippets in text", "<view>\n  scr", "scr", { "scroll-view" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = run(page, c.before);
        // On a mismatch the message lists what was offered, which shows at once which completer
        // answered.
        ASSERT_EQ(result.has_value(), c.prefix != nullptr)
            << labels(result).join(u' ').toStdString();
        if (!result) continue;
        EXPECT_EQ(result->prefix, u8(c.prefix));
        const QStringList got = labels(result);
        for (size_t k = 0; k < c.first.size(); ++k)
            EXPECT_EQ(got.value(qsizetype(k)), u8(c.first[k])) << k;
    }
    // After "<" the bracket is already there, so the insert text starts with the name; in plain
    // text it brings its own "<". Self-closing tags end in "/>" with the caret before it, and
    // others get their closing tag.
    const auto tags = run(page, "<");
    EXPECT_EQ(tags->items[0].insert, u8("view>${}</view>"));
    EXPECT_EQ(run(page, "<im")->items[0].insert, u8("image ${}/>"));
    EXPECT_EQ(run(page, "<view>ima")->items[0].insert, u8("<image ${}/>"));
    EXPECT_EQ(run(page, "<vi")->items[0].label, u8("view"));
    EXPECT_EQ(run(page, "</vi")->items[0].insert, u8("view>"));
    // A switch attribute goes in as its bare name, others with quotes and the caret between them.
    // The detail names the kind of the attribute or lists its allowed values.
    const auto attrs = run(page, "<view hid");
    EXPECT_EQ(attrs->items[0].insert, u8("hidden"));
    EXPECT_EQ(attrs->items[0].detail, u8("开关属性"));
    const auto typed = run(page, "<button ty");
    EXPECT_EQ(typed->items[0].insert, u8("type=\"${}\""));
    EXPECT_TRUE(typed->items[0].detail.startsWith(u8("可选 primary / default")));
    const auto event = run(page, "<view bindta");
    EXPECT_EQ(event->items[0].insert, u8("bindtap=\"${}\""));
    // The paths come from the pages list of app.json and gain the leading slash that the typed
    // value already has.
    EXPECT_EQ(labels(run(page, "<navigator url=\"/pages/")),
        QStringList({ u8("/pages/index/index"), u8("/pages/me/me") }));
    // onLoad is written just like onTap but belongs to the page's life cycle, so it is no
    // candidate for an event.
    EXPECT_FALSE(labels(run(page, "<button bindtap=\"")).contains(u8("onLoad")));
}

// The completer has to know where the caret stands: in a selector, a property name, a value or a
// comment. Expected labels are compared from the top of the list, and an empty list means that
// only the prefix is checked.
TEST(Complete, Wxss)
{
    const char* sheet = "pages/index/index.wxss";
    struct Case {
        const char* name;
        const char* path;
        const char* before;
        const char* prefix;
        std::vector<const char*> labels;
    };
    // A second colon, as in a URL, still belongs to the same value and must not start a new one.
    // Class names keep the order of the page's markup. A property without listed values offers
    // nothing.
    const Case cases[] = {
        { "property names", sheet, ".a {\n  dis", "dis", { "display" } },
        { "values after the colon", sheet, ".a { display:", "",
            { "flex", "block", "inline-block", "inline", "inline-flex", "grid", "none" } },
        { "a second colon", sheet, ".a { background-image: url(http:", "", {} },
        { "classes of the page", sheet, ".", "", { "page", "main-box", "card", "_a", "-b" } },
        { "no page markup", "app.wxss", ".ca", nullptr, {} },
        { "pseudo-classes", sheet, "view::be", "be", { "before" } },
        { "tag selectors", sheet, "sw", "sw", { "swiper", "swiper-item", "switch" } },
        { "inside a comment", sheet, ".a { /* dis", nullptr, {} },
        { "property without values", sheet, ".a { gap: ", nullptr, {} },
        // A media block holds rules: selectors there, declarations in its rules.
        { "classes in a media block", sheet, "@media (max-width: 600px) {\n  .ca", "ca",
            { "card" } },
        { "pseudo-classes in a media block", sheet, "@supports (display: grid) {\n  view:fi", "fi",
            { "first-child" } },
        { "properties in a rule of a media block", sheet, "@media screen {\n  .a {\n    dis", "dis",
            { "display" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = run(c.path, c.before);
        ASSERT_EQ(result.has_value(), c.prefix != nullptr)
            << labels(result).join(u' ').toStdString();
        if (!result) continue;
        EXPECT_EQ(result->prefix, u8(c.prefix));
        QStringList expected;
        for (const char* label : c.labels)
            expected.append(u8(label));
        if (!expected.isEmpty()) {
            EXPECT_EQ(labels(result).mid(0, expected.size()), expected);
        }
    }
    // The detail shows the first three values, and the insert text puts the caret between colon
    // and semicolon.
    const auto display = run(sheet, ".a { dis");
    EXPECT_EQ(display->items[0].detail, u8("flex / block / inline-block"));
    EXPECT_EQ(display->items[0].insert, u8("display: ${};"));
}

// Covers what may follow a dot, such as wx, this, this.data or a built-in object, and then plain
// words, which come from the schema, the snippets and the file itself.
TEST(Complete, Script)
{
    const char* script = "pages/index/index.js";
    const QString file = project_reader()(u8(script)).value();
    // Unlike run, this takes the whole file as a separate argument, so a case can do without one.
    auto js = [&](const char* path, const char* before, const QString& text = QString()) {
        return complete(schema(), u8(before), text, {}, u8(path), project_reader());
    };
    const auto wx = js(script, "  wx.", file);
    ASSERT_TRUE(wx);
    // The schema has 100 entries or more for wx. With nothing typed after the dot the first 60 are
    // kept in schema order, so its first entry leads.
    EXPECT_EQ(wx->items.size(), 60);
    EXPECT_EQ(wx->items[0].label, schema().wx[0].value(0));
    // Here wx is a member of something else, and in the next two lines it stands in a string and
    // in a comment, so none of them may offer the API. A block comment that has ended no longer
    // counts.
    EXPECT_FALSE(js(script, "a.wx.", file));
    EXPECT_FALSE(js(script, "  x = 'wx.", file));
    EXPECT_FALSE(js(script, "  // wx.", file));
    EXPECT_TRUE(js(script, "/* note */ wx.sh", file));
    // Only the top level of data is listed: name and age, which sit inside user, are left out.
    EXPECT_EQ(labels(js(script, "this.data.", file)),
        QStringList({ u8("list"), u8("user"), u8("count") }));
    // No file text is passed, so the keys can only have come from the script of the same page.
    EXPECT_EQ(labels(js("pages/index/index.wxs", "this.data.")),
        QStringList({ u8("list"), u8("user"), u8("count") }));
    const auto members = js(script, "this.on", file);
    EXPECT_EQ(labels(members).mid(0, 5),
        QStringList({ u8("onTap"), u8("onSave"), u8("onDrop"), u8("onPick"), u8("onKey") }));
    // A method goes in with its parentheses and the caret between them.
    EXPECT_EQ(members->items[0].insert, u8("onTap(${})"));
    EXPECT_EQ(js(script, "Math.fl")->items[0].insert, u8("floor(${})"));
    EXPECT_EQ(js(script, "Promise.")->items.size(), 4);
    // The "e" belongs to the number 1e and does not start a name.
    EXPECT_FALSE(js(script, "x = 1e", file));
    // Identifiers of three characters or more, after the schema's own entries.
    const auto words = js(script, "  he", file);
    EXPECT_TRUE(labels(words).contains(u8("helper")));
    // The word being typed is found in the file as well, but offering it would change nothing, so
    // no list opens.
    EXPECT_FALSE(js(script, "  zz", u8("zz = 1; ab = 2")));
    // A snippet beats a suggestion of the same label and comes first.
    const QList<Suggestion> snippets { { u8("helper"), u8("helper() {}"), u8("mine"),
        SugKind::Snippet } };
    const auto merged
        = complete(schema(), u8("  hel"), file, snippets, u8(script), project_reader());
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->items[0], snippets[0]);
    EXPECT_EQ(labels(merged).count(u8("helper")), 1);
    // Extension snippets reach files without a completer.
    const auto md = complete(schema(), u8("# he"), QString(), snippets, u8("README.md"), {});
    ASSERT_TRUE(md);
    EXPECT_EQ(md->prefix, u8("he"));
}

TEST(Complete, ScannersAndJsonPath)
{
    // Only keys directly inside data count; brackets in values are skipped along with their
    // content, so c does not appear. The name has to be data as a whole word, which rules out
    // metadata, and a block that is never closed gives no keys.
    EXPECT_EQ(data_keys(u8("Page({ data: { a: 1, b: { c: [1, (2)] }, $d: 'x'\n, e: 2 } })")),
        QStringList({ u8("a"), u8("b"), u8("$d"), u8("e") }));
    EXPECT_EQ(data_keys(u8("const metadata: { a: 1 }")), QStringList());
    EXPECT_EQ(data_keys(u8("x = { data: {")), QStringList());
    EXPECT_TRUE(in_string_or_comment(u8("a = 'b")));
    // The escaped quote does not end the first string; the one after c does. Both strings are
    // closed by the end of the text.
    EXPECT_FALSE(in_string_or_comment(u8("a = 'b\\'c' + \"d\"")));
    EXPECT_TRUE(in_string_or_comment(u8("a // b")));
    // A class used twice is listed once, in the order of first use; values with a binding and
    // hover-class are passed over.
    EXPECT_EQ(
        class_names(u8("<a class=\"x y\"/><b hover-class=\"h\" class=\"{{c}}\" class=\"y z\"/>")),
        QStringList({ u8("x"), u8("y"), u8("z") }));
    // The completer gathers only the names ranking keeps: the same list as ranking them all.
    QString markup;
    // Makes 99 different names: row, row-0 to row-89, Row-x and item_0 to item_6. That is more
    // than the 60 rows a list holds, so a wrong cut or order would show.
    for (int k = 0; k < 90; ++k)
        markup += u8("<view class=\"row row-%1 Row-x item_%2\"/>").arg(k).arg(k % 7);
    auto as_classes = [](const QStringList& names) {
        QList<Suggestion> out;
        for (const QString& n : names)
            out.append({ n, n, QString(), SugKind::Cls });
        return out;
    };
    // Asked twice: the names are kept with the markup while it is shared and unchanged; a
    // change, made in place by its only holder, reads it again.
    const QString holder = markup;
    for (int round = 0; round < 2; ++round) {
        for (const char* typed : { "", "r", "ro", "RO", "row", "row-1", "w-1", "item_3", "zz" }) {
            SCOPED_TRACE(typed);
            EXPECT_EQ(labels(done(u8(typed), as_classes(class_names_for(markup, u8(typed))))),
                labels(done(u8(typed), as_classes(class_names(markup)))));
        }
        markup.replace(u8("row"), u8("zzz"));
    }
    // "zzz-8" exists too but is already typed in full, so the first name worth keeping is zzz-80.
    // The untouched copy must not answer with names from the changed text.
    EXPECT_EQ(class_names_for(markup, u8("zzz-8")).value(0), u8("zzz-80"));
    EXPECT_TRUE(class_names_for(holder, u8("zzz")).isEmpty());
    struct PathCase {
        const char* text;
        const char* path;
    };
    // Keys are joined by slashes, and an array adds "[]" to its key. Containers that are closed
    // again leave no trace, so after the tabBar object has ended the path is back at the top.
    const PathCase paths[] = {
        { "{", "" },
        { "{\"window\": {", "window" },
        { "{\"tabBar\": {\"list\": [{\"text\": \"a\"}, {", "tabBar/list[]" },
        { "{\"tabBar\": {\"list\": [{}]}, ", "" },
        { "{\"pages\": [", "pages[]" },
        { "{\"a\\\"b\": {", "a\"b" },
        { "{\"subPackages\": [{\"root\": \"x\", ", "subPackages[]" },
    };
    for (const PathCase& c : paths)
        EXPECT_EQ(json_path(u8(c.text)), u8(c.path)) << c.text;
}

// Which keys are offered depends on the file and on the JSON path at the caret. A page's own file
// takes window keys at its top level, and the project configuration gets nothing.
TEST(Complete, Json)
{
    struct Case {
        const char* name;
        const char* path;
        const char* before;
        const char* prefix;
        const char* first;
    };
    // An opening quote before a key belongs to the prefix, because the insert text brings quotes
    // of its own; typed without one, the prefix is the bare word. Inside a value the quote stays
    // outside the prefix.
    const Case cases[] = {
        { "app top level", "app.json", "{\n  \"", "\"", "pages" },
        { "app top level typed", "app.json", "{\n  \"pages\": [],\n  \"win", "\"win", "window" },
        { "app top level unquoted", "app.json", "{\n  \"pages\": [],\n  win", "win", "window" },
        { "window", "app.json", "{\"window\": {\"", "\"", "navigationBarTitleText" },
        { "tab bar item", "app.json", "{\"tabBar\": {\"list\": [{\"", "\"", "pagePath" },
        { "subpackage", "app.json", "{\"subpackages\": [{", "", "root" },
        { "inside pages", "app.json", "{\"pages\": [\"", nullptr, nullptr },
        { "page top level", "pages/a/a.json", "{\"", "\"", "navigationBarTitleText" },
        { "page nested", "pages/a/a.json", "{\"usingComponents\": {\"", nullptr, nullptr },
        { "project config", "project.config.json", "{\"", nullptr, nullptr },
        { "allowed values", "app.json", "{\"window\": {\"navigationBarTextStyle\": \"", "",
            "black" },
        { "no allowed values", "app.json", "{\"window\": {\"navigationBarTitleText\": \"", nullptr,
            nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = run(c.path, c.before);
        ASSERT_EQ(result.has_value(), c.prefix != nullptr)
            << labels(result).join(u' ').toStdString();
        if (!result) continue;
        EXPECT_EQ(result->prefix, u8(c.prefix));
        EXPECT_EQ(result->items[0].label, u8(c.first));
    }
    // The insert text follows the type of the value: an object gets braces with the caret inside,
    // a switch gets "true" preselected.
    const auto window = run("app.json", "{\"wind");
    EXPECT_EQ(window->items[0].insert, u8("\"window\": { ${} }"));
    EXPECT_EQ(run("app.json", "{\"debu")->items[0].insert, u8("\"debug\": ${true}"));
}

// At every caret position of every corpus file, whatever is offered ends the text before the
// caret and holds at most 60 rows.
TEST(Complete, EveryCaretOfTheCorpus)
{
    const QDir dir(QStringLiteral(ZRV_FIXTURES_DIR "/editor/corpus"));
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // The app's files and the project configuration live at the root.
        const bool root = name.startsWith(u8("app.")) || name.startsWith(u8("project."));
        const QString path = root ? name : u8("pages/index/") + name;
        // Runs up to and including the size, so the caret at the very end of the file is tried as
        // well.
        for (qsizetype caret = 0; caret <= text.size(); ++caret) {
            const QString before = text.left(caret);
            const auto result = complete(schema(), before, text, {}, path, project_reader());
            if (!result) continue;
            // A completer with nothing to offer has to return no result at all; an empty list
            // would count as an offer.
            ASSERT_FALSE(result->items.isEmpty());
            ASSERT_LE(result->items.size(), 60) << name.toStdString() << " " << caret;
            // Accepting an item replaces the prefix, so a prefix that is not the tail of the text
            // would overwrite the wrong characters.
            ASSERT_TRUE(before.endsWith(result->prefix))
                << name.toStdString() << " " << caret << " " << result->prefix.toStdString();
        }
    }
}

TEST(Complete, ExtensionSnippetsFollowTheLanguage)
{
    // The language id is "Markdown" while the snippet says "markdown", so the two are matched
    // without regard to case. The extension is given with its dot here and has to work like one
    // without.
    ScopedExtensions extensions({ R"({"kind": "plugin", "name": "md-kit",
        "languages": [{"id": "Markdown", "name": "Markdown", "extensions": [".md"]}],
        "snippets": [{"language": "markdown", "prefix": "tbl", "body": "|\t${a}|", "desc": ""}]})" });
    const QList<Suggestion> snippets = plugin_snippets(u8("notes/README.md"));
    ASSERT_EQ(snippets.size(), 1);
    EXPECT_EQ(snippets[0].label, u8("tbl"));
    // The detail carries the extension's name, which tells the user where the snippet comes from.
    EXPECT_EQ(snippets[0].detail, u8("md-kit"));
    EXPECT_EQ(snippets[0].kind, SugKind::Snippet);
    // The body holds a tab, written as an escape in the JSON; by the time the snippet is offered
    // it has been replaced.
    EXPECT_FALSE(snippets[0].insert.contains(u'\t'));
}

} // namespace
} // namespace zrv::editor
