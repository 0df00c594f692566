/*
 * Drives the preview recorder against a scripted channel, so a test decides when and how each
 * native call is answered. A call made by start or stop is stored with its callback, the test
 * checks its method and arguments, then runs the callback and looks at the result and the
 * recorder's state. Start has to be answered before stop has anything to end. The file name is
 * checked separately from a fixed time, with no channel.
 */
#include "app/ui/workbench/preview/preview_controls_recorder.h"

#include "tests/app/ui/workbench/preview/fake_debug_hub.h"
#include "tests/support/qt_app.h"
#include "toolkit/method_channel.h"

#include <gtest/gtest.h>

namespace zrv::ui::preview {
namespace {

using toolkit::MethodAnswer;
using zrv::testing::qt_app;

// The recorder channel's other end: keeps each call and its answer callback until a test
// answers it.
struct FakeChannel {
    struct Call {
        QString method;
        QVariantMap arguments;
        std::function<void(const MethodAnswer&)> answer;
    };
    QList<Call> calls;

    // The returned function keeps a pointer to this object, so the channel has to outlive the
    // recorder. The tests declare it first, which destroys it last.
    PreviewRecorder::Invoke invoke()
    {
        return [this](const QString& method, const QVariant& args, std::function<void(const MethodAnswer&)> answer) {
            calls << Call { method, args.toMap(), std::move(answer) };
        };
    }
};

TEST(PreviewRecorder, StartAnswersByTheNativeReply)
{
    qt_app();
    const struct {
        const char* name;
        MethodAnswer answer;
        // No value means recording began; otherwise this is the text start must report. A
        // successful reply that carries text still counts as a refusal.
        std::optional<QString> error;
    } cases[] = {
        { "NullStarts", MethodAnswer::success(), std::nullopt },
        { "TextIsTheReason", MethodAnswer::success(QString("没有屏幕录制权限")), QString("没有屏幕录制权限") },
        { "MissingPlugin", MethodAnswer::no_handler("dev.tobrin/recorder"), QString("这个版本还不能录屏") },
        { "ChannelError", MethodAnswer::error("E", "boom"), QString("boom") },
        { "ChannelErrorWithoutMessage", MethodAnswer::error("E_CODE"), QString("E_CODE") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChannel channel;
        PreviewRecorder recorder(channel.invoke(), [] { return true; });
        // The outer optional tells whether the callback ran, the inner one carries its error. A
        // plain optional could not tell "not answered yet" from "started without error".
        std::optional<std::optional<QString>> got;
        recorder.start([&](std::optional<QString> e) { got = e; });
        ASSERT_EQ(channel.calls.size(), 1);
        EXPECT_EQ(channel.calls[0].method, "start");
        EXPECT_EQ(channel.calls[0].arguments.value("mic"), QVariant(true));
        EXPECT_TRUE(recorder.busy());
        // A second start while the first waits answers none at once and sends nothing.
        std::optional<std::optional<QString>> second;
        recorder.start([&](std::optional<QString> e) { second = e; });
        ASSERT_TRUE(second.has_value());
        EXPECT_FALSE(second->has_value());
        EXPECT_EQ(channel.calls.size(), 1);

        channel.calls[0].answer(c.answer);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.error);
        EXPECT_FALSE(recorder.busy());
        EXPECT_EQ(recorder.recording(), !c.error.has_value());
    }
}

TEST(PreviewRecorder, StopWritesTheMovieAndEndsEitherWay)
{
    qt_app();
    FakeChannel channel;
    PreviewRecorder recorder(channel.invoke(), [] { return false; });
    // Both start with a value so that the empty results below prove stop called back at once,
    // though nothing was recording.
    std::optional<QString> path = QString("unset");
    std::optional<QString> error = QString("unset");
    recorder.stop([&](std::optional<QString> p, std::optional<QString> e) { path = p, error = e; });
    EXPECT_FALSE(path.has_value());
    EXPECT_FALSE(error.has_value());
    EXPECT_TRUE(channel.calls.isEmpty());

    // Both rounds share one recorder, so the second start also shows that a finished stop leaves
    // it ready to record again.
    for (const bool ok : { true, false }) {
        SCOPED_TRACE(ok);
        recorder.start([](std::optional<QString>) {});
        channel.calls.last().answer(MethodAnswer::success());
        ASSERT_TRUE(recorder.recording());
        recorder.stop([&](std::optional<QString> p, std::optional<QString> e) { path = p, error = e; });
        EXPECT_EQ(channel.calls.last().method, "stop");
        // The path is chosen before the reply arrives; it is kept here because success must hand
        // back this same path, while a failure returns only the reason.
        const QString sent = channel.calls.last().arguments.value("path").toString();
        EXPECT_TRUE(sent.contains("/Tobrin IDE/录屏-")) << sent.toStdString();
        EXPECT_TRUE(sent.endsWith(".mp4"));
        channel.calls.last().answer(ok ? MethodAnswer::success() : MethodAnswer::success(QString("disk full")));
        EXPECT_EQ(path, ok ? std::optional<QString>(sent) : std::nullopt);
        EXPECT_EQ(error, ok ? std::nullopt : std::optional<QString>("disk full"));
        EXPECT_FALSE(recorder.recording());
        EXPECT_FALSE(recorder.busy());
        EXPECT_EQ(recorder.elapsed_ms(), 0);
    }
}

TEST(PreviewRecorder, MoviePathPadsEveryField)
{
    // Single-digit parts expose missing zeros: 4 March, 5:06:07 must give 20260304-050607.
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
    EXPECT_TRUE(PreviewRecorder::movie_path(at).endsWith("/Tobrin IDE/录屏-20260304-050607.mp4"));
}

} // namespace
} // namespace zrv::ui::preview
