/*
 * Drives a MiniProgramView, with its controller, native layers, text input and driver, against a
 * fake engine on the other end of a messenger. Calls from the client are recorded in engine.calls,
 * where the tests read them; events from the engine are fed in as JSON with send_events. A test
 * first calls start(), which shows the window, waits for the engine and empties the record, then
 * acts, and calls settle() or spin_until() before it reads recorded calls. Beyond the calls, the
 * tests check widget geometry, grabbed pixels and the text value. Several case tables run on one
 * live view, so a row may depend on the state the row above left.
 */
#include "app/engine_client/mini_program_view.h"

#include "app/engine_client/mini_driver.h"
#include "app/engine_client/mini_text_input.h"
#include "app/engine_client/pointer_router.h"
#include "app/engine_client/same_layer_host.h"
#include "toolkit/pixel_buffer_pool.h"
#include "toolkit/texture_registry.h"
#include "toolkit/texture_view.h"

#include "tests/app/engine_client/fake_engine.h"

#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using namespace zrv::client;
using zrv::Result;
using zrv::testing::FakeEngine;
using zrv::testing::qt_app;
using zrv::testing::spin_until;

namespace {

// The JSON events below spell this tag out as "test-box", so a change here has to be made there
// too.
const QString kTestTag = QStringLiteral("test-box");

// Serves only the test tag: a plain widget for native views, a button for same-layer ones.
QWidget* test_builder(const MiniNativeView& v, MiniProgramController& controller, QWidget* parent)
{
    // Tags such as "map" and "web-view" in the events below take this path and get whatever the
    // IDE's own builder makes of them.
    if (v.tag != kTestTag) return ide_native_view_builder()(v, controller, parent);
    // A null parent is what marks the same-layer case. The button then has no Qt parent to delete
    // it, so whoever receives it must own it.
    if (!parent) return new QPushButton(QStringLiteral("ok"));
    return new QWidget(parent);
}

struct ViewTest : ::testing::Test {
    void SetUp() override
    {
        // Qt allows no QWidget before the application object exists, so this has to run before the
        // window is built.
        qt_app();
        controller = std::make_unique<MiniProgramController>(
            messenger, QStringLiteral("/tmp/preview/p1"), QStringLiteral("pages/index/index"));
        window = std::make_unique<QWidget>();
        // The window is the parent and therefore the owner; the raw pointer in the fixture is
        // valid only as long as that window lives.
        view = new MiniProgramView(
            *controller, textures, test_builder,
            [this](const EngineError& e) { errors << e.text(); }, window.get());
    }
    void TearDown() override
    {
        // Deletes the view along with its parent. The view was built on a reference to the
        // controller, so it has to go while the controller still exists; settle() comes last, with
        // messenger and fake engine still alive.
        window.reset();
        controller->dispose();
        engine.settle();
    }

    // Shows the view at a zoom and waits until the engine exists.
    void start(double scale = 1)
    {
        // The size is in logical pixels and the view scales itself: 375 by 812 at zoom 2 makes a
        // widget of 750 by 1624. The window takes its size from the view, so this call must come
        // before the resize.
        view->set_phone({ 375, 812 }, scale);
        window->resize(view->size());
        window->show();
        // An error ends the wait as well, so a test with a failing creation gets past this line.
        // Tests that need the engine must check created() or something that follows from it.
        spin_until([&] { return controller->created() || !errors.isEmpty(); });
        // Drops the calls made during creation, so that later counts such as "one resize" cover
        // just what the test itself caused.
        engine.calls.clear();
    }

    // Writes the pointer and wheel calls as short strings in the order they were sent. "p" is the
    // first track and "q" the second, followed by the phase (0 down, 1 move, 2 up, 3 cancel) and
    // the position: a press at 10,20 on the first track reads "p0 10,20". A wheel call becomes "w"
    // and its dy.
    QStringList pointer_calls() const
    {
        QStringList out;
        for (const auto& c : engine.calls) {
            if (c.method != "pointer" && c.method != "pointer2" && c.method != "wheel") continue;
            const QVariantMap a = c.argument_map();
            if (c.method == "wheel") {
                out << QStringLiteral("w %1").arg(a.value("dy").toDouble());
                continue;
            }
            out << QStringLiteral("%1%2 %3,%4")
                       .arg(c.method == "pointer" ? "p" : "q")
                       .arg(a.value("phase").toInt())
                       .arg(a.value("x").toDouble())
                       .arg(a.value("y").toDouble());
        }
        return out;
    }

    // Lists key and text calls in one sequence, because their relative order matters when a
    // composition is replaced. The "text:" prefix keeps typed text apart from key names: the typed
    // word "left" reads "text:left", the arrow key "left".
    QStringList edits() const
    {
        QStringList out;
        for (const auto& c : engine.calls) {
            if (c.method == "key") out << c.argument_map().value("name").toString();
            if (c.method == "text") out << "text:" + c.argument_map().value("text").toString();
        }
        return out;
    }

