#include "engine/parser/wxml/tree_memory.h"
#include "engine/parser/wxml/wxml_node.h"
#include "engine/parser/wxml/wxml_parser.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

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

// Parsed files carve from the thread's batch chunks, never from the chunk of a tree made in
// a scope on the same thread: dropping the parsed trees gives back their chunks (all but the
// one the thread's next parse goes on in) while copies of them made in the scope live on. A
// block larger than the first small batch chunk comes from the system allocator.
TEST(TreeMemory, ParsedFilesShareNoChunkWithScopes)
{
    std::string many_attrs = "<view";
    for (int i = 0; i < 60; ++i)
        many_attrs += fmt::format(" a{}=\"{}\"", i, i);
    many_attrs += "/>";
    std::string page;
    for (int i = 0; i < 400; ++i)
        page += fmt::format("<view class=\"item item-{}\"><text>{}</text></view>\n", i, i);
    const std::size_t before = live_chunks();
    std::thread([&] {
        const tree_memory::Scope scope;
        // Room in the thread's chunk for the copies below, so that they take no new one.
        NodeVec rendered = make_list(10);
        rendered.reserve(20);
        const std::size_t with_rendered = live_chunks();
        std::vector<NodeVec> parsed_files;
        for (const std::string* source : { &many_attrs, &page }) {
            auto parsed = parse(*source);
            ASSERT_TRUE(parsed.is_ok());
            parsed_files.push_back(parsed.release_value());
            rendered.push_back(parsed_files.back()[0]);
        }
        // The 400 elements took several batch chunks.
        EXPECT_GT(live_chunks(), with_rendered + 2);
        parsed_files.clear();
        EXPECT_EQ(live_chunks(), with_rendered + 1);
        ASSERT_EQ(rendered.size(), 12U);
        EXPECT_EQ(rendered[10].attrs.size(), 60U);
        EXPECT_EQ(rendered[11].children.size(), 1U);
    }).join();
    EXPECT_EQ(live_chunks(), before);
}

} // namespace
} // namespace zrv::wxml
