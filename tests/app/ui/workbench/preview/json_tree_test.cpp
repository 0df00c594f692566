/*
 * Checks how a JSON value and a fold state become a flat list of tree rows, and the helpers beside
 * it that copy paths, print values and decode containers. The fold cases start from a state with
 * two open levels, may apply an action to it, and compare the rows as strings. The other tests
 * look at single row fields, at paths that must stay unique, and at pairs of input and output.
 */
#include "app/ui/workbench/preview/json_tree.h"

#include <gtest/gtest.h>

#include <functional>

namespace zrv::ui::preview {
namespace {

// Rows as "path" for first rows and "/path" for closing rows, so a case reads as the tree.
QStringList row_paths(const Json& value, const JsonFoldState& fold)
{
    QStringList out;
    for (const JsonRow& row : json_rows(value, fold))
        out << (row.closing ? QLatin1Char('/') + row.path : row.path);
    return out;
}

struct FoldCase {
    // The action runs before the rows are built. It also gets the parsed value, since expand_all
    // and open_subtree take it as an argument; an empty action leaves the two-level default.
    const char* name;
    const char* json;
    std::function<void(JsonFoldState&, const Json&)> act;
    QStringList rows;
};

TEST(JsonTree, RowsFollowTheFoldState)
{
    // An open container gives a row, its children and a closing row; a closed one gives a single
    // row. With two levels open, $.a at depth 1 is open while $.a.b at depth 2 is one row.
    const FoldCase cases[] = {
        { "ScalarRootIsOneRow", "42", {}, { "$" } },
        { "EmptyMapOpensWithClosingRow", "{}", {}, { "$", "/$" } },
        { "TwoLevelsOpenThirdClosed", R"({"a":{"b":{"c":1}},"l":[[1]]})", {},
            { "$", "$.a", "$.a.b", "/$.a", "$.l", "$.l[0]", "/$.l", "/$" } },
        { "ToggleOpensADeepNode", R"({"a":{"b":{"c":1}}})",
            [](JsonFoldState& f, const Json&) { f.toggle("$.a.b", 2); },
            { "$", "$.a", "$.a.b", "$.a.b.c", "/$.a.b", "/$.a", "/$" } },
        { "ToggleTwiceClosesAgain", R"({"a":{"b":{"c":1}}})",
            [](JsonFoldState& f, const Json&) {
                // The number is the node's depth, 0 for the root. At depth 2 the node starts
                // closed, so the first toggle opens it and the second closes it again.
                f.toggle("$.a.b", 2);
                f.toggle("$.a.b", 2);
            },
            { "$", "$.a", "$.a.b", "/$.a", "/$" } },
        { "ToggleClosesAShallowNode", R"({"a":{"b":1}})",
            [](JsonFoldState& f, const Json&) { f.toggle("$.a", 1); }, { "$", "$.a", "/$" } },
        { "ExpandAllOpensEveryLevel", R"({"a":{"b":{"c":[1]}}})",
            [](JsonFoldState& f, const Json& v) { f.expand_all(v); },
            { "$", "$.a", "$.a.b", "$.a.b.c", "$.a.b.c[0]", "/$.a.b.c", "/$.a.b", "/$.a", "/$" } },
        { "CollapseAllThenRootShowsFirstLevelAgain", R"({"a":{"b":{"c":1}}})",
            [](JsonFoldState& f, const Json& v) {
                f.expand_all(v);
                // This also drops what expand_all opened: once the root is open again, $.a is open
                // by the two-level default and $.a.b is closed.
                f.collapse_all();
                f.toggle("$", 0);
            },
            { "$", "$.a", "$.a.b", "/$.a", "/$" } },
        { "CollapseAllLeavesOnlyTheRoot", R"([1,2])",
            [](JsonFoldState& f, const Json&) { f.collapse_all(); }, { "$" } },
        { "OpenSubtreeOpensDeepContainersBelowOnly", R"({"a":{"b":{"c":{}}},"d":{"e":{"f":1}}})",
            [](JsonFoldState& f, const Json& v) { f.open_subtree(v["a"], "$.a"); },
            { "$", "$.a", "$.a.b", "$.a.b.c", "/$.a.b.c", "/$.a.b", "/$.a", "$.d", "$.d.e", "/$.d",
                "/$" } },
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Json value = Json::parse(c.json);
        JsonFoldState fold(2);
        // Calling an empty std::function throws, so cases without an action skip the call.
        if (c.act) c.act(fold, value);
        EXPECT_EQ(row_paths(value, fold), c.rows);
    }
}

TEST(JsonTree, RowsCarryKeysIndexesAndDepth)
{
    const Json value = Json::parse(R"({"items":["x",{"k":null}],"0":true})");
    const auto rows = json_rows(value, JsonFoldState(2));
    // Seven rows: the root, items, its two elements, the closing of items, the key "0" and the
    // closing of the root. The object at $.items[1] has depth 2, so it is closed and its key k
    // adds no row.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_FALSE(rows[0].key.has_value());
    EXPECT_EQ(rows[1].key, QString("items"));
    EXPECT_FALSE(rows[1].key_is_index);
    EXPECT_EQ(rows[2].key, QString("0"));
    EXPECT_TRUE(rows[2].key_is_index);
    EXPECT_EQ(rows[2].depth, 2);
    EXPECT_EQ(rows[3].path, "$.items[1]");
    EXPECT_TRUE(rows[3].value->is_object());
    EXPECT_TRUE(rows[4].closing);
    // A map key made of digits is still a key, not an index.
    EXPECT_EQ(rows[5].key, QString("0"));
    EXPECT_FALSE(rows[5].key_is_index);
}

TEST(JsonTree, KeysThatReadAsPathsGetBrackets)
{
    // "a.b" beside a→b, "x[0]" beside x→[0] and "$" beside the root must stay apart.
    const Json value = Json::parse(R"({"a.b":1,"a":{"b":2},"x[0]":3,"x":[4],"$":5,"":6,"q\"":7})");
    JsonFoldState fold(2);
    fold.expand_all(value);
    QStringList paths;
    for (const JsonRow& row : json_rows(value, fold))
        if (!row.closing) paths << row.path;
    EXPECT_EQ(paths,
        QStringList({ "$", R"($["a.b"])", "$.a", "$.a.b", R"($["x[0]"])", "$.x", "$.x[0]",
            R"($["$"])", R"($[""])", "$.q\"" }));
    // The set drops duplicates, so equal sizes mean that no two nodes share a path.
    EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()).size(), paths.size());
}

