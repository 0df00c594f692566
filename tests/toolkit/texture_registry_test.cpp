/*
 * Follows a frame from its buffer to the screen: a producer fills a PixelBuffer, stores it with
 * set_frame(), announces it with mark_frame_available(), and a TextureView paints it. Storing
 * comes before marking, so whoever is notified finds the new frame in place. Tests that wait for
 * notifications or window paints run the event loop, which delivers them. The checks cover buffer
 * reuse, merged notifications, the byte layouts a view accepts, and partial repaints measured
 * against full ones.
 */
#include "toolkit/pixel_buffer_pool.h"
#include "toolkit/texture_registry.h"
#include "toolkit/texture_view.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QPalette>
#include <QScreen>

#include <array>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

using namespace zrv::toolkit;
using zrv::testing::qt_app;
using zrv::testing::spin_until;

namespace {

TEST(PixelBufferPool, RecyclesReleasedBuffersUpToItsLimit)
{
    // The last argument leaves room for one free buffer. A row takes 4 pixels * 4 bytes = 16
    // bytes, and two rows make 32.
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
    // The free list is empty and `again` still holds the recycled buffer, so this call has to
    // allocate and the addresses must differ.
    auto fresh = pool->acquire();
    EXPECT_NE(fresh->bytes.data(), kept_bytes);
    // This one goes back while the pool still exists and is freed along with it; `again` is kept
    // for the opposite case.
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
    // No frame is set yet, so the view can be visible while its count of painted frames is still
    // zero.
    spin_until([&] { return view.painted_frames() == 0 && view.isVisible(); }, 200);

    int notified = 0;
    QObject::connect(&registry, &TextureRegistry::frame_available, &registry, [&](TextureId t) {
        if (t == id) ++notified;
    });

    auto pool = PixelBufferPool::create(2, 2, PixelFormat::Rgba8888);
    // The three buffers are filled with 0x00, 0x40 and 0x80, so the first byte tells which frame
    // the registry kept.
    std::thread producer([&] {
        for (int i = 0; i < 3; ++i) {
            auto buffer = pool->acquire();
            std::fill(
                buffer->bytes.begin(), buffer->bytes.end(), static_cast<std::uint8_t>(0x40 * i));
            registry.set_frame(id, buffer);
            registry.mark_frame_available(id);
        }
    });
    // Joining before the loop is spun means that all three marks are made while the UI thread
    // handles no events, which is what forces them into one notification.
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
    // A row of 4 pixels needs 16 bytes, and the stride must be a multiple of 4. Three padded rows
    // take 20 * 3 = 60 bytes, and 47 is one short of 16 * 3 = 48. Stride 18 is refused even though
    // its 54 bytes are there. For the huge height 16 * 2^30 = 2^34, which would wrap to 0 in 32
    // bits and seem to fit.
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
        // grab() renders the widget at once, without a visible window or a turn of the loop, so
        // the count can be read right after it.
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
    // This colour occurs nowhere in the frame, so background cannot pass for a frame pixel.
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
            // Rows start 16 bytes apart although 3 pixels fill only 12. Pixel (2, 1) lies at 16 +
            // 8 = 24 and gets B 80, G 100, R 200.
            std::uint8_t* p = frame->bytes.data() + y * 16 + x * 4;
            p[0] = static_cast<std::uint8_t>(40 * x); // B
            p[1] = static_cast<std::uint8_t>(100 * y); // G
            p[2] = 200; // R
            p[3] = 0xFF;
        }
    registry.set_frame(id, frame);
    const QImage shot = view.grab().toImage();
    // The expected positions below count view pixels as image pixels, which holds only at a ratio
    // of 1.
    ASSERT_EQ(view.devicePixelRatioF(), 1.0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            // The frame covers x 0 to 2 and y 0 to 1, and the rest must show the window colour.
            // QColor takes red first, the reverse of the byte order written above.
            const QColor want
                = x < 3 && y < 2 ? QColor(200, 100 * y, 40 * x) : QColor(0x10, 0x20, 0x30);
            EXPECT_EQ(shot.pixelColor(x, y), want);
        }
}