    // Declared before the engine and the controller, which are both built on a reference to it.
    // Members are destroyed in reverse order, so it outlives them; keep it first.
    zrv::toolkit::Messenger messenger;
    FakeEngine engine { messenger };
    zrv::toolkit::TextureRegistry textures;
    std::unique_ptr<MiniProgramController> controller;
    std::unique_ptr<QWidget> window;
    MiniProgramView* view = nullptr;
    // Filled by the error callback that SetUp gives to the view, one entry per reported error.
    QStringList errors;
};

// The zoom goes into the engine's pixel ratio and not into its logical size. At zoom 2 the turned
// phone is still 812 wide for the engine, while dpr is twice the ratio of the screen.
TEST_F(ViewTest, PhoneFrameSetsTheEngineSizeAndRatio)
{
    start(2);
    ASSERT_TRUE(controller->created());
    EXPECT_EQ(view->size(), QSize(750, 1624));
    ASSERT_TRUE(controller->texture_size());
    EXPECT_EQ(*controller->texture_size(), QSize(750, 1624) * view->devicePixelRatioF());

    // Turning the phone sends one resize; an unchanged layout sends nothing.
    view->set_phone({ 812, 375 }, 2);
    window->resize(view->size());
    // The first call may send the new size; the second finds the same layout and must stay silent,
    // which the count of one below proves.
    view->sync_now();
    view->sync_now();
    engine.settle();
    const auto resizes = engine.calls_of("resize");
    ASSERT_EQ(resizes.size(), 1u);
    EXPECT_EQ(resizes[0].argument_map().value("width").toInt(), 812);
    EXPECT_EQ(resizes[0].argument_map().value("dpr").toDouble(), 2 * view->devicePixelRatioF());
}

// The third argument of set_phone is the scale the engine keeps rendering at while the second one
// moves. With 1.5 and 1.0 the widget grows by half, yet the engine's ratio stays at 1.0 times that
// of the screen. Leaving the argument out, as at the end of the test, lets the engine follow the
// zoom again.
TEST_F(ViewTest, ALiveScaleStretchesThePictureAndKeepsTheEnginesDensity)
{
    const auto id = textures.register_texture();
    // Has to be set before start(), since the controller learns its texture id when the engine is
    // created.
    engine.texture_id = id;
    start(1);
    // The frame is made in the size the engine renders at before the stretch, so the picture has
    // to be scaled up by 1.5 to fill the widget.
    const QSize pixels = *controller->texture_size();
    auto pool = zrv::toolkit::PixelBufferPool::create(
        pixels.width(), pixels.height(), zrv::toolkit::PixelFormat::Bgra8888);
    auto frame = pool->acquire();
    frame->format = zrv::toolkit::PixelFormat::Bgra8888;
    // Left half red, right half blue: a stretched picture keeps the border in the middle.
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x) {
            // Rows are reached through the stride, which may be larger than width * 4 when the
            // buffer pads its rows.
            std::uint8_t* p = frame->bytes.data() + y * frame->stride + x * 4;
            const bool left = x < frame->width / 2;
            // The byte order is blue, green, red, alpha: red on the left means p[2] is 0xFF, blue
            // on the right means p[0] is.
            p[0] = left ? 0 : 0xFF, p[1] = 0, p[2] = left ? 0xFF : 0, p[3] = 0xFF;
        }
    textures.set_frame(id, frame);
    textures.mark_frame_available(id);

    // During the resize the widget grows with the live scale; the engine is not asked again.
    view->set_phone({ 375, 812 }, 1.5, 1.0);
    window->resize(view->size());
    view->sync_now();
    engine.settle();
    // 375 * 1.5 is 562.5, which is rounded up to 563; 812 * 1.5 is exactly 1218.
    EXPECT_EQ(view->size(), QSize(563, 1218));
    EXPECT_EQ(view->engine_pixel_ratio(), view->devicePixelRatioF());
    EXPECT_TRUE(engine.calls_of("resize").empty());
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The samples sit 8 pixels to either side of the border, because smoothing during the stretch
    // may mix red and blue right at the middle.
    const int mid = shot.width() / 2;
    const int y = shot.height() / 2;
    EXPECT_EQ(shot.pixel(mid - 8, y), qRgb(0xFF, 0, 0));
    EXPECT_EQ(shot.pixel(mid + 8, y), qRgb(0, 0, 0xFF));
    // A pixel close to the far corner shows that the picture reaches the edges; a frame drawn
    // unstretched would leave this corner uncovered.
    EXPECT_EQ(shot.pixel(shot.width() - 2, shot.height() - 2), qRgb(0, 0, 0xFF));

    // The resize ends: the engine renders once at the new density, shown pixel for pixel.
    view->set_phone({ 375, 812 }, 1.5);
    view->sync_now();
    engine.settle();
    const auto resizes = engine.calls_of("resize");
    // The record has not been cleared since start(), so a count of one also confirms that the live
    // phase added nothing.
    ASSERT_EQ(resizes.size(), 1u);
    EXPECT_EQ(resizes[0].argument_map().value("dpr").toDouble(), 1.5 * view->devicePixelRatioF());
    ASSERT_TRUE(view->texture_view());
    EXPECT_EQ(view->texture_view()->fit(), zrv::toolkit::TextureFit::DevicePixels);
}

