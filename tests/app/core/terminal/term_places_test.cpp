// The project's local copy for terminals: what a push writes into the folder, what a pull
// takes back, and that an edit on one side is never written over by the other.
#include "app/core/terminal/term_places.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace zrv::terminal {
namespace {

QString read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<missing>");
    return QString::fromUtf8(file.readAll());
}

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A project in memory and its folder.
struct Copy {
    explicit Copy(QMap<QString, QString> files)
        : workspace(QStringLiteral("p"), std::move(files))
        , dir(root.filePath(QStringLiteral("copy")))
        , mirror(workspace, dir)
    {
    }
    QString at(const QString& path) const { return read(dir + u'/' + path); }
    QByteArray bytes(const QString& path) const
    {
        QFile file(dir + u'/' + path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void put(const QString& path, const QByteArray& bytes) const
    {
        write(dir + u'/' + path, bytes);
    }
    void rm(const QString& path) const { QFile::remove(dir + u'/' + path); }
    QString project(const QString& path) const
    {
        return workspace.files().value(path, QStringLiteral("<missing>"));
    }
    MirrorPull pull()
    {
        Result<MirrorPull> pulled = mirror.pull_up();
        EXPECT_TRUE(pulled.is_ok());
        return pulled ? pulled.release_value() : MirrorPull {};
    }

    QTemporaryDir root;
    PlainTermWorkspace workspace;
    QString dir;
    PlainTermMirror mirror;
};

TEST(PlainTermMirror, TerminalChangesComeBackAndProjectChangesGoDown)
{
    Copy copy({ { "a.js", "1" }, { "b.js", "1" }, { "z", "gone soon" }, { "c/d.js", "1" },
        { "../out.js", "outside" } });
    ASSERT_TRUE(copy.mirror.push_down());
    EXPECT_EQ(copy.at("c/d.js"), "1");
    EXPECT_EQ(read(copy.root.filePath(QStringLiteral("out.js"))), "<missing>");

    // touch x; echo hi > y; rm z; an edit; and an edit in the project meanwhile.
    copy.put("x", "");
    copy.put("y", "hi\n");
    copy.rm("z");
    copy.put("a.js", "edited in the terminal");
    copy.workspace.save(QStringLiteral("b.js"), QStringLiteral("edited in the project"));

    const MirrorPull pull = copy.pull();
    EXPECT_EQ(pull.summary, QStringLiteral("同步回项目：改 1、新增 2、删 1（a.js、x、y）"));
    EXPECT_TRUE(pull.conflicts.isEmpty());
    struct Case {
        const char* path;
        const char* project;
    };
    const Case cases[] = {
        { "x", "" }, { "y", "hi\n" }, { "z", "<missing>" }, { "a.js", "edited in the terminal" },
        { "b.js", "edited in the project" }, // not taken back over the project's edit
    };
    for (const Case& c : cases)
        EXPECT_EQ(copy.project(c.path), QString::fromUtf8(c.project)) << c.path;

    ASSERT_TRUE(copy.mirror.push_down());
    EXPECT_EQ(copy.at("b.js"), "edited in the project");
    EXPECT_EQ(copy.pull().summary, QStringLiteral("同步回项目：改 0、新增 0、删 0"));
}

// A pull does not read again a file that looks as when it was last read; an edit that keeps
// the size, one made in the same clock tick as the last read, and a file moved over another
// with its old times are still taken in.
TEST(PlainTermMirror, FilesThatLookUnchangedAreSkippedOnlyWhenTheyAre)
{
    Copy copy({ { "a.js", "1111" }, { "b.js", "2222" } });
    ASSERT_TRUE(copy.mirror.push_down());
    // Past the window in which a file's times cannot tell a later write.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(copy.pull().summary, QStringLiteral("同步回项目：改 0、新增 0、删 0"));
    EXPECT_EQ(copy.pull().summary, QStringLiteral("同步回项目：改 0、新增 0、删 0"));

    copy.put("a.js", "3333");
    EXPECT_EQ(copy.pull().changed, 1);
    EXPECT_EQ(copy.project("a.js"), "3333");
    // Right after that read: the same size, very likely the same file times.
    copy.put("a.js", "4444");
    EXPECT_EQ(copy.pull().changed, 1);
    EXPECT_EQ(copy.project("a.js"), "4444");

    // A file moved over b.js carrying b.js's times.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(copy.pull().changed, 0);
    const QByteArray held = QFile::encodeName(copy.dir + QStringLiteral("/b.js"));
    const QByteArray moved = QFile::encodeName(copy.dir + QStringLiteral("/b.tmp"));
    struct stat info { };
    ASSERT_EQ(::stat(held.constData(), &info), 0);
    copy.put("b.tmp", "5555");
    const timespec times[2] = { info.st_atim, info.st_mtim };
    ASSERT_EQ(::utimensat(AT_FDCWD, moved.constData(), times, 0), 0);
    ASSERT_EQ(::rename(moved.constData(), held.constData()), 0);
    EXPECT_EQ(copy.pull().changed, 1);
    EXPECT_EQ(copy.project("b.js"), "5555");

    // The project's edit still goes down over a file that looks unchanged.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(copy.pull().changed, 0);
    copy.workspace.save(QStringLiteral("b.js"), QStringLiteral("6666"));
    ASSERT_TRUE(copy.mirror.push_down());
    EXPECT_EQ(copy.at("b.js"), "6666");
}

TEST(PlainTermMirror, AFileChangedOnBothSidesKeepsBothAndIsReported)
{
    Copy copy({ { "a.js", "base" }, { "gone.js", "base" }, { "kept.js", "base" } });
    ASSERT_TRUE(copy.mirror.push_down());
    copy.put("a.js", "terminal");
    copy.workspace.save(QStringLiteral("a.js"), QStringLiteral("project"));
    // Deleted in the project, changed in the folder: the folder's edit comes back.
    copy.put("gone.js", "terminal");
    copy.workspace.remove(QStringLiteral("gone.js"));
    // Deleted in the project and left alone in the folder: not brought back, then deleted.
    copy.workspace.remove(QStringLiteral("kept.js"));

    const MirrorPull pull = copy.pull();
    EXPECT_EQ(pull.conflicts, QStringList { QStringLiteral("a.js") });
    EXPECT_TRUE(pull.summary.contains(QStringLiteral("两边都改过、都没覆盖：a.js")))
        << pull.summary.toStdString();
    EXPECT_EQ(copy.project("a.js"), "project");
    EXPECT_EQ(copy.project("gone.js"), "terminal");
    EXPECT_EQ(copy.project("kept.js"), "<missing>");

    ASSERT_TRUE(copy.mirror.push_down());
    EXPECT_EQ(copy.mirror.push_conflicts(), QStringList { QStringLiteral("a.js") });
    EXPECT_EQ(copy.at("a.js"), "terminal");
    EXPECT_EQ(copy.at("kept.js"), "<missing>");
    // Still both ways on the next sync, until one side gives in.
    EXPECT_EQ(copy.pull().conflicts, QStringList { QStringLiteral("a.js") });
    copy.put("a.js", "project");
    EXPECT_TRUE(copy.pull().conflicts.isEmpty());
    copy.put("a.js", "terminal again");
    EXPECT_EQ(copy.pull().changed, 1);
    EXPECT_EQ(copy.project("a.js"), "terminal again");
}

TEST(PlainTermMirror, OnlyFilesItCanTellWereDeletedLeaveTheProject)
{
    QMap<QString, QString> files { { "big.js", QString(300 * 1024, u'x') },
        { ".vscode/settings.json", "{}" }, { "node_modules/m/index.js", "m" } };
    for (int i = 0; i < 11; ++i)
        files.insert(QStringLiteral("many/%1.js").arg(i), QStringLiteral("x"));
    Copy copy(files);
    ASSERT_TRUE(copy.mirror.push_down());
    // A wiped folder is not taken for eleven deletions.
    QDir(copy.dir + QStringLiteral("/many")).removeRecursively();
    // New files where a pull never looks, and one a pull takes.
    copy.put("node_modules/n/index.js", "n");
    copy.put(".cache/x.js", "x");
    copy.put("Makefile", "all:\n");
    copy.put("photo.bin", "\x01\x02");

    const MirrorPull pull = copy.pull();
    EXPECT_EQ(pull.summary,
        QStringLiteral(
            "同步回项目：改 0、新增 1、删 0（Makefile）；本机少了 11 个文件，太多了没有跟着删"));
    for (const char* path :
        { "big.js", ".vscode/settings.json", "node_modules/m/index.js", "many/0.js", "Makefile" })
        EXPECT_NE(copy.project(QString::fromUtf8(path)), "<missing>") << path;
    for (const char* path : { "node_modules/n/index.js", ".cache/x.js", "photo.bin" })
        EXPECT_EQ(copy.project(QString::fromUtf8(path)), "<missing>") << path;
}

TEST(PlainTermMirror, BinaryFilesAreComparedByContent)
{
    Copy copy({});
    copy.workspace.put_bytes(QStringLiteral("a.png"), QByteArray("\x89PNG-one", 8));
    ASSERT_TRUE(copy.mirror.push_down());
    // Same size, other bytes: written.
    copy.workspace.put_bytes(QStringLiteral("a.png"), QByteArray("\x89PNG-two", 8));
    ASSERT_TRUE(copy.mirror.push_down());
    EXPECT_EQ(copy.bytes("a.png"), QByteArray("\x89PNG-two", 8));
    // An image made in the terminal comes back as a binary file.
    copy.put("b.png", QByteArray("\x89PNG\0\xff", 6));
    EXPECT_EQ(copy.pull().added, 1);
    EXPECT_EQ(
        copy.workspace.binaries().value(QStringLiteral("b.png")), QByteArray("\x89PNG\0\xff", 6));
    EXPECT_EQ(copy.pull().summary, QStringLiteral("同步回项目：改 0、新增 0、删 0"));
}

// Links the folder holds (a command in the terminal may make them) are never followed out of
// it: not at a project path, dangling or not, and not among the folders on the way. A file the
// push replaces keeps its permissions and leaves no temporary file behind.
TEST(PlainTermMirror, APushFollowsNoLinkAndKeepsPermissions)
{
    Copy copy({ { "a.js", "1" }, { "dangling.js", "1" }, { "lib/x.js", "1" }, { "run.sh", "1" } });
    ASSERT_TRUE(copy.mirror.push_down());
    QTemporaryDir outside;
    const QString kept = outside.filePath(QStringLiteral("kept.txt"));
    write(kept, "outside");
    const QString made = outside.filePath(QStringLiteral("made.txt"));
    for (const char* name : { "a.js", "dangling.js" })
        ASSERT_TRUE(QFile::remove(copy.dir + u'/' + QString::fromUtf8(name)));
    ASSERT_TRUE(QFile::link(kept, copy.dir + QStringLiteral("/a.js")));
    ASSERT_TRUE(QFile::link(made, copy.dir + QStringLiteral("/dangling.js")));
    ASSERT_TRUE(QDir(copy.dir + QStringLiteral("/lib")).removeRecursively());
    ASSERT_TRUE(QFile::link(outside.path(), copy.dir + QStringLiteral("/lib")));
    const QString script = copy.dir + QStringLiteral("/run.sh");
    ASSERT_TRUE(QFile::setPermissions(script,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ExeGroup));

    for (const char* path : { "a.js", "dangling.js", "lib/x.js", "run.sh" })
        copy.workspace.save(QString::fromUtf8(path), QStringLiteral("2"));
    ASSERT_TRUE(copy.mirror.push_down());
    EXPECT_EQ(read(kept), "outside");
    EXPECT_FALSE(QFileInfo::exists(made));
    EXPECT_FALSE(QFileInfo::exists(outside.filePath(QStringLiteral("x.js"))));
    EXPECT_TRUE(QFileInfo(copy.dir + QStringLiteral("/a.js")).isSymLink());
    EXPECT_EQ(copy.at("run.sh"), "2");
    EXPECT_EQ(QFile::permissions(script),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
            | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup);
    const QStringList left = QDir(copy.dir).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.filter(QStringLiteral(".tobrin-")).isEmpty()) << left.join(u' ').toStdString();
}

TEST(PlainTermMirror, TheRecordBelongsToTheFolderAndOutlivesTheMirror)
{
    QTemporaryDir root;
    const QString dir = root.filePath(QStringLiteral("copy"));
    // A file the folder held before it ever synced: neither side is written over.
    write(dir + QStringLiteral("/pre.js"), "from an earlier session");
    PlainTermWorkspace workspace(QStringLiteral("p"), { { "a.js", "1" }, { "pre.js", "project" } });
    {
        PlainTermMirror first(workspace, dir);
        ASSERT_TRUE(first.push_down());
        EXPECT_EQ(read(dir + QStringLiteral("/pre.js")), "from an earlier session");
        // A second mirror of the folder in the same session shares the record.
        PlainTermMirror second(workspace, dir);
        write(dir + QStringLiteral("/a.js"), "2");
        EXPECT_EQ(second.pull_up().value().changed, 1);
    }
    // The next session: an edit made while the IDE was closed is the folder's own.
    write(dir + QStringLiteral("/a.js"), "3");
    PlainTermMirror later(workspace, dir);
    const MirrorPull pull = later.pull_up().release_value();
    EXPECT_EQ(pull.changed, 1);
    EXPECT_EQ(pull.conflicts, QStringList { QStringLiteral("pre.js") });
    EXPECT_EQ(workspace.files().value(QStringLiteral("a.js")), "3");
    EXPECT_EQ(workspace.files().value(QStringLiteral("pre.js")), "project");
}

TEST(PlainTermMirror, AFolderThatCannotBeMadeIsAnError)
{
    QTemporaryDir root;
    write(root.filePath(QStringLiteral("file")), "x");
    PlainTermWorkspace workspace(QStringLiteral("p"), { { "a.js", "1" } });
    PlainTermMirror mirror(workspace, root.filePath(QStringLiteral("file/sub")));
    EXPECT_FALSE(mirror.push_down());
    EXPECT_FALSE(mirror.pull_up());
    EXPECT_EQ(mirror.dir(), QString());
}

} // namespace
} // namespace zrv::terminal
