/*
 * Tests Scope, which lays pairs of named values over page data so that inner names hide outer
 * names and data keys. Scopes are stacked from a base outwards and read in two ways, by evaluating
 * expressions and by flattening into one object. The values and outer scopes are declared first,
 * so they outlive the layers built on them.
 */
#include "engine/parser/expr/scope.h"

#include "engine/parser/expr/eval.h"
#include "engine/parser/expr/js_value.h"

#include <gtest/gtest.h>

namespace zrv::expr {
namespace {

JsonValue parse_json(const char* text)
{
    return ZRV_MUST(json::parse(text));
}

std::string shown(const char* text, const Scope& scope)
{
    return js_value::render_value(eval::eval(ZRV_MUST(parse(text)), scope));
}

TEST(Scope, LayersShadowTheDataAndOuterLayers)
{
    const JsonValue data
        = parse_json(R"({"item": "page", "index": "pi", "list": [{"a": 1}], "x": 9})");
    const JsonValue outer_item = parse_json(R"({"a": 1, "b": [2]})");
    const JsonValue outer_index(0);
    const JsonValue inner_item("in");
    const JsonValue inner_index(5);
    const Scope base(data);
    const Scope outer(base, "item", outer_item, "index", outer_index);
    const Scope inner(outer, "row", inner_item, "n", inner_index);
    // Both names the same: the second is what the name reads.
    const Scope same(base, "v", inner_item, "v", inner_index);

    struct Case {
        const char* name;
        const Scope* scope;
        const char* expr;
        const char* shown;
    };
    // The inner row mixes layers: row and n give "in" and 5, while item.b[0] and index come from
    // the outer layer as 2 and 0, which joins to in520. In the row before it the values are
    // numbers, so 1 + 0 + 9 adds up to 10.
    const Case cases[] = {
        { "data as it is", &base, "item + index + x", "pagepi9" },
        { "item and index hide data members", &outer, "item.a + index + x", "10" },
        { "inner names over outer ones", &inner, "row + n + item.b[0] + index", "in520" },
        { "spread of a layered item", &inner, "{...item, c: row}", "{'a':1,'b':[2],'c':'in'}" },
        { "second name wins", &same, "v", "5" },
        { "unknown names stay null", &inner, "nothing", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(c.expr, *c.scope), c.shown);
    }
}

TEST(Scope, DataThatIsNoObjectHasNoNames)
{
    const JsonValue list = parse_json("[1, 2]");
    const JsonValue item(1);
    const Scope base(list);
    const Scope layered(base, "item", item, "index", item);
    // Over an array even the bound item can't be found, and flattening gives the array back
    // without the bindings.
    EXPECT_FALSE(layered.resolves());
    EXPECT_EQ(layered.find("item"), nullptr);
    EXPECT_EQ(layered.flatten(), list);
}

TEST(Scope, FlattenSetsInnerBindingsLast)
{
    const JsonValue data = parse_json(R"({"item": "page", "keep": true})");
    const JsonValue a("outer");
    const JsonValue i0(0);
    const JsonValue b("inner");
    const JsonValue i1(1);
    const Scope base(data);
    const Scope outer(base, "item", a, "index", i0);
    const Scope inner(outer, "item", b, "j", i1);
    // item is set by the data, then the outer and the inner layer, and the last one stays. index,
    // bound only in the outer layer, keeps its 0.
    EXPECT_EQ(
        inner.flatten(), parse_json(R"({"item": "inner", "index": 0, "j": 1, "keep": true})"));
    EXPECT_EQ(base.flatten(), data);
}

} // namespace
} // namespace zrv::expr
