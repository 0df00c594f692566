#include "engine/renderer/components/attr_map.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zrv::components {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries entries_of(const AttrMap& attrs)
{
    return Entries(attrs.begin(), attrs.end());
}

// The render node's attributes must read exactly as the map they replace: the same order,
// the same answer for a repeated name, the same lookups.
TEST(AttrMap, ReadsAsAMapWould)
{
    struct Case {
        const char* name;
        Entries writes;
    };
    const Case cases[] = {
        { "Empty", {} },
        { "OutOfOrder", { { "style", "a" }, { "class", "b" }, { "id", "c" } } },
        { "RepeatedNameKeepsFirst", { { "id", "x" }, { "class", "b" }, { "id", "y" } } },
        { "BytesNotLetters", { { "b", "1" }, { "B", "2" }, { "data-é", "3" }, { "data-z", "4" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string, std::less<>> expected;
        AttrMap attrs;
        for (const auto& [name, value] : c.writes) {
            const bool added = attrs.emplace(name, value).second;
            EXPECT_EQ(added, expected.emplace(name, value).second);
        }
        EXPECT_EQ(entries_of(attrs), Entries(expected.begin(), expected.end()));
        EXPECT_EQ(entries_of(AttrMap(expected)), entries_of(attrs));
        for (const auto& [name, value] : c.writes) {
            ASSERT_NE(attrs.find(name), attrs.end());
            EXPECT_EQ(attrs.at(name), expected.at(name));
        }
        EXPECT_EQ(attrs.find("missing"), attrs.end());
        EXPECT_FALSE(attrs.contains("missing"));
    }
}

TEST(AttrMap, EditsKeepTheOrder)
{
    AttrMap attrs { { "id", "a" }, { "style", "b" } };
    attrs["class"] = "c";
    attrs["id"] += "!";
    EXPECT_EQ(entries_of(attrs), (Entries { { "class", "c" }, { "id", "a!" }, { "style", "b" } }));
    attrs.insert_or_assign("style", std::string("d"));
    EXPECT_EQ(attrs.erase("id"), 1u);
    EXPECT_EQ(attrs.erase("id"), 0u);
    EXPECT_EQ(entries_of(attrs), (Entries { { "class", "c" }, { "style", "d" } }));
    EXPECT_EQ(attrs, (AttrMap { { "style", "d" }, { "class", "c" } }));
}

} // namespace
} // namespace zrv::components