// The safe area's top is the part of the view hidden above the window, divided by the zoom, and is
// compared with the value sent last. Pushing the view up by 20 at zoom 2 sends 10. At 21 the value
// is 10.5, just half a pixel off, and nothing goes out; at 22 it is 11, a full pixel from the 10
// sent before, and is sent.
TEST_F(ViewTest, SafeAreaChangesBeyondHalfAPixelAreSent)
{
    start(2);
    struct Case {
        const char* name;
        double scale;
        int widget_y; // the view pushed above the window's top edge
        // No value means that no safeArea call may be sent for this row.
        std::optional<double> sent_top;
        std::size_t resizes;
    };
    // The order of the rows matters, since each one is measured against what the rows above have
    // sent. The last row halves the zoom and the offset together: 11 / 1 equals 22 / 2, so the
    // safe area stays put and just the new pixel ratio causes a resize.
    const Case cases[] = {
        { "TwentyPixelsIsTenLogical", 2, -20, 10.0, 0 },
        { "HalfALogicalPixelMore", 2, -21, std::nullopt, 0 },
        { "OneLogicalPixelMore", 2, -22, 11.0, 0 },
        { "ZoomAloneResizesOnly", 1, -11, std::nullopt, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.calls.clear();
        view->set_phone({ 375, 812 }, c.scale);
        view->move(0, c.widget_y);
        view->sync_now();
        engine.settle();
        const auto sent = engine.calls_of("safeArea");
        ASSERT_EQ(sent.size(), c.sent_top ? 1u : 0u);
        if (c.sent_top) {
            EXPECT_EQ(sent[0].argument_map().value("top").toDouble(), *c.sent_top);
        }
        EXPECT_EQ(engine.calls_of("resize").size(), c.resizes);
    }
}

// Runs the whole path from a texture frame to grabbed pixels at two zooms. Each pass needs an
// engine of its own, which is why the loop body ends by disposing the controller and building
// controller, window and view anew.
TEST_F(ViewTest, FramesLandPixelForPixel)
{
    for (double scale : { 1.0, 2.0 }) {
        SCOPED_TRACE(scale);
        const auto id = textures.register_texture();
        engine.texture_id = id;
        start(scale);
        ASSERT_EQ(controller->texture_id(), id);
        const QSize pixels = *controller->texture_size();
        auto pool = zrv::toolkit::PixelBufferPool::create(
            pixels.width(), pixels.height(), zrv::toolkit::PixelFormat::Bgra8888);
        auto frame = pool->acquire();
        frame->format = zrv::toolkit::PixelFormat::Bgra8888;
        // A one-pixel checkerboard shows any resampling at once.
        for (int y = 0; y < frame->height; ++y) {
            for (int x = 0; x < frame->width; ++x) {
                std::uint8_t* p = frame->bytes.data() + y * frame->stride + x * 4;
                const bool on = (x + y) % 2;
                // Green holds x and red holds y, so a shifted picture fails as well as a blurred
                // one. The casts wrap at 256: column 300 is stored as 44, and the expected colour
                // below uses the same casts.
                p[0] = on ? 0xFF : 0x10, p[1] = std::uint8_t(x), p[2] = std::uint8_t(y),
                p[3] = 0xFF;
            }
        }
        textures.set_frame(id, frame);
        textures.mark_frame_available(id);
        const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // A grab is measured in device pixels, so on a screen with a ratio above 1 it still has to
        // match the texture's size and not the widget's.
        ASSERT_EQ(shot.size(), pixels);
        // Steps of 7 and 5 keep the test quick. Both are odd, so neighbouring samples differ in
        // the parity of x + y and both colours of the checkerboard get checked.
        for (int y = 0; y < pixels.height(); y += 7) {
            for (int x = 0; x < pixels.width(); x += 5) {
                const bool on = (x + y) % 2;
                ASSERT_EQ(
                    shot.pixel(x, y), qRgb(std::uint8_t(y), std::uint8_t(x), on ? 0xFF : 0x10))
                    << x << "," << y;
            }
        }
        // The old controller is disposed and the engine settled before the next controller is
        // constructed, so that two live ones never overlap.
        controller->dispose();
        engine.settle();
        controller = std::make_unique<MiniProgramController>(
            messenger, "/tmp/preview/p1", "pages/index/index");
        window = std::make_unique<QWidget>();
        // This view gets an empty error callback, so nothing is added to errors in the second pass
        // and a failed creation no longer ends the wait in start() early.
        view = new MiniProgramView(*controller, textures, test_builder, {}, window.get());
    }
}

// Feeds the router directly, without Qt events, to pin down how finger ids are assigned to the two
// tracks of the engine. The ids belong to fingers; which track a finger is on can change while it
// is down.
TEST_F(ViewTest, PointerSequences)
{
    start();
    struct Step {
        enum Kind { Down, Move, Up, Cancel } kind;
        int id;
        QPointF at;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        QStringList sent;
    };
    using S = Step;
    // In the second case finger 1 lifts while finger 2 is still down. The second track is ended at
    // finger 2's last position, "q2 3,3", and finger 2 goes on as the first track: its move to 4,4
    // is "p1 4,4". No up is sent for finger 1 at 1,1. When the second finger lifts first, no such
    // handover is needed. Cancelling the primary ends both tracks, the second one first, with
    // position 0,0.
    const Case cases[] = {
        { "ThirdFingerIgnored",
            { { S::Down, 1, { 1, 1 } }, { S::Down, 2, { 2, 2 } }, { S::Down, 3, { 3, 3 } },
                { S::Move, 3, { 4, 4 } }, { S::Up, 3, { 4, 4 } } },
            { "p0 1,1", "q0 2,2" } },
        { "PrimaryLiftedDuringPinch",
            { { S::Down, 1, { 1, 1 } }, { S::Down, 2, { 2, 2 } }, { S::Move, 2, { 3, 3 } },
                { S::Up, 1, { 1, 1 } }, { S::Move, 2, { 4, 4 } }, { S::Up, 2, { 5, 5 } } },
            { "p0 1,1", "q0 2,2", "q1 3,3", "q2 3,3", "p1 4,4", "p2 5,5" } },
        { "CancelPrimaryDuringPinch",
            { { S::Down, 1, { 1, 1 } }, { S::Down, 2, { 2, 2 } }, { S::Cancel, 1, {} } },
            { "p0 1,1", "q0 2,2", "q3 0,0", "p3 0,0" } },
        { "SecondLiftsFirst",
            { { S::Down, 1, { 1, 1 } }, { S::Down, 2, { 2, 2 } }, { S::Up, 2, { 6, 6 } },
                { S::Up, 1, { 7, 7 } } },
            { "p0 1,1", "q0 2,2", "q2 6,6", "p2 7,7" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.calls.clear();
        // A fresh router for each case, because some cases end with fingers still down; in the
        // first one fingers 1 and 2 are never lifted.
        PointerRouter router(*controller);
        for (const Step& s : c.steps) {
            switch (s.kind) {
            case S::Down:
                router.down(s.id, s.at);
                break;
            case S::Move:
                router.move(s.id, s.at, 1);
                break;
            case S::Up:
                router.up(s.id, s.at);
                break;
            case S::Cancel:
                router.cancel(s.id);
                break;
            }
        }
        engine.settle();
        EXPECT_EQ(pointer_calls(), c.sent);
    }
}

// Widget positions are divided by the zoom: the press at 20,40 arrives as 10,20 and the drag to
// 30,50 as 15,25.
TEST_F(ViewTest, MouseAndWheelAreMappedThroughTheZoom)
{
    start(2);
    QTest::mouseMove(view, QPoint(20, 40)); // hover: not sent
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(20, 40));
    // Built by hand in order to carry a known timestamp, which has to reach the engine as "t". The
    // left button in the list of held buttons is what makes this a drag and not another hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 50), view->mapToGlobal(QPointF(30, 50)),
        Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    move.setTimestamp(1234);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(30, 50));

    // A plain mouse wheel: the pixel delta is null, so the distance has to come from the angle.
    // One notch of 120 arrives as -48, with the sign turned round.
    QWheelEvent notch(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &notch);
    // A touchpad reports both deltas, and the pixel delta wins: -30 divided by zoom 2, sign
    // turned, gives 15. Going by the angle of -36 at the notch's rate would give 14.4.
    QWheelEvent pixels(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(0, -30),
        QPoint(0, -36), Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
    QApplication::sendEvent(view, &pixels);
    engine.settle();
    EXPECT_EQ(
        pointer_calls(), (QStringList { "p0 10,20", "p1 15,25", "p2 15,25", "w -48", "w 15" }));
    // Index 1 is the drag: the hover sent nothing and the press is at 0.
    EXPECT_EQ(engine.calls_of("pointer")[1].argument_map().value("t").toDouble(), 1234);
}

TEST_F(ViewTest, TouchPointsTakeTheTwoTracks)
{
    start();
    // Static, so that the touch device is created once per process even when the test is repeated.
    static QPointingDevice* screen = QTest::createTouchDevice();
    // Each line builds a temporary sequence that sends its touch event when it is destroyed at the
    // end of the statement. Points that are still down are listed as stationary, as a real touch
    // screen would report them.
    QTest::touchEvent(view, screen).press(0, QPoint(10, 10));
    QTest::touchEvent(view, screen).stationary(0).press(1, QPoint(50, 50));
    QTest::touchEvent(view, screen).stationary(0).stationary(1).press(2, QPoint(90, 90));
    QTest::touchEvent(view, screen).move(0, QPoint(12, 12)).move(1, QPoint(55, 55));
    QTest::touchEvent(view, screen).release(0, QPoint(12, 12)).stationary(1).stationary(2);
    QTest::touchEvent(view, screen).move(1, QPoint(60, 60)).stationary(2);
    QTest::touchEvent(view, screen).release(1, QPoint(60, 60)).release(2, QPoint(90, 90));
    engine.settle();
    // The third finger leaves no trace. When point 0 lifts, the second track ends where point 1
    // last was, "q2 55,55", and point 1 continues on the first track, so its move to 60,60 reads
    // "p1" and its release "p2".
    EXPECT_EQ(pointer_calls(),
        (QStringList {
            "p0 10,10", "q0 50,50", "p1 12,12", "q1 55,55", "q2 55,55", "p1 60,60", "p2 60,60" }));
}

TEST_F(ViewTest, LifecycleFollowsTheApplicationState)
{
    start();
    struct Case {
        Qt::ApplicationState state;
        int what; // -1: nothing sent
    };
    // The expected values go 1, 0, 1, so each call that must be sent also differs from the one
    // before it. Becoming inactive, as when another window takes the focus, must send nothing.
    const Case cases[] = { { Qt::ApplicationHidden, 1 }, { Qt::ApplicationActive, 0 },
        { Qt::ApplicationSuspended, 1 }, { Qt::ApplicationInactive, -1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        engine.calls.clear();
        // The signal is emitted by hand, which tests the reaction without changing the real state
        // of the application.
        emit qApp->applicationStateChanged(c.state);
        engine.settle();
        const auto sent = engine.calls_of("lifecycle");
        ASSERT_EQ(sent.size(), c.what < 0 ? 0u : 1u);
        if (c.what >= 0) {
            EXPECT_EQ(sent[0].argument_map().value("what").toInt(), c.what);
        }
    }
}

TEST_F(ViewTest, FailedCreationShowsTheErrorInstead)
{
    // Returning true tells the fake that this hook has dealt with the call; false leaves the call
    // to the fake. The hook must be in place before start(), because creation is what it makes
    // fail.
    engine.answer = [](const zrv::toolkit::MethodCall& call, zrv::toolkit::MethodResult& r) {
        if (call.method != QLatin1String("create")) return false;
        r.error("CREATE_FAILED", "小程序打不开：/tmp/preview/p1 没有 app.json");
        return true;
    };
    start();
    // The error list and the view's own error are separate outputs. The wait in start() watches
    // just the first, so the second gets its own wait.
    spin_until([&] { return view->start_error().has_value(); });
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(view->start_error()->contains("没有 app.json"));
}

// Adds what the text input tests share. focus() delivers an event and then empties the record, so
// edits() afterwards shows just the reaction to typing. input() asks the view anew on each use and
// keeps no pointer.
struct TextInputTest : ViewTest {
    void focus(const char* json)
    {
        engine.send_events({ QString::fromUtf8(json) });
        engine.calls.clear();
    }
    MiniTextInput& input() { return view->text_input(); }
};

// The engine counts the cursor in code points, Qt in UTF-16 units. In "a", emoji, "z" the engine's
// cursor 2 stands after the emoji, which is 3 in Qt because the emoji takes two units. A missing,
// negative or too large cursor ends up at the end of the text.
TEST_F(TextInputTest, OpensAtTheEnginesCursorInCodePoints)
{
    start(2);
    struct Case {
        const char* name;
        const char* event;
        int utf16_caret;
        int engine_caret;
    };
    // The emoji needs ordinary string literals, since a raw literal would keep the escapes as
    // text. A hex escape also swallows any hex digits behind it, so the letter after \x80 must not
    // be one of 0-9 or a-f; "z" is fine.
    const Case cases[] = {
        { "NoCursorAfterEmoji",
            "{\"type\":\"inputFocus\",\"id\":\"a\",\"value\":\"a\xF0\x9F\x98\x80z\"}", 4, 3 },
        { "CursorOverLetter",
            "{\"type\":\"inputFocus\",\"id\":\"a\",\"value\":\"a\xF0\x9F\x98\x80z\",\"cursor\":2}",
            3, 2 },
        { "CursorBeyondEnd", R"({"type":"inputFocus","id":"b","value":"ab","cursor":9})", 2, 2 },
        { "NegativeCursor", R"({"type":"inputFocus","id":"b","value":"ab","cursor":-1})", 2, 2 },
    };
    QPointer<MiniTextInput> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        focus(c.event);
        ASSERT_TRUE(input().attached());
        EXPECT_EQ(input().value().extent, c.utf16_caret);
        EXPECT_EQ(input().mirror().caret(), c.engine_caret);
        if (!first) first = &input();
        // The same widget has to serve one focus after another, also when the focused id changes
        // from "a" to "b".
        EXPECT_EQ(first.data(), &input());
    }
    focus(
        R"({"type":"inputFocus","id":"c","value":"","rect":{"x":10,"y":20,"width":100,"height":30}})");
    // The engine's rectangle is multiplied by the zoom: 10,20 becomes 20,40 and 100 by 30 becomes
    // 200 by 60. The cursor rectangle is relative to the widget, so it starts at 0,0.
    EXPECT_EQ(input().pos(), QPoint(20, 40));
    EXPECT_EQ(input().inputMethodQuery(Qt::ImCursorRectangle).toRect(), QRect(0, 0, 200, 60));
    focus(R"({"type":"inputBlur"})");
    EXPECT_FALSE(input().attached());
}

// One text value runs through all the rows, so they cannot be reordered or run alone. It starts as
// "a" plus the emoji with the caret at the end, and the paste relies on the clipboard filled by
// the cut.
TEST_F(TextInputTest, KeysEditTheValueByCodePoints)
{
    start();
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    focus("{\"type\":\"inputFocus\",\"id\":\"a\",\"value\":\"a\xF0\x9F\x98\x80\"}");
    struct Case {
        const char* name;
        std::function<void(QWidget*)> act;
        QString value;
        QStringList sent;
    };
    // The engine is sent key steps, not the new value. The cut collapses the selection with
    // "right" and then sends one backspace per code point, three for "abc". In the last row "left"
    // puts the caret before "c"; Delete then becomes "doc-end" and "backspace", and the second
    // Delete, now at the end, sends nothing.
    const Case cases[] = {
        { "BackspaceTakesTheWholeEmoji", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Backspace); },
            "a", { "backspace" } },
        { "TypingWithoutInputMethod", [](QWidget* w) { QTest::keyClicks(w, "bc"); }, "abc",
            { "text:b", "text:c" } },
        { "SelectAllThenCut",
            [](QWidget* w) {
                QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(w, Qt::Key_X, Qt::ControlModifier);
            },
            "", { "selectall", "right", "backspace", "backspace", "backspace" } },
        { "BackspaceAtStartChangesNothing",
            [](QWidget* w) { QTest::keyClick(w, Qt::Key_Backspace); }, "", {} },
        { "PasteTheCut", [](QWidget* w) { QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier); },
            "abc", { "text:abc" } },
        { "CopyWithoutSelectionIsConsumed",
            [](QWidget* w) { QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier); }, "abc", {} },
        { "LeftThenDeleteAtEnd",
            [](QWidget* w) {
                QTest::keyClick(w, Qt::Key_Left);
                QTest::keyClick(w, Qt::Key_Delete);
                QTest::keyClick(w, Qt::Key_Delete);
            },
            "ab", { "left", "doc-end", "backspace" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.calls.clear();
        c.act(&input());
        engine.settle();
        EXPECT_EQ(input().value().text, c.value);
        EXPECT_EQ(edits(), c.sent);
    }
    (void)emoji;
}

