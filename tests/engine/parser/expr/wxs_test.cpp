/*
 * Tests how wxs modules are found in a wxml tree, given ids and reached from template expressions.
 * Scanning registers the code under its id and gives a map from module name to id; entering that
 * map makes the names visible to expressions, and a host then answers calls and member reads. The
 * order matters: without an entered scope a name reads page data, and without a host a module
 * gives null.
 */
#include "engine/parser/expr/js_value.h"
#include "engine/parser/expr/wxs.h"
#include "engine/parser/expr/wxs_scope.h"
#include "engine/parser/wxml/wxml_parser.h"

#include <gtest/gtest.h>

namespace zrv::expr {
namespace {

// Answers from a table and records every request.
class RecordingHost : public WxsHost {
public:
    std::optional<JsonValue> call(std::string_view id, std::string_view code,
        const std::vector<std::string>& path, const std::vector<JsonValue>& args) override
    {
        std::string joined;
        for (const auto& p : path)
            joined += (joined.empty() ? "" : ".") + p;
        // Puts id, path and arguments into one string; the JSON form of the arguments shows
        // whether a number arrived as an integer or a float.
        calls.push_back(std::string(id) + " " + joined + " " + json::write(JsonValue(args)));
        codes.emplace_back(code);
        if (joined == "f") return JsonValue(args.empty() ? 0.0 : js_value::to_number(args[0]) * 10);
        if (joined == "util.name") return JsonValue("named");
        // No answer for an unknown function, which the template must show as empty text.
        return std::nullopt;
    }
    std::optional<JsonValue> exports(std::string_view id, std::string_view) override
    {
        exported.emplace_back(id);
        return ZRV_MUST(json::parse(R"({"PI": 3.14, "name": "module"})"));
    }

    std::vector<std::string> calls;
    // Code handed over with a call, at the same index as its entry in calls.
    std::vector<std::string> codes;
    std::vector<std::string> exported;
};

class WxsTest : public ::testing::Test {
protected:
    // One test expects no host at its start and another an unregistered id, so nothing may carry
    // over between tests.
    void SetUp() override { wxs::reset_for_testing(); }
    void TearDown() override { wxs::reset_for_testing(); }

