#include "engine/parser/wxml/tree_memory.h"
#include "engine/parser/wxml/wxml_node.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace zrv::wxml {
namespace {

using tree_memory::live_chunks;

// A list of `items` elements, each with attributes (one value long enough for the heap)
// and a text child: enough blocks for several chunks.
NodeVec make_list(int items)
{
    NodeVec list;
    for (int i = 0; i < items; ++i) {
        WxmlNode item = WxmlNode::new_element("view");
        item.set_attr("class", "item");
        item.set_attr("data-id", fmt::format("a value long enough for the heap {}", i));
        item.children.push_back(WxmlNode::new_text(fmt::format("{}", i)));
        list.push_back(std::move(item));
    }
    return list;
}

// Trees carved in a scope on one thread, reshaped there with trees from outside any
// scope, and dropped on another thread, after the carving thread is gone: every chunk
// goes back once its last block does, and the trees hold what an unscoped build holds.
// Blocks used after they were given back show in the sanitizer build.
TEST(TreeMemory, ChunksGoBackWithTheirLastBlockOnAnyThread)
{
    const NodeVec expected = make_list(3000);
    const std::size_t before = live_chunks();

    NodeVec carved;
    NodeVec mixed = make_list(10);
    std::thread carver([&] {
        const tree_memory::Scope scope;
        carved = make_list(3000);
        {
            // Nested scopes carve as the outer one does.
            const tree_memory::Scope inner;
            mixed.push_back(carved[5]);
        }
        // A carved subtree moved into an unscoped tree and replaced by a carved copy; a
        // carved attribute list grown past its room and shrunk again.
        mixed.push_back(std::move(carved[7]));
        carved[7] = expected[7];
        carved[8].set_attr("z-late", "added after the walk");
        carved[8].attrs.erase("z-late");
    });
    carver.join();
    EXPECT_GT(live_chunks(), before + 1);

    EXPECT_EQ(carved.size(), expected.size());
    EXPECT_TRUE(carved == expected);
    ASSERT_EQ(mixed.size(), 12U);
    EXPECT_EQ(mixed[10], expected[5]);
    EXPECT_EQ(mixed[11], expected[7]);

    std::thread dropper([&] {
        NodeVec gone = std::move(carved);
        gone.clear();
    });
    dropper.join();
    // The moved subtree still holds blocks of one chunk.
    EXPECT_GT(live_chunks(), before);
    mixed.clear();
    EXPECT_EQ(live_chunks(), before);
}

// Outside a scope no chunk is taken; blocks too large to carve come from the system
// allocator inside one.
TEST(TreeMemory, CarvesOnlySmallBlocksInsideAScope)
{
    const std::size_t before = live_chunks();
    NodeVec plain = make_list(500);
    EXPECT_EQ(live_chunks(), before);
    std::thread([&] {
        const tree_memory::Scope scope;
        NodeVec big;
        big.reserve(1000);
        EXPECT_EQ(live_chunks(), before);
        big.push_back(plain[0]);
        EXPECT_EQ(live_chunks(), before + 1);
    }).join();
    EXPECT_EQ(live_chunks(), before);
}

} // namespace
} // namespace zrv::wxml
