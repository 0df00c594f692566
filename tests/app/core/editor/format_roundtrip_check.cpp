// The held corpus read back by the engine's own parsers: formatted markup gives the same tree
// (text compared with its white space collapsed; `text` and `wxs` content exact), formatted
// style sheets the same rules, keyframes and imports.

#include "app/core/editor/format.h"
#include "engine/js/js_runtime.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/parser/wxss/parser.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <jsapi.h>
#include <nlohmann/json.hpp>

namespace zrv::editor {
namespace {

std::vector<std::pair<QString, QString>> corpus(const char* suffix)
{
    std::vector<std::pair<QString, QString>> out;
    const QDir dir(QStringLiteral(ZRV_FIXTURES_DIR "/editor/corpus"));
    for (const QString& name :
        dir.entryList({ QLatin1String("*") + QLatin1String(suffix) }, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            out.emplace_back(name, QString::fromUtf8(file.readAll()));
    }
    return out;
}

// Turns each inner run of white space into one blank and drops the runs at both ends: a blank is
// noted only once out has content, and written only when another character follows. So " a \n b "
// becomes "a b".
std::string collapse(const std::string& text)
{
    std::string out;
    bool space = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = !out.empty();
            continue;
        }
        if (space) out.push_back(' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

// A selector list without the blanks around its commas and combinators.
std::string selector_key(const std::string& text)
{
    const std::string squashed = collapse(text);
    std::string out;
    for (size_t k = 0; k < squashed.size(); ++k) {
        const char c = squashed[k];
        const bool joint = c == ',' || c == '>' || c == '+' || c == '~';
        // One blank is removed before the joint and one skipped after it, which is enough because
        // collapse() leaves no longer runs. "a > b , c" becomes "a>b,c", while the blank in "a b"
        // stays, since there it is the descendant combinator.
        if (joint && !out.empty() && out.back() == ' ') out.pop_back();
        out.push_back(c);
        if (joint && k + 1 < squashed.size() && squashed[k + 1] == ' ') ++k;
    }
    return out;
}

// A node as one line per element or text, children indented, for readable failures.
void describe(const wxml::WxmlNode& node, bool exact, int depth, std::string& out)
{
    if (node.is_text) {
        const std::string text = exact ? node.text : collapse(node.text);
        // Text that collapses to nothing is only indentation between tags, which the formatter may
        // add or remove, so it gives no line. In exact mode blank text is kept and compared.
        if (text.empty()) return;
        out.append(size_t(depth) * 2, ' ');
        out += '"';
        out += text;
        out += "\"\n";
        return;
    }
    out.append(size_t(depth) * 2, ' ');
    out += '<';
    out += node.tag;
    for (const auto& [name, value] : node.attrs_sorted()) {
        out += ' ';
        out += name;
        out += '=';
        out += value;
    }
    out += ">\n";
    // Exactness passes down: once inside text or wxs, all deeper nodes are compared with their
    // white space intact.
    const bool raw = exact || node.tag == "text" || node.tag == "wxs";
    for (const wxml::WxmlNode& child : node.children)
        describe(child, raw, depth + 1, out);
}

std::string tree(const QString& source)
{
    const auto nodes = wxml::parse(source.toStdString());
    // A parse failure becomes part of the compared string, so formatted markup that no longer
    // parses differs from the source's tree and shows the parser's message.
    if (nodes.is_error()) return "error: " + nodes.error().message;
    std::string out;
    for (const wxml::WxmlNode& node : nodes.value())
        describe(node, false, 0, out);
    return out;
}

TEST(FormatRoundTrip, MarkupKeepsItsTree)
{
    const auto files = corpus(".wxml");
    ASSERT_GE(files.size(), 2u);
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(tree(format_wxml(text)), tree(text));
    }
}

TEST(FormatRoundTrip, StyleSheetsKeepTheirRules)
{
    const auto files = corpus(".wxss");
    ASSERT_GE(files.size(), 1u);
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name.toStdString());
        auto before = wxss::WxssParser(text.toStdString()).parse();
        auto after = wxss::WxssParser(format_css(text).toStdString()).parse();
        ASSERT_TRUE(before.is_ok()) << before.error().message;
        ASSERT_TRUE(after.is_ok()) << after.error().message;
        const auto& a = before.value().rules.items();
        const auto& b = after.value().rules.items();
        // The loop indexes b by a's count, so the sizes must agree first. The minimum below keeps
        // a nearly empty parse from passing as a match.
        ASSERT_EQ(a.size(), b.size());
        ASSERT_GT(a.size(), 5u);
        for (size_t k = 0; k < a.size(); ++k) {
            SCOPED_TRACE(a[k].selector_text);
            EXPECT_EQ(selector_key(a[k].selector_text), selector_key(b[k].selector_text));
            EXPECT_TRUE(a[k].declarations == b[k].declarations);
        }
        // Imports are compared by value, keyframes by their number.
        EXPECT_EQ(before.value().imports, after.value().imports);
        ASSERT_EQ(before.value().keyframes.size(), after.value().keyframes.size());
    }
}

// Scripts: the same syntax tree from SpiderMonkey's parser, locations left out.
TEST(FormatRoundTrip, ScriptsKeepTheirSyntaxTree)
{
    auto rt = js::JsRuntime::create_or_die();
    {
        // JS_InitReflectParse adds Reflect.parse to the global and needs that global's realm
        // entered. The block ends the realm and the root before any script is evaluated.
        JSContext* cx = rt->context();
        JSAutoRealm realm(cx, rt->global());
        JS::RootedObject global(cx, rt->global());
        ASSERT_TRUE(JS_InitReflectParse(cx, global));
    }
    auto tree_of = [&rt](const QString& source) {
        // Dumping the source as a JSON string gives a quoted literal with newlines, quotes and
        // backslashes escaped, so it can be pasted into the evaluated expression and reaches the
        // parser unchanged.
        const std::string literal = nlohmann::json(source.toStdString()).dump();
        const auto result
            = rt->eval("JSON.stringify(Reflect.parse(" + literal + ", { loc: false }))");
        return result.is_ok() ? result.value() : "error: " + result.error().message;
    };
    // The .wxs files go through the same JavaScript parser and formatter as the .js ones.
    auto files = corpus(".js");
    for (auto& file : corpus(".wxs"))
        files.push_back(std::move(file));
    ASSERT_GE(files.size(), 2u);
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name.toStdString());
        const std::string before = tree_of(text);
        // The source itself has to parse; otherwise two equal error strings would count as equal
        // trees.
        ASSERT_FALSE(before.starts_with("error")) << before;
        EXPECT_EQ(tree_of(format_js(text)), before);
    }
}

} // namespace
} // namespace zrv::editor