// Records the bounding box of each paint of a widget.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget& widget) { widget.installEventFilter(this); }
    std::vector<QRect> paints;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            paints.push_back(static_cast<QPaintEvent*>(e)->region().boundingRect());
        // Returning false passes the event on, so the widget still paints.
        return false;
    }
};

// A numbered frame repaints only what changed since the frame last asked for, with a pixel to
// spare; frames handed between two notifications are covered by the newest one's record. An
// unknown change, a gap beyond the record or an unnumbered frame repaint everything.
TEST(TextureView, NumberedFramesRepaintOnlyWhatChanged)
{
    qt_app();
    TextureRegistry registry;
    const TextureId id = registry.register_texture();
    TextureView view(registry, id);
    // One frame pixel is one view pixel here, so changed rectangles can be compared directly with
    // painted regions.
    view.set_fit(TextureFit::DevicePixels);
    view.resize(40, 30);
    view.show();
    ASSERT_TRUE(spin_until([&] { return view.isVisible(); }));
    ASSERT_EQ(view.devicePixelRatioF(), 1.0);
    PaintLog log(view);
    using Changes = std::array<std::optional<PixelRect>, PixelBuffer::kChangeDepth>;
    // Stores and marks all frames of a step before the loop runs again, so a step with two frames
    // leads to a single notification.
    auto hand = [&](std::vector<std::pair<std::uint64_t, Changes>> frames) {
        for (auto& [serial, changes] : frames) {
            auto frame = std::make_shared<PixelBuffer>();
            frame->width = 40;
            frame->height = 30;
            frame->stride = 160;
            frame->format = PixelFormat::Bgra8888;
            frame->bytes.assign(160 * 30, static_cast<std::uint8_t>(serial));
            frame->serial = serial;
            // Entry i covers everything changed since frame serial - 1 - i. An absent entry means
            // the change is unknown, an empty rectangle that nothing changed.
            frame->changed_since = changes;
            registry.set_frame(id, frame);
            registry.mark_frame_available(id);
        }
    };
    struct Step {
        const char* name;
        std::vector<std::pair<std::uint64_t, Changes>> frames;
        std::optional<QRect> painted;
    };
    const QRect all(0, 0, 40, 30);
    // The rectangle 5,6 of size 3 x 2 grows by one pixel on each side to 4,5 of size 5 x 4. With
    // two frames the view goes from 2 to 4, so entry 1 of frame 4 counts, and 10,10 of size 11 x
    // 11 becomes 9,9 of size 13 x 13. Going from 5 to 10 would need entry 4, which is not filled
    // in.
    const Step steps[] = {
        { "first frame", { { 1, {} } }, all },
        { "one rect", { { 2, { PixelRect { 5, 6, 3, 2 } } } }, QRect(4, 5, 5, 4) },
        { "two frames, one notification",
            { { 3, { PixelRect { 0, 0, 1, 1 } } },
                { 4, { PixelRect { 20, 20, 1, 1 }, PixelRect { 10, 10, 11, 11 } } } },
            QRect(9, 9, 13, 13) },
        { "nothing changed", { { 5, { PixelRect {} } } }, std::nullopt },
        { "gap beyond the record", { { 10, { PixelRect { 1, 1, 1, 1 } } } }, all },
        { "unknown change", { { 11, {} } }, all },
        { "unnumbered", { { 0, {} } }, all },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        log.paints.clear();
        hand(step.frames);
        if (step.painted) {
            ASSERT_TRUE(spin_until([&] { return !log.paints.empty(); }));
            EXPECT_EQ(log.paints.back(), *step.painted);
        } else {
            // The lack of a paint can only be shown by giving one time to arrive, so this step
            // normally waits out its limit.
            spin_until([&] { return !log.paints.empty(); }, 100);
            EXPECT_TRUE(log.paints.empty());
        }
    }
}