    // Null when the source holds no named module.
    static std::shared_ptr<const WxsScope> scope_of(std::string_view source)
    {
        return wxs_scope::scan(ZRV_MUST(wxml::parse(source)));
    }
};

TEST_F(WxsTest, ModuleIdsAreFnvHashesOfTheCode)
{
    EXPECT_EQ(wxs::module_id_of(""), "wxs:cbf29ce484222325");
    EXPECT_EQ(wxs::module_id_of("a"), "wxs:af63dc4c8601ec8c");
    wxs::register_module("wxs:1", "first");
    wxs::register_module("wxs:1", "second");
    // The first registration of an id stays; a later one under the same id is ignored.
    EXPECT_EQ(*wxs::code_of("wxs:1"), "first");
    EXPECT_EQ(wxs::code_of("wxs:2"), nullptr);
}

TEST_F(WxsTest, ScanFindsModulesOfTheFileOwnTree)
{
    auto scope = scope_of(R"(
        <view><wxs module=" u ">return 1</wxs></view>
        <template name="t"><wxs module="t">2</wxs></template>
        <wxs module="u">shadowed</wxs>
        <wxs module="">ignored</wxs><wxs>no name</wxs>
        <include src="x"><wxs module="inc">3</wxs></include>
        <import src="y"><wxs module="imp">4</wxs></import>
        <wxs module="b" __wxs_bundle="">{"entry":"/b.wxs","files":{"/b.wxs":"x"}}</wxs>)");
    ASSERT_NE(scope, nullptr);
    std::vector<std::string> names;
    for (const auto& [name, id] : *scope)
        names.push_back(name);
    // Modules inside views and templates count, those inside include and import don't. The name "
    // u " is trimmed, the first u wins over the later one, and modules with an empty or absent
    // name are skipped.
    EXPECT_EQ(names, (std::vector<std::string> { "b", "t", "u" }));
    // Inline code is wrapped in a bundle first and the id is taken from that bundle. As the module
    // name is part of it, the same code under another name gets another id. A module marked
    // __wxs_bundle is kept as written.
    const std::string inline_code = R"({"entry":"inline:u","files":{"inline:u":"return 1"}})";
    EXPECT_EQ(scope->at("u"), wxs::module_id_of(inline_code));
    EXPECT_EQ(*wxs::code_of(scope->at("u")), inline_code);
    EXPECT_EQ(*wxs::code_of(scope->at("b")), R"({"entry":"/b.wxs","files":{"/b.wxs":"x"}})");
    EXPECT_EQ(scope_of("<view><text>no modules</text></view>"), nullptr);
    // The same code in another page gives the same id.
    EXPECT_EQ(scope_of("<wxs module='u'>return 1</wxs>")->at("u"), scope->at("u"));
}

TEST_F(WxsTest, TemplatesReachModulesThroughTheHost)
{
    const JsonValue data
        = ZRV_MUST(json::parse(R"({"m": {"PI": "data"}, "item": "data item", "x": 2})"));
    auto scope = scope_of("<wxs module='m'>code m</wxs><wxs module='item'>code item</wxs>");
    // Must stay in a named variable: the scope is active only while the guard lives.
    auto guard = wxs::enter(scope);

    // Without a host a module name still hides the data key, and gives null.
    EXPECT_EQ(js_value::eval_to_display("m.PI", data), "");
    EXPECT_EQ(js_value::eval_to_display("m.f(1)", data), "");

    auto host = std::make_shared<RecordingHost>();
    wxs::set_host(host);
    struct Case {
        const char* expr;
        const char* shown;
    };
    // The host multiplies by ten, so m.f(x) with x = 2 gives 20 and x + 1 gives 30. m.PI and
    // item.name are answered by exports() and not by call(). f(1) names no module member, so the
    // host isn't asked, and the list below has four calls.
    const Case cases[] = {
        { "m.PI", "3.14" },
        { "m.f(x)", "20" },
        { "m['f'](x + 1)", "30" },
        { "m.util.name()", "named" },
        { "m.nope(2)", "" },
        { "item.name", "module" },
        { "f(1)", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(js_value::eval_to_display(c.expr, data), c.shown);
    }
    const std::string id = scope->at("m");
    EXPECT_EQ(host->calls,
        (std::vector<std::string> {
            id + " f [2]", // page data keeps its integer form
            id + " f [3.0]",
            id + " util.name []",
            id + " nope [2.0]",
        }));
    EXPECT_EQ(host->codes.front(), R"({"entry":"inline:m","files":{"inline:m":"code m"}})");

    // Outside the scope the names read from data again.
    {
        // A null scope hides the modules for this block; the outer scope is back once the guard
        // ends.
        auto inner = wxs::enter(nullptr);
        EXPECT_EQ(js_value::eval_to_display("m.PI", data), "data");
        EXPECT_EQ(js_value::eval_to_display("item", data), "data item");
    }
    EXPECT_EQ(js_value::eval_to_display("item.name", data), "module");
}

TEST_F(WxsTest, GuardsRestoreTheScopeTheyReplaced)
{
    auto a = scope_of("<wxs module='a'>1</wxs>");
    auto b = scope_of("<wxs module='b'>2</wxs>");
    // Scanning registered the code of a, but its name stays unknown until the scope is entered.
    EXPECT_FALSE(wxs::module_id("a"));
    {
        auto ga = wxs::enter(a);
        EXPECT_TRUE(wxs::module_id("a"));
        {
            auto gb = wxs::enter(b);
            // Entering b replaces a instead of adding to it, so only one set of names is visible
            // at a time.
            EXPECT_FALSE(wxs::module_id("a"));
            EXPECT_TRUE(wxs::module_id("b"));
            auto moved = std::move(gb); // a moved guard restores once
        }
        EXPECT_TRUE(wxs::module_id("a"));
        EXPECT_FALSE(wxs::module_id("b"));
    }
    EXPECT_FALSE(wxs::module_id("a"));
}

} // namespace
} // namespace zrv::expr
