/*
 * Feeds server-sent event text to the stream reader in pieces and compares the events that come
 * out. The reader keeps unfinished lines and events between feed() calls, so the result must not
 * depend on where the network splits the bytes. It also has to report bad UTF-8 and stop events
 * that grow without end, then be usable again.
 */
#include "app/core/terminal/term_stream_reader.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace zrv::terminal {
namespace {

// The cuts are absolute offsets in rising order; what follows the last one goes in as a final
// piece, so an empty list feeds the whole body at once.
std::vector<TermStreamEvent> read_all(const QByteArray& body, const std::vector<qsizetype>& cuts)
{
    TermStreamReader reader;
    std::vector<TermStreamEvent> out;
    qsizetype at = 0;
    for (qsizetype cut : cuts) {
        auto fed = reader.feed(body.mid(at, cut - at));
        EXPECT_FALSE(fed.malformed);
        out.insert(out.end(), fed.events.begin(), fed.events.end());
        at = cut;
    }
    auto fed = reader.feed(body.mid(at));
    out.insert(out.end(), fed.events.begin(), fed.events.end());
    return out;
}

TEST(TermStreamReader, Events)
{
    // The two data lines of the first event are joined with nothing between them. An id that is
    // not a number gives no id, and the earlier 12 is not carried over. An id alone still makes an
    // event, while a blank line with nothing before it makes none.
    const QByteArray body = "event: out\r\nid: 12\r\ndata: {\"d\":\r\ndata: \"aGk=\"}\r\n\r\n"
                            ": comment\nevent: exit\ndata: {\"code\":3}\nid: x\n\n"
                            "id: 40\n\n"
                            "\n";
    const std::vector<TermStreamEvent> want = {
        { "out", "{\"d\":\"aGk=\"}", 12 },
        { "exit", "{\"code\":3}", std::nullopt },
        { "", "", 40 },
    };
    EXPECT_EQ(read_all(body, {}), want);
    // The same events whatever the cuts, including inside "中" and between CR and LF.
    const QByteArray cjk = "event: out\ndata: 中文\nid: 7\n\n";
    const std::vector<TermStreamEvent> cjk_want = { { "out", "中文", 7 } };
    // The fixed seed repeats the same cuts on every run, so a failing round can be reproduced.
    QRandomGenerator random(5);
    for (int round = 0; round < 200; ++round) {
        const QByteArray all = body + cjk;
        std::vector<qsizetype> cuts;
        for (qsizetype at = random.bounded(1, 6); at < all.size(); at += random.bounded(1, 9))
            cuts.push_back(at);
        std::vector<TermStreamEvent> expected = want;
        expected.insert(expected.end(), cjk_want.begin(), cjk_want.end());
        ASSERT_EQ(read_all(all, cuts), expected) << "round " << round;
    }
}

TEST(TermStreamReader, MalformedUtf8AndEndlessEventsFailTheStream)
{
    TermStreamReader reader;
    EXPECT_TRUE(reader.feed("data: \xff\xfe\n\n").malformed);

    // A line that never ends, and an event whose data lines never end it: neither is kept
    // beyond the bound.
    const QByteArray chunk(64 * 1024, 'x');
    const struct {
        const char* name;
        QByteArray first;
        QByteArray each;
    } cases[] = {
        { "line", "data: ", chunk },
        { "event", "event: out\n", "data: " + chunk + "\n" },
    };
    for (const auto& c : cases) {
        TermStreamReader endless;
        EXPECT_FALSE(endless.feed(c.first).malformed) << c.name;
        qsizetype fed = 0;
        bool failed = false;
        // The second condition ends the loop for a reader that never fails, so the test reports it
        // instead of running on.
        while (!failed && fed <= 2 * TermStreamReader::kMaxEvent) {
            failed = endless.feed(c.each).malformed;
            fed += c.each.size();
        }
        EXPECT_TRUE(failed) << c.name;
        // Input is counted in whole pieces, so the failure may show up to two pieces past the
        // bound.
        EXPECT_LE(fed, TermStreamReader::kMaxEvent + 2 * c.each.size()) << c.name;
        // The reader starts afresh after the failure.
        const auto after = endless.feed("event: out\ndata: {}\n\n");
        ASSERT_EQ(after.events.size(), 1u) << c.name;
        EXPECT_EQ(after.events[0].data, "{}");
    }
}

} // namespace
} // namespace zrv::terminal
