/*
 * Feeds each stored corpus file as raw bytes to a fuzz predicate and fails the test for any input
 * it rejects.
 */
#include "fuzz/net_headers/headers_fuzz.h"
#include "fuzz/net_ws/ws_fuzz.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zrv {
namespace {

namespace fs = std::filesystem;

template <typename Holds> size_t replay(const char* folder, Holds holds)
{
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A failed expectation does not stop the loop, so one run names every rejected file.
        EXPECT_TRUE(holds(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
            << entry.path();
        ++count;
    }
    // The count lets callers demand at least 8 inputs; otherwise an empty folder would pass
    // without checking anything.
    return count;
}

// The fuzz corpora of header lists, upload frames and hostile WebSocket servers, replayed on
// every run.
TEST(NetFuzzCorpus, EveryHeaderInputHolds)
{
    EXPECT_GE(replay("fuzz/net_headers/corpus", fuzz::headers_input_holds), 8u);
}

TEST(NetFuzzCorpus, EveryHostileWebSocketPeerHolds)
{
    EXPECT_GE(replay("fuzz/net_ws/corpus", fuzz::ws_input_holds), 8u);
}

} // namespace
} // namespace zrv
