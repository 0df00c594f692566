#include "toolkit/pixel_buffer_pool.h"
#include "toolkit/texture_registry.h"
#include "toolkit/texture_view.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zrv::toolkit;
using zrv::testing::qt_app;
using zrv::testing::spin_until;

namespace {

TEST(PixelBufferPool, RecyclesReleasedBuffersUpToItsLimit)
{
    auto pool = PixelBufferPool::create(4, 2, PixelFormat::Rgba8888, 1);
    const std::uint8_t* kept_bytes = nullptr;
    {
        auto a = pool->acquire();
        auto b = pool->acquire();
        EXPECT_EQ(a->stride, 16);
        EXPECT_EQ(a->bytes.size(), 32u);
        EXPECT_NE(a->bytes.data(), b->bytes.data());
        // `b` goes back first and fills the one free place; `a` is freed.
        kept_bytes = b->bytes.data();
    }
    EXPECT_EQ(pool->free_count(), 1u);
    auto again = pool->acquire();
    EXPECT_EQ(again->bytes.data(), kept_bytes);
    EXPECT_EQ(pool->free_count(), 0u);
    auto fresh = pool->acquire();
    EXPECT_NE(fresh->bytes.data(), kept_bytes);
    fresh.reset();

    // A buffer that outlives its pool is freed, not handed back.
    pool.reset();
    again.reset();
}

TEST(TextureRegistry, FrameAvailableIsCoalescedAndRepaintsTheView)
{
    qt_app();
    TextureRegistry registry;
    const TextureId id = registry.register_texture();
    const TextureId other = registry.register_texture();
    EXPECT_NE(id, other);

    TextureView view(registry, id);
    view.resize(8, 8);
    view.show();
    spin_until([&] { return view.painted_frames() == 0 && view.isVisible(); }, 200);

    int notified = 0;
    QObject::connect(&registry, &TextureRegistry::frame_available, &registry, [&](TextureId t) {
        if (t == id) ++notified;
    });

    auto pool = PixelBufferPool::create(2, 2, PixelFormat::Rgba8888);
    std::thread producer([&] {
        for (int i = 0; i < 3; ++i) {
            auto buffer = pool->acquire();
            std::fill(
                buffer->bytes.begin(), buffer->bytes.end(), static_cast<std::uint8_t>(0x40 * i));
            registry.set_frame(id, buffer);
            registry.mark_frame_available(id);
        }
    });
    producer.join();
    EXPECT_TRUE(spin_until([&] { return view.painted_frames() >= 1; }));
    // Three marks before the loop ran: one notification.
    EXPECT_EQ(notified, 1);
    ASSERT_TRUE(registry.frame(id));
    EXPECT_EQ(registry.frame(id)->bytes[0], 0x80);
    EXPECT_FALSE(registry.frame(other));
}

TEST(TextureRegistry, FramesForUnregisteredTexturesAreDropped)
{
    qt_app();
    TextureRegistry registry;
    const TextureId id = registry.register_texture();
    registry.unregister_texture(id);
    auto pool = PixelBufferPool::create(1, 1, PixelFormat::Bgra8888);
    registry.set_frame(id, pool->acquire());
    registry.mark_frame_available(id);
    int notified = 0;
    QObject::connect(
        &registry, &TextureRegistry::frame_available, &registry, [&](TextureId) { ++notified; });
    QApplication::processEvents();
    EXPECT_FALSE(registry.contains(id));
    EXPECT_FALSE(registry.frame(id));
    EXPECT_EQ(notified, 0);
    // The dropped buffer went back to its pool.
    EXPECT_EQ(pool->free_count(), 1u);
}

} // namespace
