/*
 * Checks how script modules find and name the modules they require: scanning source for require
 * calls, turning paths into keys and resolving specs. The package paths are made up.
 */
#include "engine/parser/wxml/wxs_bundle.h"

#include <gtest/gtest.h>

namespace zrv::wxml {
namespace {

TEST(WxsBundle, FindsRequireSpecs)
{
    struct Case {
        const char* source;
        std::vector<std::string> specs;
    };
    // The scan works on plain text, so calls inside comments and strings count, and repeats are
    // kept. A dot, "$", "_" or letter directly before the word rules it out, even a non-ASCII
    // letter.
    const Case cases[] = {
        { "require('./a.wxs'); require(\"b.wxs\")", { "./a.wxs", "b.wxs" } },
        { "require ( \"./x.wxs\" )", { "./x.wxs" } },
        { "obj.require('./x.wxs'); myrequire('./x.wxs'); $require('x'); _require('y'); "
          "变require('z')",
            {} },
        { "require(name); require('unterminated", {} },
        { "// require('./c.wxs')\n'require(\"./s.wxs\")'", { "./c.wxs", "./s.wxs" } },
        { "require('a.wxs') require('a.wxs')", { "a.wxs", "a.wxs" } },
        { "require(`t.wxs`)", {} },
        { "(require)('x')", {} },
        { " require('x')", { "x" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(wxs_bundle::requires_of(c.source), c.specs);
    }
}

TEST(WxsBundle, KeysAndResolution)
{
    EXPECT_EQ(wxs_bundle::rel_key("/pkg", "/pkg/utils/format.wxs"), "/utils/format.wxs");
    EXPECT_EQ(wxs_bundle::rel_key("/pkg/", "/pkg/./a/../b.wxs"), "/b.wxs");
    // Outside the package the key is "//" plus the full path, which cannot collide with inside
    // keys such as "/b.wxs".
    EXPECT_EQ(wxs_bundle::rel_key("/pkg", "/etc/x.wxs"), "///etc/x.wxs");

    struct Case {
        const char* spec;
        const char* resolved; // "" for none
    };
    // A leading slash means the package root. From /pkg/dir, "../../a.wxs" would land at /a.wxs,
    // outside the package, so it gives no path.
    const Case cases[] = {
        { "./a.wxs", "/pkg/dir/a.wxs" },
        { "/a.wxs", "/pkg/a.wxs" },
        { "../../a.wxs", "" },
        { "//a.wxs", "" },
        { "", "" },
        { "{{x}}.wxs", "" },
        { "../dir2/b.wxs", "/pkg/dir2/b.wxs" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        auto r = wxs_bundle::resolve("/pkg", "/pkg/dir", c.spec);
        EXPECT_EQ(r ? r->string() : "", c.resolved);
    }
}

TEST(WxsBundle, InlineModuleWithoutRequiresStaysAsItWas)
{
    WxmlNode node = WxmlNode::new_element("wxs");
    node.set_attr("module", "m");
    node.children.push_back(WxmlNode::new_text("module.exports = {}"));
    const WxmlNode before = node;
    wxs_bundle::bundle("/nowhere", "/nowhere/a.wxml", node);
    EXPECT_EQ(node, before);
}

} // namespace
} // namespace zrv::wxml