// What the window shows after many numbered frames, each repainting only its changes (some
// handed two at a time), equals a full repaint of the last one, stretched or at device
// pixels. The frames change small rectangles at random.
TEST(TextureView, PartialRepaintsAddUpToTheWholeFrame)
{
    qt_app();
    for (const TextureFit fit : { TextureFit::DevicePixels, TextureFit::Stretch }) {
        SCOPED_TRACE(fit == TextureFit::Stretch ? "stretch" : "device pixels");
        TextureRegistry registry;
        const TextureId id = registry.register_texture();
        TextureView view(registry, id);
        view.set_fit(fit);
        // 53 x 37 is no whole multiple of 40 x 30, so stretched frame pixels straddle view pixels
        // and a badly placed partial repaint would show. 48 x 34 leaves background beside the
        // unscaled frame.
        view.resize(fit == TextureFit::Stretch ? QSize(53, 37) : QSize(48, 34));
        view.show();
        ASSERT_TRUE(spin_until([&] { return view.isVisible(); }));

        constexpr int kW = 40;
        constexpr int kH = 30;
        // Holds the full current picture. Every frame carries a copy of all of it, so the last
        // frame alone is enough for the full repaint at the end.
        std::vector<std::uint32_t> truth(kW * kH, 0xFF808080u);
        std::vector<PixelRect> history; // history[n - 1]: what frame n changed
        std::uint32_t seed = 7;
        // The fixed seed gives the same rectangles in each run. The low bits of such a generator
        // repeat after short periods, hence the shift.
        auto next = [&](std::uint32_t limit) {
            seed = seed * 1664525u + 1013904223u;
            return int((seed >> 8) % limit);
        };
        auto hand = [&](std::uint64_t serial) {
            auto frame = std::make_shared<PixelBuffer>();
            frame->width = kW;
            frame->height = kH;
            frame->stride = kW * 4;
            frame->format = PixelFormat::Bgra8888;
            frame->bytes.resize(truth.size() * 4);
            std::memcpy(frame->bytes.data(), truth.data(), frame->bytes.size());
            frame->serial = serial;
            QRect changed;
            // Entry i is the box around the changes of the newest i + 1 frames. For serial 3 the
            // loop joins history[2] and history[1] and then stops, so later entries stay absent
            // and mean unknown.
            for (std::size_t i = 0; i < PixelBuffer::kChangeDepth && i + 1 < serial; ++i) {
                const PixelRect& r = history[serial - 1 - i];
                changed |= QRect(r.x, r.y, r.width, r.height);
                frame->changed_since[i]
                    = PixelRect { changed.x(), changed.y(), changed.width(), changed.height() };
            }
            registry.set_frame(id, frame);
            registry.mark_frame_available(id);
        };
        hand(1);
        // A placeholder that keeps history[n - 1] in step with frame n. It can follow hand(1),
        // which reads no history.
        history.push_back({});
        for (std::uint64_t serial = 2; serial <= 60; ++serial) {
            // x is at most 35 and the width at most 4, y at most 25 and the height at most 4, so
            // the rectangle stays inside 40 x 30. Braces evaluate from left to right, which fixes
            // the order of the draws.
            const PixelRect r { next(kW - 4), next(kH - 4), 1 + next(4), 1 + next(4) };
            const std::uint32_t colour = 0xFF000000u | (seed & 0xFFFFFFu);
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x)
                    truth[std::size_t(y) * kW + std::size_t(x)] = colour;
            // Must come before hand(), which reads this entry as history[serial - 1].
            history.push_back(r);
            hand(serial);
            // About one time in three the loop is not run, so the next frame shares a notification
            // with this one and the view needs the older entries of its record.
            if (next(3) != 0) QApplication::processEvents();
        }
        const int painted = view.painted_frames();
        spin_until([&] { return view.painted_frames() > painted; }, 200);
        QApplication::processEvents();
        // grabWindow() reads what the partial repaints have left in the window, while grab() below
        // has the view paint itself in full. Both are converted to one format to make them
        // comparable.
        const QImage shown = view.screen()
                                 ->grabWindow(view.winId())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        const QImage whole = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), whole.size());
        EXPECT_TRUE(shown == whole);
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
    // Connected before the loop runs, so a notification left pending by the mark above would still
    // be counted.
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
