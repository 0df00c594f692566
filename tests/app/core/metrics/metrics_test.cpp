/*
 * Drives the Metrics event queue against a local fake of the cloud service and an in-memory
 * key-value store, checking what is queued, saved, uploaded and dropped. The fixture builds a new
 * client for each test and gives it a hand-set clock, so half an hour in the background costs no
 * waiting. It leaves init to the tests, because some record events or fill the store beforehand to
 * see how the two are merged. Saves and uploads finish later, so the tests poll with wait_until,
 * and two of them hold back the answer to an upload while more events are tracked.
 */
#include "app/core/metrics/key_value_store.h"
#include "app/core/metrics/metrics.h"
#include "app/core/net/api.h"

#include "tests/support/cloud_fake/cloud_fake.h"

#include <gtest/gtest.h>

namespace zrv::metrics {
namespace {

using cloud::Json;
using cloud_test::CloudFake;
using cloud_test::FakeResponse;
using cloud_test::wait_until;

// Metrics is built on *api, so it is declared after api and destroyed before it.
class MetricsTest : public ::testing::Test {
public:
    void SetUp() override
    {
        cloud_test::ensure_core_app();
        ASSERT_TRUE(fake.start());
        cloud::Api::Config config;
        config.base = fake.base();
        config.extra_ca = CloudFake::test_ca();
        api = std::make_unique<cloud::Api>(config);
        metrics = std::make_unique<Metrics>(*api);
        // The clock reads the field at each call, so a test moves time simply by changing now.
        metrics->set_clock([this] { return now; });
    }

    void track_n(int n)
    {
        for (int i = 0; i < n; ++i)
            metrics->track(QStringLiteral("e%1").arg(i));
    }
    // Looks at what was saved, not at the queue in memory. A missing entry counts as 0, the same
    // as an empty saved list.
    [[nodiscard]] size_t stored_count() const
    {
        auto text = store.value(QStringLiteral("metrics:q"));
        if (!text) return 0;
        return Json::parse(text->toStdString()).size();
    }

    CloudFake fake;
    std::unique_ptr<cloud::Api> api;
    std::unique_ptr<Metrics> metrics;
    MemoryKeyValueStore store;
    // Answer function of an upload that is being held open. It is empty until the request arrives,
    // which the tests use as their signal, and calling it lets the upload finish.
    cloud_test::Responder held;
    size_t held_events { 0 };
    // Milliseconds, the unit in which the session test adds its minutes.
    qint64 now { 1'700'000'000'000 };
};

TEST_F(MetricsTest, InitMakesDeviceIdOnceAndPutsStoredEventsFirst)
{
    // The number and the string are not event records and must be skipped without losing the
    // objects around them: two stored events plus "early" make three.
    store.set_value(
        QStringLiteral("metrics:q"), QStringLiteral(R"([{"n":"old"},5,"x",{"n":"old2"}])"));
    metrics->track(QStringLiteral("early"));
    metrics->init(store);
    EXPECT_EQ(metrics->device_id().size(), 24);
    EXPECT_EQ(store.value(QStringLiteral("did")), metrics->device_id());
    const auto pending = metrics->pending();
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0]["n"], "old");
    EXPECT_EQ(pending[1]["n"], "old2");
    EXPECT_EQ(pending[2]["n"], "early");

    // A second instance on the same store has to take up the saved id instead of making a new one.
    Metrics again(*api);
    again.init(store);
    EXPECT_EQ(again.device_id(), metrics->device_id());

    MemoryKeyValueStore broken;
    // Saved text that does not parse counts as an empty queue, and init still completes.
    broken.set_value(QStringLiteral("metrics:q"), QStringLiteral("{not json"));
    Metrics tolerant(*api);
    tolerant.init(broken);
    EXPECT_TRUE(tolerant.pending().empty());
}

