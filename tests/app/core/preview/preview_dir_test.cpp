/*
 * Checks the writer that mirrors a project's files into a preview folder, using real files and
 * links in a temporary directory. The write() helper returns how many files were written, and the
 * tests read the disk and the manifest to see what that number does not tell. The manifest from
 * one write decides what the next one skips, so the order of the writes within a test matters.
 * Further tests cover the choice of folder name and the asynchronous writer.
 */
#include "app/core/preview/preview_dir.h"

#include "tests/app/core/preview/preview_test_support.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <unistd.h>

namespace zrv::preview {
namespace {

using project::FileData;
using project::FileMap;

using test::u8;

// A missing file gives a marker text, so it cannot be mistaken for an empty one in a comparison.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Writes past the code under test, to plant files and manifests that it did not produce itself.
void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Returns the number of files written, which excludes deletions, or -1 after a failed write, so
// that no expected count can match by chance.
int write(const QString& folder, const FileMap& files, const QSet<QString>& deleted = {},
    bool full = false)
{
    auto r = write_preview_dir(folder, files, deleted, full);
    EXPECT_TRUE(r.is_ok()) << (r.is_ok() ? "" : r.error().message);
    return r.is_ok() ? r.value() : -1;
}

class PreviewDirTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    // Two levels below the temporary directory, so paths that climb out by one or two levels still
    // end inside it, where the tests can look.
    QString folder() const { return tmp.path() + u8("/preview/p1"); }
};

TEST_F(PreviewDirTest, WritesOnlyChangedFilesAndKeepsAManifest)
{
    // The image holds a NUL byte, so its length is given explicitly; a plain C string would end
    // after "PNG".
    FileMap files { { u8("app.json"), FileData::of_text(u8("{}")) },
        { u8("pages/a/a.wxml"), FileData::of_text(u8("<view>中</view>")) },
        { u8("img/p.png"), FileData::of_bytes(QByteArray("\x89PNG\0\1", 6)) } };
    EXPECT_EQ(write(folder(), files, {}, true), 3);
    EXPECT_EQ(read(folder() + u8("/pages/a/a.wxml")), u8("<view>中</view>").toUtf8());
    EXPECT_EQ(read(folder() + u8("/img/p.png")), QByteArray("\x89PNG\0\1", 6));
    const auto manifest = read_manifest(folder());
    ASSERT_EQ(manifest.size(), 3u);
    // The manifest keeps the first 16 of the hash's 40 hex digits.
    EXPECT_EQ(manifest.at(u8("app.json")), u8("bf21a9e8fbc5a384")); // SHA-1 of "{}"
    EXPECT_FALSE(QFileInfo::exists(folder() + u8("/.tobrin-written.json.tmp")));

    // The same files again write nothing, full or not.
    EXPECT_EQ(write(folder(), files, {}, true), 0);
    // Here full is false, and an unchanged file is skipped just the same.
    EXPECT_EQ(write(folder(), files), 0);

    // A changed file and a file removed behind the writer's back are written again.
    files[u8("app.json")] = FileData::of_text(u8("{\"a\":1}"));
    QFile::remove(folder() + u8("/img/p.png"));
    // app.json has a new hash. The image still matches its manifest entry, so the writer must also
    // notice that the file is gone from disk; a.wxml is skipped.
    EXPECT_EQ(write(folder(), files), 2);

    // A deleted path goes from disk and from the manifest.
    files.erase(u8("img/p.png"));
    // The result is 0 because a deletion is not a written file.
    EXPECT_EQ(write(folder(), files, { u8("img/p.png") }), 0);
    EXPECT_FALSE(QFileInfo::exists(folder() + u8("/img/p.png")));
    EXPECT_EQ(read_manifest(folder()).count(u8("img/p.png")), 0u);
}

TEST_F(PreviewDirTest, FullWriteWithoutManifestClearsTheFolder)
{
    // Files are there but no manifest, so a full write cannot tell what it owns and empties the
    // folder first, subfolders included.
    put(folder() + u8("/stale.js"), "old");
    put(folder() + u8("/deep/stale.js"), "old");
    EXPECT_EQ(write(folder(), { { u8("a.js"), FileData::of_text(u8("a")) } }, {}, true), 1);
    EXPECT_FALSE(QFileInfo::exists(folder() + u8("/stale.js")));
    EXPECT_FALSE(QFileInfo::exists(folder() + u8("/deep")));

    // With a manifest, files it does not know are left alone (only the full first write
    // clears); an unreadable manifest counts as empty and rewrites everything.
    put(folder() + u8("/extra.txt"), "x");
    EXPECT_EQ(write(folder(), { { u8("a.js"), FileData::of_text(u8("a")) } }, {}, true), 0);
    EXPECT_TRUE(QFileInfo::exists(folder() + u8("/extra.txt")));
    put(folder() + u8("/.tobrin-written.json"), "[not an object");
    // The content is the same as before, when the count was 0; without a readable manifest the
    // file is written again.
    EXPECT_EQ(write(folder(), { { u8("a.js"), FileData::of_text(u8("a")) } }), 1);
}

TEST_F(PreviewDirTest, RefusesPathsOutsideTheFolder)
{
    const QString outside = tmp.path() + u8("/outside");
    // Exists beforehand, so the absolute path case does not fail merely for lack of a folder.
    QDir().mkpath(outside);
    struct Case {
        const char* name;
        QString path;
    };
    // Both parent cases resolve to preview/escape.js, checked once below. The NUL is added as a
    // QChar because it would end a C string, and the two manifest names are refused since project
    // files would overwrite the writer's own record.
    const Case cases[] = {
        { "parent", u8("../escape.js") },
        { "nested parent", u8("a/../../escape.js") },
        { "absolute", tmp.path() + u8("/outside/abs.js") },
        { "backslash", u8("..\\escape.js") },
        { "empty segment", u8("a//b.js") },
        { "nul", u8("a") + QChar(0) + u8("b.js") },
        { "manifest", u8(".tobrin-written.json") },
        { "manifest temp", u8(".tobrin-written.json.tmp") },
    };
    FileMap files { { u8("ok.js"), FileData::of_text(u8("ok")) } };
    for (const auto& c : cases)
        files[c.path] = FileData::of_text(u8("bad"));
    // Refused paths are skipped without failing the write: ok.js is still written, and it alone
    // enters the manifest.
    EXPECT_EQ(write(folder(), files, {}, true), 1);
    EXPECT_EQ(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + u8("/preview/escape.js")));
    const auto manifest = read_manifest(folder());
    EXPECT_EQ(manifest.size(), 1u);

