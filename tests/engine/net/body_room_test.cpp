#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/net/body_room.h"

namespace zrv::net {
namespace {

constexpr size_t kPage = 4096;

// Whether each page of [data, data + n) is in memory.
std::vector<bool> resident(char* data, size_t n)
{
    std::vector<unsigned char> bits((n + kPage - 1) / kPage);
    std::vector<bool> out;
    if (::mincore(data, n, bits.data()) != 0) return out;
    for (unsigned char b : bits)
        out.push_back((b & 1) != 0);
    return out;
}

// The room is faulted in ahead of the fill without a written byte changing, also after it
// moved; when it finishes, the pages past the used bytes (and the one after them) go back.
TEST(NetBodyRoom, FaultsAheadOfTheFillAndGivesBackWhatWasNotUsed)
{
    constexpr size_t kSize = size_t(64) << 20;
    constexpr size_t kBlock = 65536;
    auto* first = static_cast<char*>(
        ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    auto* second = static_cast<char*>(
        ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(first, MAP_FAILED);
    ASSERT_NE(second, MAP_FAILED);
    const auto byte = [](size_t at) { return char(at * 131 + at / kBlock); };
    const auto fill = [&](BodyRoom& room, char* data, size_t from, size_t to) {
        for (size_t at = from; at < to; ++at)
            data[at] = byte(at);
        room.fill(to);
    };
    // Waits until some page past `filled` is in memory: the room thread got ahead.
    const auto ahead = [&](char* data, size_t filled) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto pages = resident(data + filled, size_t(4) << 20);
            if (!pages.empty() && pages.back()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };

    BodyRoom room;
    room.start(first, kSize, 0);
    size_t filled = 0;
    for (; filled < (size_t(6) << 20); filled += kBlock)
        fill(room, first, filled, filled + kBlock);
    EXPECT_TRUE(ahead(first, filled));

    // The body moves, as a string's reserve moves it: the copy, then the room anew.
    room.stop();
    std::memcpy(second, first, filled);
    ::munmap(first, kSize);
    room.start(second, kSize, filled);
    const size_t used = filled + (size_t(3) << 20) + 100;
    fill(room, second, filled, used);
    EXPECT_TRUE(ahead(second, used - 100));
    room.finish(used);

    size_t wrong = 0;
    for (size_t at = 0; at < used; ++at)
        wrong += second[at] != byte(at);
    EXPECT_EQ(wrong, 0u);
    const size_t kept = (used + 1 + kPage - 1) / kPage;
    const auto pages = resident(second, kSize);
    ASSERT_EQ(pages.size(), kSize / kPage);
    size_t past = 0;
    for (size_t i = kept; i < pages.size(); ++i)
        past += pages[i];
    EXPECT_EQ(past, 0u);
    EXPECT_TRUE(pages[kept - 1]);
    ::munmap(second, kSize);
}

} // namespace
} // namespace zrv::net