TEST_F(MetricsTest, StoredQueueIsCappedAndNeverReadTooDeep)
{
    // An oversized queue keeps its newest 500, the events of this run among them.
    Json list = Json::array();
    for (int i = 0; i < 600; ++i)
        list.push_back(Json { { "n", QStringLiteral("s%1").arg(i).toStdString() } });
    store.set_value(QStringLiteral("metrics:q"), QString::fromStdString(list.dump()));
    metrics->track(QStringLiteral("early"));
    metrics->init(store);
    const auto pending = metrics->pending();
    ASSERT_EQ(pending.size(), 500u);
    // 600 stored events and "early" make 601, so the cap of 500 drops the oldest 101, s0 to s100.
    EXPECT_EQ(pending.front()["n"], "s101");
    EXPECT_EQ(pending.back()["n"], "early");

    // A file nested far too deep is dropped whole rather than read.
    MemoryKeyValueStore deep;
    // The deep part sits inside the parameters of an otherwise valid event, so checking the outer
    // shape alone would let it through.
    deep.set_value(QStringLiteral("metrics:q"),
        QStringLiteral("[{\"n\":\"x\",\"p\":") + QString(100'000, u'[') + QString(100'000, u']')
            + QStringLiteral("}]"));
    Metrics guarded(*api);
    guarded.init(deep);
    EXPECT_TRUE(guarded.pending().empty());
}

TEST_F(MetricsTest, EventRecordShape)
{
    metrics->init(store);
    metrics->track(QStringLiteral("plain"));
    metrics->track(QStringLiteral("with"), Json { { "k", 1 }, { "b", true } });
    const auto pending = metrics->pending();
    ASSERT_EQ(pending.size(), 2u);
    // Comparing the dumped text also shows that an event without parameters has no "p" key at all.
    EXPECT_EQ(pending[0].dump(),
        Json({ { "n", "plain" }, { "t", now }, { "s", metrics->session_id().toStdString() },
                 { "i", 1 } })
            .dump());
    EXPECT_EQ(pending[1]["p"], (Json { { "k", 1 }, { "b", true } }));
    // The sequence number starts at 1 and goes up by one with each event of the session.
    EXPECT_EQ(pending[1]["i"], 2);
    EXPECT_EQ(metrics->session_id().size(), 8);
}

TEST_F(MetricsTest, SwitchedOffKeepsRecentOnlyAndDropsTheQueue)
{
    metrics->init(store);
    track_n(3);
    // Waits for the save first, so that switching off has a stored entry to remove.
    ASSERT_TRUE(wait_until([&] { return stored_count() == 3; }, 3000));
    metrics->set_enabled(false);
    EXPECT_TRUE(metrics->pending().empty());
    // The entry is gone as soon as set_enabled returns; no delayed save is involved.
    EXPECT_FALSE(store.value(QStringLiteral("metrics:q")));
    metrics->track(QStringLiteral("ignored"));
    EXPECT_TRUE(metrics->pending().empty());
    // The recent list goes on recording while metrics are off, unlike the queue.
    EXPECT_EQ(metrics->recent().back().second, QStringLiteral("ignored"));

    metrics->set_enabled(true);
    for (int i = 0; i < 40; ++i)
        metrics->track(QStringLiteral("r"));
    // 40 more events came after the earlier four, yet the list stays at 30.
    EXPECT_EQ(metrics->recent().size(), 30u);
}

TEST_F(MetricsTest, BurstIsSavedOnceAfterTheDebounce)
{
    metrics->init(store);
    // Counted after init, which writes to the store itself when it saves the device id.
    const int before = store.writes();
    track_n(10);
    // Tracking merely schedules a save, so nothing has been written when the loop ends.
    EXPECT_EQ(store.writes(), before);
    ASSERT_TRUE(wait_until([&] { return stored_count() == 10; }, 3000));
    EXPECT_EQ(store.writes(), before + 1);
}

TEST_F(MetricsTest, FiftiethEventUploadsAGzipBatchWithTheServiceFields)
{
    metrics->init(store);
    // Large parameters make the batch cross the compression threshold.
    for (int i = 0; i < 49; ++i)
        metrics->track(QStringLiteral("e"), Json { { "pad", std::string(400, 'x') } });
    // The condition is never true, so this is a plain 100 ms pause in which an upload started too
    // early would show up.
    wait_until([] { return false; }, 100);
    EXPECT_TRUE(fake.event_batches().empty());
    metrics->track(QStringLiteral("e50"));
    // The fake sees the batch before the client has handled the answer, so both conditions are
    // needed before the queue is checked.
    ASSERT_TRUE(wait_until([&] { return !fake.event_batches().empty() && !metrics->busy(); }));
    // requests_to() answers a copy: keep it alive while reading one of its requests.
    const auto requests = fake.requests_to(QStringLiteral("/api/app/events"));
    ASSERT_FALSE(requests.empty());
    // The padding alone is 49 times 400, or 19,600 bytes, above the 16,384 at which the client
    // starts to compress.
    EXPECT_TRUE(requests.back().gzipped);
    const Json& body = fake.event_batches().back();
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it)
        keys.push_back(it.key());
    // The keys are compared in the order they were sent, so this pins the order as well as the
    // set.
    EXPECT_EQ(keys,
        (std::vector<std::string> {
            "did", "platform", "version", "build", "os", "model", "events" }));
    EXPECT_EQ(body["did"], metrics->device_id().toStdString());
    EXPECT_EQ(body["platform"], "ide-linux");
    EXPECT_EQ(body["version"], "1.0.1");
    EXPECT_EQ(body["build"], 3);
    EXPECT_LE(QString::fromStdString(body["os"].get<std::string>()).size(), 60);
    EXPECT_EQ(body["events"].size(), 50u);
    EXPECT_TRUE(metrics->pending().empty());
    // No wait is needed: the stored copy is already emptied by the time busy() turns false.
    EXPECT_EQ(stored_count(), 0u);
}

