#include "toolkit/pixel_buffer_pool.h"
#include "toolkit/texture_registry.h"
#include "toolkit/texture_view.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QPalette>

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

TEST(TextureView, SkipsFramesWhoseBytesDoNotHoldTheirRows)
{
    struct Case {
        const char* name;
        int width, height, stride;
        size_t bytes;
        bool fits;
    } cases[] = {
        { "Exact", 4, 3, 16, 48, true },
        { "PaddedRows", 4, 3, 20, 60, true },
        { "ShortBuffer", 4, 3, 16, 47, false },
        { "StrideBelowRow", 4, 3, 12, 48, false },
        { "StrideOffWordBoundary", 4, 3, 18, 54, false },
        { "NegativeStride", 4, 3, -16, 48, false },
        { "HugeHeight", 4, 1 << 30, 16, 48, false },
        { "Empty", 0, 3, 16, 48, false },
    };
    qt_app();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = std::make_shared<PixelBuffer>();
        frame->width = c.width;
        frame->height = c.height;
        frame->stride = c.stride;
        frame->bytes.assign(c.bytes, 0x7F);
        EXPECT_EQ(frame_fits(*frame), c.fits);

        // Painted or skipped, the view never reads past the buffer (AddressSanitizer).
        TextureRegistry registry;
        const TextureId id = registry.register_texture();
        TextureView view(registry, id);
        view.resize(8, 8);
        registry.set_frame(id, frame);
        view.grab();
        EXPECT_EQ(view.painted_frames(), c.fits ? 1 : 0);
    }
}

TEST(TextureView, DevicePixelsFitShowsTheFrameAtTheTopLeftUnscaled)
{
    qt_app();
    TextureRegistry registry;
    const TextureId id = registry.register_texture();
    TextureView view(registry, id);
    view.set_fit(TextureFit::DevicePixels);
    view.resize(6, 5);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, QColor(0x10, 0x20, 0x30));
    view.setPalette(palette);

    // A 3 x 2 BGRA frame whose pixels all differ, so smoothing or scaling would show.
    auto frame = std::make_shared<PixelBuffer>();
    frame->width = 3;
    frame->height = 2;
    frame->stride = 16; // padded rows
    frame->format = PixelFormat::Bgra8888;
    frame->bytes.assign(32, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            std::uint8_t* p = frame->bytes.data() + y * 16 + x * 4;
            p[0] = static_cast<std::uint8_t>(40 * x); // B
            p[1] = static_cast<std::uint8_t>(100 * y); // G
            p[2] = 200; // R
            p[3] = 0xFF;
        }
    registry.set_frame(id, frame);
    const QImage shot = view.grab().toImage();
    ASSERT_EQ(view.devicePixelRatioF(), 1.0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            const QColor want
                = x < 3 && y < 2 ? QColor(200, 100 * y, 40 * x) : QColor(0x10, 0x20, 0x30);
            EXPECT_EQ(shot.pixelColor(x, y), want);
        }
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
