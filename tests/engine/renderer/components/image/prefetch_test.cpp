#include "engine/renderer/components/prefetch.h"

#include "engine/canvas/canvas.h"
#include "engine/canvas/images.h"
#include "tests/engine/renderer/components/image/image_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

namespace zrv::components {
namespace {

using test::ImageEnvironment;

void wait_until_idle(std::string_view source)
{
    for (int i = 0; i < 4000 && prefetch::busy(source); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(ImagePrefetch, QueueKeepsTheNewest24AndDropsDuplicates)
{
    prefetch::pause_for_testing(true);
    prefetch::request("dup.png", "aspectFill", 100, 50);
    prefetch::request("dup.png", "aspectFill", 100.1f, 50); // same quarter-pixel size
    EXPECT_EQ(prefetch::queued_for_testing(), 1u);
    for (int i = 0; i < 30; ++i)
        prefetch::request(fmt::format("p{}.png", i), "aspectFit", 10, 10);
    EXPECT_EQ(prefetch::queued_for_testing(), prefetch::kQueueBound);
    EXPECT_FALSE(prefetch::busy("dup.png")) << "the oldest jobs were dropped";
    EXPECT_FALSE(prefetch::busy("p5.png"));
    EXPECT_TRUE(prefetch::busy("p6.png"));
    EXPECT_TRUE(prefetch::busy("p29.png"));
    EXPECT_FALSE(prefetch::busy("p2")) << "busy matches whole sources";

    // Neither a sub-pixel box nor a data URI is queued.
    prefetch::request("thin.png", "aspectFit", 0.5f, 100);
    prefetch::request("data:image/png;base64,AAAA", "aspectFit", 10, 10);
    EXPECT_FALSE(prefetch::busy("thin.png"));
    EXPECT_FALSE(prefetch::busy("data:image/png;base64,AAAA"));
    prefetch::pause_for_testing(false);
    wait_until_idle("p29.png");
    wait_until_idle("p6.png");
}

TEST(ImagePrefetch, PreparesWhatTheCachedDrawUses)
{
    ImageEnvironment env;
    env.write("pf.bmp", test::solid_bmp(64, 64, 0x204060));
    images::clear_scaled_image_caches();
    EXPECT_TRUE(prefetch::wanted("pf.bmp"));
    prefetch::request_plan("pf.bmp", "aspectFill", 10.25f, 20.5f, 30, 30, 0);
    wait_until_idle("pf.bmp");
    EXPECT_FALSE(prefetch::wanted("pf.bmp")) << "the still cache holds it now";
    const auto [scaled, mips] = images::scaled_image_cache_bytes();
    EXPECT_GT(scaled, 0u) << "the scaled copy is ready";
    (void)mips;
}

TEST(ImagePrefetch, NanRadiusPreparesNoScaledCopy)
{
    ImageEnvironment env;
    env.write("mip.bmp", test::solid_bmp(64, 64, 0x204060));
    images::clear_scaled_image_caches();
    prefetch::request("mip.bmp", "aspectFit", 16, 16);
    wait_until_idle("mip.bmp");
    EXPECT_EQ(images::scaled_image_cache_bytes().first, 0u);
}

} // namespace
} // namespace zrv::components
