// Mini-game plugins: what "game.json" declares and the project holds, reading plugin code
// from folders, files and ".wxapkg" packages, writing it into the project, WeChat DevTools'
// caches, and the library routes, banner and import dialog against the fake service.

#include "app/ui/workbench/preview/game_view.h"
#include "app/ui/workbench/preview/plugin_dialog.h"
#include "fuzz/plugin_packages/plugin_package_fuzz_entry.h"

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/app/u8.h"
#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/net/net_constants.h"
#include "app/core/preview/game_plugins.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/project/workspace.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/kit/buttons.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/plugin_library.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/idle_timers.h"
#include "tests/support/qt_app.h"
#include "toolkit/messenger.h"
#include "toolkit/method_channel.h"
#include "toolkit/texture_registry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <random>

namespace zrv::ui::preview {
namespace {

namespace core = zrv::preview;
using project::FileData;
using project::FileMap;
using testing::spin_until;

// The files are moved into the workspace, so each call gives a project of its own. Without an api
// the workspace has no service to talk to, which is enough for tests that only look at files.
std::unique_ptr<project::ProjectWorkspace> workspace(
    FileMap files, cloud::Api* api = nullptr, const QString& id = u8("p1"))
{
    project::ProjectWorkspace::Options options;
    options.timers = std::make_shared<test_support::IdleTimers>();
    options.api = api;
    return std::make_unique<project::ProjectWorkspace>(
        project::Project(project::Json { { "id", id.toStdString() } }), std::move(files), options);
}

// Takes C strings, so a text ends at its first NUL and binary content has to be made another way.
// A path listed twice keeps its last text.
FileMap texts(std::initializer_list<std::pair<const char*, const char*>> files)
{
    FileMap out;
    for (const auto& [path, text] : files)
        out[u8(path)] = FileData::of_text(u8(text));
    return out;
}

QStringList names(const std::vector<core::GamePlugin>& plugins)
{
    QStringList out;
    for (const auto& p : plugins)
        out << p.name;
    return out;
}

// The folder is made first because QFile doesn't create missing parents. ASSERT_TRUE returns from
// this helper only, so after a failed open the calling test goes on. The file is flushed and
// closed when f goes out of scope.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A ".wxapkg" package of the files, or one whose index claims `claimed` files.
QByteArray wxapkg(const std::vector<std::pair<QByteArray, QByteArray>>& files, int claimed = -1)
{
    // Writes a number as four bytes, highest first: 35 becomes 00 00 00 23. The casts keep the low
    // eight bits of each shifted value.
    const auto be = [](quint32 v) {
        QByteArray b(4, 0);
        b[0] = char(v >> 24);
        b[1] = char(v >> 16);
        b[2] = char(v >> 8);
        b[3] = char(v);
        return b;
    };
    // The size of the index has to be known before the first entry is written, since entries hold
    // absolute offsets. An entry takes 12 bytes besides its name: name length, offset and data
    // size, four bytes each.
    qsizetype index = 0;
    for (const auto& [name, data] : files)
        index += 12 + name.size();
    // The head is 14 bytes with a mark at each end, followed by the four-byte file count, so the
    // index starts at byte 18.
    QByteArray out(14, 0);
    out[0] = char(0xBE);
    out[13] = char(0xED);
    // Only the count is changed by claimed. Entries and offsets still describe the real files, so
    // a test can break this one number and leave the rest valid.
    out += be(claimed < 0 ? quint32(files.size()) : quint32(claimed));
    // The data starts right behind the index. For the single file "/a.js" the index is 12 + 5 = 17
    // bytes, so its data is at 18 + 17 = 35.
    quint32 offset = quint32(18 + index);
    QByteArray data_part;
    for (const auto& [name, data] : files) {
        out += be(quint32(name.size())) + name + be(offset) + be(quint32(data.size()));
        offset += quint32(data.size());
        data_part += data;
    }
    return out + data_part;
}

QStringList paths_of(const std::optional<core::PluginFiles>& files)
{
    return files ? files->paths() : QStringList { u8("<none>") };
}

TEST(GamePlugins, DeclaredAndMissing)
{
    testing::qt_app();
    struct Case {
        const char* name;
        FileMap files;
        QStringList declared;
        QStringList missing;
    };
    // The declaration shared by several cases. Without a path of its own, the plugin's code is
    // looked for in __plugin__/wxP/1.0.0/, and the cases vary what lies in that folder.
    const char* one = R"({"plugins":{"p":{"provider":"wxP","version":"1.0.0"}}})";
    // Declared and missing are checked separately: a plugin stays declared when its code is
    // present. When plugin.json names main.js, an index.js beside it doesn't count, so the plugin
    // is still missing. An unreadable plugin.json falls back to index.js.
    const Case cases[] = {
        { "no game.json", texts({ { "game.js", "" } }), {}, {} },
        { "broken game.json", texts({ { "game.json", "{\"plugins\":" } }), {}, {} },
        { "plugins not an object", texts({ { "game.json", R"({"plugins":[1]})" } }), {}, {} },
        { "order of the file, non-objects skipped",
            texts({ { "game.json",
                R"({"plugins":{"zeta":{"provider":"a","version":"1"},"skip":3,"alpha":{"provider":"b","version":"2"}}})" } }),
            { u8("zeta"), u8("alpha") }, { u8("zeta"), u8("alpha") } },
        { "index.js in its folder",
            texts({ { "game.json", one }, { "__plugin__/wxP/1.0.0/index.js", "" } }), { u8("p") },
            {} },
        { "plugin.json names another main",
            texts({ { "game.json", one }, { "__plugin__/wxP/1.0.0/index.js", "" },
                { "__plugin__/wxP/1.0.0/plugin.json", R"({"main":"./main.js"})" } }),
            { u8("p") }, { u8("p") } },
        { "plugin.json's main present",
            texts({ { "game.json", one }, { "__plugin__/wxP/1.0.0/main.js", "" },
                { "__plugin__/wxP/1.0.0/plugin.json", R"({"main":"./main.js"})" } }),
            { u8("p") }, {} },
        { "broken plugin.json means index",
            texts({ { "game.json", one }, { "__plugin__/wxP/1.0.0/index.js", "" },
                { "__plugin__/wxP/1.0.0/plugin.json", "{oops" } }),
            { u8("p") }, {} },
        { "a path to a script",
            texts(
                { { "game.json",
                      R"({"plugins":{"p":{"provider":"wxP","version":"1","path":"./libs/p.js"}}})" },
                    { "libs/p.js", "" } }),
            { u8("p") }, {} },
        { "a path to a folder",
            texts({ { "game.json",
                        R"({"plugins":{"p":{"provider":"wxP","version":"1","path":"libs/p/"}}})" },
                { "libs/p/index.js", "" } }),
            { u8("p") }, {} },
        { "empty version is never missing",
            texts({ { "game.json", R"({"plugins":{"p":{"provider":"wxP","version":""}}})" } }),
            { u8("p") }, {} },
        { "numbers as text",
            texts({ { "game.json", R"({"plugins":{"p":{"provider":"wxP","version":2}}})" },
                { "__plugin__/wxP/2/index.js", "" } }),
            { u8("p") }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ws = workspace(c.files);
        EXPECT_EQ(names(core::declared_plugins(*ws)), c.declared);
        EXPECT_EQ(names(core::missing_plugins(*ws)), c.missing);
    }
}

TEST(GamePlugins, PackagesAreReadWholeOrNotAtAll)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList paths;
    };
    // The sample is 64 bytes long: 18 of head and count, 21 + 22 of index and 3 of data. Cutting
    // one byte loses the end of "bb", and keeping 17 bytes leaves the count itself incomplete.
    const QByteArray two = wxapkg({ { "/index.js", "a" }, { "//lib/x.js", "bb" } });
    // One bad entry refuses the whole package, even when the entries before it are fine. In the
    // case claiming three files, only the two data bytes follow the second entry, too few even for
    // another name length.
    const Case cases[] = {
        { "two files, leading slashes dropped", two, { u8("index.js"), u8("lib/x.js") } },
        { "the index claims three files but ends after two",
            wxapkg({ { "/index.js", "a" }, { "/b.js", "b" } }, 3), { u8("<none>") } },
        { "cut inside the data", two.chopped(1), { u8("<none>") } },
        { "too short", two.left(17), { u8("<none>") } },
        { "wrong first mark", QByteArray(1, 'x') + two.mid(1), { u8("<none>") } },
        { "wrong last mark", two.left(13) + 'x' + two.mid(14), { u8("<none>") } },
        { "a later entry replaces an earlier one",
            wxapkg({ { "/a.js", "1" }, { "/b.js", "2" }, { "/a.js", "3" } }),
            { u8("a.js"), u8("b.js") } },
        { "a name climbing out", wxapkg({ { "/index.js", "a" }, { "/../../evil.js", "x" } }),
            { u8("<none>") } },
        { "a dot segment", wxapkg({ { "/./a.js", "x" } }), { u8("<none>") } },
        { "an empty segment", wxapkg({ { "/a//b.js", "x" } }), { u8("<none>") } },
        { "a backslash", wxapkg({ { "/a\\..\\b.js", "x" } }), { u8("<none>") } },
        { "a NUL", wxapkg({ { QByteArray("/a\0b.js", 7), "x" } }), { u8("<none>") } },
        { "a control character", wxapkg({ { "/a\nb.js", "x" } }), { u8("<none>") } },
        { "a huge offset",
            [] {
                QByteArray b = wxapkg({ { "/a.js", "x" } });
                // Byte 27 is the highest byte of the offset: 18 for the head and count, 4 for the
                // name length, 5 for "/a.js". The offset goes from 35 to 4278190115, far past the
                // end and negative if read as a signed 32-bit number.
                b[18 + 4 + 5] = char(0xFF);
                return b;
            }(),
            { u8("<none>") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paths_of(core::unpack_wxapkg(c.bytes)), c.paths);
    }
    // The table compares paths only. These checks look at the bytes, so an offset that points to
    // the wrong place, or a duplicate that keeps its first content, is noticed too.
    const auto files = core::unpack_wxapkg(two);
    ASSERT_TRUE(files);
    EXPECT_EQ(*files->find(u8("lib/x.js")), QByteArray("bb"));
    const auto replaced = core::unpack_wxapkg(wxapkg({ { "/a.js", "1" }, { "/a.js", "3" } }));
    EXPECT_EQ(*replaced->find(u8("a.js")), QByteArray("3"));
}

// The package fuzz target's corpus through its entry under the normal build, and seeded
// mutations of it (bytes changed, cut, counts and lengths raised): no crash, no path that
// could leave the plugin's folder.
TEST(GamePlugins, PackageFuzzCorpusAndMutations)
{
    // ZRV_SOURCE_DIR has to be a string literal, because it is joined to the rest of the path at
    // compile time.
    QDir corpus(QStringLiteral(ZRV_SOURCE_DIR "/fuzz/plugin_packages/corpus"));
    std::vector<QByteArray> seeds;
    for (const QString& name : corpus.entryList(QDir::Files)) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        seeds.push_back(file.readAll());
    }
    // Stops the test when the corpus folder is missing or nearly empty. Without seeds the loops
    // would check nothing, and the modulo by seeds.size() below would divide by zero.
    ASSERT_GE(seeds.size(), 5u);
    const auto run = [](const QByteArray& b) {
        core::fuzz::run_input(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size()));
    };
    for (const QByteArray& seed : seeds)
        run(seed);
    // A fixed seed gives the same sequence with every standard library, so a failing input turns
    // up again in the next run.
    std::mt19937 random(67);
    for (int i = 0; i < 20'000; ++i) {
        // Works on a copy, so the edits of one round don't pile up in the seeds. One to four edits
        // are made on it.
        QByteArray b = seeds[random() % seeds.size()];
        const int edits = 1 + int(random() % 4);
        // A cut at position 0 empties the input. The loop has to end there, because picking the
        // next position takes a modulo by the size.
        for (int e = 0; e < edits && !b.isEmpty(); ++e) {
            const qsizetype at = qsizetype(random() % quint32(b.size()));
            switch (random() % 4) {
            case 0:
                b[at] = char(random());
                break;
            case 1:
                b.truncate(at);
                break;
            // In the highest byte of a count, length or offset this makes a number far larger than
            // the package.
            case 2:
                b[at] = char(0xFF);
                break;
            default:
                // An insertion moves everything behind it by one byte, so the offsets in the index
                // no longer match the data.
                b.insert(at, char(random()));
                break;
            }
        }
        run(b);
    }
}