TEST(JsonTree, CopyPathDropsOnlyTheLeadingRoot)
{
    // The first $ goes, together with a dot right behind it: "$.a$b" gives "a$b", while "$[3]"
    // keeps its bracket.
    const struct {
        const char* path;
        const char* copied;
    } cases[] = {
        { "$", "" },
        { "$.a[0]", "a[0]" },
        { "$[3]", "[3]" },
        { R"($["a.b"].c)", R"(["a.b"].c)" },
        { R"($.price["$usd"])", R"(price["$usd"])" },
        { "$.a$b", "a$b" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(json_copy_path(c.path), c.copied);
    }
}

TEST(JsonTree, PrettyKeepsStringsAndIndentsTheRest)
{
    // A string at the top is printed bare, without quotes or escapes; json_compact keeps both.
    EXPECT_EQ(json_pretty(Json("a \"b\"")), "a \"b\"");
    EXPECT_EQ(json_pretty(Json(42)), "42");
    EXPECT_EQ(json_pretty(Json::parse(R"({"a":[1]})")), "{\n  \"a\": [\n    1\n  ]\n}");
    EXPECT_EQ(json_compact(Json("x\n")), "\"x\\n\"");
}

TEST(JsonTree, DecodesOnlyObjectsAndArrays)
{
    EXPECT_TRUE(json_decode_container("  {\"a\":1}\n").has_value());
    EXPECT_TRUE(json_decode_container("[]").has_value());
    EXPECT_FALSE(json_decode_container("42").has_value());
    // Valid JSON, but a string whose content happens to be a brace.
    EXPECT_FALSE(json_decode_container("\"{\"").has_value());
    EXPECT_FALSE(json_decode_container("{broken").has_value());
}

} // namespace
} // namespace zrv::ui::preview
