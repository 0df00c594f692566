/*
 * Takes the updater through check, download, verification and install against a fake cloud
 * service, with packages served by a local HTTPS peer, and runs the swap script under /bin/sh on
 * real directory trees. The fixture tests share one path: offer publishes a release, check reads
 * it, download fetches the package into the updates folder and install unpacks it into a stage
 * beside it. Steps report through callbacks, so the helpers wait on a flag before a test looks at
 * the state. Preferences sit in process-wide singletons, so their store is pointed at a temporary
 * folder first and its path cleared at the end.
 */
#include "app/core/app/updater.h"

#include "app/core/app/app_constants.h"
#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/project/zip_lib.h"
#include "app/l10n/l10n.h"

#include "app/core/app/u8.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/net_peers/http_peer.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace zrv::app {
namespace {

using cloud_test::CloudFake;
using cloud_test::wait_until;
using Json = nlohmann::ordered_json;
using test::HttpPeer;

// Gives the digest as 64 lowercase hex digits, the form in which offer publishes it.
std::string sha_of(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// One ZIP entry. The mode holds the file type as well as the permissions, so a case makes a
// symbolic link by giving S_IFLNK and the link's target as the bytes.
struct Entry {
    std::string name;
    std::string bytes;
    mode_t mode = S_IFREG | 0644;
};

// Writes a ZIP with entries exactly as named (the packer of the IDE would refuse some).
void write_zip(const QString& path, const std::vector<Entry>& entries)
{
    const project::ZipLib* z = project::zip_lib();
    ASSERT_TRUE(z);
    int code = 0;
    zip_t* archive
        = z->zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_TRUE(archive);
    for (const Entry& e : entries) {
        // The final 0 leaves ownership with the caller: libzip neither copies nor frees the buffer
        // and reads it only in zip_close, so the entries have to outlive that call.
        zip_source_t* source = z->zip_source_buffer(archive, e.bytes.data(), e.bytes.size(), 0);
        const zip_int64_t index
            = z->zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << e.name;
        // Unix modes live in the upper 16 bits of the external attributes: S_IFREG | 0644 is
        // 0x81A4 and is stored as 0x81A40000. Without this the reader could see neither links nor
        // executable bits.
        z->zip_file_set_external_attributes(
            archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(e.mode) << 16);
    }
    // The archive is written here and not before, so this result is the one that tells whether the
    // file exists and is complete.
    ASSERT_EQ(z->zip_close(archive), 0);
}

// Text of the release file that sits in packages and in the installed tree. Another build or app
// id gives a package that contradicts its offer.
std::string release_json(qint64 build, const char* app = kAppId)
{
    return Json { { "app", app }, { "version", "1.0.2" }, { "build", build } }.dump();
}

// The file name is the last path segment of the URL without its query. A segment that is empty,
// made of dots or holds an encoded space is not used; the name is then put together from version
// and build, here 1.0.2 and 4, giving tobrin-ide-1.0.2-4.zip.
TEST(UpdateInfo, FileNamesAndAnswers)
{
    struct Case {
        const char* name;
        const char* url;
        const char* file;
    };
    const Case cases[] = {
        { "ServicePath", "/dl/pkg-1.zip", "pkg-1.zip" },
        { "Absolute", "https://cdn.example/a/b/Tobrin_1.0.2.zip?x=1", "Tobrin_1.0.2.zip" },
        { "Space", "/dl/pkg%201.zip", "tobrin-ide-1.0.2-4.zip" },
        { "DotDot", "/dl/..", "tobrin-ide-1.0.2-4.zip" },
        { "Dots", "https://cdn.example/...", "tobrin-ide-1.0.2-4.zip" },
        { "NoSegment", "https://cdn.example/", "tobrin-ide-1.0.2-4.zip" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateInfo info;
        info.version = u8("1.0.2");
        info.build = 4;
        info.url = u8(c.url);
        EXPECT_EQ(info.file_name(), u8(c.file));
    }
    // Fields are read leniently: the number 102 becomes text, 4.9 is cut to 4, the digest is
    // lowercased and a null note does no harm. The text "true" does not force an update, though. A
    // build given as text, or an answer that is no object, yields no info at all.
    const std::optional<UpdateInfo> read = UpdateInfo::of(Json::parse(
        R"({"version":102,"build":4.9,"size":10,"force":"true","sha256":"AB","notes":null})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->version, u8("102"));
    EXPECT_EQ(read->build, 4);
    EXPECT_FALSE(read->force);
    EXPECT_EQ(read->sha256, u8("ab"));
    EXPECT_FALSE(UpdateInfo::of(Json::parse(R"({"build":"4"})")));
    EXPECT_FALSE(UpdateInfo::of(Json::parse(R"([1])")));
}

// An updater over the fake service, its packages served over loopback HTTPS.
class UpdaterTest : public ::testing::Test {
public:
    // The order counts: the store path is set before Prefs reads it, the fake has to run before
    // its address goes into the config, and the updater is built only once the Api has reported
    // the end of its init.
    void SetUp() override
    {
        cloud_test::ensure_core_app();
        PrefStore::set_path(dir.filePath(u8("prefs.ini")));
        Prefs::instance().init(PrefStore::path());
        // The expected messages in these tests are Chinese literals, so the language is fixed here
        // and not left to the machine.
        L10n::instance().choose(QStringLiteral("zh"));
        ASSERT_TRUE(fake.start());
        cloud::Api::Config config;
        config.base = fake.base();
        config.site = QUrl(u8("https://site.example"));
        config.extra_ca = CloudFake::test_ca();
        api = std::make_unique<cloud::Api>(config);
        bool done = false;
        api->init(std::make_unique<cloud::MemoryCredentialStore>(), {}, [&] { done = true; });
        ASSERT_TRUE(wait_until([&] { return done; }));
        updater = std::make_unique<Updater>(*api);
        updater->set_updates_dir(dir.filePath(u8("updates")));
        // Counts the quit instead of performing it, which would end the test process.
        updater->set_exit([this] { ++exits; });
    }
    void TearDown() override { PrefStore::set_path({}); }

    // Publishes a release for this platform. Size and digest are taken from the body, so the offer
    // matches what the server sends unless sha replaces the digest.
    void offer(qint64 build, const std::string& path, const std::string& body,
        std::optional<std::string> sha = std::nullopt, bool force = false)
    {
        fake.set_release(u8(kPlatformKey),
            Json { { "version", "1.0.2" }, { "build", build }, { "notes", "Fixed X\nand Y" },
                { "url", server.url(path) }, { "size", body.size() }, { "force", force },
                { "sha256", sha.value_or(sha_of(body)) } });
    }
    void check()
    {
        bool done = false;
        updater->check(false, [&] { done = true; });
        ASSERT_TRUE(wait_until([&] { return done; }, 10'000));
    }
    // Waits for the end of the download, not for its success: the callback also comes after a
    // failure, so callers look at phase and error afterwards.
    void download()
    {
        bool done = false;
        ASSERT_TRUE(updater->download([&] { done = true; }));
        ASSERT_TRUE(wait_until([&] { return done; }, 20'000));
    }
    // The unfinished file carries the package name plus ".part". This path fits only offers whose
    // URL ends in pkg.zip.
    [[nodiscard]] QString part() const { return dir.filePath(u8("updates/pkg.zip.part")); }

    QTemporaryDir dir;
    CloudFake fake;
    HttpPeer server { HttpPeer::Scheme::Https };
    std::unique_ptr<cloud::Api> api;
    // Declared after the Api it is built on: members are destroyed in reverse order, so the
    // updater goes first.
    std::unique_ptr<Updater> updater;
    int exits = 0;
};

// One updater goes through a chain of checks, each starting from the state the last one left, so
// the steps cannot be reordered.
TEST_F(UpdaterTest, ChecksKeepOrDropTheDownloadByBuild)
{
    // Nothing has been published yet: the check still counts as done and sets its time, but there
    // is no offer.
    check();
    EXPECT_FALSE(updater->info());
    EXPECT_TRUE(updater->checked_at());
    EXPECT_EQ(updater->state(), u8("idle"));

    const std::string body(5000, 'p');
    server.route("/pkg.zip", { 200, body, {} });
    offer(4, "/pkg.zip", body);
    check();
    ASSERT_TRUE(updater->info());
    EXPECT_EQ(*updater->offered(), u8("1.0.2"));
    download();
    EXPECT_EQ(updater->phase(), UpPhase::Ready);
    // The same build offered again keeps the finished package, so a repeated check costs no second
    // download.
    check();
    EXPECT_EQ(updater->phase(), UpPhase::Ready);
    // Only the build changes here; URL, bytes and digest stay the same. That alone drops the
    // package and returns the updater to idle.
    offer(5, "/pkg.zip", body);
    check();
    EXPECT_EQ(updater->phase(), UpPhase::Idle);
    EXPECT_FALSE(updater->file());

    // The start-up check honours a skipped build unless the release is forced.
    updater->skip();
    // The outer optional tells whether the callback has run, the inner one is its answer. A
    // skipped build therefore shows as a set outer value holding an empty one.
    std::optional<std::optional<UpdateInfo>> on_start;
    updater->check_on_start([&](std::optional<UpdateInfo> i) { on_start = i; });
    ASSERT_TRUE(wait_until([&] { return on_start.has_value(); }, 10'000));
    EXPECT_FALSE(*on_start);
    offer(5, "/pkg.zip", body, std::nullopt, true);
    // Without the reset the next wait would be satisfied by the previous answer.
    on_start.reset();
    updater->check_on_start([&](std::optional<UpdateInfo> i) { on_start = i; });
    ASSERT_TRUE(wait_until([&] { return on_start.has_value(); }, 10'000));
    EXPECT_TRUE(*on_start);

    // "update" as a text is no offer.
    fake.on("GET", u8("/api/app/release"), [](const cloud_test::FakeRequest&) {
        return cloud_test::FakeResponse::json({ { "update", "true" }, { "build", 9 } });
    });
    check();
    EXPECT_FALSE(updater->info());
}

// Each case serves one response, may leave a part on disk, and then compares the range headers the
// server saw, the final phase and the bytes of the file.
TEST_F(UpdaterTest, DownloadsResumeRestartAndVerify)
{
    // The letters repeat every 23 bytes, so offset 1000 falls on 'l' (1000 % 23 is 11) and not on
    // 'a'. A part joined at the wrong place therefore changes the content.
    std::string body;
    for (int i = 0; i < 40'000; ++i)
        body += char('a' + i % 23);
    struct Case {
        const char* name;
        HttpPeer::Response response;
        std::optional<size_t> part; // bytes of the body already on disk
        std::optional<std::string> sha;
        // One entry per request, so the length also fixes how often the updater may ask.
        std::vector<std::string> ranges; // the range headers sent
        std::optional<const char*> error;
    };
    // A part is resumed from its size. If the server sends the whole body anyway, the file has to
    // start over, or 1000 old bytes and 40000 new ones would make 41000. A part of the full 40000
    // bytes asks for a range that cannot be served; the updater then asks once more without a
    // range. A second 416 ends in failure, so the restart cannot loop.
    const Case cases[] = {
        { "Fresh", { 200, body, {}, std::nullopt, 0, true }, std::nullopt, std::nullopt, { "" },
            std::nullopt },
        { "Resumed", { 200, body, {}, std::nullopt, 0, true }, 1000, std::nullopt,
            { "bytes=1000-" }, std::nullopt },
        { "ServerIgnoresRange", { 200, body, {}, std::nullopt, 0, false }, 1000, std::nullopt,
            { "bytes=1000-" }, std::nullopt },
        { "PartTooLongRestartsOnce", { 200, body, {}, std::nullopt, 0, true }, body.size(),
            std::nullopt, { "bytes=40000-", "" }, std::nullopt },
        { "Repeated416Fails", { 416, "", {}, std::nullopt, 0, false }, 1000, std::nullopt,
            { "bytes=1000-", "" }, "下载失败（HTTP 416）" },
        { "DigestMismatch", { 200, body, {}, std::nullopt, 0, true }, std::nullopt,
            std::string(64, '0'), { "" }, "安装包校验没过（sha256 对不上），已删掉，请重新下载" },
        { "NoDigest", { 200, body, {}, std::nullopt, 0, true }, std::nullopt, std::string(), { "" },
            "安装包校验没过（sha256 对不上），已删掉，请重新下载" },
        { "NotFound", { 404, "nope", {}, std::nullopt, 0, false }, std::nullopt, std::nullopt,
            { "" }, "下载失败（HTTP 404）" },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A path of its own keeps each case's requests apart in the server's records, while the
        // last segment stays pkg.zip so that part() holds for all of them.
        const std::string path = "/pkg" + std::to_string(++n) + "/pkg.zip";
        server.route(path, c.response);
        // A verified package or a part left by the case before would be picked up again and change
        // the requests.
        QDir(dir.filePath(u8("updates"))).removeRecursively();
        if (c.part) {
            QDir().mkpath(dir.filePath(u8("updates")));
            QFile file(part());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(body.data(), qint64(*c.part));
        }
        // Every case gets a new build number, from 101 up, so the check drops the result of the
        // one before.
        offer(100 + n, path, body, c.sha);
        check();
        download();
        EXPECT_EQ(server.ranges(path), c.ranges);
        if (c.error) {
            EXPECT_EQ(updater->phase(), UpPhase::Failed);
            EXPECT_EQ(updater->error(), u8(*c.error));
            // Bytes that failed verification have to go; a kept part would be resumed by the next
            // download and fail again.
            if (QString(u8(*c.error)).startsWith(u8("安装包校验"))) {
                EXPECT_FALSE(QFile::exists(part()));
            }
            continue;
        }
        ASSERT_EQ(updater->phase(), UpPhase::Ready)
            << updater->error().value_or(QString()).toStdString();
        QFile file(*updater->file());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(), body);
        EXPECT_FALSE(QFile::exists(part()));
        EXPECT_EQ(updater->fraction(), 1.0);
    }

    // A verified package on disk is used again without a request.
    const int hits = server.hits("/pkg1/pkg.zip");
    offer(101, "/pkg1/pkg.zip", body);
    QDir(dir.filePath(u8("updates"))).removeRecursively();
    check();
    download();
    download();
    EXPECT_EQ(server.hits("/pkg1/pkg.zip"), hits + 1);
}

// A cancelled download still runs its callback, returns to idle without an error and leaves its
// bytes on disk.
TEST_F(UpdaterTest, CancelKeepsThePartForTheNextDownload)
{
    const std::string body(300'000, 'c');
    server.route("/slow.zip", { 200, body, {}, 100'000, 0, true });
    offer(7, "/slow.zip", body);
    check();
    bool done = false;
    ASSERT_TRUE(updater->download([&] { done = true; }));
    // Cancelling before any byte has arrived would leave no part to resume.
    ASSERT_TRUE(wait_until([&] { return updater->received() > 0; }, 10'000))
        << updater->error().value_or(QString()).toStdString() << int(updater->phase());
    updater->cancel();
    ASSERT_TRUE(wait_until([&] { return done; }, 10'000));
    EXPECT_EQ(updater->phase(), UpPhase::Idle);
    EXPECT_FALSE(updater->error());
    const QString kept = dir.filePath(u8("updates/slow.zip.part"));
    ASSERT_TRUE(QFile::exists(kept));
    // How much had arrived at the cancel depends on timing, so the size is measured and the
    // expected header built from it: a part of 65536 bytes would have to give "bytes=65536-".
    const qint64 size = QFileInfo(kept).size();
    EXPECT_GT(size, 0);
    // The same build from a host that answers in full: the download resumes the part.
    HttpPeer other(HttpPeer::Scheme::Https);
    other.route("/slow.zip", { 200, body, {}, std::nullopt, 0, true });
    // Published directly because offer builds its URL from the fixture's own server. Build 7 is
    // kept, as a new build would be a different offer.
    fake.set_release(u8(kPlatformKey),
        Json { { "version", "1.0.2" }, { "build", 7 }, { "url", other.url("/slow.zip") },
            { "size", body.size() }, { "sha256", sha_of(body) } });
    check();
    download();
    EXPECT_EQ(updater->phase(), UpPhase::Ready);
    EXPECT_EQ(other.ranges("/slow.zip"),
        std::vector<std::string> { "bytes=" + std::to_string(size) + "-" });
}

// The table holds packages that install has to refuse and ends with a dry run of a good one. The
// checks after the loop use the stage and the package of that last case, so it has to stay last.
TEST_F(UpdaterTest, InstallChecksThePackageThenStagesAndSwaps)
{
    // The installed tree carries a marker of build 3, one below the offered build 4.
    QDir().mkpath(dir.filePath(u8("apps/tobrin/bin")));
    const QString tree = dir.filePath(u8("apps/tobrin"));
    QFile marker(tree + u8("/") + QString::fromLatin1(kReleaseMarker));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write(release_json(3).c_str());
    marker.close();
    updater->set_install_tree(tree);
    QStringList started;
    // Records the command and reports success, so the script is never run from here.
    updater->set_launcher([&](const QStringList& arguments) {
        started = arguments;
        return true;
    });
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::optional<const char*> note_start;
    };
    const std::string good = release_json(4);
    // An entry that would land outside the stage, a link, a foreign app id and a build other than
    // the offered 4 are each refused with a reason of their own. "../evil" would come out as
    // updates/evil, beside the stage, which is looked for after every case.
    const Case cases[] = {
        { "ClimbsOut", { { "tobrin-release.json", good }, { "../evil", "x" } },
            "安装包解不开：安装包里有越出目录的条目" },
        { "Absolute", { { "/etc/evil", "x" } }, "安装包解不开：安装包里有越出目录的条目" },
        { "Link", { { "tobrin-release.json", good }, { "bin/l", "/etc/passwd", S_IFLNK | 0777 } },
            "安装包解不开：安装包里有链接或特殊文件" },
        { "OtherApp", { { "tobrin-release.json", release_json(4, "com.other") } },
            "安装包不是Tobrin IDE（Bundle ID 是 com.other），没有安装" },
        { "OtherBuild", { { "tobrin-release.json", release_json(9) } },
            "安装包的版本号和提供的不一样，没有安装" },
        { "DryRun",
            { { "tobrin-release.json", good },
                { "bin/tobrin-ide", "#!/bin/sh\n", S_IFREG | 0755 } },
            "dry-run" },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString zip = dir.filePath(QStringLiteral("pkg%1.zip").arg(++n));
        write_zip(zip, c.entries);
        QFile file(zip);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The offer is made from the bytes of the archive itself, so every package passes the
        // digest check and a refusal can only come from install.
        const std::string bytes = file.readAll().toStdString();
        const std::string path = "/install" + std::to_string(n) + ".zip";
        server.route(path, { 200, bytes, {} });
        offer(4, path, bytes);
        // Each case is a fresh offer of build 4: the first check of the loop clears the last.
        fake.set_release(u8(kPlatformKey), Json { { "update", false } });
        check();
        offer(4, path, bytes);
        check();
        download();
        ASSERT_EQ(updater->phase(), UpPhase::Ready);
        // The argument asks for a dry run. A refusal leaves the phase at Ready as well; the reason
        // goes into the note, which is why the note tells the cases apart.
        updater->install(true);
        EXPECT_EQ(updater->phase(), UpPhase::Ready);
        ASSERT_TRUE(updater->note());
        EXPECT_TRUE(updater->note()->startsWith(u8(*c.note_start)))
            << updater->note()->toStdString();
        EXPECT_FALSE(QFile::exists(u8("/etc/evil")) && c.name == std::string("Absolute"));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(u8("updates/evil"))));
    }
    // Left by the dry run: it unpacks and writes the script but starts nothing. The executable bit
    // has to survive from the entry's 0755 mode, or the new program could not be launched.
    const QString stage = dir.filePath(u8("updates/stage"));
    EXPECT_TRUE(QFileInfo(stage + u8("/bin/tobrin-ide")).isExecutable());
    EXPECT_TRUE(QFile::exists(dir.filePath(u8("updates/install.sh"))));
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(exits, 0);

    // A package the storage card cleared sends the updater back to idle.
    const QString package = *updater->file();
    QFile::rename(package, package + u8(".away"));
    updater->install(true);
    EXPECT_EQ(updater->phase(), UpPhase::Idle);
    EXPECT_FALSE(updater->file());
    QFile::rename(package + u8(".away"), package);
    download();

    // The real install starts the script, keeps the notes through the exit and quits.
    updater->install(false);
    // The same order the swap script test uses for /bin/sh: six arguments, the stage third and the
    // installed tree fourth.
    ASSERT_EQ(started.size(), 6);
    EXPECT_EQ(started[2], stage);
    EXPECT_EQ(started[3], tree);
    ASSERT_TRUE(wait_until([&] { return exits == 1; }));
    // The version goes on the first line and the notes follow. After the restart take_whats_new
    // compares that line with the running version.
    EXPECT_EQ(Prefs::instance().pending_notes(), u8("1.0.2\nFixed X\nand Y"));
}

// Runs the real script on two small trees, once with a new tree to move in and once without one,
// where the old tree has to come back.
TEST(SwapScript, SwapsRollsBackAndRelaunches)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(u8("install.sh"));
    QFile out(script);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(swap_script());
    out.close();
    // The version file shows which tree ended up in place. The program is a shell script that
    // writes its own path to a file, so that file proves the relaunch.
    auto make_tree = [&](const QString& root, const char* version) {
        QDir().mkpath(root + u8("/bin"));
        QFile v(root + u8("/version"));
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
        v.write(version);
        v.close();
        QFile exe(root + u8("/bin/tobrin-ide"));
        ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
        exe.write(QStringLiteral("#!/bin/sh\necho \"$0\" > '%1'\n")
                      .arg(dir.filePath(u8("relaunched")))
                      .toUtf8());
        exe.close();
        // A freshly written file is not executable, and the relaunch would fail without this bit.
        exe.setPermissions(exe.permissions() | QFile::ExeOwner);
    };
    struct Case {
        const char* name;
        bool stage_present;
        const char* version_after;
        const char* log_line;
    };
    const Case cases[] = {
        { "Swaps", true, "new", "ok" },
        { "RollsBack", false, "old", "failed, rolling back" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString app = dir.filePath(u8("app"));
        const QString stage = dir.filePath(u8("stage"));
        QDir(app).removeRecursively();
        QDir(stage).removeRecursively();
        // Left over from the first case, this file would satisfy the relaunch check of the second
        // even if nothing had been started.
        QFile::remove(dir.filePath(u8("relaunched")));
        make_tree(app, "old");
        if (c.stage_present) make_tree(stage, "new");
        // The IDE the script waits for: a process that ends once the script has started.
        // Started detached, so that its end is reaped at once and the pid really goes away.
        qint64 ide = 0;
        ASSERT_TRUE(QProcess::startDetached(u8("sleep"), { u8("0.5") }, QString(), &ide));
        QProcess sh;
        sh.start(u8("/bin/sh"),
            { script, QString::number(ide), stage, app, dir.filePath(u8("install.log")),
                u8("bin/tobrin-ide") });
        ASSERT_TRUE(sh.waitForFinished(20'000));
        QFile version(app + u8("/version"));
        ASSERT_TRUE(version.open(QIODevice::ReadOnly));
        EXPECT_EQ(version.readAll(), QByteArray(c.version_after));
        // Neither outcome may leave the script's working copies behind; both names sit right
        // beside the installed tree.
        EXPECT_FALSE(QFileInfo::exists(app + u8(".previous")));
        EXPECT_FALSE(QFileInfo::exists(app + u8(".updating")));
        QFile log(dir.filePath(u8("install.log")));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains(QByteArray(c.log_line) + "\n"));
        // Waited for because the relaunched program runs on its own and may write its file after
        // the script has ended.
        EXPECT_TRUE(wait_until([&] { return QFile::exists(dir.filePath(u8("relaunched"))); }));
    }
}

// The table assumes a running build 3 of version 1.0.1. A last build of 0 counts as a first start
// and shows nothing, 1 and 2 are older and show the news, 3 is the same build and stays silent.
TEST(WhatsNew, ShowsOnceAfterAnOlderBuild)
{
    cloud_test::ensure_core_app();
    QTemporaryDir dir;
    PrefStore::set_path(dir.filePath(u8("prefs.ini")));
    Prefs::instance().init(PrefStore::path());
    cloud::Api api(cloud::Api::Config {});
    Updater updater(api);
    struct Case {
        const char* name;
        int last;
        const char* notes;
        std::optional<std::pair<const char*, const char*>> shown;
    };
    // Pending notes count only if their first line names the running version. Notes headed 1.0.0
    // are dropped, but the update is still announced as 1.0.1 with no text.
    const Case cases[] = {
        { "FreshInstall", 0, "1.0.1\nFixed X", std::nullopt },
        { "Older", 2, "1.0.1\nFixed X", std::pair { "1.0.1", "Fixed X" } },
        { "OtherVersionsNotes", 1, "1.0.0\nOld", std::pair { "1.0.1", "" } },
        { "Same", 3, "1.0.1\nFixed X", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prefs::instance().put(QString(pref_keys::kLastBuild), c.last);
        Prefs::instance().set_pending_notes(u8(c.notes));
        const auto shown = updater.take_whats_new();
        ASSERT_EQ(shown.has_value(), c.shown.has_value());
        if (shown) {
            EXPECT_EQ(shown->first, u8(c.shown->first));
            EXPECT_EQ(shown->second, u8(c.shown->second));
        }
        // Asking uses the news up: a second call gives nothing, and the pending notes are cleared
        // even if none were shown. That is why every case sets both preferences anew.
        EXPECT_FALSE(updater.take_whats_new());
        EXPECT_EQ(Prefs::instance().pending_notes(), QString());
    }
    PrefStore::set_path({});
}

}
}