TEST(GamePlugins, NormalisingFindsTheMain)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files;
        QStringList paths;
        bool main;
    };
    // Wrapping folders are dropped only while all files share the first segment: a/b/c/d.js beside
    // a/b/index.js becomes c/d.js. With several scripts and no index.js, the one starting with a
    // define call, leading white space allowed, is renamed to index.js. The expected paths keep
    // the order in which the files were set.
    const Case cases[] = {
        { "one wrapping folder", { { "myplugin/index.js", "" }, { "myplugin/plugin.json", "{}" } },
            { u8("index.js"), u8("plugin.json") }, true },
        { "two wrapping folders", { { "a/b/index.js", "" }, { "a/b/c/d.js", "" } },
            { u8("index.js"), u8("c/d.js") }, true },
        { "two first segments stay", { { "a/index.js", "" }, { "b/x.js", "" } },
            { u8("a/index.js"), u8("b/x.js") }, false },
        { "plugin.json names lib/main.js",
            { { "plugin.json", R"({"main":"./lib/main.js"})" }, { "lib/main.js", "" } },
            { u8("plugin.json"), u8("lib/main.js") }, true },
        { "one script becomes index.js", { { "foo.js", "x" } }, { u8("index.js") }, true },
        { "the compiled module wins",
            { { "a.js", "var a;" },
                { "b.js", "  \n define(\"__plugin__/wxP/b.js\", function(){})" } },
            { u8("a.js"), u8("index.js") }, true },
        { "no script", { { "readme.md", "" } }, { u8("readme.md") }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::PluginFiles files;
        for (const auto& [path, bytes] : c.files)
            files.set(u8(path), bytes);
        // Whether a main exists is asked of the normalised files, since a lone foo.js counts only
        // after it has become index.js.
        const core::PluginFiles out = core::normalize_plugin(files);
        EXPECT_EQ(out.paths(), c.paths);
        EXPECT_EQ(core::plugin_has_main(out), c.main);
    }
}

