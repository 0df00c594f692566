/*
 * Checks project import from raw files to a stored project, and the ZIP export that mirrors it.
 * Archives and folders are read into RawFiles, plan_import turns those into an ImportPlan with a
 * root, a name and a note, and upload_import sends the plan in batches to a fake service. The
 * planning tests build RawFiles by hand, while the reader tests use real archives and temporary
 * folders. The upload tests share one fixture that records progress and backoff waits instead of
 * sleeping. Memory bounds are taken from the process's own counters, so they depend on Linux's
 * /proc and on what else runs in the process.
 */
#include "app/core/project/file_pickers.h"
#include "app/core/project/import_upload.h"
#include "app/core/project/project_cache.h"
#include "app/core/project/project_import.h"
#include "app/core/project/zip_export.h"

#include "tests/app/core/project/project_test_support.h"

#include <zip.h>

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace zrv::project::test {
namespace {

// `skipped` is set directly, as a reader would after passing over oversized files, so the notes
// can be tested without building large inputs.
RawFiles raw_of(std::initializer_list<std::pair<const char*, QByteArray>> entries, int skipped = 0)
{
    RawFiles raw;
    for (const auto& [path, bytes] : entries)
        raw.put(u8(path), bytes);
    raw.skipped = skipped;
    return raw;
}

// The result follows the plan's key order, not the order the files were put in.
// CommonTopWithoutApp puts x.txt first and still expects d/y.txt before it.
QStringList paths_of(const ImportPlan& plan)
{
    QStringList out;
    for (const auto& entry : plan.files)
        out << entry.first;
    return out;
}

// One archive entry written with libzip as given: raw name bytes, optional Unix mode.
struct ZipEntry {
    QByteArray name;
    QByteArray bytes;
    mode_t mode { S_IFREG | 0644 };
};

// Builds the archive in memory. Names go in as raw bytes and unchecked, so tests can make entries
// that climb out of the folder or are not UTF-8.
QByteArray make_zip(const std::vector<ZipEntry>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* sink = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(sink, ZIP_TRUNCATE, &error);
    // The archive takes over the sink and zip_close drops that reference. The extra one taken here
    // keeps the finished bytes readable afterwards.
    zip_source_keep(sink);
    for (const ZipEntry& entry : entries) {
        // The last argument 0 means libzip neither copies nor frees the bytes. It reads them
        // during zip_close, so `entries` must outlive that call.
        zip_source_t* source
            = zip_source_buffer(archive, entry.bytes.constData(), entry.bytes.size(), 0);
        const zip_int64_t index
            = zip_file_add(archive, entry.name.constData(), source, ZIP_FL_ENC_GUESS);
        EXPECT_GE(index, 0) << entry.name.constData();
        // Unix archives keep the file mode in the upper 16 bits of the external attributes. A link
        // with S_IFLNK | 0777 is 0xA1FF, stored as 0xA1FF0000; without this the reader could not
        // tell links and pipes from plain files.
        zip_file_set_external_attributes(
            archive, index, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(entry.mode) << 16);
    }
    // The compressed data and the central directory are written here, so the sink has its final
    // size only after this call.
    EXPECT_EQ(zip_close(archive), 0);
    zip_source_open(sink);
    zip_stat_t st;
    zip_source_stat(sink, &st);
    QByteArray out(static_cast<qsizetype>(st.size), 0);
    zip_source_read(sink, out.data(), st.size);
    zip_source_close(sink);
    zip_source_free(sink);
    zip_error_fini(&error);
    return out;
}

// The file is flushed and closed as `file` leaves scope, so a reader given the returned path sees
// all the bytes.
QString save(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    const QString path = dir.filePath(u8(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// The peak covers the life of the process and never falls, so buffers allocated by tests that ran
// earlier count too. Its callers are compiled out of sanitizer builds, hence the attribute.
[[maybe_unused]] long peak_rss_mb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// A "VmRSS:"-style line of /proc/self/status, in KiB.
long status_kib(std::string_view key)
{
    // atol skips the blanks after the key and stops at the unit, so "VmRSS:   5120 kB" gives 5120.
    // A key that is not found gives 0.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
    return 0;
}

// Resident memory added while `work` runs, in MiB. The high-water mark is reset first, so
// earlier peaks of the test process, and in sanitizer builds the freed buffers the allocator
// keeps in quarantine, do not count.
template <typename Work> long rss_growth_mb(Work&& work)
{
    const long before = status_kib("VmRSS:");
    // Writing 5 makes the kernel lower VmHWM to the current resident size. The temporary stream is
    // destroyed at the end of this statement, so the write lands before `work` starts.
    std::ofstream("/proc/self/clear_refs") << "5";
    work();
    // Whole MiB, rounded toward zero: growth of 1,500 KiB counts as 1.
    return (status_kib("VmHWM:") - before) / 1024;
}

TEST(ImportPlanning, AppRootTable)
{
    const QByteArray app = "{}";
    struct Case {
        const char* name;
        RawFiles raw;
        QStringList expected;
    };
    // Each row gives the paths after the project root is stripped. With the root at miniprogram/,
    // pages/a.js stays, while cloud/x.js and the config itself fall outside and are dropped. Two
    // top folders without an app.json leave the paths as they are. When x/ and x/y/ both hold an
    // app.json, x/ becomes the root and the deeper one stays as y/app.json.
    const std::vector<Case> cases = {
        { "MiniprogramRoot",
            raw_of({ { "project.config.json", R"({"miniprogramRoot":"./miniprogram/"})" },
                { "miniprogram/app.json", app }, { "miniprogram/pages/a.js", "a" },
                { "cloud/x.js", "x" } }),
            { u8("app.json"), u8("pages/a.js") } },
        { "SingleTopFolder", raw_of({ { "demo/app.json", app }, { "demo/pages/i.js", "i" } }),
            { u8("app.json"), u8("pages/i.js") } },
        { "TwoTopFoldersNoApp", raw_of({ { "a/x.txt", "x" }, { "b/y.txt", "y" } }),
            { u8("a/x.txt"), u8("b/y.txt") } },
        { "CommonTopWithoutApp", raw_of({ { "top/x.txt", "x" }, { "top/d/y.txt", "y" } }),
            { u8("d/y.txt"), u8("x.txt") } },
        { "GameConfig",
            raw_of(
                { { "g/project.config.json", "{}" }, { "g/game.json", app }, { "g/game.js", "" } }),
            { u8("game.js"), u8("game.json"), u8("project.config.json") } },
        { "ShallowerAppWins",
            raw_of({ { "x/y/app.json", app }, { "x/app.json", app }, { "x/y/z.js", "" } }),
            { u8("app.json"), u8("y/app.json"), u8("y/z.js") } },
        { "CommentedConfigPassedOver",
            raw_of({ { "project.config.json", "// c\n{}" }, { "src/app.json", app },
                { "src/a.js", "" } }),
            { u8("a.js"), u8("app.json") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paths_of(plan_import(u8("n"), c.raw)), c.expected);
    }
}

TEST(ImportPlanning, NotesSayWhatWasLeftOutAndWhy)
{
    // The 2 is the skipped count handed to raw_of. The 1 is project.config.json itself, which lies
    // outside miniprogram/. Both parts share one note, joined by a full-width semicolon.
    const ImportPlan plan = plan_import(u8("x"),
        raw_of({ { "project.config.json", R"({"miniprogramRoot":"./miniprogram/"})" },
                   { "miniprogram/app.json", "{}" } },
            2));
    EXPECT_EQ(plan.note, u8("2 个超过 10MB 的文件没导；小程序根目录外的 1 个文件没导"));

    // JSON has no comments, so this config fails to parse. That is noted apart from the missing
    // app.json or game.json, and the files still import as an ordinary project.
    const ImportPlan commented
        = plan_import(u8("x"), raw_of({ { "project.config.json", "// c\n{}" }, { "a.txt", "" } }));
    EXPECT_EQ(commented.note,
        u8("project.config.json 读不懂（可能带注释），没按它找小程序根目录；没找到 app.json 或 "
           "game.json，按普通项目导入"));
    // Here the config parses but names no root, which gets a different message from one that
    // cannot be read.
    const ImportPlan other = plan_import(
        u8("x"), raw_of({ { "project.config.json", R"({"name":"tool"})" }, { "a.txt", "" } }));
    EXPECT_TRUE(other.note.startsWith(u8("project.config.json 没指向小程序或小游戏")));
}

TEST(ImportPlanning, TextOrBytes)
{
    const QByteArray gbk("\xd6\xd0\xce\xc4", 4);
    // The extension alone does not decide. Dockerfile and .npmrc become text, while a 614,400-byte
    // script, invalid UTF-8 and a script holding a NUL stay bytes. nul.js passes its length
    // because a plain C string would end at the NUL.
    const ImportPlan plan = plan_import(u8("x"),
        raw_of({ { "app.json", "{}" }, { "Dockerfile", "FROM x" }, { ".npmrc", "a=b" },
            { "big.js", QByteArray(600 * 1024, 'a') }, { "gbk.txt", gbk },
            { "nul.js", QByteArray("a\0b", 3) }, { "bom.js", "\xef\xbb\xbfx" },
            { "i.png", "\x89PNG" } }));
    const auto& f = plan.files;
    EXPECT_EQ(f.at(u8("Dockerfile")).text, u8("FROM x"));
    EXPECT_TRUE(f.at(u8(".npmrc")).text);
    EXPECT_TRUE(f.at(u8("big.js")).is_binary());
    EXPECT_EQ(f.at(u8("gbk.txt")).bytes, gbk);
    EXPECT_TRUE(f.at(u8("nul.js")).is_binary());
    // The byte order mark has to survive, or a file would change merely by being imported.
    EXPECT_EQ(f.at(u8("bom.js")).data(), QByteArray("\xef\xbb\xbfx"));
    EXPECT_TRUE(f.at(u8("i.png")).is_binary());
    EXPECT_FALSE(plan.is_game());
}

TEST(ImportPlanning, Names)
{
    // A name of nothing but blanks falls back to the default title.
    EXPECT_EQ(plan_import(u8("  "), {}).name, u8("导入的项目"));
    EXPECT_EQ(plan_import(QString(45, u'a'), {}).name, QString(40, u'a'));
    // 39 letters then an emoji: the pair is kept whole.
    const QString emoji = u8("😀");
    // The limit is 40 UTF-16 units and an emoji takes two. A cut at exactly 40 would leave half a
    // pair, so the first emoji stays whole, giving 41 units, and the second is dropped.
    EXPECT_EQ(plan_import(QString(39, u'a') + emoji + emoji, {}).name, QString(39, u'a') + emoji);
    // Windows separators and a trailing one are both handled, so the last real folder gives the
    // name.
    EXPECT_EQ(import_name_of_folder(u8("C:\\work\\demo\\")), u8("demo"));
    EXPECT_EQ(import_name_of_zip(u8("Demo.ZIP")), u8("Demo"));
}

// Folder and file names match as whole path segments at any depth and without regard to case, so
// A/.IDEA/w is skipped while my.git/x is kept. The .map rule looks at the end of the name, so
// a.mapx stays.
TEST(ImportPlanning, SkipRule)
{
    for (const char* path : { "__MACOSX/a", "a/.git/config", "node_modules/x/y.js", "x.js.map",
             "a/.DS_Store", "Thumbs.db", "A/.IDEA/w" })
        EXPECT_TRUE(import_skips(u8(path))) << path;
    for (const char* path : { "gitx/a", "a.mapx", "my.git/x", "node_modules2/a" })
        EXPECT_FALSE(import_skips(u8(path))) << path;
}

TEST(ImportPlanning, BatchesAtTheEdge)
{
    const qint64 limit = 1'572'864;
    // Two texts whose weights add up to the limit share a batch; one more unit splits them.
    const qint64 half = qint64(limit / 1.1 / 2);
    FileMap files { { u8("a.js"), FileData::of_text(QString(half, u'a')) },
        { u8("b.js"), FileData::of_text(QString(half, u'b')) },
        { u8("game.json"), FileData::of_text(u8("{}")) } };
    auto batches = import_batches(files);
    ASSERT_EQ(batches.size(), 2u);
    // game.json sorts after a.js but is sent first, so the create request carries the file that
    // marks the kind of project.
    EXPECT_EQ(batches[0], (std::vector<QString> { u8("game.json"), u8("a.js") }));
    files.erase(u8("game.json"));
    EXPECT_EQ(import_batches(files).size(), 1u);

    // A file that fills the limit by itself is neither split nor refused. It gets its own batch
    // and the next file starts another.
    FileMap heavy { { u8("big.bin"), FileData::of_bytes(QByteArray(limit, 'x')) },
        { u8("z.txt"), FileData::of_text(u8("z")) } };
    batches = import_batches(heavy);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0], std::vector<QString> { u8("big.bin") });
    // No files still give one batch, an empty one, so the create request is sent for an empty
    // project too.
    EXPECT_EQ(import_batches({}).size(), 1u);
}

TEST(ImportPlanning, RetryPolicy)
{
    // The base is 1000 ms doubled per attempt, counted from 0 and capped at 8000. The random
    // number scales it from 0.8 up to 1.2: attempt 0 with 0.0 gives 800, and attempt 3 with
    // 0.999999 rounds to 9600.
    const std::tuple<int, double, int> cases[]
        = { { 0, 0.5, 1000 }, { 1, 0.5, 2000 }, { 2, 0.5, 4000 }, { 3, 0.5, 8000 },
              { 4, 0.5, 8000 }, { 0, 0.0, 800 }, { 3, 0.999999, 9600 } };
    for (const auto& [attempt, random, ms] : cases)
        EXPECT_EQ(retry_delay_ms(attempt, random), ms) << attempt << " " << random;
    // Status 0 stands for no answer at all, which is retried like an overload or a server error.
    for (int status : { 0, 408, 429, 500, 503 })
        EXPECT_TRUE(retryable_status(status));
    for (int status : { 400, 401, 404, 409 })
        EXPECT_FALSE(retryable_status(status));
    const QString origin = import_origin();
    EXPECT_TRUE(QRegularExpression(u8("^zem-[a-z0-9]{20}$")).match(origin).hasMatch())
        << origin.toStdString();
    // Two imports must not share an origin, since repeated creates with the same one are taken as
    // a single project.
    EXPECT_NE(origin, import_origin());
}

TEST(ImportZip, ReadsNamesAndRefusesUnsafeEntries)
{
    QTemporaryDir dir;
    // The name with bytes d6 d0 ce c4 is GBK and has to come out as 中文. A leading "./" is dropped
    // and backslashes become slashes before paths are judged.
    const QString path = save(dir, "in.zip",
        make_zip({ { "demo/app.json", "{}" }, { "./demo/pages/\xd6\xd0\xce\xc4.js", "x" },
            { "../evil.js", "e" }, { "demo/../../up.js", "e" }, { "/etc/abs.js", "e" },
            { "C:/drive.js", "e" }, { "demo/link", "/etc/passwd", S_IFLNK | 0777 },
            { "demo/fifo", "", S_IFIFO | 0644 }, { "demo/dir/", "", S_IFDIR | 0755 },
            { "__MACOSX/demo/._app.json", "m" }, { "demo\\win.js", "w" } }));
    const auto read = read_zip(path);
    ASSERT_TRUE(read.is_ok()) << read.error().message.toStdString();
    QStringList names;
    for (const auto& entry : read.value().files)
        names << entry.first;
    EXPECT_EQ(
        names, (QStringList { u8("demo/app.json"), u8("demo/pages/中文.js"), u8("demo/win.js") }));
    // Counted are the two paths climbing out, the absolute one, the drive path, the link and the
    // pipe. The directory entry and the __MACOSX file are passed over without counting, so the
    // note does not report them.
    EXPECT_EQ(read.value().refused, 6);
    EXPECT_EQ(
        plan_import(u8("x"), read.value()).note, u8("6 个链接、特殊文件或越出目录的路径没导"));
}

TEST(ImportZip, Failures)
{
    QTemporaryDir dir;
    const auto not_zip = read_zip(save(dir, "bad.zip", "not a zip at all"));
    ASSERT_FALSE(not_zip.is_ok());
    EXPECT_TRUE(not_zip.error().message.startsWith(u8("解不开这个 ZIP：")))
        << not_zip.error().message.toStdString();

    // The one entry is 12 MiB, over the 10 MiB limit for a file, so it is skipped. With nothing
    // left to import, the archive is reported as empty.
    const auto big_only = read_zip(
        save(dir, "big.zip", make_zip({ { "a.bin", QByteArray(12 * 1024 * 1024, 'a') } })));
    ASSERT_FALSE(big_only.is_ok());
    EXPECT_EQ(big_only.error().message, u8("这个 ZIP 是空的"));
    EXPECT_FALSE(read_zip(dir.filePath(u8("missing.zip"))).is_ok());
}

// A deflated entry whose headers claim 100 bytes but which inflates to 64 MiB: the reader stops
// one byte past the 10 MiB limit instead of trusting the claim.
TEST(ImportZip, LyingSizeBombIsNotInflatedPastTheLimit)
{
    QByteArray zip
        = make_zip({ { "app.json", "{}" }, { "bomb.js", QByteArray(64 * 1024 * 1024, 'a') } });
    // Patch the uncompressed size of bomb.js in its local and central headers.
    for (const QByteArray& signature : { QByteArray("PK\x03\x04"), QByteArray("PK\x01\x02") }) {
        // Offsets from the signature: a local header has the uncompressed size at 22 and the name
        // at 30, a central one at 24 and 46.
        const int size_at = signature[2] == '\x03' ? 22 : 24;
        const int name_at = signature[2] == '\x03' ? 30 : 46;
        for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4)) {
            // The name check leaves the header of app.json alone, along with any signature that
            // turns up by chance inside compressed data.
            if (zip.mid(at + name_at, 7) != "bomb.js") continue;
            const quint32 small = 100;
            // ZIP numbers are little-endian, so copying the value as it lies in memory relies on a
            // little-endian machine.
            memcpy(zip.data() + at + size_at, &small, 4);
        }
    }
    QTemporaryDir dir;
    const QString path = save(dir, "bomb.zip", zip);
    zip.clear();
    // decltype does not run the call. The read happens inside the measured lambda, and the
    // optional keeps its result for the checks below.
    std::optional<decltype(read_zip(path))> read;
    // The reader holds one buffer of the limit's size; inflating the whole entry would add
    // 64 MiB or more.
    EXPECT_LT(rss_growth_mb([&] { read.emplace(read_zip(path)); }), 40);
    // Either outcome is accepted, an error or an archive read without the bomb. What matters is
    // that no file above the limit gets through.
    if (read->is_ok()) {
        for (const auto& entry : read->value().files)
            EXPECT_LE(entry.second.size(), kMaxImportFileBytes);
    }
}

TEST(ImportZip, TooManyEntries)
{
    std::vector<ZipEntry> entries;
    entries.reserve(100'000);
    // Names must differ, because libzip refuses to add a second entry with the same name. Empty
    // contents keep the archive small, so the count alone trips the limit.
    for (int i = 0; i < 100'000; ++i)
        entries.push_back({ QByteArray("f") + QByteArray::number(i), {} });
    QTemporaryDir dir;
    const auto read = read_zip(save(dir, "many.zip", make_zip(entries)));
    ASSERT_FALSE(read.is_ok());
    EXPECT_EQ(read.error().message, u8("文件太多：一次最多导入 50000 个文件"));
}

TEST(ImportFolder, ReadsOnlyRegularFilesInside)
{
    QTemporaryDir outside;
    write_file(outside.path(), u8("secret.txt"), "secret");
    QTemporaryDir dir;
    const QString root = dir.path();
    write_file(root, u8("app.json"), "{}");
    write_file(root, u8("pages/a.js"), "a");
    write_file(root, u8("node_modules/x/y.js"), "n");
    write_file(root, u8(".git/HEAD"), "h");
    write_file(root, u8("a.js.map"), "m");
    ASSERT_EQ(
        symlink(qPrintable(outside.filePath(u8("secret.txt"))), qPrintable(root + u8("/link.txt"))),
        0);
    ASSERT_EQ(symlink(qPrintable(outside.path()), qPrintable(root + u8("/linkdir"))), 0);
    // Opening a pipe for reading blocks until something writes to it, so the reader must judge it
    // by type before opening; otherwise this test would hang.
    ASSERT_EQ(mkfifo(qPrintable(root + u8("/pipe.js")), 0644), 0);
    // A 2 GB sparse file: counted as too large from its size, never read.
    {
        QFile sparse(root + u8("/huge.bin"));
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        ASSERT_TRUE(sparse.resize(qint64(2) << 30));
    }

    std::vector<std::pair<QString, double>> stages;
    const auto read = read_folder(
        root, [] { return false; }, [&](const QString& s, double f) { stages.emplace_back(s, f); });
    ASSERT_TRUE(read.is_ok()) << read.error().message.toStdString();
    QStringList names;
    for (const auto& entry : read.value().files)
        names << entry.first;
    // Sorting keeps the check independent of the order in which the folder is walked.
    names.sort();
    EXPECT_EQ(names, (QStringList { u8("app.json"), u8("pages/a.js") }));
    // huge.bin is the one skipped for size. The refused three are link.txt, linkdir and pipe.js;
    // the link to a folder counts once and is not entered. node_modules, .git and the .map file
    // appear in neither count.
    EXPECT_EQ(read.value().skipped, 1);
    EXPECT_EQ(read.value().refused, 3);
    ASSERT_FALSE(stages.empty());
    // The sparse file is listed (and counted) but not read.
    EXPECT_EQ(stages.back().first, u8("读取文件 3 / 3"));
    // Reading a folder ends at 0.3 rather than 1, so callers must not take a full bar as the sign
    // that reading is done.
    EXPECT_DOUBLE_EQ(stages.back().second, 0.3);
    // AddressSanitizer's shadow memory and quarantine lift the peak far above what the
    // reader itself takes.
#ifndef ZRV_SANITIZED_BUILD
    EXPECT_LT(peak_rss_mb(), 256);
#endif

    // The same sparse file picked as a ZIP is refused from its tail, not read.
    const auto as_zip = read_zip(root + u8("/huge.bin"));
    ASSERT_FALSE(as_zip.is_ok());
    EXPECT_TRUE(as_zip.error().message.startsWith(u8("解不开这个 ZIP")));
#ifndef ZRV_SANITIZED_BUILD
    EXPECT_LT(peak_rss_mb(), 256);
#endif
}

TEST(ImportFolder, MoreThanAGigabyteInAllFailsNamingTheCap)
{
    // Files each at the per-file limit, sparse so they take no disk, a little over 1 GiB in
    // all: refused from their listed sizes, before any is held in memory.
    QTemporaryDir dir;
    write_file(dir.path(), u8("app.json"), "{}");
    // 1024 MiB / 10 MiB is 102 in whole numbers, and one more makes 103 files, or 1030 MiB. Files
    // of exactly the limit are not skipped, otherwise the total would never be reached.
    const qint64 count = kMaxImportTotalBytes / kMaxImportFileBytes + 1;
    for (qint64 i = 0; i < count; ++i) {
        QFile file(dir.filePath(QStringLiteral("assets/%1.bin").arg(i)));
        QDir().mkpath(dir.filePath(u8("assets")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(kMaxImportFileBytes));
    }
    std::optional<decltype(read_folder(dir.path(), {}, {}))> read;
    // The empty callbacks show that cancelling and progress are optional. Holding even a few of
    // these files would break the 40 MiB bound.
    EXPECT_LT(rss_growth_mb([&] { read.emplace(read_folder(dir.path(), {}, {})); }), 40);
    ASSERT_FALSE(read->is_ok());
    EXPECT_EQ(read->error().message, u8("内容太大：一次最多导入 1 GB"));
}

TEST(ImportFolder, CancelStopsBeforeReading)
{
    QTemporaryDir dir;
    write_file(dir.path(), u8("app.json"), "{}");
    const auto read = read_folder(dir.path(), [] { return true; }, {});
    ASSERT_FALSE(read.is_ok());
    // A cancelled read is an error with its own flag, so callers can tell it from a real failure.
    EXPECT_TRUE(read.error().cancelled);
}

class ImportUploadTest : public FakeServiceTest {
public:
    // Runs an upload to its end; waits are recorded and skipped.
    ImportResult<Project> upload(ImportPlan plan, std::function<bool()> cancelled = {})
    {
        UploadOptions options;
        options.cancelled = std::move(cancelled);
        options.progress = [this](const QString& stage, double fraction) {
            stages.emplace_back(stage, fraction);
        };
        // 0.5 makes the jitter factor exactly 1, so tests can compare the waits as round numbers.
        options.random = [] { return 0.5; };
        // `then` runs at once, so a retry follows without delay and only the requested time is
        // kept.
        options.wait = [this](int ms, std::function<void()> then) {
            waits.push_back(ms);
            then();
        };
        std::optional<ImportResult<Project>> out;
        upload_import(*api, std::move(plan), options,
            [&](ImportResult<Project> r) { out.emplace(std::move(r)); });
        EXPECT_TRUE(wait_until([&] { return out.has_value(); }, 20'000));
        // A missing answer becomes an ordinary error, so the caller's own assertion fails instead
        // of an empty optional being read.
        if (!out) return ImportError { u8("no answer") };
        return std::move(*out);
    }

    // Five blobs of 716,800 bytes total 3,584,000, more than two batches of 1,572,864 can hold
    // even by raw size. Each blob has its own letter, so swapped contents would show. The demo/
    // prefix is stripped by planning, which is why tests look for app.json.
    ImportPlan fixture_plan()
    {
        RawFiles raw;
        raw.put(u8("demo/app.json"), R"({"pages":["pages/index/index"]})");
        raw.put(u8("demo/pages/index/index.js"), "Page({})\n");
        raw.put(u8("demo/img/logo.png"), QByteArray("\x89PNG\r\n\x1a\n\0\0", 10));
        // Enough to need several batches.
        for (int i = 0; i < 5; ++i)
            raw.put(u8("demo/data/blob%1.bin").arg(i), QByteArray(700 * 1024, char('a' + i)));
        return plan_import(u8("演示"), raw);
    }

    std::vector<std::pair<QString, double>> stages;
    std::vector<int> waits;
};

TEST_F(ImportUploadTest, UploadsInBatchesWithStagesInOrder)
{
    const ImportPlan plan = fixture_plan();
    const auto result = upload(plan);
    ASSERT_TRUE(result.is_ok()) << result.error().message.toStdString();
    const Project& project = result.value();
    auto* stored = fake.projects().find(uid, project.id());
    ASSERT_TRUE(stored);
    // The finished record must no longer carry the mark of an import in progress.
    EXPECT_FALSE(stored->record.contains("importing"));
    EXPECT_EQ(stored->record["template"], "import");
    ASSERT_EQ(stored->files.size(), plan.files.size());
    for (const auto& [path, file] : plan.files)
        EXPECT_EQ(stored->files.at(path).bytes, file.data()) << path.toStdString();
    EXPECT_GT(fake.count(u8("/api/projects/") + project.id() + u8("/files")), 1);
    const auto create = fake.requests_to(u8("/api/projects"));
    ASSERT_EQ(create.size(), 1u);
    // The first batch travels inside the create request, with app.json leading it. The later
    // batches go to the files address counted above.
    EXPECT_EQ(create[0].json()["files"][0]["path"], "app.json");

    ASSERT_GE(stages.size(), 3u);
    EXPECT_EQ(stages.front().first, u8("上传 0 B / ") + fmt_size(plan.bytes()));
    EXPECT_EQ(stages.back(), std::make_pair(u8("建版本基线、打开项目…"), 0.97));
    // The fraction may stand still between stages but must not go back.
    for (size_t i = 1; i < stages.size(); ++i)
        EXPECT_LE(stages[i - 1].second, stages[i].second);
}

TEST_F(ImportUploadTest, RetriesTransientFailuresWithBackoff)
{
    // Queued answers are used up in order, one per request, so the fourth create is the first to
    // reach the fake's own project store.
    fake.queue("POST", u8("/api/projects"), FakeResponse::json({ { "error", "slow down" } }, 429));
    fake.queue("POST", u8("/api/projects"), FakeResponse::json({ { "error", "busy" } }, 503));
    // A connection that breaks inside the answer: no answer (status 0).
    FakeResponse cut = FakeResponse::json({ { "big", std::string(2000, 'x') } });
    cut.cut = FakeResponse::Cut::AfterHead;
    fake.queue("POST", u8("/api/projects"), cut);
    const auto result = upload(fixture_plan());
    ASSERT_TRUE(result.is_ok()) << result.error().message.toStdString();
    EXPECT_EQ(waits, (std::vector<int> { 1000, 2000, 4000 }));
    // Every attempt carried one origin, so the service made one project.
    const auto creates = fake.requests_to(u8("/api/projects"));
    ASSERT_EQ(creates.size(), 4u);
    for (const auto& create : creates)
        EXPECT_EQ(create.json()["origin"], creates[0].json()["origin"]);
    EXPECT_EQ(fake.projects().ids(uid).size(), 1u);
    // The 2-second message belongs to the second wait, which follows the 503, so a busy server is
    // shown to the user as network trouble as well.
    EXPECT_TRUE(std::any_of(stages.begin(), stages.end(),
        [](const auto& s) { return s.first == u8("网络不通，2 秒后重试…"); }));
}

TEST_F(ImportUploadTest, FifthFailureEndsTheImport)
{
    for (int i = 0; i < 5; ++i)
        fake.queue("POST", u8("/api/projects"), FakeResponse::json({ { "error", "busy" } }, 503));
    const auto result = upload(fixture_plan());
    ASSERT_FALSE(result.is_ok());
    EXPECT_EQ(result.error().status, 503);
    // Five attempts have four waits between them. The last failure ends the import without another
    // wait and passes on its status.
    EXPECT_EQ(waits, (std::vector<int> { 1000, 2000, 4000, 8000 }));
    EXPECT_TRUE(fake.projects().ids(uid).empty());
}

TEST_F(ImportUploadTest, BadRequestFailsAtOnceAndDeletesTheHalfMadeProject)
{
    // The first batch PUT of whatever id the service gives is refused.
    fake.on("PUT", u8("/api/projects/p1/files"), [](const auto&) {
        return FakeResponse::json({ { "error", "坏请求" } }, 400);
    });
    const auto result = upload(fixture_plan());
    ASSERT_FALSE(result.is_ok());
    EXPECT_EQ(result.error().status, 400);
    EXPECT_TRUE(waits.empty());
    // The result may arrive before the deletion has finished, so the store is polled rather than
    // checked once.
    EXPECT_TRUE(wait_until([&] { return fake.projects().ids(uid).empty(); }));
}

TEST_F(ImportUploadTest, CancelDuringUploadDeletesTheProject)
{
    int asked = 0;
    // The first question is answered no and the later ones yes, so the import gets past its first
    // check before it is stopped.
    const auto result = upload(fixture_plan(), [&] { return ++asked > 1; });
    ASSERT_FALSE(result.is_ok());
    EXPECT_TRUE(result.error().cancelled);
    EXPECT_TRUE(wait_until([&] { return fake.projects().ids(uid).empty(); }));
}

TEST_F(ImportUploadTest, EmptyFolderMakesOneCreateAndNoPut)
{
    QTemporaryDir dir;
    // An empty folder reads as a success without files, unlike an empty ZIP, which is an error.
    const auto read = read_folder(dir.path(), {}, {});
    ASSERT_TRUE(read.is_ok());
    const auto result = upload(plan_import(u8("空"), read.value()));
    ASSERT_TRUE(result.is_ok());
    EXPECT_EQ(fake.count(u8("/api/projects/") + result.value().id() + u8("/files")), 0);
}

TEST_F(ImportUploadTest, HostileArchiveLandsOnlyInsideTheProjectCopy)
{
    QTemporaryDir home;
    const QString root = home.filePath(u8("cache"));
    ProjectCache cache(root, [this] { return std::optional<QString>(uid); });
    const QString path = save(home, "evil.zip",
        make_zip({ { "app.json", "{}" }, { "../../escape.js", "e" }, { "/tmp/abs.js", "e" },
            { "C:\\win.js", "e" }, { "link", "/etc/passwd", S_IFLNK | 0777 },
            { "ok/../../x.js", "e" }, { "pages/a.js", "a" } }));
    const auto read = read_zip(path);
    ASSERT_TRUE(read.is_ok());
    UploadOptions options;
    bool cached = false;
    // The cache copy is written through a callback with its own completion, so the test waits for
    // both it and the upload before looking at the disk.
    options.created = [&](const Project& p, const FileMap& files) {
        cache.write_all(p, files, std::nullopt, nullptr, [&](Result<void>) { cached = true; });
    };
    std::optional<ImportResult<Project>> out;
    upload_import(*api, plan_import(u8("evil"), read.value()), options,
        [&](auto r) { out.emplace(std::move(r)); });
    ASSERT_TRUE(wait_until([&] { return out.has_value() && cached; }));
    ASSERT_TRUE(out->is_ok());
    const QString allowed = root + u8("/") + uid + u8("/") + out->value().id() + u8("/");
    // Hidden and System make the walk list dot files and broken links too, so a stray one would be
    // noticed.
    QDirIterator it(
        home.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    QStringList landed;
    while (it.hasNext()) {
        const QString file = it.next();
        if (file == path) continue;
        EXPECT_TRUE(
            file == allowed + u8("manifest.json") || file.startsWith(allowed + u8("files/")))
            << file.toStdString();
        landed << file.mid(allowed.size());
    }
    landed.sort();
    // The exact list also proves that the two valid files arrived, not just that nothing landed
    // elsewhere.
    EXPECT_EQ(landed,
        (QStringList { u8("files/app.json"), u8("files/pages/a.js"), u8("manifest.json") }));
}

TEST_F(ImportUploadTest, ExportThenReimportIsByteIdentical)
{
    const ImportPlan plan = fixture_plan();
    FileMap files = plan.files;
    // Neither file would survive a pass through decoded text unchanged: one is not UTF-8 and the
    // other starts with a byte order mark.
    files[u8("gbk.txt")] = FileData::of_bytes(QByteArray("\xd6\xd0\xce\xc4", 4));
    files[u8("bom.js")] = FileData::of_bytes(QByteArray("\xef\xbb\xbfvar a", 8));
    const auto zip = zip_files(files);
    ASSERT_TRUE(zip);
    QTemporaryDir dir;
    const auto read = read_zip(save(dir, "export.zip", *zip));
    ASSERT_TRUE(read.is_ok()) << read.error().message.toStdString();
    const ImportPlan again = plan_import(u8("again"), read.value());
    const auto result = upload(again);
    ASSERT_TRUE(result.is_ok());
    auto* stored = fake.projects().find(uid, result.value().id());
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->files.size(), files.size());
    for (const auto& [path, file] : files)
        EXPECT_EQ(stored->files.at(path).bytes, file.data()) << path.toStdString();
}

} // namespace
} // namespace zrv::project::test

namespace zrv::project::test {
namespace {

// Answers at once, without a dialog. While `answer` is unset, pick_save behaves like a user who
// cancels.
class TestPickers final : public FilePickers {
public:
    void pick_folder(Picked done) override { done(std::nullopt); }
    void pick_zip(Picked done) override { done(std::nullopt); }
    void pick_save(const QString& suggested, Picked done) override
    {
        suggestions << suggested;
        done(answer);
    }
    std::optional<QString> answer;
    QStringList suggestions;
};

ExportOutcome run_export(const QString& name, const FileMap& files, TestPickers& pickers)
{
    // These are plain tests without a fixture, so the application object that waiting depends on
    // is set up here.
    cloud_test::ensure_core_app();
    std::optional<ExportOutcome> out;
    QObject context;
    export_zip(name, files, pickers, &context, [&](ExportOutcome o) { out = o; });
    EXPECT_TRUE(wait_until([&] { return out.has_value(); }));
    return out.value_or(ExportOutcome {});
}

TEST(ZipExport, NamesAndOutcomes)
{
    EXPECT_EQ(zip_name(u8("my app: beta/2")), u8("my-app-beta-2.zip"));
    // A run of blanks and characters unfit for file names becomes one hyphen, not one each.
    EXPECT_EQ(zip_name(u8("a  *?\"<>|b")), u8("a-b.zip"));

    QTemporaryDir dir;
    TestPickers pickers;
    const FileMap files { { u8("app.json"), FileData::of_text(u8("{}")) },
        { u8("../evil"), FileData::of_text(u8("x")) } };
    // Cancelled: nothing written, nothing to report.
    const ExportOutcome cancelled = run_export(u8("演示 1"), files, pickers);
    EXPECT_FALSE(cancelled.path);
    EXPECT_FALSE(cancelled.error);
    EXPECT_EQ(pickers.suggestions.last(), u8("演示-1.zip"));

    // A chosen name without an extension gets .zip added. Backup.ZIP further down keeps its
    // spelling, since the extension is compared without regard to case.
    pickers.answer = dir.filePath(u8("backup"));
    const ExportOutcome saved = run_export(u8("x"), files, pickers);
    ASSERT_TRUE(saved.path);
    EXPECT_EQ(*saved.path, dir.filePath(u8("backup.zip")));
    const auto read = read_zip(*saved.path);
    ASSERT_TRUE(read.is_ok());
    // The "../evil" entry is left out of the archive, and the export still succeeds.
    ASSERT_EQ(read.value().files.size(), 1u);
    EXPECT_EQ(read.value().files[0].first, u8("app.json"));

    pickers.answer = dir.filePath(u8("Backup.ZIP"));
    EXPECT_EQ(run_export(u8("x"), files, pickers).path, dir.filePath(u8("Backup.ZIP")));

    // The missing folder is not created; the failure comes back as an error without a path.
    pickers.answer = dir.filePath(u8("no/such/folder/x.zip"));
    const ExportOutcome failed = run_export(u8("x"), files, pickers);
    EXPECT_FALSE(failed.path);
    EXPECT_TRUE(failed.error);

    // An empty project is a valid archive without entries.
    const auto empty = zip_files({});
    ASSERT_TRUE(empty);
    // The message says empty rather than unreadable, which shows that the bytes were accepted as a
    // ZIP.
    EXPECT_EQ(read_zip_bytes(*empty).error().message, u8("这个 ZIP 是空的"));
}

} // namespace
} // namespace zrv::project::test
