/*
 * Drives one Messenger through MethodChannel objects for both sides of a channel name and checks
 * what the caller gets back. A call is queued by invoke_method(), dispatched when the event loop
 * turns and answered through a MethodResult, so a test has to spin the loop before it looks at an
 * answer. Handlers are stored in the messenger, which belongs to the fixture, so none is carried
 * over from one test to the next. The last test checks argument unpacking alone and needs neither
 * messenger nor loop.
 */
#include "toolkit/messenger.h"
#include "toolkit/method_channel.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QThread>

#include <optional>
#include <thread>

using namespace zrv::toolkit;
using zrv::testing::qt_app;
using zrv::testing::spin_until;

namespace {

struct MethodChannelTest : ::testing::Test {
    void SetUp() override { qt_app(); }

    Messenger messenger;
    // The two channels share messenger and name and differ in side alone: a call from `ui` looks
    // in the host table, a call from `host` in the UI table. They keep a pointer to `messenger`,
    // so it is declared before them.
    MethodChannel host { messenger, QStringLiteral("dev.test/echo"), ChannelSide::Host };
    MethodChannel ui { messenger, QStringLiteral("dev.test/echo"), ChannelSide::Ui };

    // Turns the queued call into a blocking one: it sends, then runs the event loop until the
    // callback has filled `got`. The optional stays empty if the wait ends without an answer.
    std::optional<MethodAnswer> call(
        const MethodChannel& from, const QString& method, QVariant args = {})
    {
        std::optional<MethodAnswer> got;
        from.invoke_method(method, std::move(args), [&](const MethodAnswer& a) { got = a; });
        EXPECT_FALSE(got.has_value()) << "answered inside invoke_method";
        spin_until([&] { return got.has_value(); });
        return got;
    }
};

TEST_F(MethodChannelTest, AnswersReachTheCallerWithTheirShape)
{
    host.set_method_call_handler([](const MethodCall& c, MethodResult r) {
        if (c.method == QLatin1String("echo"))
            r.success(c.arguments);
        else if (c.method == QLatin1String("fail"))
            r.error(
                QStringLiteral("bad_args"), QStringLiteral("no path"), QVariantMap { { "at", 3 } });
        else
            r.not_implemented();
    });

    struct Case {
        const char* name;
        const char* method;
        MethodAnswer::Kind kind;
    };
    const Case cases[] = {
        { "Success", "echo", MethodAnswer::Kind::Success },
        { "Error", "fail", MethodAnswer::Kind::Error },
        { "NotImplemented", "nope", MethodAnswer::Kind::NotImplemented },
    };
    // A nested list and mixed value types, so that the comparison after the echo also covers the
    // inner values.
    const QVariantMap args { { "path", "/tmp/x" }, { "n", 3 },
        { "list", QVariantList { true, 1.5 } } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = call(ui, QString::fromLatin1(c.method), args);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, c.kind);
        if (c.kind == MethodAnswer::Kind::Success) {
            EXPECT_EQ(answer->value.toMap(), args);
        }
        if (c.kind == MethodAnswer::Kind::Error) {
            EXPECT_EQ(answer->code, QStringLiteral("bad_args"));
            EXPECT_EQ(answer->message, QStringLiteral("no path"));
            EXPECT_EQ(answer->details.toMap().value("at").toInt(), 3);
        }
    }
}

TEST_F(MethodChannelTest, CallsWithoutAHandlerOnTheOtherSideGetNoHandler)
{
    // A handler on the caller's own side does not answer its own calls.
    ui.set_method_call_handler([](const MethodCall&, MethodResult r) { r.success(1); });
    auto answer = call(ui, QStringLiteral("x"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, MethodAnswer::Kind::NoHandler);

    // This channel speaks for the host, so its call looks for a UI handler, and none is installed
    // under that name.
    MethodChannel other(messenger, QStringLiteral("dev.test/unknown"), ChannelSide::Host);
    answer = call(other, QStringLiteral("x"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, MethodAnswer::Kind::NoHandler);

    // Host to UI works the same way as UI to host.
    answer = call(host, QStringLiteral("x"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, MethodAnswer::Kind::Success);

    // An empty function removes the table entry, so the call that succeeded above now finds
    // nothing.
    ui.set_method_call_handler({});
    answer = call(host, QStringLiteral("x"));
    EXPECT_EQ(answer->kind, MethodAnswer::Kind::NoHandler);
}

TEST_F(MethodChannelTest, LateAnswerFromAWorkerThreadArrivesOnTheUiThread)
{
    std::thread worker;
    host.set_method_call_handler([&](const MethodCall&, MethodResult r) {
        // Capturing `r` by copy keeps the call open after the handler returns. Without that copy
        // the last handle would go away and the caller would get "no_answer".
        worker = std::thread([r] { r.success(QStringLiteral("done")); });
    });
    QThread* answered_on = nullptr;
    std::optional<MethodAnswer> got;
    ui.invoke_method(QStringLiteral("slow"), {}, [&](const MethodAnswer& a) {
        answered_on = QThread::currentThread();
        got = a;
    });
    EXPECT_TRUE(spin_until([&] { return got.has_value(); }));
    worker.join();
    // success() ran on the worker, so this shows that the answer was posted to the messenger's
    // thread.
    EXPECT_EQ(answered_on, qt_app().thread());
    EXPECT_EQ(got->value.toString(), QStringLiteral("done"));
}

TEST_F(MethodChannelTest, EachCallIsAnsweredExactlyOnce)
{
    // A dropped call still gets an answer; a second answer is ignored.
    host.set_method_call_handler([](const MethodCall& c, MethodResult r) {
        // For "drop" the handler returns without touching `r`, and the end of its last copy
        // produces the error answer.
        if (c.method == QLatin1String("twice")) {
            r.success(1);
            r.success(2);
        }
    });
    int answers = 0;
    std::optional<MethodAnswer> last;
    for (const char* m : { "twice", "drop" })
        ui.invoke_method(QString::fromLatin1(m), {}, [&](const MethodAnswer& a) {
            ++answers;
            last = a;
        });
    spin_until([&] { return answers >= 2; });
    // One more turn of the loop lets a surplus answer show up before the count is checked.
    QApplication::processEvents();
    EXPECT_EQ(answers, 2);
    ASSERT_TRUE(last);
    // Calls are dispatched in the order they were queued, so the last answer belongs to "drop".
    EXPECT_EQ(last->kind, MethodAnswer::Kind::Error);
    EXPECT_EQ(last->code, QStringLiteral("no_answer"));
}

TEST(MethodCall, ArgumentMapIsEmptyForNonMaps)
{
    EXPECT_TRUE((MethodCall { "m", QVariantList { 1 } }.argument_map().isEmpty()));
    EXPECT_TRUE((MethodCall { "m", QVariant() }.argument_map().isEmpty()));
    EXPECT_EQ((MethodCall { "m", QVariantMap { { "mic", true } } }.argument_map().value("mic")),
        QVariant(true));
}

} // namespace