TEST(GamePlugins, SourcesImportAndRefuseUnsafeNames)
{
    testing::qt_app();
    QTemporaryDir tmp;
    // A picked folder: hidden files and folders are skipped, links are not followed.
    write(tmp.filePath(u8("pick/myplugin/index.js")), "define('x')");
    // The length is given because the bytes contain NULs, at which a plain C string would end.
    // They also make the file binary, which the import has to preserve.
    write(tmp.filePath(u8("pick/myplugin/img/logo.png")), QByteArray("\x89PNG\r\n\x1a\n\0\0", 10));
    write(tmp.filePath(u8("pick/myplugin/.git/HEAD")), "ref");
    write(tmp.filePath(u8("pick/myplugin/.DS_Store")), "x");
    write(tmp.filePath(u8("outside/secret.js")), "secret");
    // The link points to a folder holding a script. If it were followed, linked/secret.js would
    // appear as a third path in the folder case.
    QFile::link(tmp.filePath(u8("outside")), tmp.filePath(u8("pick/myplugin/linked")));
    // The upper-case extension checks that scripts are recognised whatever the case of their
    // suffix.
    write(tmp.filePath(u8("single/foo.JS")), "x");
    write(tmp.filePath(u8("pkg/p.wxapkg")), wxapkg({ { "/main/index.js", "y" } }));
    write(tmp.filePath(u8("pkg/other.txt")), "z");

    struct Case {
        const char* name;
        QString path;
        QStringList paths;
    };
    // The results are already normalised: myplugin/ and the package's main/ are gone and foo.JS
    // has become index.js. Picking the parent folder of a plugin therefore works as well as
    // picking the plugin itself.
    const Case cases[] = {
        { "folder", tmp.filePath(u8("pick")), { u8("img/logo.png"), u8("index.js") } },
        { "single script", tmp.filePath(u8("single/foo.JS")), { u8("index.js") } },
        { "package", tmp.filePath(u8("pkg/p.wxapkg")), { u8("index.js") } },
        { "other file", tmp.filePath(u8("pkg/other.txt")), { u8("<none>") } },
        { "nothing there", tmp.filePath(u8("missing")), { u8("<none>") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paths_of(core::read_plugin_source(c.path)), c.paths);
    }

    auto ws = workspace(texts({ { "game.json", "{}" } }));
    const core::GamePlugin plugin { u8("p"), u8("wxP"), u8("1.0.0"), std::nullopt };
    const auto files = core::read_plugin_source(tmp.filePath(u8("pick")));
    ASSERT_TRUE(files);
    // The second round writes over the files of the first. Importing again has to succeed and
    // report the same two files, not zero changes or an error.
    for (int round = 0; round < 2; ++round) {
        const Result<int> written = core::import_plugin(*ws, plugin, *files);
        ASSERT_TRUE(written.is_ok());
        EXPECT_EQ(written.value(), 2);
    }
    EXPECT_EQ(ws->text(u8("__plugin__/wxP/1.0.0/index.js")), u8("define('x')"));
    ASSERT_TRUE(ws->files().contains(u8("__plugin__/wxP/1.0.0/img/logo.png")));
    EXPECT_TRUE(ws->files().at(u8("__plugin__/wxP/1.0.0/img/logo.png")).is_binary());
    EXPECT_TRUE(core::has_plugin(*ws, plugin));

    // Provider and version become folders; files can only land below the plugin's own.
    struct Refused {
        const char* name;
        core::GamePlugin plugin;
        const char* path;
    };
    const Refused refused[] = {
        { "provider climbs", { u8("p"), u8(".."), u8("1"), std::nullopt }, "index.js" },
        { "version with a slash", { u8("p"), u8("wxP"), u8("1/../../x"), std::nullopt },
            "index.js" },
        { "provider with a space", { u8("p"), u8("wx P"), u8("1"), std::nullopt }, "index.js" },
        { "file climbs", plugin, "../../game.js" },
        { "file with a backslash", plugin, "a\\b.js" },
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        core::PluginFiles bad;
        // The harmless file comes first. An import that checked each name just before writing it
        // would already have stored ok.js when it met the bad one, and the file count below would
        // show that.
        bad.set(u8("ok.js"), "1");
        bad.set(u8(r.path), "2");
        const std::size_t before = ws->files().size();
        EXPECT_TRUE(core::import_plugin(*ws, r.plugin, bad).is_error());
        EXPECT_EQ(ws->files().size(), before);
    }
}

TEST(GamePlugins, DevtoolsCachesInATempHome)
{
    testing::qt_app();
    QTemporaryDir home;
    // The environment belongs to the whole process, so the values are kept for the tests that run
    // later.
    const QByteArray saved_home = qgetenv("HOME");
    const QByteArray saved_config = qgetenv("XDG_CONFIG_HOME");
    const QByteArray saved_data = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", home.path().toUtf8());
    // With the variable unset, the search has to fall back to .config under HOME, where the second
    // cache is created below.
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("XDG_DATA_HOME", home.filePath(u8("data")).toUtf8());
    const QString tool = u8("微信开发者工具");
    EXPECT_TRUE(core::devtools_cache_dirs().isEmpty());

    // The macOS and the Linux layout are both created, and both are expected on whatever system
    // runs the test.
    const QString mac = home.filePath(
        u8("Library/Application Support/") + tool + u8("/u1/WeappCache/WeappPluginCache"));
    const QString xdg
        = home.filePath(u8(".config/") + tool + u8("/u2/WeappCache/WeappPluginCache"));
    write(mac + u8("/wxP_0.9.0/index.js"), "old");
    write(mac + u8("/wxP_1.0.0/index.js"), "new");
    // The folder wxP_1.0.0 is a match itself, so this file inside it, though its name matches too,
    // must not be listed a second time.
    write(mac + u8("/wxP_1.0.0/sub/wxP.js"), "below a taken folder");
    write(mac + u8("/other/x.js"), "");
    // A profile folder without WeappCache/WeappPluginCache must not be reported as a cache.
    write(home.filePath(u8("Library/Application Support/") + tool + u8("/u3/nothing.txt")), "");
    write(xdg + u8("/enc/wxP.wxapkg"), "encrypted");
    EXPECT_EQ(core::devtools_cache_dirs(), (QStringList { mac, xdg }));
    const core::GamePlugin plugin { u8("p"), u8("wxP"), u8("1.0.0"), std::nullopt };
    // Within a cache the declared version comes before another one, although 0.9.0 sorts first by
    // name. A package deeper in a cache is found as well.
    EXPECT_EQ(core::find_in_devtools(plugin),
        (QStringList {
            mac + u8("/wxP_1.0.0"), mac + u8("/wxP_0.9.0"), xdg + u8("/enc/wxP.wxapkg") }));

    // The checks above are EXPECTs, which go on after a failure, so this point is reached and the
    // temporary home doesn't leak into later tests.
    qputenv("HOME", saved_home);
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing. Testing for null brings back the exact state.
    if (saved_config.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved_config);
    if (saved_data.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved_data);
}

// Pickers answering with the path the test set.
struct FixedPickers final : PluginPickers {
    // Left unset, it is handed on as no path, as when nothing was picked.
    std::optional<QString> folder;
    std::optional<QString> file;
    // The callback runs inside the call, so a test can look at the dialog right after pick_folder
    // without waiting for events.
    void pick_folder(QWidget*, Picked done) override { done(folder); }
    void pick_file(QWidget*, Picked done) override { done(file); }
};

// Answers the newest open question under the widget's window; false when none is open.
bool answer(QWidget* under, const char* confirm_name, bool yes)
{
    // Children are listed in the order they were added, so the last one is the newest. The search
    // starts at the window because a dialog need not be a child of the widget itself.
    const QList<ConfirmDialog*> open = under->window()->findChildren<ConfirmDialog*>();
    if (open.isEmpty()) return false;
    ConfirmDialog* dialog = open.back();
    // The confirm button's name tells the questions apart. If another question is on top nothing
    // is answered, and a caller polling through spin_until simply tries again.
    if (!dialog->findChild<Btn*>(u8(confirm_name))) return false;
    dialog->answer(yes);
    return true;
}

// A signed-in client of the fake service, a game project on it and a game view over a fake
// game host.
class PluginFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::qt_app();
        QStandardPaths::setTestModeEnabled(true);
        // The settings path is moved into the temporary folder before Prefs is initialised from
        // it, so a test neither reads nor changes real preferences.
        app::PrefStore::set_path(tmp.filePath(u8("prefs.ini")));
        app::Prefs::instance().init(app::PrefStore::path());
        app::Prefs::instance().set_preview_landscape(false);
        ASSERT_TRUE(fake.start());
        fake.add_user(u8("ann@example.com"), u8("password1"), u8("Ann"));
        const QString uid = fake.user_id(u8("ann@example.com"));
        // The same text goes into the service's project and the local workspace, so both start out
        // with the plugin hero declared and its code missing.
        const QByteArray game_json
            = R"({"plugins":{"hero":{"provider":"wxHero","version":"1.2.0"}}})";
        id = fake.projects().add(uid, u8("G"), u8("blank"),
            { { u8("game.json"), { false, game_json } }, { u8("game.js"), { false, "" } } });
        auto store = std::make_unique<cloud::MemoryCredentialStore>();
        // The session has to be in the store before init takes it over, so that the client starts
        // signed in without a login request.
        store->write(QString::fromLatin1(cloud::kCookieKey),
            u8("ide_session=") + fake.issue_session(u8("ann@example.com")));
        cloud::Api::Config config;
        config.base = fake.base();
        config.site = QUrl(u8("https://site.example"));
        config.extra_ca = cloud_test::CloudFake::test_ca();
        api = std::make_unique<cloud::Api>(config);
        bool ready = false;
        api->init(std::move(store), {}, [&] { ready = true; });
        // init reports through a callback, so events are run until it comes. The lambda refers to
        // a local variable, which must outlive the wait.
        ASSERT_TRUE(spin_until([&] { return ready; }));
        ws = workspace({ { u8("game.json"), FileData::of_text(QString::fromUtf8(game_json)) },
                           { u8("game.js"), FileData::of_text({}) } },
            api.get(), id);
        core::PreviewHub::Options options;
        options.root = tmp.filePath(u8("preview"));
        hub = std::make_unique<core::PreviewHub>(*ws, options);
        host = std::make_unique<toolkit::MethodChannel>(
            messenger, QString::fromLatin1(kGameChannel), toolkit::ChannelSide::Host);
        // Only create gets real values: a texture and the capsule's rectangle as left, top, width
        // and height. The capsule's lower edge at 48 + 32 = 80 is what the banner's position is
        // measured from.
        host->set_method_call_handler([](const toolkit::MethodCall& c, toolkit::MethodResult r) {
            if (c.method == QLatin1String("create"))
                r.success(QVariantMap {
                    { u8("textureId"), 1 }, { u8("menu"), QVariantList { 281, 48, 87, 32 } } });
            else
                r.success();
        });
        deps.messenger = &messenger;
        deps.textures = &textures;
        pickers = std::make_shared<FixedPickers>();
        set_plugin_pickers(pickers);
    }
    // The order matters. The view uses the hub and the hub was built on the workspace, so they go
    // in that sequence. Between them, pending disposal of the game is waited for while the
    // channel's host can still answer.
    void TearDown() override
    {
        set_plugin_pickers(nullptr);
        view.reset();
        spin_until([] { return !GameView::dispose_pending(); });
        hub.reset();
        ws.reset();
        app::PrefStore::set_path({});
    }

    // Members are destroyed in reverse order, so the host channel goes before the messenger it was
    // built on, and the temporary folder goes last.
    QTemporaryDir tmp;
    cloud_test::CloudFake fake;
    QString id;
    std::unique_ptr<cloud::Api> api;
    std::unique_ptr<project::ProjectWorkspace> ws;
    std::unique_ptr<core::PreviewHub> hub;
    toolkit::Messenger messenger;
    toolkit::TextureRegistry textures;
    std::unique_ptr<toolkit::MethodChannel> host;
    EngineViewDeps deps;
    std::unique_ptr<GameView> view;
    std::shared_ptr<FixedPickers> pickers;
};