    // A planted manifest naming outside paths deletes nothing outside.
    put(outside + u8("/keep.txt"), "keep");
    put(tmp.path() + u8("/preview/keep.txt"), "keep");
    put(folder() + u8("/.tobrin-written.json"),
        R"({"../keep.txt":"0","../../outside/keep.txt":"0","ok.js":"0"})");
    // Both the manifest and the request name the outside files, so the path check is what protects
    // them. ok.js is in the same set and is still deleted.
    QSet<QString> deleted { u8("../keep.txt"), u8("../../outside/keep.txt"), u8("ok.js") };
    EXPECT_EQ(write(folder(), {}, deleted), 0);
    EXPECT_TRUE(QFileInfo::exists(outside + u8("/keep.txt")));
    EXPECT_TRUE(QFileInfo::exists(tmp.path() + u8("/preview/keep.txt")));
    EXPECT_FALSE(QFileInfo::exists(folder() + u8("/ok.js")));
}

TEST_F(PreviewDirTest, NeverFollowsLinks)
{
    const QString outside = tmp.path() + u8("/outside");
    put(outside + u8("/victim.js"), "victim");
    EXPECT_EQ(write(folder(), { { u8("a.js"), FileData::of_text(u8("a")) } }, {}, true), 1);
    // Links planted inside the preview folder: a folder link and a file link leading out.
    ASSERT_EQ(
        ::symlink(outside.toUtf8().constData(), (folder() + u8("/lib")).toUtf8().constData()), 0);
    ASSERT_EQ(::symlink((outside + u8("/victim.js")).toUtf8().constData(),
                  (folder() + u8("/b.js")).toUtf8().constData()),
        0);
    // lib/victim.js is skipped because its parent is a link. b.js counts as the one write: the
    // link itself is replaced by a regular file, and its target keeps its content.
    EXPECT_EQ(write(folder(),
                  { { u8("lib/victim.js"), FileData::of_text(u8("through")) },
                      { u8("b.js"), FileData::of_text(u8("b")) } }),
        1);
    EXPECT_EQ(read(outside + u8("/victim.js")), "victim");
    EXPECT_FALSE(QFileInfo(folder() + u8("/b.js")).isSymLink());
    EXPECT_EQ(read(folder() + u8("/b.js")), "b");

    // Deleting a path under the folder link leaves the outside file alone.
    put(folder() + u8("/.tobrin-written.json"), R"({"lib/victim.js":"0"})");
    EXPECT_EQ(write(folder(), {}, { u8("lib/victim.js") }), 0);
    EXPECT_EQ(read(outside + u8("/victim.js")), "victim");

    // A preview folder that is itself a link is removed as a link on a full first write,
    // its target untouched.
    const QString linked = tmp.path() + u8("/preview/linked");
    // The parent folder exists already from the first write. The link's target holds no manifest,
    // so the full write takes the clearing path, which must not empty the target.
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), linked.toUtf8().constData()), 0);
    EXPECT_EQ(write(linked, { { u8("c.js"), FileData::of_text(u8("c")) } }, {}, true), 1);
    EXPECT_FALSE(QFileInfo(linked).isSymLink());
    EXPECT_EQ(read(outside + u8("/victim.js")), "victim");
    EXPECT_FALSE(QFileInfo::exists(outside + u8("/c.js")));
}