// Unfinished input is shown in the engine as real text. On commit it has to be taken out again:
// "zh" costs two backspaces, then the committed character is typed.
TEST_F(TextInputTest, InputMethodCompositionIsMirrored)
{
    start();
    focus(R"({"type":"inputFocus","id":"a","value":"x"})");
    QInputMethodEvent preedit(QStringLiteral("zh"), {});
    QApplication::sendEvent(&input(), &preedit);
    // A default event has an empty preedit, so delivering it ends the composition at the same time
    // as it commits the text.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("中"));
    QApplication::sendEvent(&input(), &commit);
    engine.settle();
    EXPECT_EQ(input().value().text, "x中");
    EXPECT_EQ(edits(), (QStringList { "text:zh", "backspace", "backspace", "text:中" }));
}

TEST_F(TextInputTest, ConfigurationFollowsTheInputKind)
{
    struct Case {
        const char* name;
        const char* json;
        // Hints that have to be present. The check masks the result with this value, so additional
        // hints do not fail a row.
        Qt::InputMethodHints must;
        KeyboardAction action;
    };
    // Rows without confirmType test the default action: Done for a single-line input, NewLine for
    // a textarea. A textarea with confirmType "done" shows that a given value beats the default of
    // the tag.
    const Case cases[] = {
        { "Number", R"({"inputType":"number"})", Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText,
            KeyboardAction::Done },
        { "Digit", R"({"inputType":"digit","confirmType":"go"})", Qt::ImhFormattedNumbersOnly,
            KeyboardAction::Go },
        { "Password", R"({"password":true})", Qt::ImhHiddenText | Qt::ImhNoPredictiveText,
            KeyboardAction::Done },
        { "SafePassword", R"({"inputType":"safe-password"})", Qt::ImhHiddenText,
            KeyboardAction::Done },
        { "TextareaDone", R"({"tag":"textarea","confirmType":"done"})", Qt::ImhMultiLine,
            KeyboardAction::Done },
        { "TextareaReturn", R"({"tag":"textarea"})", Qt::ImhMultiLine, KeyboardAction::NewLine },
        { "Search", R"({"confirmType":"search"})", Qt::ImhNoAutoUppercase, KeyboardAction::Search },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = MiniInputFocus::parse(decode_json(QString::fromUtf8(c.json)).value().toMap());
        ASSERT_TRUE(f.is_ok());
        EXPECT_EQ(input_hints(*f) & c.must, c.must);
        EXPECT_EQ(keyboard_action(*f), c.action);
    }

    // The table above works on parsed records alone; an engine is needed from here on, to see what
    // Return sends. A single-line input confirms, a textarea gets a line break.
    start();
    focus(R"({"type":"inputFocus","id":"s","confirmType":"send"})");
    QTest::keyClick(&input(), Qt::Key_Return);
    engine.settle();
    EXPECT_EQ(edits(), QStringList { "confirm" });
    focus(R"({"type":"inputFocus","id":"t","tag":"textarea","value":"a"})");
    QTest::keyClick(&input(), Qt::Key_Return);
    engine.settle();
    EXPECT_EQ(edits(), QStringList { "text:\n" });
}

