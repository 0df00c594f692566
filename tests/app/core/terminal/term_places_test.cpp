// The stand-in copy of the project for local terminals: what it writes into the folder, and
// that it never writes over edits made there.
#include "app/core/terminal/term_places.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

TEST(PlainTermMirror, WritesProjectChangesAndKeepsFolderEdits)
{
    QTemporaryDir root;
    const QString dir = root.filePath(QStringLiteral("copy"));
    // A file the folder already held before the first push.
    write(dir + QStringLiteral("/pre.js"), "from an earlier session");
    PlainTermWorkspace workspace(QStringLiteral("p"),
        { { "a.js", "1" }, { "b.js", "1" }, { "c/d.js", "1" }, { "e.js", "1" },
            { "pre.js", "project" }, { "../out.js", "outside" } });
    PlainTermMirror mirror(workspace, dir);
    auto at = [&](const char* path) { return read(dir + u'/' + QString::fromUtf8(path)); };

    ASSERT_TRUE(mirror.push_down());
    EXPECT_EQ(at("a.js"), "1");
    EXPECT_EQ(at("c/d.js"), "1");
    EXPECT_EQ(at("pre.js"), "from an earlier session");
    EXPECT_EQ(read(root.filePath(QStringLiteral("out.js"))), "<missing>");

    // Edits in the folder; then the project changes some of the same files.
    write(dir + QStringLiteral("/b.js"), "edited in the terminal");
    write(dir + QStringLiteral("/e.js"), "edited in the terminal");
    QFile::remove(dir + QStringLiteral("/c/d.js"));
    workspace.save(QStringLiteral("a.js"), QStringLiteral("2"));
    workspace.save(QStringLiteral("b.js"), QStringLiteral("2"));
    workspace.save(QStringLiteral("c/d.js"), QStringLiteral("2"));
    ASSERT_TRUE(mirror.push_down());
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        { "a.js", "2" }, // changed in the project only
        { "b.js", "edited in the terminal" }, // changed on both sides: the folder's stays
        { "c/d.js", "2" }, // removed in the folder, changed in the project
        { "e.js", "edited in the terminal" }, // changed in the folder only
        { "pre.js", "from an earlier session" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(at(c.path), QString::fromUtf8(c.expected)) << c.path;

    // Another folder starts its record afresh.
    const QString other = root.filePath(QStringLiteral("moved"));
    PlainTermMirror moved(workspace, [&]() -> Result<QString> { return other; });
    ASSERT_TRUE(moved.push_down());
    EXPECT_EQ(read(other + QStringLiteral("/b.js")), "2");
    EXPECT_EQ(moved.pull_up(), QStringLiteral("改 0、新增 0、删 0"));
}

TEST(PlainTermMirror, AFolderThatCannotBeMadeIsAnError)
{
    QTemporaryDir root;
    write(root.filePath(QStringLiteral("file")), "x");
    PlainTermWorkspace workspace(QStringLiteral("p"), { { "a.js", "1" } });
    PlainTermMirror mirror(workspace, root.filePath(QStringLiteral("file/sub")));
    EXPECT_FALSE(mirror.push_down());
    EXPECT_EQ(mirror.dir(), QString());
}

} // namespace
} // namespace zrv::terminal