TEST_F(PluginFlowTest, TheLibraryInstallsWhatItHas)
{
    // The library holds exactly the declared provider and version, so the install request can be
    // met in full.
    fake.plugins().add(
        u8("wxHero"), u8("1.2.0"), { { u8("index.js"), { false, "define('hero')" } } });
    // The reload clears the console: lines are caught as they come.
    QStringList lines;
    // The signal also comes when the console is cleared, and taking the last line of an empty list
    // would be invalid.
    QObject::connect(hub.get(), &core::PreviewHub::console_changed, [&] {
        if (!hub->console().isEmpty()) lines << hub->console().back().text;
    });
    const int generation = hub->generation();
    const QString route = u8("/api/projects/") + id + u8("/plugins/install");
    // Declined: no request, the banner instead.
    view = std::make_unique<GameView>(*hub, deps);
    view->resize(375, 812);
    view->show();
    ASSERT_TRUE(spin_until([&] { return answer(view.get(), "plugin-install-yes", false); }));
    ASSERT_TRUE(spin_until([&] { return view->banner_shown(); }));
    EXPECT_TRUE(fake.requests_to(route).empty());
    // The second view starts only after the first one's disposal has finished, so the two don't
    // overlap on the same channel. A new view asks again, although the first question was
    // declined.
    view.reset();
    spin_until([] { return !GameView::dispose_pending(); });

    view = std::make_unique<GameView>(*hub, deps);
    view->resize(375, 812);
    view->show();
    ASSERT_TRUE(spin_until([&] { return answer(view.get(), "plugin-install-yes", true); }));
    // A successful install reloads the preview once, which raises the generation by one. Waiting
    // for that number also ensures that the files are written before they are checked.
    ASSERT_TRUE(spin_until([&] { return hub->generation() == generation + 1; }, 10'000));
    ASSERT_EQ(fake.requests_to(route).size(), 1u);
    EXPECT_EQ(fake.requests_to(route)[0].json(),
        cloud::Json::parse(
            R"({"plugins":[{"name":"hero","provider":"wxHero","version":"1.2.0"}]})"));
    EXPECT_EQ(ws->text(u8("__plugin__/wxHero/1.2.0/index.js")), u8("define('hero')"));
    EXPECT_TRUE(core::missing_plugins(*ws).empty());
    EXPECT_TRUE(lines.contains(u8("已从平台插件库装上 hero")))
        << lines.join(u8(" | ")).toStdString();
    EXPECT_FALSE(view->banner_shown());
}

TEST_F(PluginFlowTest, AMissingPluginShowsTheBannerAndTheImportReloads)
{
    view = std::make_unique<GameView>(*hub, deps);
    view->resize(375, 812);
    view->show();
    // The user agrees here, but the library is empty in this test, so the request brings no code
    // and the banner is the fallback.
    ASSERT_TRUE(spin_until([&] { return answer(view.get(), "plugin-install-yes", true); }));
    ASSERT_TRUE(spin_until([&] { return view->banner_shown(); }, 10'000));
    ASSERT_FALSE(hub->console().isEmpty());
    EXPECT_EQ(hub->console().back().level, u8("warn"));
    EXPECT_EQ(hub->console().back().text,
        u8("game.json 用了插件 hero，项目里没有：点预览上方的「导入插件」放进 __plugin__/"));
    // The texture arrives with the reply that also carries the capsule's rectangle. Measuring the
    // banner earlier could catch it before it was placed.
    ASSERT_TRUE(spin_until([&] { return view->texture_id().has_value(); }));
    auto* banner = view->findChild<PluginBanner*>(u8("game-plugin-banner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    // 8 pixels under the capsule (48 + 32), across the view.
    EXPECT_EQ(banner->geometry().top(), 88);
    EXPECT_EQ(banner->geometry().width(), 375);
    EXPECT_EQ(banner->text(), u8("缺插件 hero，游戏跑不起来"));
    {
        // Many names: two lines at most, the second cut with an ellipsis.
        std::vector<core::GamePlugin> many;
        for (int i = 0; i < 40; ++i)
            many.push_back({ u8("plugin_with_a_long_name_") + QString::number(i), u8("wx"), u8("1"),
                std::nullopt });
        PluginBanner crowded(*hub, many);
        crowded.resize(375, 80);
        crowded.show();
        auto* label = crowded.findChild<QLabel*>(u8("game-plugin-banner-text"));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
        // Two line heights are allowed, plus 2 pixels of slack for rounding in the font's metrics.
        EXPECT_LE(
            label->heightForWidth(label->width()), label->fontMetrics().lineSpacing() * 2 + 2);
        PluginBanner one(
            *hub, { core::GamePlugin { u8("hero"), u8("wx"), u8("1"), std::nullopt } });
        one.resize(375, 80);
        one.show();
        EXPECT_EQ(one.findChild<QLabel*>(u8("game-plugin-banner-text"))->text(),
            u8("缺插件 hero，游戏跑不起来"));
    }

    // The import: first a folder without a plugin, then one with it.
    write(tmp.filePath(u8("empty/readme.md")), "");
    write(tmp.filePath(u8("hero/wrap/index.js")), "define('hero')");
    pickers->folder = tmp.filePath(u8("empty"));
    const int generation = hub->generation();
    std::optional<int> closed_with;
    // A separate flag is needed because the dialog may also close with no number, which
    // closed_with alone couldn't tell from still being open.
    bool closed = false;
    show_plugin_import(
        view.get(), *hub, core::missing_plugins(*ws).front(), [&](std::optional<int> n) {
            closed_with = n;
            closed = true;
        });
    auto* dialog = view->findChild<PluginDialog*>(u8("plugin-dialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->pick_folder();
    ASSERT_TRUE(dialog->error());
    EXPECT_TRUE(dialog->error()->endsWith(u8(" 里没认出插件：要有 index.js（或 plugin.json 写的 "
                                             "main），或者是开发者工具的 .wxapkg 包")));
    // A folder that isn't recognised leaves the dialog open and ready, so the next pick can be
    // made in the same one.
    EXPECT_FALSE(dialog->busy());
    EXPECT_TRUE(dialog->isVisible());
    pickers->folder = tmp.filePath(u8("hero"));
    dialog->pick_folder();
    ASSERT_TRUE(spin_until([&] { return closed; }));
    EXPECT_EQ(closed_with, 1);
    EXPECT_EQ(ws->text(u8("__plugin__/wxHero/1.2.0/index.js")), u8("define('hero')"));
    // Offered to the library once the user agrees, then the preview reloads.
    spin_until([] { return false; }, 100);
    EXPECT_EQ(hub->generation(), generation);
    EXPECT_TRUE(fake.plugins().contributed().empty());
    ASSERT_TRUE(spin_until([&] { return answer(view.get(), "plugin-contribute-yes", true); }));
    ASSERT_TRUE(spin_until([&] { return hub->generation() == generation + 1; }, 10'000));
    ASSERT_EQ(fake.plugins().contributed().size(), 1u);
    EXPECT_EQ(fake.plugins().contributed()[0], std::make_pair(u8("wxHero"), u8("1.2.0")));
    EXPECT_TRUE(core::missing_plugins(*ws).empty());
}

TEST_F(PluginFlowTest, TheDialogSearchesTheDevtoolsCache)
{
    QTemporaryDir home;
    const QByteArray saved_home = qgetenv("HOME");
    const QByteArray saved_config = qgetenv("XDG_CONFIG_HOME");
    const QByteArray saved_data = qgetenv("XDG_DATA_HOME");
    // All three variables are redirected, so an installation on the machine running the test can't
    // be found.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(u8("c")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(u8("d")).toUtf8());
    const core::GamePlugin plugin { u8("hero"), u8("wxHero"), u8("1.2.0"), std::nullopt };
    PluginDialog dialog(*hub, plugin, pickers);

    // One dialog goes through four stages as the disk changes: no data folder, an empty cache,
    // matches without an entry point, and a usable plugin. Each call searches anew, so nothing
    // found earlier may be kept.
    dialog.from_devtools();
    EXPECT_EQ(dialog.info(), u8("这台电脑上没找到微信开发者工具的数据目录。"));
    const QString cache = home.filePath(u8("d/微信开发者工具/p/WeappCache/WeappPluginCache"));
    QDir().mkpath(cache);
    dialog.from_devtools();
    EXPECT_EQ(dialog.info(),
        u8("开发者工具的缓存里还没有这个插件：先在微信开发者工具里打开这个游戏、运行一次（它会下载"
           "插件），再点一次。"));
    // Both names contain the provider, one directly in the cache and one in a subfolder, which
    // gives the count of 2 in the message.
    write(cache + u8("/wxHero.enc"), "encrypted");
    write(cache + u8("/x/wxHero_1.2.0.bin"), "encrypted");
    dialog.from_devtools();
    EXPECT_EQ(dialog.info(),
        u8("缓存里有 2 处带这个插件 AppID 的文件，但都认不出入口（可能是加密包）。"));
    // The two unreadable files stay in place. The search has to pass over them and import the one
    // match that has an index.js, hence one file.
    write(cache + u8("/wxHero/1.2.0/index.js"), "define('cached')");
    dialog.from_devtools();
    EXPECT_EQ(dialog.imported(), 1);
    EXPECT_EQ(ws->text(u8("__plugin__/wxHero/1.2.0/index.js")), u8("define('cached')"));

    qputenv("HOME", saved_home);
    if (saved_config.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved_config);
    if (saved_data.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved_data);
}

} // namespace
} // namespace zrv::ui::preview
