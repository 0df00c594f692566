/*
 * Tests share links and publishing to the market against the fake service, together with the
 * conversion of a capture into a JPEG data address. The fixtures wrap callback-based calls in
 * helpers that wait for the answer and return it, so a test reads as a sequence. For the market
 * that sequence matters: load returns the MarketInfo whose agreement version and listing the next
 * submit passes on. Captures come from a small preview driver whose picture the test sets.
 */
#include "app/core/project/market_publish.h"
#include "app/core/project/shares.h"

#include "app/core/preview/preview_driver.h"

#include "tests/app/core/project/project_test_support.h"
#include "tests/support/cloud_fake/fake_market.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

namespace zrv::project::test {
namespace {

using cloud::Json;
using cloud_test::FakeMarket;

TEST(ShareLink, ReadsTimesAndAddresses)
{
    // Times arrive as ISO text or as milliseconds, whole or floating. Zero, empty text and a date
    // in 1999 all count as no time. Values like 1e300 do not fit into 64 bits and must be refused
    // before any conversion, which would be undefined in C++.
    const struct {
        const char* name;
        Json value;
        std::optional<qint64> ms; // expected, in ms since the epoch
    } times[] = {
        { "zero", 0, std::nullopt },
        { "empty text", "", std::nullopt },
        { "null", nullptr, std::nullopt },
        { "year 1999", "1999-12-31T23:00:00Z", std::nullopt },
        { "iso", "2024-03-05T08:07:00Z", qint64(1709626020000) },
        { "epoch ms", qint64(1700000000000), qint64(1700000000000) },
        { "epoch ms as float", 1700000000000.0, qint64(1700000000000) },
        { "huge", 1e300, std::nullopt },
        { "nan-like text", "nan", std::nullopt },
        { "negative huge", -1e300, std::nullopt },
    };
    for (const auto& c : times) {
        SCOPED_TRACE(c.name);
        const auto got = ShareLink::time(&c.value);
        // Must stop the test on a mismatch, since the block below reads both optionals.
        ASSERT_EQ(got.has_value(), c.ms.has_value());
        if (got) {
            EXPECT_EQ(got->toMSecsSinceEpoch(), *c.ms);
            // The instant is unchanged, but it is handed out in local time.
            EXPECT_EQ(got->timeSpec(), Qt::LocalTime);
        }
    }
    // A null pointer is accepted and means that there is no value.
    EXPECT_FALSE(ShareLink::time(nullptr));

    const QString base = u8("https://svc.example");
    // A path is completed with the service's address; a full address is kept, even on another
    // host.
    EXPECT_EQ(
        ShareLink::of(Json { { "url", "/s/abc" } }, base).full, u8("https://svc.example/s/abc"));
    EXPECT_EQ(
        ShareLink::of(Json { { "url", "http://other/s/x" } }, base).full, u8("http://other/s/x"));
    const ShareLink l = ShareLink::of(
        Json { { "token", "t" }, { "hasPass", 1 }, { "expired", true }, { "views", 1e300 } }, base);
    // Only a real JSON true sets the flag, so the number 1 does not. The view count is too large
    // for 64 bits and is held at the maximum instead of overflowing.
    EXPECT_FALSE(l.has_pass);
    EXPECT_TRUE(l.expired);
    EXPECT_EQ(l.views, std::numeric_limits<qint64>::max());
}

class SharesTest : public FakeServiceTest {
public:
    void SetUp() override
    {
        FakeServiceTest::SetUp();
        id = fake.projects().add(
            uid, u8("S"), u8("blank"), { { u8("app.json"), { false, "{}" } } });
        shares = std::make_unique<Shares>(*api, id);
    }
    // Returns the links, or an empty list if the call failed or timed out. Only the timeout is
    // reported here, so callers should check the size before indexing.
    std::vector<ShareLink> list()
    {
        std::optional<ServiceResult<std::vector<ShareLink>>> out;
        shares->list([&](auto r) { out = std::move(r); });
        EXPECT_TRUE(wait_until([&] { return out.has_value(); }));
        return out && *out ? out->value() : std::vector<ShareLink> {};
    }
    QString id;
    std::unique_ptr<Shares> shares;
};

TEST_F(SharesTest, CreatesListsAndRemoves)
{
    // Zero days means no expiry, and a password of blanks is trimmed to nothing, so the first
    // share is open and lasting. The second expires after 7 days and its password becomes "p w":
    // the blank inside stays.
    for (const auto& [days, password] : { std::pair { 0, "   " }, std::pair { 7, " p w " } }) {
        std::optional<ServiceResult<ShareLink>> made;
        shares->create(days, u8(password), [&](auto r) { made = std::move(r); });
        ASSERT_TRUE(wait_until([&] { return made.has_value(); }));
        ASSERT_TRUE(*made);
        // Both rounds post to the same path, so the last recorded request is the one just made.
        const Json body = fake.requests_to(u8("/api/projects/%1/shares").arg(id)).back().json();
        EXPECT_EQ(body["days"], days);
        EXPECT_EQ(body["password"], QString::fromUtf8(password).trimmed().toStdString());
        EXPECT_TRUE(made->value().full.startsWith(
            fake.base().toString(QUrl::StripTrailingSlash) + u8("/s/")));
    }
    auto links = list();
    ASSERT_EQ(links.size(), 2u);
    // The links come back in the order they were created, so the first is the open one and the
    // second has the password and the expiry.
    EXPECT_FALSE(links[0].has_pass);
    EXPECT_FALSE(links[0].expires);
    EXPECT_TRUE(links[1].has_pass);
    EXPECT_TRUE(links[1].expires);
    std::optional<ServiceResult<void>> removed;
    shares->remove(links[0].token, [&](auto r) { removed = r; });
    ASSERT_TRUE(wait_until([&] { return removed.has_value(); }));
    EXPECT_TRUE(*removed);
    EXPECT_EQ(list().size(), 1u);
    removed.reset();
    // This token belongs to no share and contains path characters. The call must still answer, and
    // with a failure.
    shares->remove(u8("gone/../x"), [&](auto r) { removed = r; });
    ASSERT_TRUE(wait_until([&] { return removed.has_value(); }));
    EXPECT_FALSE(*removed);
}

QByteArray png_of(const QImage& image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// Undoes the data address: checks the prefix, then decodes the base64 after it as a JPEG. Content
// that cannot be decoded gives a null image, which the size checks of the callers catch.
QImage decoded(const QString& data_address)
{
    const QString prefix = u8("data:image/jpeg;base64,");
    EXPECT_TRUE(data_address.startsWith(prefix));
    return QImage::fromData(
        QByteArray::fromBase64(data_address.mid(prefix.size()).toLatin1()), "JPEG");
}

TEST(MarketShot, ScalesWideCapturesAndRefusesWhatNeverFits)
{
    // Twice the target width of 720, so both sides are expected to halve, to 720 by 450.
    QImage wide(1440, 900, QImage::Format_RGB32);
    for (int y = 0; y < wide.height(); ++y)
        for (int x = 0; x < wide.width(); ++x)
            wide.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    const auto shot = shot_to_jpeg(png_of(wide));
    ASSERT_TRUE(shot);
    const QImage back = decoded(*shot);
    EXPECT_EQ(back.width(), 720);
    EXPECT_EQ(back.height(), 450);
    // The prefix is 23 characters long. The limit is measured on the JPEG bytes, not on the base64
    // text, which is a third longer.
    EXPECT_LE(QByteArray::fromBase64(shot->mid(23).toLatin1()).size(), kShotLimit);

    // Random pixels hardly compress, and the width is already at the target, so scaling to that
    // width cannot help. The fixed seed gives the same picture on each run.
    QImage noise(720, 4000, QImage::Format_RGB32);
    QRandomGenerator rng(5);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, rng.generate() | 0xFF000000u);
    EXPECT_FALSE(shot_to_jpeg(png_of(noise)));
    EXPECT_FALSE(shot_to_jpeg(QByteArray("not an image")));
}

// A capture source that writes a fixed image, or reports failure.
class PictureDriver final : public preview::PreviewDriver {
public:
    void eval(const QString&, std::function<void(Result<QString>)> done) override
    {
        done(QString());
    }
    void capture(const QString& path, std::function<void(bool)> done) override
    {
        paths.append(path);
        // Read during the capture because the folder no longer exists by the time the test looks
        // at it.
        folder_permissions = QFileInfo(QFileInfo(path).absolutePath()).permissions();
        // With no image set, nothing is written and the capture reports failure. Tests use this as
        // the failing case.
        if (!image.isNull()) image.save(path, "PNG");
        done(!image.isNull());
    }
    bool runs_game() const override { return false; }
    void pointer(int, double, double) override { }