TEST(PreviewFolder, NamesTheFolderSafely)
{
    const QString root = u8("/data/preview");
    // SHA-1 of "/p/folder".
    const QString stand_in = root + u8("/")
        + QString::fromLatin1(
            QCryptographicHash::hash("/p/folder", QCryptographicHash::Sha1).toHex());
    struct Case {
        const char* name;
        QString id;
        QString expected;
    };
    // An id of 1 to 64 ASCII letters, digits, '_' or '-' is used as the folder name; other ids
    // give the SHA-1 of the project path, 40 hex digits and so a valid name. The newline case
    // matters because a pattern ending in '$' can match before a final newline.
    const Case cases[] = {
        { "plain", u8("abc_DEF-09"), root + u8("/abc_DEF-09") },
        { "longest", QString(64, u'a'), root + u8("/") + QString(64, u'a') },
        { "too long", QString(65, u'a'), stand_in },
        { "empty", QString(), stand_in },
        { "parent", u8(".."), stand_in },
        { "slash", u8("a/b"), stand_in },
        { "backslash", u8("a\\b"), stand_in },
        { "nul", u8("a") + QChar(0), stand_in },
        { "dot", u8("a.b"), stand_in },
        { "non-ascii", u8("项目"), stand_in },
        { "newline", u8("abc\n"), stand_in },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(preview_folder(root, c.id, u8("/p/folder")), c.expected);
    }
}

TEST_F(PreviewDirTest, WorkspaceWriterDeletesWhatTheProjectDropped)
{
    test::core_app();
    const auto writer = preview_dir_writer();
    // Waits for the callback and reduces the result to a count, with -1 for an error or no answer.
    auto run = [&](FileMap changed, QSet<QString> present, bool full) {
        std::optional<Result<int>> got;
        writer(folder(), std::move(changed), std::move(present), full,
            [&](Result<int> r) { got.emplace(std::move(r)); });
        EXPECT_TRUE(test::spin_until([&] { return got.has_value(); }));
        return got && got->is_ok() ? got->value() : -1;
    };
    EXPECT_EQ(run({ { u8("a.js"), FileData::of_text(u8("a")) },
                      { u8("b.js"), FileData::of_text(u8("b")) } },
                  { u8("a.js"), u8("b.js") }, true),
        2);
    // The third argument lists the paths the project still has, not the changed ones. Nothing
    // changed, so the count is 0; a.js is listed and stays, b.js is not and is deleted.
    EXPECT_EQ(run({}, { u8("a.js") }, false), 0);
    EXPECT_TRUE(QFileInfo::exists(folder() + u8("/a.js")));
    EXPECT_FALSE(QFileInfo::exists(folder() + u8("/b.js")));
}

} // namespace
} // namespace zrv::preview
