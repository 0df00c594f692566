/*
 * Drives a ChannelRecorder against a fake native side on the same in-process Messenger, so that
 * start and stop travel through a method channel and back. The fake logs the name and arguments of
 * what it receives, and two settings choose how it answers a stop. Replies to calls that reach the
 * channel are awaited with spin_until, while a stop with nothing running is expected to answer
 * before it returns. The messenger is declared first in each test because the fake and the
 * recorder both use it.
 */
#include "app/ui/workbench/channel_recorder.h"

#include "toolkit/messenger.h"
#include "toolkit/method_channel.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

namespace zrv::ui::workbench {
namespace {

using testing::spin_until;

// The runner's side of the recorder channel, answering as told.
struct FakeRunner {
    explicit FakeRunner(toolkit::Messenger& messenger)
        : host(messenger, QStringLiteral("dev.tobrin/recorder"))
    {
        // The handler captures this and writes into the fake's own lists, so a FakeRunner has to
        // stay where it was built while the messenger can still call it.
        host.set_method_call_handler([this](const toolkit::MethodCall& c, toolkit::MethodResult r) {
            calls << c.method;
            args << c.argument_map();
            // A refusal by the recorder is a successful reply that carries the reason as text,
            // unlike the error reply below, which stands for the channel itself failing. A plain
            // success has no value.
            if (c.method == QLatin1String("stop") && !stop_error.isEmpty())
                return r.success(stop_error);
            if (c.method == QLatin1String("stop") && fail_channel)
                return r.error(QStringLiteral("E"), QStringLiteral("gone"));
            r.success();
        });
    }
    toolkit::MethodChannel host;
    QStringList calls;
    QList<QVariantMap> args;
    QString stop_error;
    bool fail_channel = false;
};

TEST(RecordingPath, NamesTheMovieByTheLocalTime)
{
    // Single digits are padded with zeros: 4 March 2026, 05:06:07 becomes 20260304-050607, so
    // names sort by time.
    EXPECT_EQ(recording_path(
                  QStringLiteral("/home/u/Videos"), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))),
        QString::fromUtf8("/home/u/Videos/Tobrin IDE/录屏-20260304-050607.mp4"));
}

TEST(ChannelRecorder, StartWithoutTheNativeRecorderSaysTheBuildCannotRecord)
{
    testing::qt_app();
    toolkit::Messenger messenger;
    ChannelRecorder recorder(messenger, QStringLiteral("/m"), {});
    // The outer optional tells whether the callback ran at all, the inner one holds its error. An
    // empty inner value would mean that the start succeeded.
    std::optional<std::optional<QString>> answer;
    recorder.start([&](std::optional<QString> e) { answer = e; });
    ASSERT_TRUE(spin_until([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::optional<QString>(QString::fromUtf8("这个版本还不能录屏")));
    EXPECT_FALSE(recorder.recording());
    EXPECT_FALSE(recorder.busy());
}

TEST(ChannelRecorder, StopsWithThePathOrTheReason)
{
    testing::qt_app();
    struct Case {
        const char* name;
        QString stop_error;
        bool fail_channel;
        bool path;
        std::optional<QString> error;
        int metrics;
    };
    // A refused stop is still tracked, with ok false, but a channel failure tracks nothing, hence
    // 0 in the last column.
    const Case cases[] = {
        { "written", {}, false, true, std::nullopt, 1 },
        { "recorder refused", QStringLiteral("磁盘满了"), false, false, QStringLiteral("磁盘满了"),
            1 },
        { "channel failed", {}, true, false, QStringLiteral("gone"), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        toolkit::Messenger messenger;
        FakeRunner runner(messenger);
        runner.stop_error = c.stop_error;
        runner.fail_channel = c.fail_channel;
        QList<cloud::Json> tracked;
        ChannelRecorder recorder(
            messenger, QStringLiteral("/m"), [&](const QString& name, const cloud::Json& p) {
                EXPECT_EQ(name, QStringLiteral("record"));
                tracked << p;
            });

        // Nothing runs yet: stop answers (none, none) and sends nothing.
        std::optional<std::pair<std::optional<QString>, std::optional<QString>>> stopped;
        recorder.stop(
            [&](std::optional<QString> p, std::optional<QString> e) { stopped.emplace(p, e); });
        ASSERT_TRUE(stopped);
        EXPECT_EQ(stopped->first, std::nullopt);
        EXPECT_EQ(stopped->second, std::nullopt);
        EXPECT_TRUE(runner.calls.isEmpty());

        bool started = false;
        recorder.start([&](std::optional<QString> e) { started = !e; });
        ASSERT_TRUE(spin_until([&] { return started; }));
        EXPECT_TRUE(recorder.recording());
        EXPECT_EQ(runner.args[0].value(QStringLiteral("mic")).typeId(), QMetaType::Bool);

        stopped.reset();
        recorder.stop(
            [&](std::optional<QString> p, std::optional<QString> e) { stopped.emplace(p, e); });
        // Checked before the event loop runs again: the recorder is busy from the call to stop
        // until the reply arrives.
        EXPECT_TRUE(recorder.busy());
        ASSERT_TRUE(spin_until([&] { return stopped.has_value(); }));
        // Index 0 is the start call, so index 1 is the stop, and the file path goes out with it.
        // The name holds the current time, so only its beginning is compared.
        const QString sent = runner.args[1].value(QStringLiteral("path")).toString();
        EXPECT_TRUE(sent.startsWith(QString::fromUtf8("/m/Tobrin IDE/录屏-")));
        EXPECT_EQ(stopped->first, c.path ? std::optional<QString>(sent) : std::nullopt);
        EXPECT_EQ(stopped->second, c.error);
        EXPECT_EQ(tracked.size(), c.metrics);
        if (!tracked.isEmpty()) {
            EXPECT_EQ(tracked[0]["ok"], c.path);
        }
        EXPECT_FALSE(recorder.recording());
        EXPECT_FALSE(recorder.busy());
        EXPECT_EQ(recorder.elapsed_ms(), 0);
    }
}

} // namespace
} // namespace zrv::ui::workbench