    QImage image;
    QStringList paths;
    QFile::Permissions folder_permissions;
};

class MarketTest : public FakeServiceTest {
public:
    void SetUp() override
    {
        FakeServiceTest::SetUp();
        id = fake.projects().add(
            uid, u8("M"), u8("blank"), { { u8("app.json"), { false, "{}" } } });
        // Collects each reported event with its parameters, so tests can check that one is sent on
        // success and none on a refusal.
        market = std::make_unique<MarketPublish>(*api,
            [this](const QString& name, const Json& params) { events.emplace_back(name, params); });
    }
    ServiceResult<MarketInfo> load()
    {
        std::optional<ServiceResult<MarketInfo>> out;
        market->load(id, [&](auto r) { out = std::move(r); });
        EXPECT_TRUE(wait_until([&] { return out.has_value(); }));
        // A timeout becomes an error result, so a test stops at its own assertion instead of
        // reading an empty optional.
        return out ? *out : ServiceResult<MarketInfo>(cloud::ApiError {});
    }
    ServiceResult<Json> submit(const MarketInfo& info, const QStringList& shots, bool game)
    {
        std::optional<ServiceResult<Json>> out;
        // The listing from the earlier load decides the kind of request: none means a new listing
        // by POST, an existing one is updated by PUT.
        market->submit(info.agreement_version, Json { { "title", "M" }, { "priceCents", 0 } }, game,
            info.listing, id, shots, [&](auto r) { out = std::move(r); });
        EXPECT_TRUE(wait_until([&] { return out.has_value(); }));
        return out ? *out : ServiceResult<Json>(cloud::ApiError {});
    }
    QString id;
    std::unique_ptr<MarketPublish> market;
    std::vector<std::pair<QString, Json>> events;
};

TEST_F(MarketTest, LoadsTheAgreementAndTheListing)
{
    fake.market().set_agreement_version(3);
    const struct {
        const char* name;
        std::optional<qint64> signed_version;
        bool expected;
    } cases[] = { { "never", std::nullopt, false }, { "older", 2, false }, { "current", 3, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.signed_version) fake.market().set_signed(uid, *c.signed_version);
        const auto info = load();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->agreement_version, 3);
        EXPECT_EQ(info->agreement_signed, c.expected);
        EXPECT_FALSE(info->listing);
    }
    const QString listing
        = fake.market().add(uid, id, { { "title", "旧名" }, { "priceCents", 1250 } },
            FakeMarket::Review::Rejected, u8("图不清楚"));
    const auto info = load();
    // The listing and its detail are separate optionals; both are needed by the checks that
    // follow.
    ASSERT_TRUE(info && info->listing && info->detail);
    EXPECT_EQ(info->listing->id, listing);
    EXPECT_EQ(info->listing->version, 1);
    ASSERT_TRUE(info->listing->rejected);
    EXPECT_EQ((*info->listing->rejected)["reason"], "图不清楚");
    EXPECT_EQ((*info->detail)["priceCents"], 1250);