TEST_F(TextInputTest, KeyboardHeightSettlesBeforeItIsSent)
{
    start();
    view->set_keyboard_inset(300);
    view->set_keyboard_inset(0);
    engine.settle();
    // The condition never becomes true, so this keeps the event loop running for the full 120 and
    // gives a delayed dispatch the chance to show up. The height rose and fell back at once, so
    // nothing may be sent.
    spin_until([] { return false; }, 120);
    EXPECT_TRUE(engine.calls_of("dispatchEvent").empty());

    focus(R"({"type":"inputFocus","id":"a","rect":{"x":0,"y":700,"width":100,"height":40}})");
    // The shift can be read right after this call, while the engine is told about the height only
    // after a delay; hence the wait that follows the check.
    view->set_keyboard_inset(300);
    // Bottom of the input (740) + 10 must clear the keyboard's top at 812 - 300.
    EXPECT_DOUBLE_EQ(view->keyboard_shift(), 238);
    spin_until([&] { return !engine.calls_of("dispatchEvent").empty(); });
    const auto sent = engine.calls_of("dispatchEvent");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].argument_map().value("payload").toString(), R"({"height":300})");
    // Hiding right after the focus does not blur the input.
    view->set_keyboard_inset(0);
    engine.settle();
    EXPECT_TRUE(edits().isEmpty());
}