TEST_F(MetricsTest, FailedUploadKeepsTheEventsQueuedAndStored)
{
    metrics->init(store);
    fake.queue("POST", QStringLiteral("/api/app/events"), FakeResponse::html(502, "<html/>"));
    track_n(50);
    // The request count shows that an upload was really tried; an idle client alone would not
    // prove it.
    ASSERT_TRUE(wait_until(
        [&] { return fake.count(QStringLiteral("/api/app/events")) == 1 && !metrics->busy(); }));
    EXPECT_EQ(metrics->pending().size(), 50u);
    EXPECT_EQ(metrics->pending().front()["n"], "e0");
    // The events reach the store through the delayed save, hence the wait.
    ASSERT_TRUE(wait_until([&] { return stored_count() == 50; }, 3000));
}

TEST_F(MetricsTest, EventsDuringAnUploadStayBehindTheBatch)
{
    fake.on_async("POST", QStringLiteral("/api/app/events"),
        [this](const cloud_test::FakeRequest& r, cloud_test::Responder respond) {
            // Keeping the responder instead of calling it leaves the upload unfinished, so busy()
            // stays true until the test answers.
            held = std::move(respond);
            held_events = r.json()["events"].size();
        });
    // Recorded before init: queued in memory with no upload yet.
    for (int i = 0; i < 130; ++i)
        metrics->track(QStringLiteral("a%1").arg(i));
    metrics->init(store);
    metrics->flush();
    ASSERT_TRUE(wait_until([&] { return held != nullptr; }));
    // One batch takes at most 100 events, so 30 of the 130 stay behind.
    EXPECT_EQ(held_events, 100u);
    track_n(5);
    held(FakeResponse::json(Json::object()));
    ASSERT_TRUE(wait_until([&] { return !metrics->busy(); }));
    // 130 early events and 5 later ones, less the 100 sent, leave 35.
    EXPECT_EQ(metrics->pending().size(), 35u);
    EXPECT_EQ(stored_count(), 35u);
}