    // A single failing answer for the agreements fails the whole load, although the listing could
    // still be fetched.
    fake.queue("GET", u8("/api/market/agreements"), FakeResponse::json({ { "error", "忙" } }, 500));
    EXPECT_FALSE(load());
}

TEST_F(MarketTest, SubmitsNewListingsByPostAndUpdatesByPut)
{
    auto info = load();
    ASSERT_TRUE(info);
    // A big body goes compressed.
    const QStringList shots { u8("data:image/jpeg;base64,") + QString(20'000, u'A') };
    const auto created = submit(*info, shots, true);
    ASSERT_TRUE(created);
    auto posted = fake.requests_to(u8("/api/market/listings")).back();
    EXPECT_EQ(posted.method, "POST");
    EXPECT_TRUE(posted.gzipped);
    EXPECT_EQ(posted.json()["projectId"], id.toStdString());
    EXPECT_FALSE(posted.json().contains("snapshot"));
    EXPECT_EQ(posted.json()["shots"].size(), 1u);
    // The accepted version is the one handed over from load, not a value the test supplies.
    EXPECT_EQ(posted.json()["agreements"], (Json { { "version", 1 }, { "accepted", true } }));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, u8("publish"));
    EXPECT_EQ(events[0].second, (Json { { "game", true }, { "update", false } }));

    // Load again: the first info was taken before the listing existed, and submitting with it
    // would post a second new listing instead of updating.
    info = load();
    ASSERT_TRUE(info && info->listing);
    const auto updated = submit(*info, {}, false);
    ASSERT_TRUE(updated);
    const auto put = fake.requests_to(u8("/api/market/listings/") + info->listing->id).back();
    EXPECT_EQ(put.method, "PUT");
    EXPECT_FALSE(put.gzipped);
    // An update asks for a snapshot and leaves out the project id, just the reverse of the first
    // submission. An empty shot list leaves the key out altogether instead of sending an empty
    // array.
    EXPECT_EQ(put.json()["snapshot"], true);
    EXPECT_FALSE(put.json().contains("projectId"));
    EXPECT_FALSE(put.json().contains("shots"));
    EXPECT_EQ(events.back().second, (Json { { "game", false }, { "update", true } }));

    fake.queue("PUT", u8("/api/market/listings/") + info->listing->id,
        FakeResponse::json({ { "error", "审核中不能改" } }, 409));
    const auto refused = submit(*info, {}, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, u8("审核中不能改"));
    // The count is still two: the refused update reported no event, and the service's own message
    // reached the caller.
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(MarketTest, ShotCapturesIntoAPrivateFolderAndCleansUp)
{
    PictureDriver driver;
    // The outer optional tells whether the callback has run, the inner one whether there is a
    // picture.
    std::optional<std::optional<QString>> got;
    market->shot(nullptr, [&](std::optional<QString> s) { got = s; });
    // Checked without waiting: with no driver the answer comes before shot returns.
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(*got);

    got.reset();
    market->shot(&driver, [&](std::optional<QString> s) { got = s; });
    ASSERT_TRUE(wait_until([&] { return got.has_value(); }));
    // The driver has no image yet, so its capture fails. That still has to end in a callback, with
    // no picture.
    EXPECT_FALSE(*got);

    driver.image = QImage(400, 300, QImage::Format_RGB32);
    driver.image.fill(Qt::darkCyan);
    got.reset();
    market->shot(&driver, [&](std::optional<QString> s) { got = s; });
    ASSERT_TRUE(wait_until([&] { return got.has_value(); }));
    ASSERT_TRUE(*got);
    // 400 is below the target width, and a small capture is not enlarged.
    EXPECT_EQ(decoded(**got).size(), QSize(400, 300));
    const QFileInfo file(driver.paths.back());
    EXPECT_FALSE(file.exists());
    EXPECT_TRUE(file.fileName().startsWith(u8("pub-")));
    EXPECT_FALSE(file.dir().exists()) << "the private folder goes with the shot";
    EXPECT_NE(file.absolutePath(), QDir::tempPath());
    // No one else could enter the folder while the capture lay in it.
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    EXPECT_FALSE(driver.folder_permissions & others);
    // Shows that real permissions were recorded. With an empty value the check above would pass
    // without proving anything.
    EXPECT_TRUE(driver.folder_permissions & QFile::ExeOwner);
}

} // namespace
} // namespace zrv::project::test
