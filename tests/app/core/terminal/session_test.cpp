/*
 * Drives a terminal session with hand-fed output and keystrokes instead of a running shell. Text
 * given to feed() enters through on_output(), where the session stores it, counts positions and
 * reads the prompt and run marks. Input from keys() and type() goes the other way and ends in
 * send(), which appends to a string the tests compare. The settling test waits in real time, so
 * its pauses are tied to the 1500 ms quiet period.
 */
#include "app/core/terminal/term_session.h"

#include "tests/app/core/terminal/term_test_support.h"

#include <gtest/gtest.h>

namespace zrv::terminal {
namespace {

using testing::kRun;
using testing::prompt_mark;

// A session fed by hand; what it sends is recorded.
class FedSession final : public TermSession {
public:
    explicit FedSession(bool integrated = true)
        : TermSession(1, integrated, nullptr)
    {
    }
    void feed(const QString& text) { on_output(text, text.toUtf8()); }
    void keys(const QString& text)
    {
        // Noted before it is sent, so the session's state is up to date before a shell could
        // answer. Input given this way leads to on_settled in the settling test; input through
        // type() does not.
        note_input(text, true);
        send(text);
    }
    bool busy() const override { return false; }
    bool is_cloud() const override { return false; }
    QString sent;

protected:
    void send(const QString& text) override { sent += text; }
};

TEST(TermSession, SinceAfterTheCutKeepsTheLatestOutput)
{
    testing::core_app();
    FedSession s;
    QString all;
    for (int i = 0; i < 300; ++i) {
        QString chunk(1000, QChar(u'a' + i % 26));
        all += chunk;
        s.feed(chunk);
    }
    // 262,145 characters trigger the cut back to 196,608; the rest came after it.
    EXPECT_EQ(s.total(), 300000);
    // Position 0 is already dropped, so since() starts at the oldest text still kept. By the
    // figures above, 263 chunks shrink to 196,608 and 37 more make 233,608, which is 300,000 less
    // the 66,392 dropped.
    EXPECT_EQ(s.since(0), all.right(s.total() - s.dropped()));
    EXPECT_EQ(s.since(0).size(), 300000 - s.dropped());
    EXPECT_EQ(s.since(s.total()), QString());
    EXPECT_EQ(s.since(s.total() + 50), QString());
    EXPECT_EQ(s.since(s.total() - 5), all.right(5));
}

TEST(TermSession, CutNeverSplitsASurrogatePair)
{
    FedSession s;
    // The cut would fall between the two halves of U+1F600.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    QString first(TermSession::kOutputLimit - TermSession::kOutputKeep - 1, u'x');
    // (limit - keep - 1) + 2 + keep is one unit over the limit, so this single feed causes the
    // cut.
    s.feed(first + emoji + QString(TermSession::kOutputKeep, u'y'));
    const QString kept = s.since(0);
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_FALSE(kept.at(0).isLowSurrogate());
    // Positions stay usable only if dropped() counts the units really removed, wherever the cut
    // lands.
    EXPECT_EQ(s.dropped() + kept.size(), s.total());
}

TEST(TermSession, IdleAndBusyFollowMarksAndInput)
{
    FedSession s;
    EXPECT_FALSE(s.idle()); // before the first prompt
    s.feed(QStringLiteral("welcome\r\n") + prompt_mark(0) + "$ ");
    EXPECT_TRUE(s.idle());
    EXPECT_EQ(s.prompts(), 1);

    s.keys(QStringLiteral("l"));
    EXPECT_FALSE(s.idle()); // half-typed line
    EXPECT_TRUE(s.at_prompt());
    s.keys(QStringLiteral("s\r"));
    EXPECT_FALSE(s.at_prompt()); // submitted at once
    s.feed(kRun + "a b\r\n");
    s.feed(prompt_mark(2) + "$ ");
    EXPECT_TRUE(s.idle());
    EXPECT_EQ(s.last_exit(), 2);

    s.reserved = true;
    EXPECT_FALSE(s.idle());
    s.reserved = false;
    // The carriage return alone ends the prompt state; no run mark has to come back first.
    s.type(QStringLiteral("sleep 1\r"));
    EXPECT_FALSE(s.at_prompt());
    EXPECT_EQ(s.sent, QStringLiteral("ls\rsleep 1\r"));

    FedSession bare(false);
    bare.feed(prompt_mark(0));
    EXPECT_FALSE(bare.idle()); // without integration marks are not read
    EXPECT_EQ(bare.prompts(), 0);
}

TEST(TermSession, SettlesOnceAfterTheUsersCommandGoesQuiet)
{
    FedSession s;
    int settled = 0;
    s.on_settled = [&] { ++settled; };
    s.feed(prompt_mark(0));
    s.keys(QStringLiteral("ls\r"));
    s.feed(QStringLiteral("a\r\n"));
    // By the check below, 1700 ms have passed since the first chunk but only 1000 since the
    // second, so a timer that new output did not restart would already have fired.
    testing::spin_for(700);
    s.feed(prompt_mark(0));
    testing::spin_for(1000);
    EXPECT_EQ(settled, 0); // 1500 ms count from the last chunk
    EXPECT_TRUE(testing::spin_until([&] { return settled == 1; }, 2000));
    testing::spin_for(1700);
    EXPECT_EQ(settled, 1);

    // Typed by the hub: not the user's, so nothing settles.
    s.type(QStringLiteral("ls\r"));
    s.feed(QStringLiteral("b\r\n"));
    testing::spin_for(1700);
    EXPECT_EQ(settled, 1);
}

TEST(TermSession, ClosingEndsOnceAndWakesWaiters)
{
    FedSession s;
    int ended = 0;
    int woken = 0;
    QObject::connect(&s, &TermSession::exited_changed, [&] { ++ended; });
    // No text is fed here, yet output_arrived fires, so a waiter on it must look at exited() too.
    QObject::connect(&s, &TermSession::output_arrived, [&] { ++woken; });
    s.close();
    s.close();
    EXPECT_TRUE(s.exited());
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(woken, 2);
}

} // namespace
} // namespace zrv::terminal
