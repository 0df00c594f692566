#include "engine/base/thread.h"

#include <gtest/gtest.h>

#include <thread>

namespace zrv {
namespace {

TEST(ThreadName, ClampsToLinuxLimitWithoutSplittingCharacters)
{
    EXPECT_EQ(clamp_thread_name("zorv-blit"), "zorv-blit");
    EXPECT_EQ(clamp_thread_name("zorv-0123456789abcdef"), "zorv-0123456789");
    // "zorv-" + 4 three-byte characters = 17 bytes: the cut must fall before the 4th.
    EXPECT_EQ(clamp_thread_name("zorv-图片解码"), "zorv-图片解");
}

TEST(ThreadName, NamesTheCallingThread)
{
    std::string seen;
    std::thread t([&] {
        set_current_thread_name("zorv-a-very-long-thread-name");
        seen = current_thread_name();
    });
    t.join();
    EXPECT_EQ(seen, "zorv-a-very-lon");
}

} // namespace
} // namespace zrv