TEST_F(ViewTest, NativeViewsAreClippedDimmedAndMovedWithTheScroll)
{
    start(2);
    double now = 0;
    // Replaces the clock before the first event arrives, so that the motion prediction depends on
    // this variable and not on real time.
    view->native_layer().set_clock([&now] { return now; });
    engine.send_events({ R"({"type":"nativeViews","frameTime":0,"scroll":0,"velocity":0,"period":16,
        "views":[{"key":"n","tag":"test-box","x":10,"y":20,"width":100,"height":50,
                  "holes":[{"x":10,"y":20,"width":20,"height":10}],"mask":0.5},
                 {"key":"w","tag":"map","x":0,"y":0,"width":10,"height":10}]})" });
    // Looked up by the key in the event. The "map" entry is in the same event but yields no
    // widget, and that must not keep its neighbour from being built.
    QWidget* box = view->native_layer().widget_for("n");
    ASSERT_TRUE(box);
    EXPECT_FALSE(view->native_layer().widget_for("w"));
    EXPECT_EQ(box->geometry(), QRect(20, 40, 200, 100));
    // Holes arrive in page coordinates and masks are relative to the widget. The hole at 10,20
    // lies on the view's own corner, so it becomes 0,0 and, at zoom 2, 40 by 20 in size.
    EXPECT_EQ(box->mask(), QRegion(0, 0, 200, 100) - QRegion(0, 0, 40, 20));
    // A view dimmed by a mask must let the mouse through to what lies beneath it; the next event
    // has no mask, and the widget takes the mouse again.
    EXPECT_TRUE(box->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(view->native_layer().ticking());

    engine.send_events({ R"({"type":"nativeViews","frameTime":0,"scroll":0,"velocity":1,"period":16,
        "views":[{"key":"n","tag":"test-box","x":10,"y":20,"width":100,"height":50}]})" });
    // The same key keeps the same widget, so an update must also undo what the previous event had
    // set, here the mask region and the mouse setting.
    EXPECT_EQ(view->native_layer().widget_for("n"), box);
    EXPECT_TRUE(box->mask().isEmpty());
    EXPECT_FALSE(box->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(view->native_layer().ticking());
    now = 32;
    // With velocity 1 and 32 units of time passed, the view moves from y 20 to -12 in logical
    // pixels, which is -24 in the widget at zoom 2.
    view->native_layer().tick(now); // two frames on: the page moved up by 32
    EXPECT_EQ(view->native_layer().shift(), -32);
    EXPECT_EQ(box->geometry(), QRect(20, -24, 200, 100));
    // Nine periods after the frame the prediction is dropped: the view goes back to its reported
    // place and ticking stops, so no timer runs on for a page that has come to rest.
    now = 16 * 9;
    view->native_layer().tick(now); // too old to predict from
    EXPECT_EQ(view->native_layer().shift(), 0);
    EXPECT_FALSE(view->native_layer().ticking());

    engine.send_events({ R"({"type":"nativeViews","views":[]})" });
    EXPECT_FALSE(view->native_layer().widget_for("n"));
}

// A same-layer widget reaches the engine as an image, and taps come back from the engine as
// events. The test follows both directions for one button.
TEST_F(ViewTest, SameLayerViewsArePushedAsFramesAndTakeTaps)
{
    start(2);
    engine.send_events({ R"({"type":"sameLayerViews","views":[
        {"key":"s","tag":"test-box","x":5,"y":5,"width":60,"height":30},
        {"key":"v","tag":"web-view","width":60,"height":30}]})" });
    spin_until([&] { return !engine.calls_of("viewFrame").empty(); });
    const auto frames = engine.calls_of("viewFrame");
    ASSERT_FALSE(frames.empty());
    const QVariantMap f = frames[0].argument_map();
    EXPECT_EQ(f.value("key").toString(), "s");
    const double ratio = view->engine_pixel_ratio();
    // The image has the engine's pixel density, not the logical size: 60 wide at zoom 2 is 120 on
    // a screen with ratio 1. The data must be four bytes per pixel with no padding between rows.
    EXPECT_EQ(f.value("width").toInt(), qRound(60 * ratio));
    EXPECT_EQ(f.value("data").toByteArray().size(),
        f.value("width").toInt() * f.value("height").toInt() * 4);

    auto* button = qobject_cast<QPushButton*>(view->same_layer().widget_for("s"));
    ASSERT_TRUE(button);
    bool clicked = false;
    QObject::connect(button, &QPushButton::clicked, [&] { clicked = true; });
    // The check follows without a wait, so the click has to reach the button before send_events
    // returns.
    engine.send_events({ R"({"type":"nativeViewTap","key":"s","x":30,"y":15})" });
    EXPECT_TRUE(clicked);

    engine.send_events({ R"({"type":"sameLayerViews","views":[]})" });
    EXPECT_FALSE(view->same_layer().widget_for("s"));
}

// Only one capture per view may be under way. Requests made meanwhile are merged into a single
// follow-up, so a busy widget cannot build up a backlog of frames.
TEST_F(ViewTest, SameLayerCapturesQueueAtMostOneBehindTheRunningOne)
{
    start();
    std::vector<zrv::toolkit::MethodResult> held;
    engine.answer = [&](const zrv::toolkit::MethodCall& call, zrv::toolkit::MethodResult& r) {
        if (call.method != QLatin1String("viewFrame")) return false;
        // Keeps a copy of the result object and leaves it unanswered. To the client the frame is
        // still being sent until the test answers it.
        held.push_back(r);
        return true;
    };
    engine.send_events({ R"({"type":"sameLayerViews","views":[
        {"key":"s","tag":"test-box","width":60,"height":30}]})" });
    spin_until([&] { return !held.empty(); });
    const int running = view->same_layer().captures("s");
    view->same_layer().schedule("s");
    view->same_layer().schedule("s");
    engine.settle();
    EXPECT_EQ(view->same_layer().captures("s"), running);

    // Moves the list out before answering. An answer can start the next capture, which would add
    // to held in the middle of the loop.
    for (auto& r : std::exchange(held, {}))
        r.success();
    spin_until([&] { return !held.empty(); });
    engine.settle();
    // Two schedules were made while the first capture was held back, yet the count goes up by just
    // one.
    EXPECT_EQ(view->same_layer().captures("s"), running + 1);
    for (auto& r : std::exchange(held, {}))
        r.success();
    engine.settle();
    // The follow-up used up the pending request, so answering it must not start another capture.
    EXPECT_EQ(view->same_layer().captures("s"), running + 1);
}

