/*
 * Checks how a project gets its folder on disk and how typed paths are placed against that folder.
 * The first dir() picks a name, makes the folder and records the name in Prefs under the project
 * id; later dir() and resolve() calls follow that record. The tests steer the mirror by changing
 * the project or the preference between calls.
 */
#include "app/core/agent/local_mirror.h"

#include "tests/app/core/agent/agent_test_support.h"

#include <QDir>
#include <QFileInfo>

namespace zrv::agent::test {
namespace {

class LocalMirrorTest : public AgentTest {
public:
    MirrorProject project { QStringLiteral("abcdef123"), QStringLiteral("My/App: beta") };
    // The callback reads the fixture's project on each call, so a test can edit project and the
    // mirror sees the change.
    LocalMirror mirror { [this] { return project; } };
};

TEST_F(LocalMirrorTest, DirKeepsTheNameItFirstMade)
{
    const Result<QString> made = mirror.dir();
    ASSERT_TRUE(made);
    // The slash and the colon each become an underscore, the space stays, and the first six
    // characters of the id follow the dash.
    EXPECT_EQ(made.value(), home + QStringLiteral("/TobrinIDE/My_App_ beta-abcdef"));
    EXPECT_TRUE(QFileInfo(made.value()).isDir());
    EXPECT_EQ(
        app::Prefs::instance().mirror_name(project.id), QStringLiteral("My_App_ beta-abcdef"));

    // A later rename of the project leaves the folder where it is, also for a new mirror.
    project.name = QStringLiteral("Renamed");
    // A new mirror has no memory of the first call, so the old folder name can only come from the
    // stored preference.
    LocalMirror other([this] { return project; });
    EXPECT_EQ(other.dir().value(), made.value());
}

TEST_F(LocalMirrorTest, HostileIdsStayOneFolderUnderTheMirrorRoot)
{
    const QString root = home + QStringLiteral("/TobrinIDE");
    const QString ids[] = { QStringLiteral("/../.."), QStringLiteral(".."), QStringLiteral("a/b"),
        QString(), QString(300, u'x'), QStringLiteral("..\\..") };
    for (const QString& id : ids) {
        SCOPED_TRACE(id.toStdString());
        project.id = id;
        LocalMirror hostile([this] { return project; });
        const Result<QString> made = hostile.dir();
        ASSERT_TRUE(made);
        // Must hold before the leaf is cut out below, since mid() simply skips that many
        // characters.
        ASSERT_TRUE(made.value().startsWith(root + u'/'));
        const QString leaf = made.value().mid(root.size() + 1);
        EXPECT_FALSE(leaf.contains(u'/') || leaf.contains(u'\\')) << leaf.toStdString();
        EXPECT_TRUE(leaf.startsWith(QStringLiteral("My_App_ beta-"))) << leaf.toStdString();
        // At most six characters come from the id, even from the one with 300. An empty id may
        // leave fewer.
        EXPECT_LE(leaf.size(), QStringLiteral("My_App_ beta-").size() + 6);
    }
}

TEST_F(LocalMirrorTest, DirWithoutCreateMakesNothing)
{
    // dir(false) only tells which path would be used. Nothing is recorded, so the name isn't
    // settled until a call that creates the folder.
    const QString folder = mirror.dir(false).value();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(app::Prefs::instance().mirror_name(project.id).isEmpty());
}

TEST_F(LocalMirrorTest, ChangedPreferenceMovesTheFolderAndForgetsTheSync)
{
    ASSERT_TRUE(mirror.dir());
    mirror.synced()[QStringLiteral("a.js")] = QStringLiteral("x");
    // An absolute path in the preference is used as it stands, not placed under TobrinIDE. The
    // sync entries described the old folder, so they must go once dir() has seen the new one.
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    app::Prefs::instance().set_mirror_name(project.id, elsewhere);
    EXPECT_EQ(mirror.dir().value(), elsewhere);
    EXPECT_TRUE(mirror.synced().empty());
}

TEST_F(LocalMirrorTest, ResolveTable)
{
    const QString root = mirror.dir().value();
    struct Case {
        const char* name;
        QString input;
        QString path;
        bool inside;
    };
    // A path outside the mirror is a normal result with inside set to false, not an error, so
    // callers have to look at that flag. The sibling case shows that a shared text prefix isn't
    // enough: "-other" continues the root's own name and is a different folder.
    const Case cases[] = {
        { "Empty", QString(), root, true },
        { "Dot", QStringLiteral(" . "), root, true },
        { "Relative", QStringLiteral("src/a.js"), root + QStringLiteral("/src/a.js"), true },
        { "DotSegments", QStringLiteral("./src/../b.js"), root + QStringLiteral("/b.js"), true },
        { "Climbs", QStringLiteral("../x"), home + QStringLiteral("/TobrinIDE/x"), false },
        { "Home", QStringLiteral("~/notes.txt"), home + QStringLiteral("/notes.txt"), false },
        { "Absolute", QStringLiteral("/etc/passwd"), QStringLiteral("/etc/passwd"), false },
        { "SiblingWithSamePrefix", root + QStringLiteral("-other/a"),
            root + QStringLiteral("-other/a"), false },
        { "AboveRoot", QStringLiteral("/../../x"), QStringLiteral("/x"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<ResolvedPath> got = mirror.resolve(c.input);
        ASSERT_TRUE(got);
        EXPECT_EQ(got.value().path, c.path);
        EXPECT_EQ(got.value().inside, c.inside);
    }
}

TEST_F(LocalMirrorTest, FolderThatCannotBeMadeIsAnError)
{
    // A plain file stands where a parent folder is needed, so making "sub" fails whatever the
    // user's permissions. resolve() has to fail too, because it has no root to measure against.
    const QString file = dir.filePath(QStringLiteral("plain"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    app::Prefs::instance().set_mirror_name(project.id, file + QStringLiteral("/sub"));
    EXPECT_FALSE(mirror.dir());
    EXPECT_FALSE(mirror.resolve(QStringLiteral("a.js")));
}

} // namespace
} // namespace zrv::agent::test
