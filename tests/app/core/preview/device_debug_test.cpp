/*
 * Runs a device debug session end to end against a fake cloud service and a simulated phone. The
 * session is started on a workspace and a preview hub, its code is handed to the phone, and the
 * phone then talks over the LAN server or the cloud relay while the tests watch link, device name,
 * logs and expiry. Most of this is asynchronous, so the tests spin the event loop until a
 * condition holds. The fixture's offset moves the session's clock, while its polling goes on in
 * real time. The last test covers the clipping of long log texts on its own.
 */
#include "app/core/preview/device_debug.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"

#include "tests/app/core/preview/preview_test_support.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/debug_sessions.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/device_client/device_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QTemporaryDir>
#include <QUrl>

namespace zrv::preview {
namespace {

using cloud_test::CloudFake;
using device_test::DeviceClient;
using Json = nlohmann::ordered_json;
using Road = DeviceClient::Road;
using test::spin_until;
using test::u8;

// A session of a project on the fake service, with the LAN server on loopback, a clock the
// test moves and the phone that scans its code.
class DeviceDebugTest : public ::testing::Test {
public:
    // The application object has to exist before anything that uses the event loop. The language
    // is fixed to Chinese because the tests compare translated texts such as the fallback device
    // name and the console tags.
    void SetUp() override
    {
        test::core_app();
        app::L10n::instance().init(QLocale(u8("zh_CN")));
        ASSERT_TRUE(fake.start());
        fake.add_user(u8("ann@example.com"), u8("password1"), u8("Ann"));
        uid = fake.user_id(u8("ann@example.com"));
        api = cloud_test::signed_in_api(fake, u8("ann@example.com"));
        ASSERT_TRUE(api);
        id = fake.projects().add(uid, u8("Shop"), u8("blank"),
            { { u8("app.json"), { false, R"({"pages":["pages/index/index"]})" } } });
        // The workspace gets the same project id as the one added to the service, so the session
        // opened from it can be matched with the cloud's project.
        project::FileMap files;
        files[u8("app.json")]
            = project::FileData::of_text(u8(R"({"pages":["pages/index/index"]})"));
        ws = std::make_unique<project::ProjectWorkspace>(
            project::Project(project::Json { { "id", id.toStdString() }, { "name", "Shop" } }),
            files, project::ProjectWorkspace::Options {});
        PreviewHub::Options hub_options;
        hub_options.root = tmp.filePath(u8("preview"));
        hub = std::make_unique<PreviewHub>(*ws, hub_options);
    }
    // The session works on references to the workspace and the hub, and the hub on one to the
    // workspace, so they are released from the last user down.
    void TearDown() override
    {
        session.reset();
        hub.reset();
        ws.reset();
    }

    // Builds a session without starting it. A second call replaces the first session, and a
    // reference returned earlier must not be used after that. Passing nullopt stands for a machine
    // with no usable LAN address.
    DeviceDebug& make(std::optional<QString> lan = u8("127.0.0.1"))
    {
        DeviceDebug::Options options;
        options.api = api.get();
        options.lan_address = [lan] { return lan; };
        options.lan.bind = QHostAddress::LocalHost;
        // No preferred range is given, so the server takes a free port and the tests ask it for
        // the number.
        options.lan.first_port = 0;
        options.lan.port_count = 0;
        options.poll_ms = 30;
        // The offset is read at each call, so a test moves time by assigning it, even while the
        // session runs. Real time still passes underneath.
        options.now = [this] { return QDateTime::currentDateTime().addSecs(offset); };
        session = std::make_unique<DeviceDebug>(*ws, *hub, options);
        return *session;
    }
    // Starts a session, waits for its callback and lets the phone read the code. The checks are
    // EXPECT and not ASSERT because a function that returns a value cannot use the latter.
    DeviceDebug& started(std::optional<QString> lan = u8("127.0.0.1"))
    {
        DeviceDebug& d = make(lan);
        bool done = false;
        d.start([&] { done = true; });
        EXPECT_TRUE(spin_until([&] { return done; }));
        EXPECT_TRUE(d.token());
        phone = DeviceClient::from_payload(d.qr_payload(), CloudFake::test_ca());
        EXPECT_TRUE(phone);
        return d;
    }
    // Waits for the next two cloud polls to have been answered.
    void polls(int n = 2)
    {
        // The number of polls so far is taken first, so only later ones count towards n. A session
        // that loses its token meanwhile ends the wait, since it would poll no more. The result of
        // the wait is dropped: a timeout shows in the checks that follow.
        const int before = fake.count(u8("/api/debug/sessions/") + *session->token());
        spin_until([&] {
            return !session->token()
                || fake.count(u8("/api/debug/sessions/") + *session->token()) >= before + n;
        });
        // The count rises on the service's side; these 20 ms let the session take in the answer.
        spin_until([] { return false; }, 20);
    }
    // Needs an open session whose token the service knows, because both lookups are dereferenced
    // unchecked.
    cloud_test::FakeDebugSessions::Session& cloud()
    {
        return *fake.debug().find(*session->token());
    }
    // Joins level and text only; a stack has to be checked on the hub's own lines.
    QStringList console() const
    {
        QStringList lines;
        for (const ConsoleLine& line : hub->console())
            lines << line.level + u8(" ") + line.text;
        return lines;
    }

