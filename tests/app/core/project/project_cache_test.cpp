#include "app/core/project/project_cache.h"
#include "app/core/project/project_paths.h"

#include "tests/app/core/project/project_test_support.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zrv::project::test {
namespace {

class ProjectCacheTest : public ::testing::Test {
public:
    void SetUp() override
    {
        cloud_test::ensure_core_app();
        cache = std::make_unique<ProjectCache>(dir.path() + u8("/root"), [this] { return user; });
    }

    template <typename T, typename Call> T run(Call call)
    {
        std::optional<T> out;
        call([&](T value) { out.emplace(std::move(value)); });
        EXPECT_TRUE(wait_until([&] { return out.has_value(); }));
        return std::move(*out);
    }
    std::optional<CachedProject> read(const QString& id)
    {
        return run<std::optional<CachedProject>>(
            [&](auto done) { cache->read(id, nullptr, done); });
    }
    void write_all(const Project& p, const FileMap& files, std::optional<QString> etag = {})
    {
        auto r = run<Result<void>>(
            [&](auto done) { cache->write_all(p, files, etag, nullptr, done); });
        EXPECT_TRUE(r.is_ok()) << (r.is_ok() ? "" : r.error().message);
    }
    void write_some(const Project& p, const FileMap& files, const QStringList& removed)
    {
        (void)run<Result<void>>(
            [&](auto done) { cache->write_some(p, files, removed, std::nullopt, nullptr, done); });
    }
    // Every file below the temporary folder, relative to it.
    QStringList all_files()
    {
        QStringList out;
        QDirIterator it(
            dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next().mid(dir.path().size() + 1);
        out.sort();
        return out;
    }

    QTemporaryDir dir;
    std::optional<QString> user = u8("u1");
    std::unique_ptr<ProjectCache> cache;
    Project project { Json { { "id", "p1" }, { "name", "演示" } } };
};

TEST_F(ProjectCacheTest, WriteAllThenReadRoundTrips)
{
    const FileMap files { { u8("app.json"), FileData::of_text(u8("{}")) },
        { u8("a/b.png"), FileData::of_bytes("\x89PNG") } };
    write_all(project, files, u8("\"e1\""));
    const auto copy = read(u8("p1"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->files, files);
    EXPECT_EQ(copy->etag, u8("\"e1\""));
    EXPECT_EQ(copy->hashes.at(u8("app.json")), content_hash("{}"));
    EXPECT_EQ(copy->project.name(), u8("演示"));
    // The record keeps its keys in their order.
    const Project shuffled(Json { { "name", "n" }, { "id", "p1" }, { "b", 1 }, { "a", { 2, 3 } } });
    write_all(shuffled, files);
    EXPECT_EQ(read(u8("p1"))->project.json().dump(), shuffled.json().dump());

    // A full write removes files of the earlier copy.
    write_all(project, { { u8("only.js"), FileData::of_text(u8("x")) } });
    EXPECT_FALSE(QFile::exists(cache->project_dir(u8("p1")) + u8("/files/app.json")));
    EXPECT_EQ(read(u8("p1"))->files.size(), 1u);
}

TEST_F(ProjectCacheTest, PartialWritesAndTheirEdges)
{
    // No copy yet: nothing is written and no folder made.
    write_some(project, { { u8("a.js"), FileData::of_text(u8("1")) } }, {});
    EXPECT_FALSE(QFileInfo::exists(cache->project_dir(u8("p1"))));

    write_all(project,
        { { u8("a.js"), FileData::of_text(u8("1")) }, { u8("b.js"), FileData::of_text(u8("2")) } },
        u8("e"));
    write_some(project,
        { { u8("a.js"), FileData::of_text(u8("3")) },
            { u8("x/../y.js"), FileData::of_text(u8("no")) } },
        { u8("b.js"), u8("../../escape") });
    const auto copy = read(u8("p1"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->files.size(), 1u);
    EXPECT_EQ(copy->files.at(u8("a.js")).text, u8("3"));
    EXPECT_FALSE(copy->etag);
}

TEST_F(ProjectCacheTest, DamagedCopiesReadAsNone)
{
    write_all(project, { { u8("a.js"), FileData::of_text(u8("1")) } });
    const QString files = cache->project_dir(u8("p1")) + u8("/files/");
    // A file changed without the index: its hash no longer matches.
    write_file(files, u8("a.js"), "torn");
    EXPECT_FALSE(read(u8("p1")));
    // A file deleted from files/.
    write_all(project, { { u8("a.js"), FileData::of_text(u8("1")) } });
    QFile::remove(files + u8("a.js"));
    EXPECT_FALSE(read(u8("p1")));
    // An unparsable index.
    write_all(project, { { u8("a.js"), FileData::of_text(u8("1")) } });
    write_file(cache->project_dir(u8("p1")), u8("manifest.json"), "{");
    EXPECT_FALSE(read(u8("p1")));
    // Indexes of the wrong shape, or nested past the reader's limit.
    for (const QByteArray& manifest : { QByteArray(R"({"project":{"id":"p1"}})"),
             QByteArray(R"({"project":{"id":"p1"},"files":{"a.js":"0123"}})"),
             QByteArray(R"({"project":{"id":"p1"},"files":{"a.js":[]}})"),
             QByteArray(R"({"project":[],"files":{}})"),
             QByteArray(R"({"project":{"id":"p1","x":)") + QByteArray(300, '[')
                 + QByteArray(300, ']') + R"(},"files":{}})" }) {
        write_file(cache->project_dir(u8("p1")), u8("manifest.json"), manifest);
        EXPECT_FALSE(read(u8("p1"))) << manifest.left(60).toStdString();
    }
}

// A file's stamp spares hashing it only while nothing has touched the file since it was
// written; every change made later reads as a damaged copy, however old the copy.
TEST_F(ProjectCacheTest, ChangesAfterTheStampAreCaught)
{
    const FileMap files { { u8("a.js"), FileData::of_text(u8("1234")) },
        { u8("d/b.js"), FileData::of_text(u8("5678")) } };
    const QString dir = cache->project_dir(u8("p1")) + u8("/files/");
    // Past the file clock's tick, so that the stamps predate the index that holds them.
    const auto tick = [] { QThread::msleep(30); };
    const std::pair<const char*, std::function<void()>> changes[] = {
        { "same size rewritten", [&] { write_file(dir, u8("a.js"), "4321"); } },
        { "replaced by rename",
            [&] {
                write_file(dir, u8("new.js"), "4321");
                ::rename(QFile::encodeName(dir + u8("new.js")).constData(),
                    QFile::encodeName(dir + u8("a.js")).constData());
            } },
        { "rewritten, then its time set back",
            [&] {
                struct stat st;
                ::stat(QFile::encodeName(dir + u8("d/b.js")).constData(), &st);
                write_file(dir, u8("d/b.js"), "8765");
                const struct timespec times[2] = { st.st_atim, st.st_mtim };
                ::utimensat(AT_FDCWD, QFile::encodeName(dir + u8("d/b.js")).constData(), times, 0);
            } },
        { "a link in its place",
            [&] {
                QFile::remove(dir + u8("a.js"));
                QFile::link(dir + u8("d/b.js"), dir + u8("a.js"));
            } },
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        write_all(project, files, u8("e"));
        tick();
        write_some(project, {}, {}); // a later index over the same stamps
        ASSERT_TRUE(read(u8("p1")));
        EXPECT_EQ(read(u8("p1"))->files, files);
        tick();
        change();
        EXPECT_FALSE(read(u8("p1")));
    }
}

TEST_F(ProjectCacheTest, InvalidUtf8TextIsReadWithReplacement)
{
    const QString folder = cache->project_dir(u8("p1"));
    write_file(folder, u8("files/a.txt"), "a\xff");
    write_file(folder, u8("manifest.json"),
        QByteArray(R"({"project":{"id":"p1"},"etag":null,"files":{"a.txt":{"h":")")
            + content_hash("a\xff").toLatin1() + R"(","s":2}}})");
    const auto copy = read(u8("p1"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->files.at(u8("a.txt")).text, u8("a\uFFFD"));
}

TEST_F(ProjectCacheTest, IdsNeverLeaveTheCache)
{
    QTemporaryDir outside;
    write_file(outside.path(), u8("keep.txt"), "keep");
    user = u8("../../evil");
    for (const char* id : { "..", "../x", "a/b", "" }) {
        SCOPED_TRACE(id);
        write_all(Project(Json { { "id", id } }), { { u8("f.js"), FileData::of_text(u8("x")) } });
        EXPECT_TRUE(read(u8(id)));
        run<bool>([&](auto done) { cache->drop(u8(id), nullptr, [done] { done(true); }); });
    }
    // A link planted where a project folder goes is refused, and dropping removes the link only.
    ASSERT_EQ(QDir().mkpath(cache->user_dir()), true);
    ASSERT_TRUE(QFile::link(outside.path(), cache->project_dir(u8("p1"))));
    write_some(project, { { u8("f.js"), FileData::of_text(u8("x")) } }, {});
    run<bool>([&](auto done) { cache->drop(u8("p1"), nullptr, [done] { done(true); }); });
    EXPECT_TRUE(QFile::exists(outside.filePath(u8("keep.txt"))));
    EXPECT_FALSE(QFile::exists(outside.filePath(u8("files/f.js"))));
    for (const QString& path : all_files())
        EXPECT_TRUE(path.startsWith(u8("root/"))) << path.toStdString();
}

TEST_F(ProjectCacheTest, FoldersFollowTheUser)
{
    write_all(project, { { u8("a.js"), FileData::of_text(u8("1")) } });
    user = u8("u2");
    EXPECT_FALSE(read(u8("p1")));
    user = std::nullopt;
    EXPECT_TRUE(cache->user_dir().endsWith(u8("/anon")));
    user = u8("u1");
    EXPECT_TRUE(read(u8("p1")));
    EXPECT_TRUE(run<bool>([&](auto done) { cache->has(u8("p1"), nullptr, done); }));
    run<bool>([&](auto done) { cache->drop(u8("p1"), nullptr, [done] { done(true); }); });
    EXPECT_FALSE(run<bool>([&](auto done) { cache->has(u8("p1"), nullptr, done); }));
}

TEST_F(ProjectCacheTest, HomeListsAndSizes)
{
    EXPECT_FALSE(
        run<std::optional<HomeCache>>([&](auto done) { cache->read_home(nullptr, done); }));
    cache->write_home({ project }, { Json { { "id", "c1" } } });
    const auto home
        = run<std::optional<HomeCache>>([&](auto done) { cache->read_home(nullptr, done); });
    ASSERT_TRUE(home);
    ASSERT_EQ(home->projects.size(), 1u);
    EXPECT_EQ(home->projects[0].id(), u8("p1"));
    EXPECT_EQ(home->chats.size(), 1u);
    write_file(cache->user_dir(), u8("home.json"), R"({"projects":{}})");
    EXPECT_FALSE(
        run<std::optional<HomeCache>>([&](auto done) { cache->read_home(nullptr, done); }));

    EXPECT_EQ(ProjectCache::dir_size(dir.path() + u8("/none")).value(), 0);
    write_file(dir.path(), u8("s/a"), QByteArray(100, 'a'));
    write_file(dir.path(), u8("s/b/c"), QByteArray(23, 'a'));
    QFile::link(dir.path() + u8("/s/a"), dir.path() + u8("/s/link"));
    EXPECT_EQ(ProjectCache::dir_size(dir.path() + u8("/s")).value(), 123);
}

// The UI thread's read keeps the parsed list only while the file is the one it came from.
TEST_F(ProjectCacheTest, HomeReadOnTheUiThreadFollowsTheFile)
{
    const auto ids = [&] {
        QStringList out;
        if (const auto home = cache->read_home_now())
            for (const Project& p : home->projects)
                out << p.id();
        else
            out << u8("none");
        return out;
    };
    const auto landed = [&] {
        (void)run<std::optional<HomeCache>>([&](auto done) { cache->read_home(nullptr, done); });
    };
    const auto record = [](const char* id) { return Json { { "id", id }, { "name", id } }; };
    user = u8("u1");
    EXPECT_EQ(ids(), QStringList { u8("none") });
    cache->write_home({ Project(record("a1")) }, {});
    landed();
    EXPECT_EQ(ids(), QStringList { u8("a1") });
    EXPECT_EQ(ids(), QStringList { u8("a1") });
    cache->write_home({ Project(record("b1")), Project(record("b2")) }, {});
    landed();
    EXPECT_EQ(ids(), (QStringList { u8("b1"), u8("b2") }));
    // Changed behind the cache's back, to a list of the same length in bytes.
    write_file(cache->user_dir(), u8("home.json"),
        R"({"projects":[{"id":"c1","name":"c1"},{"id":"c2","name":"c2"}],"chats":[]})");
    EXPECT_EQ(ids(), (QStringList { u8("c1"), u8("c2") }));
    user = u8("u2");
    EXPECT_EQ(ids(), QStringList { u8("none") });
    user = u8("u1");
    QFile::remove(cache->user_dir() + u8("/home.json"));
    EXPECT_EQ(ids(), QStringList { u8("none") });
}

// Writers killed at random points never leave a copy that reads back wrong: a read gives
// none, or files that match their hashes and one of the written generations.
TEST_F(ProjectCacheTest, KilledWritersLeaveNoneOrAWholeCopy)
{
    const QString root = dir.path() + u8("/root");
    const QString folder = root + u8("/u1/p1");
    auto generation = [](int g) {
        FileMap files;
        for (int i = 0; i < 20; ++i)
            files[u8("d%1/f%2.js").arg(i % 3).arg(i)]
                = FileData::of_text(QString(2000 + 97 * i, QChar(u'a' + g % 26)));
        return files;
    };
    auto* random = QRandomGenerator::global();
    int whole = 0;
    for (int round = 0; round < 50; ++round) {
        // Each round starts from a whole copy; the writer mostly updates it in place and now
        // and then rewrites it from scratch.
        ASSERT_TRUE(ProjectCache::write_copy(root, folder, Project(Json { { "id", "p1" } }),
            generation(0), {}, std::nullopt, ProjectCache::WriteMode::Full)
                        .is_ok());
        // The writer starts after a random wait of the same range as the kill's, so on a slow
        // machine some rounds still end with a whole copy to check, and the rest mid-write.
        const auto start_after = static_cast<useconds_t>(random->bounded(0, 20'000));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            usleep(start_after);
            for (int g = 1;; ++g) {
                const auto mode
                    = g % 5 == 0 ? ProjectCache::WriteMode::Full : ProjectCache::WriteMode::Partial;
                (void)ProjectCache::write_copy(root, folder, Project(Json { { "id", "p1" } }),
                    generation(g), { u8("gone.js") }, std::nullopt, mode);
            }
        }
        usleep(static_cast<useconds_t>(random->bounded(200, 20'000)));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        const auto copy = ProjectCache::read_copy(folder);
        if (!copy) continue;
        ++whole;
        ASSERT_EQ(copy->files.size(), 20u);
        for (const auto& [path, file] : copy->files)
            EXPECT_EQ(content_hash(file.data()), copy->hashes.at(path));
    }
    EXPECT_GT(whole, 0);
}

} // namespace
} // namespace zrv::project::test