TEST_F(ViewTest, DriverTurnsChannelFailuresIntoToolErrors)
{
    MiniDriver driver(*controller);
    std::optional<QString> early;
    // No engine exists yet. The result is checked without any wait, so eval has to call back
    // before it returns.
    driver.eval("1", [&](auto r) { early = r.value(); });
    EXPECT_EQ(early, QString());
    EXPECT_FALSE(driver.runs_game());

    start();
    struct Case {
        const char* name;
        zrv::toolkit::MethodAnswer answer;
        QString message;
    };
    // The text of a failure becomes the tool's message; without a text the code takes its place,
    // so a message is never blank here.
    const Case cases[] = {
        { "Message", zrv::toolkit::MethodAnswer::error("EVAL", "ReferenceError: x"),
            "ReferenceError: x" },
        { "CodeOnly", zrv::toolkit::MethodAnswer::error("EVAL"), "EVAL" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.answer = [&](const zrv::toolkit::MethodCall& call, zrv::toolkit::MethodResult& r) {
            if (call.method != QLatin1String("eval")) return false;
            r.answer(c.answer);
            return true;
        };
        std::optional<Result<QString, PreviewToolError>> got;
        driver.eval("x", [&](auto r) { got = r; });
        spin_until([&] { return got.has_value(); });
        ASSERT_TRUE(got && got->is_error());
        EXPECT_EQ(got->error().message, c.message);
    }
}

} // namespace
