/*
 * Exercises the services around the project list: the recent list, the pinned and grouped
 * arrangement with its delayed upload, thumbnails, and background prefetch into the cache. The
 * services under test get the current user through a callback, so a test switches user by
 * assigning a local variable. Storage, clock and picture source are passed in the same way where a
 * service needs them. Several tests count requests, captures or change signals to show that work
 * is not repeated.
 */
#include "app/core/project/project_cache.h"
#include "app/core/project/project_lists.h"
#include "app/core/project/project_pool.h"
#include "app/core/project/project_prefetch.h"
#include "app/core/project/project_thumbs.h"

#include "tests/app/core/project/project_test_support.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>

namespace zrv::project::test {
namespace {

std::vector<Project> projects_of(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    std::vector<Project> out;
    for (const auto& [id, name] : entries)
        out.emplace_back(Json { { "id", id }, { "name", name } });
    return out;
}

// Flattens a list to id=name pairs joined by commas, so one string comparison covers membership,
// order and names.
QString ids_of(const std::vector<Project>& list)
{
    QStringList out;
    for (const Project& p : list)
        out << p.id() + u'=' + p.name();
    return out.join(u',');
}

TEST(RecentProjectsMerge, KeepsPlacesAndTakesFreshRecords)
{
    // The first list is the current one and the second the fresh one. A and C keep their current
    // order although the fresh list has C first, and both take their new names. B is missing from
    // the fresh list and goes; D is new and comes in front.
    EXPECT_EQ(
        ids_of(RecentProjects::merge(projects_of({ { "A", "a" }, { "B", "b" }, { "C", "c" } }),
            projects_of({ { "D", "d" }, { "C", "c2" }, { "A", "a2" } }))),
        u8("D=d,A=a2,C=c2"));
    EXPECT_EQ(ids_of(RecentProjects::merge({}, projects_of({ { "X", "x" }, { "Y", "y" } }))),
        u8("X=x,Y=y"));
}

TEST(RecentProjectsModel, TouchSeedAndUserChange)
{
    cloud_test::ensure_core_app();
    std::optional<QString> user = u8("u1");
    RecentProjects recent(nullptr, [&] { return user; });
    recent.seed(projects_of({ { "A", "a" }, { "B", "b" } }));
    // This record has no name. Touching a known project leaves its place and its known name alone,
    // so B stays second as "b".
    recent.touch(Project(Json { { "id", "B" } }));
    EXPECT_EQ(ids_of(recent.list()), u8("A=a,B=b"));
    // A project not yet in the list goes to the front.
    recent.touch(Project(Json { { "id", "N" }, { "name", "n" } }));
    EXPECT_EQ(ids_of(recent.list()), u8("N=n,A=a,B=b"));
    recent.renamed(Project(Json { { "id", "A" }, { "name", "z" } }));
    recent.removed(u8("B"));
    EXPECT_EQ(ids_of(recent.list()), u8("N=n,A=z"));
    user = u8("u2");
    // The new user is noticed on this call: the list of the former user is emptied and counts as
    // not loaded again.
    recent.resort();
    EXPECT_TRUE(recent.list().empty());
    EXPECT_FALSE(recent.loaded());
}

class FoldersTest : public FakeServiceTest {
public:
    void SetUp() override
    {
        FakeServiceTest::SetUp();
        // Backs the store with a hash in memory, so a test can plant a stored value beforehand and
        // read what was written. An absent key reads as a null string.
        store = RawStore { [this](const QString& k) { return stored.value(k); },
            [this](const QString& k, const QString& t) { stored[k] = t; } };
    }
    QHash<QString, QString> stored;
    RawStore store;
};

TEST_F(FoldersTest, EditsArePinnedGroupedAndUploadedOnce)
{
    std::optional<QString> user = uid;
    ProjectFolders folders(api.get(), store, [&] { return user; });
    // Long enough for the edits below to fall into one upload, short enough to keep the test
    // quick.
    folders.set_upload_delay_ms(100);
    folders.pin(u8("p1"), true);
    folders.pin(u8("p2"), true);
    // A pin goes to the front, and pinning again moves the entry there without doubling it: p1,
    // then p2 and p1, then p1 and p2.
    folders.pin(u8("p1"), true);
    EXPECT_EQ(folders.pinned(), (QStringList { u8("p1"), u8("p2") }));
    folders.pin(u8("p2"), false);
    // The name is trimmed and the group starts with p3 as its member.
    const ProjectGroup group = folders.create(u8("  工作 "), u8("p3"));
    EXPECT_EQ(group.name, u8("工作"));
    EXPECT_TRUE(QRegularExpression(u8("^g[0-9a-z]{1,10}$")).match(group.id).hasMatch());
    folders.move(u8("p4"), group.id);
    // p3 is in the group already. It must not appear twice, and it ends up ahead of p4.
    folders.move(u8("p3"), group.id);
    EXPECT_EQ(folders.group_of(u8("p3"))->projects, (QStringList { u8("p3"), u8("p4") }));
    EXPECT_FALSE(folders.groups()[0].to_json().contains("closed"));
    // With no target group the project leaves the one it was in.
    folders.move(u8("p4"), std::nullopt);
    EXPECT_EQ(folders.group_of(u8("p4")), nullptr);

    ASSERT_TRUE(wait_until([&] { return fake.count(u8("/api/me/folders")) == 1; }));
    // Nothing can satisfy this wait; it just lets 200 ms pass, twice the upload delay, so that a
    // second upload would have shown up before the count is taken.
    wait_until([] { return false; }, 200);
    const auto puts = fake.requests_to(u8("/api/me/folders"));
    ASSERT_EQ(puts.size(), 1u);
    // The one upload carries the final state after all edits, and the same document lies in the
    // local store under a key that includes the user id.
    EXPECT_EQ(puts[0].json(), folders.document());
    EXPECT_EQ(stored.value(u8("folders:") + uid), to_qt(folders.document().dump()));

    // Another user starts from their own stored arrangement.
    user = u8("someone");
    folders.pin(u8("x"), true);
    EXPECT_EQ(folders.pinned(), QStringList { u8("x") });
}

TEST_F(FoldersTest, LoadTakesTheServiceDocumentUnlessAChangeWaits)
{
    std::optional<QString> user = uid;
    // Stored text that cannot be parsed must not stop the folders from being built or loaded.
    stored[u8("folders:") + uid] = u8("not json");
    ProjectFolders folders(api.get(), store, [&] { return user; });
    bool done = false;
    fake.queue("GET", u8("/api/me/folders"),
        FakeResponse::json({ { "groups", Json::array() }, { "pinned", Json::array({ "s1" }) } }));
    folders.load([&] { done = true; });
    ASSERT_TRUE(wait_until([&] { return done; }));
    EXPECT_EQ(folders.pinned(), QStringList { u8("s1") });

    // Ten seconds keeps the next pin waiting for its upload during the rest of the test. The
    // second load must then leave the local arrangement alone, or the answer with "old" would wipe
    // out the unsent pin.
    folders.set_upload_delay_ms(10'000);
    folders.pin(u8("local"), true);
    done = false;
    fake.queue(
        "GET", u8("/api/me/folders"), FakeResponse::json({ { "pinned", Json::array({ "old" }) } }));
    folders.load([&] { done = true; });
    ASSERT_TRUE(wait_until([&] { return done; }));
    EXPECT_EQ(folders.pinned(), (QStringList { u8("local"), u8("s1") }));
}

TEST(ProjectThumbsTiming, CaptureSpacing)
{
    // The arguments are the time of the last capture and the time now. Captures are spaced 20
    // seconds apart with a minimum wait of 1500 ms. At 5000 there are 15000 left to wait; at 19000
    // only 1000 would be left, so the minimum applies.
    EXPECT_EQ(ProjectThumbs::delay_ms(std::nullopt, 0), 1500);
    EXPECT_EQ(ProjectThumbs::delay_ms(0, 5000), 15000);
    EXPECT_EQ(ProjectThumbs::delay_ms(0, 19000), 1500);
    EXPECT_EQ(ProjectThumbs::delay_ms(0, 60000), 1500);
}

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

TEST(ProjectThumbsShrink, WidthAndFormat)
{
    cloud_test::ensure_core_app();
    // The width comes down to 360 and the height follows in proportion: 1080 by 1920 is divided by
    // three. A picture narrower than that keeps its size.
    const auto big = ProjectThumbs::shrink(png(1080, 1920));
    ASSERT_TRUE(big);
    const QImage shrunk = QImage::fromData(*big, "JPEG");
    EXPECT_EQ(shrunk.size(), QSize(360, 640));
    const auto small = ProjectThumbs::shrink(png(300, 200));
    ASSERT_TRUE(small);
    // These two bytes start a JPEG, so even a picture that needs no scaling is converted from PNG.
    EXPECT_TRUE(small->startsWith("\xff\xd8"));
    EXPECT_EQ(QImage::fromData(*small).size(), QSize(300, 200));
    EXPECT_FALSE(ProjectThumbs::shrink("not an image"));
}

TEST(ProjectThumbsService, SchedulesOneCaptureAndLoadsOnce)
{
    cloud_test::ensure_core_app();
    QTemporaryDir dir;
    std::optional<QString> user = u8("u1");
    qint64 now = 0;
    ProjectThumbs thumbs(
        { [&] { return dir.path() + u8("/thumbs"); }, [&] { return user; }, [&] { return now; } });
    int shots = 0;
    // Works in two stages: calling the shooter counts one shot and returns the capture function,
    // which then writes a picture to the path it is given and reports success.
    const ProjectThumbs::Shooter shooter = [&]() -> std::optional<ProjectThumbs::Capture> {
        ++shots;
        return [](const QString& path, std::function<void(bool)> done) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(png(720, 100));
            file.close();
            done(true);
        };
    };
    int changes = 0;
    QObject::connect(&thumbs, &ProjectThumbs::changed, [&] { ++changes; });
    // The second call comes while the first capture is still waiting, and both must end in one
    // shot. The first capture waits 1500 ms, hence the longer timeout below.
    thumbs.schedule(u8("p1"), shooter);
    thumbs.schedule(u8("p1"), shooter);
    ASSERT_TRUE(wait_until([&] { return thumbs.image(u8("p1")).has_value(); }, 5000));
    EXPECT_EQ(shots, 1);
    EXPECT_EQ(QImage::fromData(*thumbs.image(u8("p1"))).width(), 360);
    // The raw capture is an intermediate file and is removed once the shrunken picture exists.
    EXPECT_FALSE(QFile::exists(dir.path() + u8("/thumbs/.p1.raw.jpg")));

    // A user change empties the pictures; a load finds the file; a missing one is looked up once.
    user = u8("u1b");
    bool done = false;
    thumbs.load({ u8("p9") }, [&] { done = true; });
    ASSERT_TRUE(wait_until([&] { return done; }));
    // The picture is gone from memory but its file stays on disk: the folder callback returns the
    // same path for both users, which is why the next load can find p1 again.
    EXPECT_FALSE(thumbs.image(u8("p1")));
    EXPECT_TRUE(thumbs.looked_up(u8("p9")));
    const int before = changes;
    done = false;
    thumbs.load({ u8("p1"), u8("p9") }, [&] { done = true; });
    ASSERT_TRUE(wait_until([&] { return done; }));
    EXPECT_TRUE(thumbs.image(u8("p1")));
    // Only p1 brings something new, so one signal is expected; p9 was already looked up and found
    // missing.
    EXPECT_EQ(changes, before + 1);
    thumbs.drop(u8("p1"));
    EXPECT_FALSE(QFile::exists(dir.path() + u8("/thumbs/p1.jpg")));
}

class PrefetchTest : public FakeServiceTest {
public:
    void SetUp() override
    {
        FakeServiceTest::SetUp();
        user = uid;
        cache = std::make_unique<ProjectCache>(dir.path(), [this] { return user; });
        ProjectPool::Deps deps;
        deps.api = api.get();
        deps.cache = cache.get();
        deps.user = [this] { return user; };
        pool = std::make_unique<ProjectPool>(deps);
        prefetch = std::make_unique<ProjectPrefetch>(*pool, *cache, [this] { return user; });
    }
    // Members are destroyed in reverse order, so the prefetch goes before the pool and cache it
    // was built on, and the temporary folder outlives all three. Keep this order when adding
    // members.
    QTemporaryDir dir;
    std::optional<QString> user;
    std::unique_ptr<ProjectCache> cache;
    std::unique_ptr<ProjectPool> pool;
    std::unique_ptr<ProjectPrefetch> prefetch;
};

TEST_F(PrefetchTest, FetchesTheNewestSmallProjectsOnce)
{
    std::vector<Project> list;
    for (int i = 0; i < 8; ++i) {
        const QString id = fake.projects().add(
            uid, u8("p%1").arg(i), u8("blank"), { { u8("a.js"), { false, "a" } } });
        Json record = fake.projects().find(uid, id)->record;
        // Changes a copy of the record only. The project held by the fake service stays tiny; the
        // claimed size alone must be enough to skip it.
        if (i == 2) record["size"] = 40 * 1024 * 1024;
        list.emplace_back(record);
    }
    prefetch->schedule(list);
    ASSERT_TRUE(wait_until([&] { return !prefetch->running(); }));
    for (int i = 0; i < 8; ++i) {
        // The first six projects are considered, and number 2 is too big. Its place is not passed
        // on, so 0, 1, 3, 4 and 5 are cached while 6 and 7 are not.
        const bool expected = i < 6 && i != 2;
        EXPECT_EQ(
            QFileInfo::exists(cache->project_dir(list[i].id()) + u8("/manifest.json")), expected)
            << i;
    }
    const int fetches = static_cast<int>(fake.requests().size());
    prefetch->schedule(list);
    ASSERT_TRUE(wait_until([&] { return !prefetch->running(); }));
    // The projects are in the cache by now, so a second run over the same list must send no
    // request at all.
    EXPECT_EQ(static_cast<int>(fake.requests().size()), fetches);
}

TEST_F(PrefetchTest, PauseStopsBeforeTheNextProject)
{
    std::vector<Project> list;
    for (int i = 0; i < 3; ++i)
        list.emplace_back(
            fake.projects().find(uid, fake.projects().add(uid, u8("p"), u8("blank"), {}))->record);
    prefetch->schedule(list);
    // Pausing right after scheduling leaves open whether the first project is still fetched. The
    // test therefore looks only at the second one, which must not be requested.
    prefetch->pause();
    ASSERT_TRUE(wait_until([&] { return !prefetch->running(); }));
    EXPECT_LE(fake.count(u8("/api/projects/") + list[1].id()), 0);
}

} // namespace
} // namespace zrv::project::test