TEST_F(MetricsTest, CapTrimDuringAnUploadLosesAndRepeatsNothing)
{
    metrics->init(store);
    fake.on_async("POST", QStringLiteral("/api/app/events"),
        [this](const cloud_test::FakeRequest&, cloud_test::Responder respond) {
            held = std::move(respond);
        });
    for (int i = 0; i < 500; ++i)
        metrics->track(QStringLiteral("a%1").arg(i));
    ASSERT_TRUE(wait_until([&] { return held != nullptr; }));
    // 100 in flight, 400 queued; 150 more push the queue past its cap.
    for (int i = 0; i < 150; ++i)
        metrics->track(QStringLiteral("b%1").arg(i));
    held(FakeResponse::json(Json::object()));
    ASSERT_TRUE(wait_until([&] { return !metrics->busy(); }));
    // The finished upload must remove the events it sent, not just the first 100 it finds. After
    // the trim, going by position would throw away a150 to a249 unsent and leave 400.
    const auto pending = metrics->pending();
    ASSERT_EQ(pending.size(), 500u);
    EXPECT_EQ(pending.front()["n"], "a150"); // a100..a149 trimmed as the oldest queued
    EXPECT_EQ(pending.back()["n"], "b149");
    for (const Json& e : pending) {
        const std::string n = e["n"];
        EXPECT_FALSE(n[0] == 'a' && std::stoi(n.substr(1)) < 100) << n; // sent ones are gone
    }
}

TEST_F(MetricsTest, SessionRenewsAfterThirtyMinutesInTheBackground)
{
    metrics->init(store);
    struct Case {
        const char* name;
        qint64 away_ms;
        bool renewed;
    } cases[] = { { "TwentyNineMinutes", 29LL * 60'000, false },
        { "ThirtyOneMinutes", 31LL * 60'000, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        metrics->track(QStringLiteral("before"));
        const std::string session = metrics->pending().back()["s"];
        const int sequence = metrics->pending().back()["i"];
        now += 5'000;
        // Going to the background records an "fg" event with the seconds spent in front, here the
        // 5 added above.
        metrics->did_change_app_lifecycle_state(AppLifecycle::Hidden);
        const Json fg = metrics->pending().back();
        EXPECT_EQ(fg["n"], "fg");
        EXPECT_GE(fg["p"]["sec"].get<int>(), 5);
        // Only the clock moves while the app is hidden; nothing waits for real.
        now += c.away_ms;
        metrics->did_change_app_lifecycle_state(AppLifecycle::Inactive); // focus changes do nothing
        metrics->did_change_app_lifecycle_state(AppLifecycle::Resumed);
        metrics->track(QStringLiteral("after"));
        const Json after = metrics->pending().back();
        EXPECT_EQ(after["s"] != session, c.renewed);
        // In a kept session "fg" takes sequence + 1 and "after" takes sequence + 2. A renewed
        // session starts again at 1.
        EXPECT_EQ(after["i"], c.renewed ? 1 : sequence + 2);
    }
}

TEST_F(MetricsTest, CrashCutsMessageAndStack)
{
    metrics->init(store);
    QStringList lines;
    for (int i = 0; i < 100; ++i)
        lines.append(QStringLiteral("#%1 frame").arg(i));
    metrics->crash(QString(800, u'm'), lines.join(u'\n'));
    // A single crash event is sent without waiting for the fiftieth event.
    ASSERT_TRUE(wait_until([&] { return !fake.event_batches().empty() && !metrics->busy(); }));
    const Json& event = fake.event_batches().back()["events"].back();
    EXPECT_EQ(event["n"], "crash");
    EXPECT_EQ(event["p"]["message"].get<std::string>().size(), 500u);
    const QString stack = QString::fromStdString(event["p"]["stack"].get<std::string>());
    // Of 100 lines the first 40 are kept, and numbering from 0 makes #39 the last.
    EXPECT_EQ(stack.split(u'\n').size(), 40);
    EXPECT_TRUE(stack.endsWith(QStringLiteral("#39 frame")));

    // An empty stack must be accepted too.
    metrics->crash(QStringLiteral("no trace"), QString());
    EXPECT_EQ(metrics->recent().back().second, QStringLiteral("crash"));
}

} // namespace
} // namespace zrv::metrics
