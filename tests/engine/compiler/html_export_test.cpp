// The HTML export: WXSS to CSS, WXML to HTML, loading a package, the emitted project and its
// writing, and the exported fixture packages against reviewed manifests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

#include <openssl/sha.h>

#include "engine/compiler/app_source.h"
#include "engine/compiler/html/css.h"
#include "engine/compiler/html/documents.h"
#include "engine/compiler/html/emit.h"
#include "engine/compiler/html/inner.h"
#include "engine/compiler/html_target.h"
#include "engine/json/json.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "fuzz/html_export/html_export_fuzz.h"

namespace zrv::compiler {
namespace {

namespace fs = std::filesystem;

// A parse failure is recorded without stopping the test and yields an empty list, so a
// table-driven caller still runs its remaining rows. The error check has to come before
// release_value, which needs a successful result.
wxml::NodeVec parse_wxml(std::string_view text)
{
    auto nodes = wxml::WxmlParser(text).parse();
    EXPECT_FALSE(nodes.is_error()) << text;
    return nodes.is_error() ? wxml::NodeVec {} : nodes.release_value();
}

// Invalid text is recorded as a failure and replaced by an empty object, so the rendering under
// test goes on with no data instead of ending the test.
JsonValue parse_json(std::string_view text)
{
    auto value = json::parse(text);
    EXPECT_FALSE(value.is_error()) << text;
    return value.is_error() ? JsonValue::object() : value.release_value();
}

// The file is read in binary mode so that byte counts, digests and picture contents compare
// exactly. A file that cannot be opened gives an empty string rather than an error, so a missing
// golden or output file shows up as a mismatch in the caller's comparison.
std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Missing parent folders are created first, because an output stream does not create them. The
// stream is a temporary that closes at the end of its statement, so the text is on disk before the
// function returns and a loader can read it at once.
void write_text(const fs::path& path, std::string_view text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Owns a fresh folder under /tmp from construction to destruction. Keep one object per folder: a
// copy would hold the same path, and the first destructor to run would remove the folder from
// under the other.
struct TempDir {
    fs::path path;
    TempDir()
    {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/zrv-export-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the process. remove_all deletes a symbolic link itself and not what it
        // points to, so tests that plant links leave the other folder alone.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// ---- WXSS to CSS --------------------------------------------------------------------------

TEST(HtmlExportCss, ConvertsRpxThatStartsAToken)
{
    struct Row {
        const char* in;
        const char* out;
    };
    // Two rpx make one px, so 750rpx becomes 375px. A whole result is written without decimals and
    // another with three: 3rpx gives 1.500px and 1.5rpx gives 0.750px. A minus sign is kept, while
    // the plus of +8rpx is dropped.
    const Row rows[] = {
        { "margin: 20rpx -10rpx", "margin: 10px -5px" },
        { "width:3rpx", "width:1.500px" },
        { "width:750rpx", "width:375px" },
        { "width:1.5rpx", "width:0.750px" },
        { "top:+8rpx", "top:4px" },
        { "width:10px;height:2rem", "width:10px;height:2rem" },
        { "calc(100% - 20rpx)", "calc(100% - 10px)" },
        // Digits glued to a name are part of it; quoted texts and url() stay as written.
        { ".h-100rpx", ".h-100rpx" },
        { "content:\"20rpx\"", "content:\"20rpx\"" },
        { "background:url(/a/20rpx.png)", "background:url(/a/20rpx.png)" },
        { "/* 20rpx */ 20rpx", "/* 20rpx */ 10px" },
        { "1.2.3rpx", "1.2.3rpx" },
    };
    // The input is streamed into the failure message because the loop shares one source line,
    // which would not tell the rows apart.
    for (const Row& row : rows)
        EXPECT_EQ(html::css::convert_rpx(row.in), row.out) << row.in;
}

// Pins how selectors and blocks are told apart. Element names become .wx- classes and page becomes
// #app, but the same words after a dot or hash, inside an attribute value or in an unknown tag
// stay as they are.
TEST(HtmlExportCss, RewritesSelectorsAndAtRules)
{
    struct Row {
        const char* in;
        const char* out;
    };
    // @media is kept and its inner rules are converted, whereas @supports, @layer and @container
    // go together with their whole block; the space before .wx-text is the one that followed the
    // dropped block. In @keyframes, from and to are not treated as element names, but 20rpx still
    // becomes 10px. An unclosed block comes out converted and still unclosed.
    const Row rows[] = {
        { "view .a, page > image{color:red}", ".wx-view .a, #app > .wx-image{color:red}" },
        { ".a view:active{x:1}", ".a .wx-view:active{x:1}" },
        { ".view, #text, my-tag{x:1}", ".view, #text, my-tag{x:1}" },
        { "input[type=\"text view\"]{x:1}", ".wx-input[type=\"text view\"]{x:1}" },
        { "@media (max-width: 400px){view{margin:20rpx}}",
            "@media (max-width: 400px){.wx-view{margin:10px}}" },
        { "@supports (display:grid){.g{display:grid}} text{x:1}", " .wx-text{x:1}" },
        { "@layer base{view{x:1}}@container (min-width:1px){view{x:1}}", "" },
        { "@keyframes k{from{top:0}to{top:20rpx}}", "@keyframes k{from{top:0}to{top:10px}}" },
        { "@import \"a.wxss\";view{x:1}", "@import \"a.wxss\";.wx-view{x:1}" },
        // Braces inside texts and comments do not open or close blocks.
        { ".a{content:\"}\"}view{x:1}", ".a{content:\"}\"}.wx-view{x:1}" },
        { "/* { */view{x:1}", "/* { */.wx-view{x:1}" },
        { ".a{background:url(data:image/png;base64,AAAA)}",
            ".a{background:url(data:image/png;base64,AAAA)}" },
        { ".h-100rpx{height:100rpx}", ".h-100rpx{height:50px}" },
        { "view{x:1", ".wx-view{x:1" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(html::css::wxss_to_css(row.in), row.out) << row.in;
}

TEST(HtmlExportCss, BaseSheetEndsWithTheIconColours)
{
    const std::string base = html::css::base_css();
    EXPECT_NE(base.find("/* 内置图标默认色（由 icon_data 生成）*/\n.wxicon-success{color:#"),
        std::string::npos);
    // The last rule is found by searching backwards, so an icon added after warn-no-circle fails
    // here. The fatal check on npos comes first because substr would throw for that position.
    const size_t last = base.rfind(".wxicon-");
    ASSERT_NE(last, std::string::npos);
    EXPECT_TRUE(base.substr(last).starts_with(".wxicon-warn-no-circle{color:#"));
    EXPECT_TRUE(base.ends_with(";}\n"));
    // The title is escaped while the body goes in as ready markup: a<b turns into a&lt;b, but the
    // paragraph keeps its tags. A caller therefore has to pass a body that is already escaped.
    const std::string doc = html::css::make_html_doc("a<b", ".x{}", "<p>1</p>", 375);
    EXPECT_NE(doc.find("<title>a&lt;b</title>"), std::string::npos);
    EXPECT_NE(doc.find("#app{width:375px;"), std::string::npos);
    EXPECT_TRUE(doc.ends_with("<body><div id=\"app\"><p>1</p></div></body></html>"));
}

// ---- WXML to HTML ---------------------------------------------------------------------------

TEST(HtmlExportEmit, MapsElementsTheWayTheRuntimeDoes)
{
    struct Row {
        const char* wxml;
        const char* data;
        const char* html;
    };
    // Each row fixes the exact attribute order. The bind, bind: and catch forms all end as data-
    // plus the event name. Percent 150 is cut to 100, swiper current -1 marks the first dot, and a
    // slider at 50 between 0 and 100 puts its colour stop at 50%. The hover class is trimmed, yet
    // the stay time " 90" is written as given; hover-class none emits no hover attributes, while a
    // navigator gets default ones.
    const Row rows[] = {
        { "<view class=\"c\" bindtap=\"go\" data-n=\"{{n}}\">hi</view>", "{\"n\":7}",
            "<div class=\"wx-view c\" data-tap=\"go\" data-ds-n=\"7\">hi</div>" },
        { "<view bind:tap=\"go\" catchlongpress=\"hold\"/>", "{}",
            "<div class=\"wx-view\" data-tap=\"go\" data-longpress=\"hold\"></div>" },
        { "<image mode=\"aspectFill\" src=\"a.png\"/>", "{}",
            "<img class=\"wx-image\" style=\"object-fit:cover\" src=\"a.png\">" },
        { "<image mode=\"widthFix\" style=\"width:750rpx \"/>", "{}",
            "<img class=\"wx-image\" style=\"width:375px ;height:auto\">" },
        { "<button type=\"default\" size=\"mini\" disabled>b</button>", "{}",
            "<button class=\"wx-button wx-button-default wx-button-mini "
            "wx-button-disabled\">b</button>" },
        { "<navigator url=\"/p/a?x=1\">n</navigator>", "{}",
            "<a class=\"wx-navigator\" href=\"#/p/a?x=1\" data-hover-class=\"navigator-hover\" "
            "data-hover-start=\"50\" data-hover-stay=\"600\">n</a>" },
        { "<view hover-class=\"none\"/>", "{}", "<div class=\"wx-view\"></div>" },
        { "<view hover-class=\" on \" hover-stay-time=\" 90\"/>", "{}",
            "<div class=\"wx-view\" data-hover-class=\"on\" data-hover-start=\"50\" "
            "data-hover-stay=\" 90\"></div>" },
        { "<switch checked disabled/>", "{}",
            "<div class=\"wx-switch wx-switch-disabled wx-switch-on\"><span "
            "class=\"wx-switch-knob\"></span></div>" },
        { "<slider value=\"50\" show-value/>", "{}",
            "<div class=\"wx-slider-wrap\"><input class=\"wx-slider\" type=\"range\" min=\"0\" "
            "max=\"100\" step=\"1\" value=\"50\" style=\"background:linear-gradient(to "
            "right,#09bb07 0%,#09bb07 50%,#e5e5e5 50%,#e5e5e5 100%);--wx-block:#ffffff\"><span "
            "class=\"wx-slider-value\">50</span></div>" },
        { "<progress percent=\"150\" show-info/>", "{}",
            "<div class=\"wx-progress\"><div class=\"wx-progress-outer\" "
            "style=\"height:6px;background:#ebebeb\"><div class=\"wx-progress-inner\" "
            "style=\"width:100%;background:#09bb07\"></div></div><span "
            "class=\"wx-progress-info\">100%</span></div>" },
        { "<input password=\"1\" type=\"text\" model:value=\"{{v}}\"/>", "{\"v\":\"a\\\"b\"}",
            "<input class=\"wx-input\" type=\"text\" value=\"a&quot;b\">" },
        { "<swiper indicator-dots current=\"-1\"><swiper-item/><swiper-item/></swiper>", "{}",
            "<div class=\"wx-swiper\" data-autoplay=\"false\" data-interval=\"5000\" "
            "data-circular=\"false\" data-dots=\"true\"><div class=\"wx-swiper-item\"></div><div "
            "class=\"wx-swiper-item\"></div><div class=\"wx-swiper-dots\"><i class=\"wx-swiper-dot "
            "active\"></i><i class=\"wx-swiper-dot\"></i></div></div>" },
        { "<textarea value=\"a<b\"/>", "{}", "<textarea class=\"wx-textarea\">a&lt;b</textarea>" },
    };
    // Template and data are parsed afresh for each row, so no row can see state left by the one
    // before.
    for (const Row& row : rows)
        EXPECT_EQ(html::emit::wxml_to_html(parse_wxml(row.wxml), parse_json(row.data)), row.html)
            << row.wxml;
}

// Picture sources as the page document at "pages/a/b.html" loads them.
TEST(HtmlExportEmit, PictureSourcesAreRelativeToThePageDocument)
{
    struct Row {
        const char* src;
        const char* folder; // the loader's mark, nullptr without one
        const char* want; // nullptr: written as it is
    };
    // A leading slash means the package root, so the way up is put in front. With a folder mark
    // the source is resolved from there: ../img/a.png from parts is img/a.png, hence
    // ../../img/a.png for the page. ../../a.png from parts climbs above the root and stays as
    // written. When the mark equals the page's own folder the relative path already fits, so
    // nothing is rewritten. Addresses with a scheme or a double slash are left alone.
    const Row rows[] = {
        { "/assets/a.png", nullptr, "../../assets/a.png" },
        { " /assets/a b.png ", nullptr, "../../assets/a b.png" },
        { "/assets/../img/a.png?v=2", nullptr, "../../img/a.png?v=2" },
        { "/../a.png", nullptr, nullptr },
        { "//cdn.example.com/a.png", nullptr, nullptr },
        { "https://cdn.example.com/a.png", "parts", nullptr },
        { "data:image/png;base64,AAAA", "parts", nullptr },
        { "img/a.png", nullptr, nullptr },
        { "img/a.png", "pages/a", nullptr },
        { "../img/a.png", "parts", "../../img/a.png" },
        { "a.png", "", "../../a.png" },
        { "../../a.png", "parts", nullptr },
        { "", nullptr, nullptr },
    };
    // The two values must agree: a document in pages/a lies two folders below the root, so it
    // needs ../ twice to get there.
    const html::emit::PageLinks links { "../../", "pages/a" };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.src);
        // An empty folder and no folder are different cases. The mark "" stands for the package
        // root and turns a.png into ../../a.png, while a null pointer means no mark. The pointer
        // below is therefore chosen by row.folder and not by whether the string is empty.
        const std::string folder = row.folder ? row.folder : "";
        const auto got
            = html::emit::page_picture_source(row.src, row.folder ? &folder : nullptr, links);
        // value_or turns an absent result into a readable text for the failure message. In the
        // other branch *got is evaluated only when the expectation fails, which is exactly when it
        // holds a value.
        if (row.want)
            EXPECT_EQ(got.value_or("(as written)"), row.want);
        else
            EXPECT_FALSE(got.has_value()) << *got;
    }
}

// Labels follow different number rules: a slider keeps its fraction, so 33.3 stays 33.3, while
// progress cuts it off, so 12.9 becomes 12% and not 13%.
TEST(HtmlExportEmit, SliderAndProgressLabels)
{
    auto html = [](const char* wxml) {
        return html::emit::wxml_to_html(parse_wxml(wxml), JsonValue::object());
    };
    EXPECT_NE(html("<slider value=\"33.3\" show-value/>").find(">33.3</span>"), std::string::npos);
    EXPECT_NE(
        html("<progress percent=\"12.9\" show-info/>").find(">12%</span>"), std::string::npos);
    // A single size value sets both width and height, and the unit given in the attribute is kept.
    EXPECT_NE(html("<icon type=\"warn\" size=\"30px\" color=\"#f00\"/>")
                  .find("style=\"width:30px;height:30px;color:#f00\""),
        std::string::npos);
}

TEST(HtmlExportEmit, IndentedBodyTrimsTextsButNotTextElements)
{
    // The same padded string is used twice, once inside a text element and once directly in the
    // view. The first keeps its two spaces on each side because they would be visible there; the
    // second is trimmed and put on its own indented line. The whole body starts one level in, at
    // two spaces.
    const auto nodes = parse_wxml("<view><text>{{s}}</text>{{s}}<view/></view>");
    EXPECT_EQ(html::emit::wxml_to_html_pretty(nodes, parse_json(R"({"s": "  a < b  "})")),
        "  <div class=\"wx-view\">\n"
        "    <span class=\"wx-text\">  a &lt; b  </span>\n"
        "    a &lt; b\n"
        "    <div class=\"wx-view\"></div>\n"
        "  </div>\n");
}

TEST(HtmlExportEmit, RichTextKeepsOnlyWhatRichTextShows)
{
    struct Row {
        const char* nodes;
        const char* html;
    };
    // The nodes value may be a JSON list, also with single quotes, or an HTML string, and both
    // pass the same kind of filter. script and iframe vanish with their content, while an unlisted
    // tag such as blink is only unwrapped and its children stay. Event attributes and javascript:
    // addresses are dropped, but the element that carried them remains.
    const Row rows[] = {
        { "[{\"name\":\"b\",\"children\":[{\"type\":\"text\",\"text\":\"x<y\"}]}]",
            "<b>x&lt;y</b>" },
        { "[{'name':'i','attrs':{'class':'k','onclick':'alert(1)'}}]", "<i class=\"k\"></i>" },
        { "[{\"name\":\"script\",\"children\":[\"alert(1)\"]},{\"name\":\"iframe\"}]", "" },
        { "[{\"name\":\"img\",\"attrs\":{\"src\":\"javascript:alert(1)\",\"alt\":\"a\"}}]",
            "<img alt=\"a\"></img>" },
        { "[{\"name\":\"blink\",\"children\":[\"kept\"]}]", "kept" },
        { "<b>粗</b><script>alert(1)</script><a href=\"javascript:x\" onclick=\"y\">l</a>",
            "<b>粗</b><a>l</a>" },
        { "<img src=x onerror=alert(1)>", "<img src=\"x\"></img>" },
    };
    for (const Row& row : rows) {
        // The element is built directly instead of being parsed from WXML, so the quotes and angle
        // brackets in the nodes value need no further escaping and reach the function exactly as
        // the row shows them.
        wxml::WxmlNode element = wxml::WxmlNode::new_element("rich-text");
        element.set_attr("nodes", row.nodes);
        EXPECT_EQ(html::inner::custom_inner_html(element), row.html) << row.nodes;
    }
}

TEST(HtmlExportEmit, NodeJsonIsSafeInsideAScript)
{
    wxml::WxmlNode view = wxml::WxmlNode::new_element("view");
    view.set_attr("a", "1");
    view.children.push_back(wxml::WxmlNode::new_text("x</script><b>"));
    const std::string text = html::nodes_to_script_json({ view });
    EXPECT_EQ(text.find('<'), std::string::npos);
    EXPECT_EQ(text,
        "[{\"a\":{\"a\":\"1\"},\"c\":[{\"t\":\"tx\",\"x\":\"x\\u003c/script>\\u003cb>\"}],\"n\":"
        "\"view\",\"t\":\"el\"}]");
}

// ---- Loading a package ----------------------------------------------------------------------

struct Package {
    // The folder goes away with the Package, so the object has to outlive every load that reads
    // from it.
    TempDir dir;
    // The path has to be relative. Joining an absolute path with the / operator replaces the left
    // side, and the file would be written outside the temporary folder.
    void file(const std::string& path, std::string_view text) { write_text(dir.path / path, text); }
};

TEST(HtmlExportLoad, ReportsBrokenPackages)
{
    struct Row {
        const char* app_json;
        const char* error;
    };
    // A null app_json means that no file is written at all, which differs from one with broken
    // content. An empty list, a list without strings and a value that is no list all give the same
    // message.
    const Row rows[] = {
        { nullptr, "读取 app.json 失败: No such file or directory" },
        { "{", "app.json: " },
        { "{\"pages\": []}", "app.json 未配置 pages" },
        { "{\"pages\": [1, 2]}", "app.json 未配置 pages" },
        { "{\"pages\": \"pages/a/a\"}", "app.json 未配置 pages" },
    };
    for (const Row& row : rows) {
        Package package;
        if (row.app_json) package.file("app.json", row.app_json);
        auto loaded = load_app_source(package.dir.path);
        ASSERT_TRUE(loaded.is_error()) << row.error;
        // Only the beginning is compared, since for the broken JSON text the parser's own
        // description follows the app.json prefix.
        EXPECT_TRUE(loaded.error().message.starts_with(row.error)) << loaded.error().message;
    }
}

// Of the seven entries only pages/a/a loads. An entry that cannot be used costs just that page and
// leaves a warning for each path checked here; it does not fail the load.
TEST(HtmlExportLoad, SkipsPagesWithoutWxmlAndPathsOutsideThePackage)
{
    Package package;
    package.file(
        "app.json", R"({"pages": [1, "pages/a/a", "pages/b/b", "../x", "/abs", "a//b", "a\\b"]})");
    package.file("pages/a/a.wxml", "<view>{{n}}</view>");
    package.file("x.wxml", "<view>outside</view>");
    // The capture is ended before the first fatal assertion. Googletest allows one stderr capture
    // at a time, so returning early with it still open would break the next test that starts one.
    testing::internal::CaptureStderr();
    auto loaded = load_app_source(package.dir.path);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(loaded.is_error());
    ASSERT_EQ(loaded.value().pages.size(), 1u);
    EXPECT_EQ(loaded.value().pages[0].path, "pages/a/a");
    EXPECT_NE(err.find("  跳过 pages/b/b（无 wxml）"), std::string::npos);
    // The last path is a\b in both places: the JSON text and the C++ literal each write the
    // backslash doubled.
    for (const char* skipped : { "../x", "/abs", "a//b", "a\\b" })
        EXPECT_NE(
            err.find(std::string("  跳过 ") + skipped + "（页面路径不在包内）"), std::string::npos)
            << skipped;
}

// A page whose WXML is there but broken fails the whole load, unlike a page without WXML, which is
// skipped. The attribute quote is never closed here, and the error has to begin with the page path
// so the author can find the file.
TEST(HtmlExportLoad, PageWxmlThatFailsToParseFailsTheLoad)
{
    Package package;
    package.file("app.json", R"({"pages": ["pages/a/a"]})");
    package.file("pages/a/a.wxml", "<view a=\"1>");
    auto loaded = load_app_source(package.dir.path);
    ASSERT_TRUE(loaded.is_error());
    EXPECT_TRUE(loaded.error().message.starts_with("pages/a/a WXML: "));
}

// Covers how page options lie over the app's window and how the data snapshot is taken. Page a
// sets false over the app's true, page b gives the string yes and still ends as true, and home has
// neither options nor script.
TEST(HtmlExportLoad, WindowOptionsPullDownAndData)
{
    Package package;
    package.file("app.json", R"({"pages": ["pages/a/a", "pages/b/b", "home"],
        "window": {"navigationBarTitleText": "A", "enablePullDownRefresh": true}})");
    package.file("pages/a/a.wxml", "<view/>");
    package.file("pages/a/a.json",
        R"({"navigationStyle": "custom", "usingComponents": {"x": "/c/x"}, "enablePullDownRefresh": false})");
    package.file("pages/a/a.js", "Page({ data: { n: 0 }, onLoad() { this.setData({ n: 1 }); } });");
    package.file("pages/b/b.wxml", "<view/>");
    package.file("pages/b/b.json", R"({"enablePullDownRefresh": "yes"})");
    package.file("home.wxml", "<view/>");
    auto loaded = load_app_source(package.dir.path);
    ASSERT_FALSE(loaded.is_error());
    const auto& pages = loaded.value().pages;
    ASSERT_EQ(pages.size(), 3u);
    // The merged window takes the title from the app and the other two values from the page.
    // usingComponents is not a window option and must not leak in.
    EXPECT_EQ(json::write(pages[0].window),
        R"({"enablePullDownRefresh":false,"navigationBarTitleText":"A","navigationStyle":"custom"})");
    EXPECT_FALSE(pages[0].pull_down_refresh);
    EXPECT_TRUE(pages[1].pull_down_refresh);
    // The snapshot is taken after onLoad has run, so n is 1 and not the declared 0. A page without
    // a script gets an empty object.
    EXPECT_EQ(json::write(pages[0].data), R"({"n":1})");
    EXPECT_EQ(json::write(pages[2].data), "{}");
}

// The exported project has no ".wxss" files: what a sheet imports is in the sheet. An import
// that names no file stays as written, as the engine's own style system leaves it.
TEST(HtmlExportLoad, SheetsCarryWhatTheyImport)
{
    // The imports cover a path from the package root, one relative to the importing sheet and
    // without its extension, and one that climbs out of the page's folder.
    Package package;
    package.file("app.json", R"({"pages": ["pages/a/a"]})");
    package.file("app.wxss", "@import \"/styles/base.wxss\";\n.app{}");
    package.file("styles/base.wxss", "@import \"./tone\";\n.base{}");
    package.file("styles/tone.wxss", ".tone{}");
    package.file("pages/a/a.wxml", "<view/>");
    package.file(
        "pages/a/a.wxss", "@import \"../../styles/tone.wxss\";\n@import \"gone.wxss\";\n.a{}");
    testing::internal::CaptureStderr();
    auto loaded = load_app_source(package.dir.path);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(loaded.is_error());
    const std::string& app = loaded.value().app_wxss;
    EXPECT_EQ(app.find("@import"), std::string::npos) << app;
    // Imported rules have to come before the rules of the sheet that imports them, through every
    // level: tone, then base, then app. At equal specificity the later rule wins in CSS, so
    // another order would change how the app looks.
    EXPECT_LT(app.find(".tone{}"), app.find(".base{}")) << app;
    EXPECT_LT(app.find(".base{}"), app.find(".app{}")) << app;
    ASSERT_EQ(loaded.value().pages.size(), 1u);
    const std::string& page = loaded.value().pages[0].wxss;
    EXPECT_NE(page.find(".tone{}"), std::string::npos) << page;
    EXPECT_NE(page.find("@import \"gone.wxss\";"), std::string::npos) << page;
}

// Page a proves that both module forms work in one script: req from require and imp from import
// join to reqimp. The second page never leaves onLoad, and the load must still succeed.
TEST(HtmlExportLoad, SnapshotsLoadModulesAndStopARunawayPage)
{
    Package package;
    package.file("app.json", R"({"pages": ["pages/a/a", "pages/loop/loop"]})");
    package.file("utils/a.js", "module.exports = { word: 'req' };");
    package.file("utils/b.js", "export const other = 'imp';");
    package.file("pages/a/a.wxml", "<view/>");
    package.file("pages/a/a.js",
        "const a = require('../../utils/a.js');\nimport { other } from '../../utils/b.js';\n"
        "Page({ data: {}, onLoad() { this.setData({ w: a.word + other }); } });");
    package.file("pages/loop/loop.wxml", "<view/>");
    package.file("pages/loop/loop.js", "Page({ data: { n: 1 }, onLoad() { for (;;) {} } });");
    testing::internal::CaptureStderr();
    auto loaded = load_app_source(package.dir.path);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(loaded.is_error());
    ASSERT_EQ(loaded.value().pages.size(), 2u);
    EXPECT_EQ(json::write(loaded.value().pages[0].data), R"({"w":"reqimp"})");
    // A snapshot that was cut off gives an empty object, not the declared n of 1, so a half-run
    // script leaves no partial data behind.
    EXPECT_EQ(json::write(loaded.value().pages[1].data), "{}");
    EXPECT_NE(err.find("pages/loop/loop 的数据快照超过"), std::string::npos) << err;

    // Read without snapshots, no script runs: every page keeps {} and nothing is cut.
    testing::internal::CaptureStderr();
    auto skipped = load_app_source(package.dir.path, PageData::Skip);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(skipped.is_error());
    for (const PageSource& page : skipped.value().pages)
        EXPECT_EQ(json::write(page.data), "{}") << page.path;
}

// The entry without a pagePath is left out, and indices count what remains: pages/b/b is third in
// the file but has index 1. Its missing text becomes an empty string.
TEST(HtmlExportLoad, TabListAndCustomTabBar)
{
    Package package;
    package.file("app.json", R"({"pages": ["pages/a/a"], "tabBar": {"custom": true,
        "list": [{"pagePath": "pages/a/a", "text": "A"}, {"text": "no path"}, {"pagePath": "pages/b/b"}]}})");
    package.file("pages/a/a.wxml", "<view/>");
    package.file("custom-tab-bar/index.wxml", "<view/>");
    package.file("custom-tab-bar/index.js", "");
    auto loaded = load_app_source(package.dir.path);
    ASSERT_FALSE(loaded.is_error());
    const AppSource& source = loaded.value();
    const auto list = source.tab_list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], std::make_pair(std::string("pages/b/b"), std::string()));
    EXPECT_EQ(source.tab_index_of("pages/b/b"), 1u);
    // The lookup compares the path exactly, so a caller has to strip a leading slash first.
    EXPECT_EQ(source.tab_index_of("/pages/a/a"), std::nullopt);
    ASSERT_TRUE(source.custom_tab_bar.has_value());
    EXPECT_EQ(json::write(source.custom_tab_bar->data), "{}");
    EXPECT_TRUE(source.uses_custom_tab_bar());
}

// ---- The emitted project ----------------------------------------------------------------------

AppSource load_fixture(const char* name)
{
    // The capture only keeps loader warnings out of the test output; its text is thrown away.
    testing::internal::CaptureStderr();
    auto loaded = load_app_source(fs::path(ZRV_FIXTURES_DIR) / "export" / name);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(loaded.is_error()) << name;
    // The failure above does not stop the test, so an empty source is returned and a caller that
    // depends on the content should check it, as the page count check in HostileTextStaysText
    // does.
    return loaded.is_error() ? AppSource {} : loaded.release_value();
}

// Finds the first file whose path matches exactly, or null. The pointer refers into the caller's
// vector, so that vector must stay alive and unchanged while the result is used; this is why the
// tests keep the compiled files in a local variable.
const EmittedFile* find_file(const std::vector<EmittedFile>& files, std::string_view path)
{
    for (const auto& f : files)
        if (f.path == path) return &f;
    return nullptr;
}

TEST(HtmlExportTarget, EmitsFilesInOrderWithPagePrefixes)
{
    const AppSource source = load_fixture("counter");
    auto files = HtmlTarget().compile(source).release_value();
    std::vector<std::string> paths;
    for (const auto& f : files)
        paths.push_back(f.path);
    // Shared files come first, then assets, then css, js and html for each page, and the start
    // page last. The comparison is on the whole list, so an extra file or a changed order fails as
    // well.
    const std::vector<std::string> want { "common/base.css", "common/app.css", "common/app.js",
        "common/runtime.js", "common/modules.js", "assets/img/dot.png", "pages/index/index.css",
        "pages/index/index.js", "pages/index/index.html", "pages/deep/nested/detail/detail.css",
        "pages/deep/nested/detail/detail.js", "pages/deep/nested/detail/detail.html",
        "pages/form/form.css", "pages/form/form.js", "pages/form/form.html",
        "pages/controls/controls.css", "pages/controls/controls.js", "pages/controls/controls.html",
        "index.html" };
    EXPECT_EQ(paths, want);
    const std::string& runtime = find_file(files, "common/runtime.js")->contents;
    const size_t icons = runtime.find("var __WXICON = {");
    const size_t header = runtime.find("\n/* zorvane 响应式运行时（导出 HTML 工程） */\n");
    // The icon table has to stand before the runtime text, so that it is already assigned when the
    // code below the header runs.
    EXPECT_TRUE(icons != std::string::npos && header != std::string::npos && icons < header);

    // This page lies two folders deep, so shared files are reached with ../../ while its own sheet
    // and script use ./. It also shows a tab bar, for which the 50px of bottom padding make room.
    const std::string& index = find_file(files, "pages/index/index.html")->contents;
    for (const char* line : { "  <link rel=\"stylesheet\" href=\"../../common/base.css\">\n",
             "  <link rel=\"stylesheet\" href=\"./index.css\">\n", "padding-bottom:50px;}\n",
             "window.__PAGE_ROUTE__ = \"pages/index/index\";\n",
             "<script src=\"./index.js\"></script>\n</body>\n</html>\n",
             "<a class=\"wx-tabbar-item\" href=\"../../pages/index/index.html\" "
             "style=\"color:#3cc51f\"><svg viewBox=\"0 0 24 24\" fill=\"none\" "
             "stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" "
             "stroke-linejoin=\"round\"><path d=\"M3 10.5" })
        EXPECT_NE(index.find(line), std::string::npos) << line;
    // Four folders deep, so the prefix grows to four steps. The page has no tab bar, and its #app
    // rule is matched up to the closing brace to show that no bottom padding was added.
    const std::string& detail = find_file(files, "pages/deep/nested/detail/detail.html")->contents;
    EXPECT_NE(detail.find("href=\"../../../../common/base.css\""), std::string::npos);
    EXPECT_NE(detail.find("<g fill=\"#fff\">"), std::string::npos);
    EXPECT_NE(detail.find("window.__PAGE_PULL_DOWN__ = true;"), std::string::npos);
    EXPECT_EQ(detail.find("wx-tabbar"), std::string::npos);
    EXPECT_NE(detail.find("    #app{width:375px;min-height:100vh;margin:0 auto;background:#f5f6f8;"
                          "position:relative;overflow:hidden;}\n"),
        std::string::npos);
    const std::string& home = find_file(files, "index.html")->contents;
    EXPECT_NE(home.find("共 4 个页面 · 点击预览"), std::string::npos);
    EXPECT_NE(
        home.find("<iframe id=\"preview\" src=\"pages/index/index.html\">"), std::string::npos);
    EXPECT_NE(home.find("<button class=\"nav-item\" data-src=\"pages/form/form.html\">pages/form/"
                        "form</button>"),
        std::string::npos);
}

TEST(HtmlExportTarget, TabIconsFollowTheItemText)
{
    html::TabBarSettings settings;
    // The first two items share one text, so their different icons can only come from their
    // positions.
    settings.items
        = { { "a", "设置" }, { "b", "设置" }, { "c", "购物车" }, { "d", "x" }, { "e", "?" } };
    // Page b is the selected one, and since the settings name no colours the expected #FF6B35 is
    // the default for a selected item. The empty prefix makes the links plain a.html and so on.
    const std::string bar = html::builtin_tab_bar(settings, "b", "");
    // Positions 0-2 take home, grid and cart, later ones the person; words win over positions.
    const size_t a = bar.find("href=\"a.html\""), b = bar.find("href=\"b.html\""),
                 c = bar.find("href=\"c.html\""), d = bar.find("href=\"d.html\"");
    // The slices below depend on this order. The positions are unsigned, so with b before a the
    // length b - a would wrap round to a huge number and the slice would run on into other items.
    ASSERT_TRUE(a < b && b < c && c < d);
    EXPECT_NE(bar.substr(a, b - a).find("M3 10.5"), std::string::npos);
    EXPECT_NE(bar.substr(b, c - b).find("rx=\"1\""), std::string::npos);
    EXPECT_NE(bar.substr(b, c - b).find("color:#FF6B35"), std::string::npos);
    EXPECT_NE(bar.substr(c, d - c).find("cx=\"9\""), std::string::npos);
    EXPECT_NE(bar.substr(d).find("r=\"4\""), std::string::npos);
}

// The document of page b is inspected because it has to differ from that of page a in which tab
// carries the on class, although both use the same bar.
TEST(HtmlExportTarget, CustomTabBarSelectsThePageAndLinksOnlyPackagePages)
{
    const AppSource source = load_fixture("tabbar_custom");
    auto files = HtmlTarget().compile(source).release_value();
    ASSERT_NE(find_file(files, "common/tabbar.css"), nullptr);
    const std::string& b = find_file(files, "pages/b/b.html")->contents;
    EXPECT_NE(b.find("  <link rel=\"stylesheet\" href=\"../../common/tabbar.css\">\n"),
        std::string::npos);
    EXPECT_NE(b.find("class=\"wx-view tab on\" data-tap=\"switchTab\" data-ds-path=\"/pages/b/b\" "
                     "data-tabbar-href=\"../../pages/b/b.html\""),
        std::string::npos);
    EXPECT_NE(b.find("data-ds-path=\"/pages/a/a\" data-tabbar-href=\"../../pages/a/a.html\""),
        std::string::npos);
    // The tag closes directly after the path, which shows that this item got no link attribute at
    // all. The path itself stays as plain data.
    EXPECT_NE(b.find("data-ds-path=\"javascript:alert(1)\">"), std::string::npos);
    EXPECT_EQ(b.find("data-tabbar-href=\"../../javascript"), std::string::npos);
}

TEST(HtmlExportTarget, HostileTextStaysText)
{
    const AppSource source = load_fixture("hostile");
    ASSERT_EQ(source.pages.size(), 2u);
    auto files = HtmlTarget().compile(source).release_value();
    // Apart from the first search, which looks for an unescaped script tag, these words must not
    // occur in any form, so text that merely mentions onerror would fail too. Keep that in mind
    // when extending the fixture.
    const std::string& page = find_file(files, "pages/index/index.html")->contents;
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_EQ(page.find("onerror"), std::string::npos);
    EXPECT_EQ(page.find("javascript:"), std::string::npos);
    EXPECT_EQ(page.find("<iframe"), std::string::npos);
    // Outside the package: the link in assets is not followed.
    EXPECT_EQ(find_file(files, "assets/leak.txt"), nullptr);
    // The ordinary neighbour has to be there; otherwise the absence of leak.txt could just mean
    // that no assets were exported.
    EXPECT_NE(find_file(files, "assets/ok.txt"), nullptr);
}

TEST(HtmlExportWrite, StopsAtTheFirstFailureAndNeverLeavesTheFolder)
{
    TempDir out;
    // A plain file named common makes creating the folder fail for the first entry. index.html
    // could be written without trouble, so its absence below shows that writing stopped there.
    write_text(out.path / "common", "a file where a folder should be");
    auto written = write_files(out.path,
        { EmittedFile::text("common/base.css", "x"), EmittedFile::text("index.html", "y") });
    ASSERT_TRUE(written.is_error());
    EXPECT_EQ(written.error().message,
        "创建 \"" + (out.path / "common").string() + "\" 失败: Not a directory");
    EXPECT_FALSE(fs::exists(out.path / "index.html"));

    // The paths climb out of the folder, are absolute, contain an empty segment or contain a dot
    // segment. Each has to be refused outright and not tidied up into a path that would work.
    for (const char* path : { "../escape.txt", "/tmp/abs.txt", "a//b", "a/./b" }) {
        TempDir other;
        auto refused = write_files(other.path / "out", { EmittedFile::text(path, "x") });
        EXPECT_TRUE(refused.is_error()) << path;
    }
    // A link planted inside the output folder is not followed out of it.
    TempDir planted;
    TempDir elsewhere;
    fs::create_directories(planted.path);
    fs::create_directory_symlink(elsewhere.path, planted.path / "common");
    EXPECT_TRUE(
        write_files(planted.path, { EmittedFile::text("common/base.css", "x") }).is_error());
    EXPECT_FALSE(fs::exists(elsewhere.path / "base.css"));

    TempDir fine;
    ASSERT_FALSE(write_files(fine.path, { EmittedFile::text("a/b/c.txt", "z") }).is_error());
    // The modes are checked on a/b and not on the top folder, because mkdtemp made that one itself
    // with mode 0700. The 0777 mask removes the file type bits that st_mode also carries.
    struct stat st { };
    ASSERT_EQ(::stat((fine.path / "a/b/c.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat((fine.path / "a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// The tool over a package with what it must not follow or cannot write: asset links back to
// their own folder, an asset name no web project can hold and a page linked out of the
// package. It finishes, writes the rest and names each skip.
TEST(HtmlExportTool, SkipsWhatItCannotExportAndWritesTheRest)
{
    Package package;
    package.file("app.json", R"({"pages": ["pages/index/index", "pages/leak"]})");
    package.file("pages/index/index.wxml", "<view>home</view>");
    package.file("assets/logo.png", "png bytes");
    package.file("assets/s/kept.txt", "kept");
    package.file("assets/a\\b.png", "backslash");
    // Each link points to the folder that holds it. A walk that followed them would find 3 paths
    // on the first level, 9 on the second and 27 on the third, so it would not finish in useful
    // time.
    for (const char* link : { "l1", "l2", "l3" })
        fs::create_directory_symlink(".", package.dir.path / "assets/s" / link);
    TempDir elsewhere;
    write_text(elsewhere.path / "secret.wxml", "<view>SECRET-OUTSIDE</view>");
    // The page is listed in app.json and seems to have a WXML file, but its content lies in
    // another folder. The marker text makes any copy of it easy to find later.
    fs::create_symlink(elsewhere.path / "secret.wxml", package.dir.path / "pages/leak.wxml");

    TempDir out;
    // The log lies beside the web folder, not in it, so the scan at the end reads only what the
    // tool wrote.
    const fs::path log = out.path / "stderr.txt";
    // The time limit only keeps a hang from stalling the suite.
    const std::string command = std::string("timeout 60 ") + ZRV_EXPORT_HTML_BINARY + " '"
        + package.dir.path.string() + "' '" + (out.path / "web").string() + "' 2>'" + log.string()
        + "'";
    // std::system returns a wait status and not the exit code, so WIFEXITED has to hold before
    // WEXITSTATUS means anything. When the limit runs out, timeout exits with 124, and the check
    // for 0 reports the hang.
    const int status = std::system(command.c_str());
    const std::string err = read_all(log);
    ASSERT_TRUE(WIFEXITED(status)) << err;
    ASSERT_EQ(WEXITSTATUS(status), 0) << err;

    const fs::path web = out.path / "web";
    EXPECT_TRUE(fs::is_regular_file(web / "index.html"));
    EXPECT_TRUE(fs::is_regular_file(web / "pages/index/index.html"));
    EXPECT_FALSE(fs::exists(web / "pages/leak.html"));
    EXPECT_EQ(read_all(web / "assets/logo.png"), "png bytes");
    EXPECT_EQ(read_all(web / "assets/s/kept.txt"), "kept");
    EXPECT_FALSE(fs::exists(web / "assets/s/l1"));
    EXPECT_NE(err.find("跳过 pages/leak（wxml 链接到包外）"), std::string::npos) << err;
    EXPECT_NE(err.find("跳过 assets/a\\b.png"), std::string::npos) << err;
    // Nothing from outside the package reached the project.
    for (const auto& entry : fs::recursive_directory_iterator(web)) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(read_all(entry.path()).find("SECRET-OUTSIDE"), std::string::npos) << entry.path();
    }
}

// ---- Reviewed manifests of whole exports ------------------------------------------------------

std::string sha256_hex(std::string_view bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string out;
    // Two digits and the terminating null. The format pads with a zero, so byte 10 becomes 0a and
    // a digest is always 64 characters long.
    char hex[3];
    for (unsigned char b : digest) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
    }
    return out;
}

// Every emitted file in order with its text; the shared base sheet and runtime, which are the
// engine's own texts, and binary files only by size and digest.
std::string manifest(const std::vector<EmittedFile>& files)
{
    std::string out;
    for (const auto& f : files) {
        // A null byte marks a file as binary, and a .png counts as such by its name even without
        // one. Such bytes would make the golden file unreadable as text.
        const bool by_digest = f.path == "common/runtime.js" || f.path == "common/base.css"
            || f.contents.find('\0') != std::string::npos || f.path.ends_with(".png");
        out += "== " + f.path + " (" + std::to_string(f.contents.size()) + " bytes)";
        if (by_digest) {
            // The two engine files get a fixed label in place of a digest, so their content enters
            // the manifest only through the byte count above. Other files listed this way get
            // their SHA-256.
            out += " sha256 "
                + (f.path == "common/runtime.js" || f.path == "common/base.css"
                        ? std::string("(engine text)")
                        : sha256_hex(f.contents))
                + "\n";
            continue;
        }
        out += "\n" + f.contents;
        // A missing final newline is added so that the next header starts on its own line. The
        // byte count still tells the cases apart: x is listed with 1 byte and x plus a newline
        // with 2.
        if (!f.contents.ends_with('\n')) out += "\n";
    }
    return out;
}

// The parameter is the package name. It selects both the folder to load and the golden file, so a
// new entry in the list below needs a folder and a .golden file of the same name.
class HtmlExportGolden : public testing::TestWithParam<std::string> { };

TEST_P(HtmlExportGolden, MatchesTheReviewedManifest)
{
    const std::string name = GetParam();
    // real_shop lies among the app fixtures, while its golden file sits with the others in the
    // export folder.
    const fs::path package = name == "real_shop" ? fs::path(ZRV_FIXTURES_DIR) / "apps" / name
                                                 : fs::path(ZRV_FIXTURES_DIR) / "export" / name;
    testing::internal::CaptureStderr();
    auto loaded = load_app_source(package);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(loaded.is_error());
    const std::string got = manifest(HtmlTarget().compile(loaded.value()).release_value());
    const fs::path golden = fs::path(ZRV_FIXTURES_DIR) / "export" / (name + ".golden");
    // The pointer is tested before it is read, as getenv returns null for an unset variable. A
    // value that starts with 1 rewrites the golden file and ends the test without comparing, so
    // the new text has to be read before it is kept.
    if (const char* update = std::getenv("ZORV_UPDATE_GOLDEN"); update && *update == '1') {
        write_text(golden, got);
        return;
    }
    // A golden file that does not exist reads as empty and therefore fails here, and the message
    // says how to create it.
    EXPECT_EQ(got, read_all(golden)) << "ZORV_UPDATE_GOLDEN=1 rewrites " << golden;
}

INSTANTIATE_TEST_SUITE_P(Packages, HtmlExportGolden,
    testing::Values("counter", "tabbar_custom", "hostile", "real_shop"));

// The fuzz targets' corpora, replayed: each input keeps the target's promise.
TEST(HtmlExportFuzzReplay, CorporaHold)
{
    struct Corpus {
        const char* folder;
        // Both targets take raw bytes and a length and return whether their promise held, so one
        // loop can replay either corpus.
        bool (*holds)(const std::uint8_t*, std::size_t);
    };
    for (const Corpus& corpus : { Corpus { "corpus_css", fuzz::wxss_to_css_input_holds },
             Corpus { "corpus_wxml", fuzz::wxml_to_html_input_holds } }) {
        int checked = 0;
        for (const auto& entry :
            fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / "fuzz/html_export" / corpus.folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            // The extra parentheses around the first argument are needed: without them the line
            // would declare a function named bytes instead of a string.
            const std::string bytes(
                (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            SCOPED_TRACE(entry.path().string());
            EXPECT_TRUE(
                corpus.holds(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            ++checked;
        }
        // An empty folder would pass the loop without testing anything, so at least five inputs
        // must have been replayed for each corpus.
        EXPECT_GE(checked, 5) << corpus.folder;
    }
}

} // namespace
} // namespace zrv::compiler