    // Members are destroyed in reverse order. The directory and the service outlive the hub and
    // the session, and so does the api, which the session holds only as a raw pointer.
    QTemporaryDir tmp;
    CloudFake fake;
    QString uid;
    QString id;
    std::unique_ptr<cloud::Api> api;
    std::unique_ptr<project::ProjectWorkspace> ws;
    std::unique_ptr<PreviewHub> hub;
    std::unique_ptr<DeviceDebug> session;
    std::unique_ptr<DeviceClient> phone;
    // Seconds added to the real time whenever the session asks for it.
    qint64 offset { 0 };
};

TEST_F(DeviceDebugTest, StartOpensACloudSessionAndALanServerNamedInTheCode)
{
    DeviceDebug& d = make();
    std::vector<bool> starting;
    // Records the flag at each signal, to prove that listeners are told both when starting begins
    // and when it ends.
    QObject::connect(&d, &DeviceDebug::changed, [&] { starting.push_back(d.starting()); });
    bool done = false;
    d.start([&] { done = true; });
    // start() returns before the service has answered, so the flag must already be set here, with
    // no turn of the event loop in between.
    EXPECT_TRUE(d.starting());
    ASSERT_TRUE(spin_until([&] { return done; }));
    EXPECT_FALSE(d.starting());
    ASSERT_GE(starting.size(), 2u);
    EXPECT_TRUE(starting.front());
    EXPECT_FALSE(starting.back());

    ASSERT_TRUE(d.token());
    ASSERT_TRUE(fake.debug().find(*d.token()));
    EXPECT_EQ(cloud().project_id, id);
    ASSERT_TRUE(d.lan_server());
    EXPECT_EQ(d.lan_url(), u8("http://127.0.0.1:%1").arg(d.lan_server()->port()));
    EXPECT_EQ(d.qr_payload(),
        u8("tobrin://debug?u=") + QUrl::toPercentEncoding(*d.session_url()) + u8("&lan=")
            + QUrl::toPercentEncoding(*d.lan_url()));
    // The service's expiry, about two hours away.
    EXPECT_NEAR(QDateTime::currentDateTime().secsTo(d.expires()), 7200, 5);

    // The phone reads the same code, finds the token and reaches the LAN server with it.
    phone = DeviceClient::from_payload(d.qr_payload(), CloudFake::test_ca());
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->token(), *d.token());
    // Reading the code is not contact yet; the link stays empty until a request arrives.
    EXPECT_TRUE(d.link().isEmpty());
    EXPECT_EQ(phone->info().json()["project"], "Shop");
    // Any request with the token is contact over the LAN.
    EXPECT_EQ(d.link(), u8("lan"));
}

TEST_F(DeviceDebugTest, WithoutALanAddressTheCodeIsTheSessionUrlAlone)
{
    DeviceDebug& d = started(std::nullopt);
    EXPECT_FALSE(d.lan_server());
    EXPECT_FALSE(d.lan_url());
    // With one road there is nothing to combine, so the code is an ordinary web address under the
    // service's base.
    EXPECT_EQ(d.qr_payload(), *d.session_url());
    EXPECT_TRUE(d.qr_payload().startsWith(fake.base().toString()));
}

TEST_F(DeviceDebugTest, ASessionWithoutExpiryLastsTwoHoursFromItsStart)
{
    // Both settings come before the start, since the fallback expiry is worked out from the
    // session's clock at that time. Had the real clock been used, the difference below would be
    // 6600 and not 7200.
    fake.debug().set_omit_expires(true);
    offset = 600;
    DeviceDebug& d = started();
    EXPECT_NEAR(QDateTime::currentDateTime().addSecs(600).secsTo(d.expires()), 7200, 5);
}

TEST_F(DeviceDebugTest, TheLanWinsWhileLiveThenTheCloudTakesOverAndLeaves)
{
    // The phone says hello under a different name on each road, so the name shown tells which road
    // the session currently follows.
    DeviceDebug& d = started();
    EXPECT_EQ(phone
                  ->hello(Road::Lan,
                      { { "device", "Pixel 8" }, { "platform", "android" }, { "appVersion", "1.4" },
                          { "info", { { "os", "14" } } } })
                  .status,
        200);
    EXPECT_EQ(d.device_name(), u8("Pixel 8"));
    EXPECT_EQ(d.link(), u8("lan"));
    EXPECT_EQ(phone->files(Road::Lan).status, 200);
    EXPECT_EQ(d.pulls(), 1);

    // The same phone also reaches the relay under another name: the LAN's hello stays.
    EXPECT_EQ(phone
                  ->hello(Road::Relay,
                      { { "device", "Relay name" }, { "platform", "android" },
                          { "appVersion", "1.5" }, { "info", { { "net", "4g" } } } })
                  .status,
        200);
    // The relay's hello reaches the session only through a poll, so without this wait the next
    // checks would pass before it had been heard at all.
    polls();
    EXPECT_TRUE(d.cloud_online());
    EXPECT_EQ(d.device_name(), u8("Pixel 8"));
    EXPECT_EQ(d.link(), u8("lan"));

    // 40 s without a LAN request: the cloud is the road, and its phone is shown.
    offset = 41;
    // The last LAN request was the file pull above, now at least 41 s old on the session's clock.
    polls();
    EXPECT_EQ(d.link(), u8("cloud"));
    EXPECT_EQ(d.device_name(), u8("Relay name"));
    EXPECT_EQ(d.app_version(), u8("1.5"));
    // The details of both hellos are merged: os was sent over the LAN only, net over the relay
    // only.
    EXPECT_EQ(d.device_info(), (Json { { "os", "14" }, { "net", "4g" } }));
    EXPECT_TRUE(d.last_seen());
    // Pulls counted by the service take over while the LAN is not live.
    phone->files(Road::Relay);
    phone->files(Road::Relay);
    polls();
    // This is the service's own count of two, not a sum with the one LAN pull.
    EXPECT_EQ(d.pulls(), 2);

    // The phone leaves the relay too: disconnected, its name stays.
    phone->bye();
    polls();
    EXPECT_TRUE(d.link().isEmpty());
    EXPECT_FALSE(d.online());
    EXPECT_EQ(d.device_name(), u8("Relay name"));
}

TEST_F(DeviceDebugTest, LogsFromBothRoadsAreKeptAndMirroredIntoTheConsole)
{
    DeviceDebug& d = started();
    // A name of blanks counts as no name, so the translated word for a phone is used.
    phone->hello(Road::Lan, { { "device", "  " } });
    EXPECT_EQ(d.device_name(), u8("手机"));
    phone->hello(Road::Lan, { { "device", "iPhone" }, { "platform", "ios" } });
    const QString long_text(10'000, u'x');
    // Each record tries one rule: an unlisted level and category, a network line, an error with
    // all optional fields, a perf line, and a text beyond the length limit.
    phone->logs(Road::Lan,
        Json::array({ Json { { "level", "verbose" }, { "cat", "ui" }, { "text", "tapped" } },
            Json { { "level", "info" }, { "cat", "network" }, { "text", "GET /a 200" } },
            Json { { "level", "error" }, { "cat", "error" }, { "text", "boom" },
                { "stack", "at a\nat b" }, { "data", { { "k", 1 } } }, { "ts", 1700000000123.9 },
                { "at", "2024-01-02T03:04:05Z" } },
            Json { { "level", "warn" }, { "cat", "perf" }, { "text", "fps 30" } },
            Json { { "level", "debug" }, { "text", long_text.toStdString() } } }));
    ASSERT_EQ(d.logs().size(), 5u);
    const DevLog& tapped = d.logs()[0];
    // Unknown values are replaced and the record is kept: "verbose" becomes log and "ui" becomes
    // console.
    EXPECT_EQ(tapped.level, u8("log"));
    EXPECT_EQ(tapped.category, u8("console"));
    const DevLog& boom = d.logs()[2];
    EXPECT_EQ(boom.stack, u8("at a\nat b"));
    ASSERT_TRUE(boom.data);
    EXPECT_EQ(*boom.data, (Json { { "k", 1 } }));
    // The fraction of the sent 1700000000123.9 is cut, not rounded.
    EXPECT_EQ(boom.timestamp, 1700000000123);
    EXPECT_EQ(boom.time, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC).toLocalTime());
    EXPECT_EQ(d.logs()[4].text, long_text.left(8192) + u8("…"));
    // Five records give four console lines, because the perf one stays in the device log. Info and
    // debug both show as log here, and the network and error categories put a tag of their own
    // before the text.
    EXPECT_EQ(console(),
        (QStringList { u8("log [真机 iPhone] tapped"), u8("log [真机 iPhone] [网络] GET /a 200"),
            u8("error [真机 iPhone] [报错] boom"),
            u8("log [真机 iPhone] ") + long_text.left(8192) + u8("…") }));
    EXPECT_EQ(hub->console()[2].stack, u8("at a\nat b"));
    // Device lines are not preview errors.
    EXPECT_EQ(hub->error_count(), 0);

    // A dropped count warns first, even with nothing else in the batch.
    phone->logs(Road::Lan, Json::array(), 3);
    // The empty batch adds just the warning, so five becomes six.
    ASSERT_EQ(d.logs().size(), 6u);
    EXPECT_EQ(d.logs().back().level, u8("warn"));
    EXPECT_EQ(d.logs().back().category, u8("system"));
    EXPECT_EQ(d.logs().back().text,
        u8("手机端缓冲满了，丢掉了 3 条较早的日志（网络断得太久或日志太密）"));

    // Over the relay: a record that is not an object is skipped alone.
    cloud().logs.push_back(Json { { "text", "via cloud 1" } });
    // The number is there to be skipped. It still moves the cursor, otherwise each poll would
    // fetch it again.
    cloud().logs.push_back(42);
    cloud().logs.push_back(Json { { "text", "via cloud 2" } });
    ASSERT_TRUE(spin_until([&] { return d.logs().size() == 8u; }));
    EXPECT_EQ(d.logs()[6].text, u8("via cloud 1"));
    EXPECT_EQ(d.logs()[7].text, u8("via cloud 2"));
    // The cursor counts all three cloud records, the total only those kept: five from the first
    // batch, one warning and two from the cloud.
    EXPECT_EQ(d.cloud_cursor(), 3);
    EXPECT_EQ(d.received(), 8);

    d.clear_logs();
    EXPECT_TRUE(d.logs().empty());
    // Clearing empties the list but not the running total.
    EXPECT_EQ(d.received(), 8);
}

TEST_F(DeviceDebugTest, TheDeviceLogKeepsTheNewestFiveThousandAndPagesThroughTheCloud)
{
    fake.debug().set_page_size(700);
    DeviceDebug& d = started();
    for (int batch = 0; batch < 11; ++batch) {
        Json items = Json::array();
        for (int i = 0; i < 500; ++i)
            items.push_back(Json {
                { "text", std::to_string(batch * 500 + i) }, { "seq", batch * 500 + i + 1 } });
        // The texts run from 0 to 5499 and seq is always one higher, so no record is taken for a
        // repeat. A batch holds 500 because the LAN server takes no more from one request.
        ASSERT_EQ(phone->logs(Road::Lan, items).status, 200);
    }
    EXPECT_EQ(d.logs().size(), 5000u);
    EXPECT_EQ(d.received(), 5500);
    // Of 5500 records the oldest 500, numbered 0 to 499, have been pushed out, which leaves "500"
    // in front.
    EXPECT_EQ(d.logs().front().text, u8("500"));
    // The console has its own limit, apart from that of the device log.
    EXPECT_EQ(static_cast<int>(hub->console().size()), PreviewHub::kMaxConsoleLines);

    // 1,500 records waiting in the cloud come in pages of 700 without pausing between them.
    for (int i = 0; i < 1500; ++i)
        cloud().logs.push_back(Json { { "text", "c" } });
    // The pages hold 700, 700 and 100 records. All of them count as received, 5500 + 1500,
    // although the list stays at its limit.
    ASSERT_TRUE(spin_until([&] { return d.cloud_cursor() == 1500; }));
    EXPECT_EQ(d.received(), 7000);
}

TEST_F(DeviceDebugTest, AGoneCloudSessionExpiresItAndClosesTheLan)
{
    DeviceDebug& d = started();
    const QString token = *d.token();
    // Proves that the LAN server did answer, so the status 0 further down, which means no answer
    // at all, comes from the expiry.
    ASSERT_EQ(phone->info().status, 200);
    fake.debug().expire(token);
    ASSERT_TRUE(spin_until([&] { return d.expired(); }));
    EXPECT_FALSE(d.token());
    EXPECT_FALSE(d.lan_url());
    EXPECT_FALSE(d.session_url());
    EXPECT_FALSE(d.lan_server());
    EXPECT_EQ(phone->info().status, 0);
    // Polling has to stop with the session. The pause of 150 ms spans five poll intervals of 30
    // ms, enough for a leftover timer to show.
    const int polled = fake.count(u8("/api/debug/sessions/") + token);
    spin_until([] { return false; }, 150);
    EXPECT_EQ(fake.count(u8("/api/debug/sessions/") + token), polled);
}

TEST_F(DeviceDebugTest, StopEndsTheCloudSessionOnlyWhenOneIsOpenAndAgainOpensANewOne)
{
    // A session that was never started has nothing to end, so stop() must not send a request for
    // it.
    DeviceDebug& idle = make();
    idle.stop();
    spin_until([] { return false; }, 50);
    for (const auto& request : fake.requests())
        EXPECT_NE(request.method, QByteArray("DELETE"));

    // This replaces the session made above, so idle is dangling from here on.
    DeviceDebug& d = started();
    const QString first = *d.token();
    phone->hello(Road::Lan, { { "device", "Pixel" } });
    bool done = false;
    // Ends the running session and opens another; the token changes and the device name is
    // forgotten until a phone says hello again.
    d.again([&] { done = true; });
    ASSERT_TRUE(spin_until([&] { return done; }));
    ASSERT_TRUE(d.token());
    EXPECT_NE(*d.token(), first);
    EXPECT_FALSE(d.device_name());
    // The old session is ended by a request of its own, which may arrive after the new one is
    // ready.
    EXPECT_TRUE(spin_until([&] { return fake.debug().find(first)->gone; }));
    // The old code opens nothing any more; the new one does.
    EXPECT_EQ(phone->info().status, 0);
    auto fresh = DeviceClient::from_payload(d.qr_payload());
    EXPECT_EQ(fresh->info().json()["version"], "l1");

    // dispose() ends the cloud session too. It is looked up by the phone's copy of the token,
    // which does not depend on the session any more.
    d.dispose();
    EXPECT_TRUE(spin_until([&] {
        auto* s = fake.debug().find(fresh->token());
        return s && s->gone;
    }));
    EXPECT_EQ(fresh->info().status, 0);
}

// The limit counts code points, not the UTF-16 units of a QString. In the last row the first emoji
// is code point 8192 and fills units 8192 and 8193, so a cut by units would split it in half.
TEST(DevLogClip, CutsAfter8192CodePoints)
{
    const QString emoji = QString::fromUtf8("😀");
    const struct {
        const char* name;
        QString text;
        QString clipped;
    } cases[] = {
        { "short", u8("abc"), u8("abc") },
        { "exactly 8192", QString(8192, u'a'), QString(8192, u'a') },
        { "8193", QString(8193, u'a'), QString(8192, u'a') + u8("…") },
        { "8192 emoji are 16384 units", emoji.repeated(8192), emoji.repeated(8192) },
        { "a pair at the cut stays whole", QString(8191, u'a') + emoji + emoji,
            QString(8191, u'a') + emoji + u8("…") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(clip_dev_text(c.text), c.clipped) << c.name;
}

} // namespace
} // namespace zrv::preview
