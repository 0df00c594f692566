// The real tobrin-ide binary on an X display of its own (1280×860, so the home page's layout
// is fixed), signed in to the fake service through a login an older install kept in the
// settings, driven with xdotool as a user would: the seeded projects listed with their
// thumbnails, a project made from the tab-bar template, a folder and a ZIP imported through
// the desktop's file dialog with the import's progress on screen.

#include "app/core/project/project.h"
#include "app/core/project/zip_export.h"

#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/qt_app.h"
#include "tests/support/x_display.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#ifndef ZRV_IDE_BINARY
#error "the on-screen IDE test needs the binary's path"
#endif

namespace {

using zrv::cloud_test::CloudFake;
using zrv::cloud_test::wait_until;

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

// The thumbnails' plain colour, easy to find again on screen.
constexpr QRgb kThumb = 0xffd03090;
// The theme's accent: the import dialog's progress bar, in the middle of the window.
constexpr QRgb kAccent = 0xff0078d4;
const QRect kProgressBar(440, 422, 400, 12);

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24
        && std::abs(qBlue(a) - qBlue(b)) < 24;
}

qint64 count_near(const QImage& shot, QRgb colour, const QRect& area)
{
    qint64 n = 0;
    for (int y = area.top(); y <= area.bottom() && y < shot.height(); ++y)
        for (int x = area.left(); x <= area.right() && x < shot.width(); ++x)
            n += near(shot.pixel(x, y), colour);
    return n;
}

class IdeHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        zrv::testing::qt_app();
        if (!m_x.start()) GTEST_SKIP() << "Xvfb could not start";
        ASSERT_TRUE(m_fake.start());
        m_fake.add_user(u8("ann@example.com"), u8("secret-pass"), u8("Ann"));
        m_uid = m_fake.user_id(u8("ann@example.com"));
        m_shots = qEnvironmentVariable("ZORV_HOME_SHOTS", m_shots_dir.path());
    }
    void TearDown() override { stop(); }

    // Starts the IDE and waits for its window and the service's project list.
    void start()
    {
        // Without a system keychain the IDE keeps the login in memory only and takes the old
        // install's cookie out of the settings: each start gets it anew.
        {
            QSettings ini(
                m_home.filePath(u8("config/tobrin/tobrin-ide.ini")), QSettings::IniFormat);
            ini.setValue(u8("prefs/cookie"),
                u8("ide_session=") + m_fake.issue_session(u8("ann@example.com")));
            ini.setValue(u8("prefs/bench:mode"), u8("ide"));
            // Chinese, whatever the machine's locale: the clicks below follow its layout.
            ini.setValue(u8("prefs/lang"), u8("zh"));
            ini.sync();
        }
        const int lists = m_fake.count(u8("/api/projects"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u8("HOME"), m_home.path());
        env.insert(u8("XDG_CONFIG_HOME"), m_home.filePath(u8("config")));
        env.insert(u8("XDG_DATA_HOME"), m_home.filePath(u8("data")));
        env.insert(u8("XDG_CACHE_HOME"), m_home.filePath(u8("cache")));
        env.insert(u8("DISPLAY"), m_x.name());
        env.insert(u8("QT_QPA_PLATFORM"), u8("xcb"));
        env.remove(u8("QT_QPA_PLATFORMTHEME"));
        env.insert(u8("ZORV_CLOUD_BASE"), m_fake.base().toString());
        env.insert(u8("ZORV_CLOUD_CA"), CloudFake::test_ca_path());
        // Without a session bus, libdbus would start one: it forks, and the child of an
        // instrumented IDE with threads running can hang in the allocator before it execs,
        // leaving the start waiting on it. An address that fails at once says "no bus".
        if (!env.contains(u8("DBUS_SESSION_BUS_ADDRESS")))
            env.insert(u8("DBUS_SESSION_BUS_ADDRESS"), u8("unix:path=/nonexistent/session-bus"));
        m_ide.setProcessEnvironment(env);
        m_ide.setProcessChannelMode(QProcess::ForwardedChannels);
        m_ide.start(u8(ZRV_IDE_BINARY), {});
        ASSERT_TRUE(m_ide.waitForStarted(10'000));
        ASSERT_TRUE(wait_until([&] { return m_fake.count(u8("/api/projects")) > lists; }, 30'000));
        ASSERT_TRUE(wait_until(
            [&] {
                m_window
                    = m_x.tool(u8("xdotool"),
                             { u8("search"), u8("--onlyvisible"), u8("--name"), u8("Tobrin IDE") })
                          .split('\n')
                          .value(0);
                return !m_window.isEmpty();
            },
            20'000));
        pause(1500);
    }
    void stop()
    {
        if (m_ide.state() == QProcess::NotRunning) return;
        m_ide.kill();
        m_ide.waitForFinished(5000);
    }

    QImage shot(const QString& name)
    {
        const QImage image = m_x.shot();
        image.save(m_shots + u'/' + name + QStringLiteral(".png"));
        return image;
    }
    // Shots until two in a row agree (animations over), at most a few seconds.
    QImage settled(const QString& name)
    {
        QImage last = shot(name);
        for (int i = 0; i < 20; ++i) {
            pause(150);
            QImage next = shot(name);
            if (next == last) return next;
            last = std::move(next);
        }
        return last;
    }
    void click(int x, int y)
    {
        m_x.tool(u8("xdotool"),
            { u8("mousemove"), QString::number(x), QString::number(y), u8("click"), u8("1") });
        pause(400);
    }
    // Waits until a window other than the IDE's own has the keyboard focus: a dialog opened by
    // a click is shown and focused before anything is typed. On a loaded machine the dialog
    // could come after the shots had already settled, and the path went to the page below.
    bool dialog_focused()
    {
        return wait_until(
            [&] {
                const QByteArray focus
                    = m_x.tool(u8("xdotool"), { u8("getwindowfocus") }).trimmed();
                return !focus.isEmpty() && focus != m_window;
            },
            20'000);
    }
    // Types into whatever has the keyboard focus, then Return.
    void type_line(const QString& text)
    {
        m_x.tool(u8("xdotool"), { u8("type"), u8("--delay"), u8("5"), text });
        m_x.tool(u8("xdotool"), { u8("key"), u8("Return") });
    }
    // A path typed into a file dialog. The dialog lists a typed folder on a thread and
    // completes from it; on a loaded machine the last name, typed at once after its folder,
    // was sometimes lost and the folder above was chosen. The folder is typed first and given
    // time to list.
    void type_path(const QString& path)
    {
        const qsizetype slash = path.lastIndexOf(u'/');
        m_x.tool(u8("xdotool"), { u8("type"), u8("--delay"), u8("5"), path.left(slash + 1) });
        pause(1500);
        type_line(path.mid(slash + 1));
    }
    static void pause(int ms)
    {
        wait_until([] { return false; }, ms);
    }
    std::vector<QString> ids() { return m_fake.projects().ids(m_uid); }
    // The service's project that was not among the earlier ids.
    zrv::cloud_test::FakeProjectStore::Project* added_since(const std::vector<QString>& before)
    {
        for (const QString& id : ids())
            if (std::find(before.begin(), before.end(), id) == before.end())
                return m_fake.projects().find(m_uid, id);
        return nullptr;
    }

    zrv::testing::XDisplay m_x;
    CloudFake m_fake;
    QString m_uid;
    QTemporaryDir m_home;
    QTemporaryDir m_shots_dir;
    QString m_shots;
    QProcess m_ide;
    QByteArray m_window;
};

TEST_F(IdeHome, ListsCreatesAndImports)
{
    std::vector<QString> seeded;
    for (const char* name : { "记账本", "天气", "接星星" })
        seeded.push_back(m_fake.projects().add(m_uid, u8(name), u8("blank"),
            { { u8("app.json"), { false, R"({"pages":["pages/index/index"]})" } } }));

    // A new mini program from the tab-bar template: "新建小程序" in the new-project tile, the
    // template's row, "创建".
    start();
    shot(u8("home_first"));
    click(161, 628);
    settled(u8("new_project"));
    click(600, 508);
    settled(u8("new_project_tabbar"));
    click(823, 642);
    ASSERT_TRUE(wait_until([&] { return ids().size() == 4; }, 20'000));
    auto* project = added_since(seeded);
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->record.value("template", std::string()), "tabbar");
    EXPECT_EQ(project->files.count(u8("pages/mine/mine.js")), 1u);
    stop();

    // Thumbnails left in the user's cache folder, as the preview writes them.
    QString user_dir;
    QDirIterator it(m_home.filePath(u8("data/tobrin/tobrin-ide/pcache")), { u8("home.json") },
        QDir::Files, QDirIterator::Subdirectories);
    if (it.hasNext()) user_dir = QFileInfo(it.next()).path();
    ASSERT_FALSE(user_dir.isEmpty());
    ASSERT_TRUE(QDir().mkpath(user_dir + u8("/thumbs")));
    QImage thumb(360, 640, QImage::Format_RGB32);
    thumb.fill(kThumb);
    for (const QString& id : seeded)
        ASSERT_TRUE(thumb.save(user_dir + u8("/thumbs/") + id + u8(".jpg"), "JPEG", 90));

    // A folder through the desktop's folder dialog: its path typed, then Return. The project's
    // creation is held so the import's progress stays on screen for the shot.
    QTemporaryDir source;
    // ASCII names: xdotool types only what the keyboard map holds.
    const QString folder = source.filePath(u8("shop"));
    QDir().mkpath(folder + u8("/pages/index"));
    const std::map<QString, QByteArray> files
        = { { u8("app.json"), R"({"pages":["pages/index/index"]})" },
              { u8("pages/index/index.wxml"), "<view>你好</view>" },
              { u8("pages/index/index.js"), "Page({})" } };
    zrv::project::FileMap zip_files;
    for (const auto& [path, bytes] : files) {
        QFile file(folder + u'/' + path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        zip_files[path] = zrv::project::FileData::of_text(QString::fromUtf8(bytes));
    }
    start();
    // The cards' pictures are read and drawn after the list: on a loaded machine they can come
    // well after the window is shown.
    QImage home;
    wait_until(
        [&] {
            home = settled(u8("home_thumbs"));
            return count_near(home, kThumb, QRect(300, 570, 940, 145)) > 3 * 80 * 100;
        },
        20'000);
    EXPECT_LT(count_near(home, kAccent, kProgressBar), 50);
    // Three cards with their pictures, the new project's drawn screen beside them.
    EXPECT_GT(count_near(home, kThumb, QRect(300, 570, 940, 145)), 3 * 80 * 100);
    std::vector<QString> before = ids();
    m_fake.hold_next("POST", u8("/api/projects"));
    click(162, 724);
    ASSERT_TRUE(dialog_focused());
    settled(u8("folder_dialog"));
    type_path(folder);
    ASSERT_TRUE(
        wait_until([&] { return m_fake.held_count("POST", u8("/api/projects")) == 1; }, 20'000));
    // The import dialog over the page, its files read and counted, the bar part filled.
    EXPECT_GT(count_near(settled(u8("importing_folder")), kAccent, kProgressBar), 300);
    m_fake.release_held("POST", u8("/api/projects"));
    ASSERT_TRUE(wait_until([&] { return ids().size() == 5; }, 20'000));
    auto* imported = added_since(before);
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->record.value("name", std::string()), "shop");
    EXPECT_EQ(imported->files.size(), 3u);
    stop();

    // The same files as a ZIP through the file dialog.
    const std::optional<QByteArray> zip = zrv::project::zip_files(zip_files);
    ASSERT_TRUE(zip.has_value());
    const QString zip_path = source.filePath(u8("market.zip"));
    {
        QFile file(zip_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*zip);
    }
    start();
    before = ids();
    m_fake.hold_next("POST", u8("/api/projects"));
    click(150, 756);
    ASSERT_TRUE(dialog_focused());
    settled(u8("zip_dialog"));
    type_path(zip_path);
    ASSERT_TRUE(
        wait_until([&] { return m_fake.held_count("POST", u8("/api/projects")) == 1; }, 20'000));
    EXPECT_GT(count_near(settled(u8("importing_zip")), kAccent, kProgressBar), 300);
    m_fake.release_held("POST", u8("/api/projects"));
    ASSERT_TRUE(wait_until([&] { return ids().size() == 6; }, 20'000));
    imported = added_since(before);
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->record.value("name", std::string()), "market");
    EXPECT_EQ(imported->files.size(), 3u);
}

} // namespace

// The application's catalogue and updater in the real IDE: the home page's start-up check
// offers the release on the fake service with the update bar; opening a project loads the
// extension market, and the workbench's extensions button opens the market page, whose
// install brings the plugin's language to the open file.
TEST_F(IdeHome, UpdateBarAndExtensionsMarket)
{
    m_fake.set_release(u8("ide-linux"),
        zrv::cloud::Json { { "version", "1.0.2" }, { "build", 4 }, { "notes", "Faster start" },
            { "url", "https://127.0.0.1:1/pkg.zip" }, { "size", 1000 },
            { "sha256", std::string(64, 'a') } });
    m_fake.projects().add(m_uid, u8("Tools"), u8("general"),
        { { u8("main.zph"), { false, "zf" } }, { u8("README.md"), { false, "# tools" } } });
    start();
    ASSERT_TRUE(wait_until([&] { return m_fake.count(u8("/api/app/release")) > 0; }, 20'000));
    settled(u8("home_update_bar"));
    click(406, 670);
    ASSERT_TRUE(wait_until([&] { return m_fake.count(u8("/api/ext/market")) > 0; }, 30'000));
    settled(u8("workbench"));
    click(143, 108);
    settled(u8("workbench_zph"));
    click(43, 215);
    settled(u8("market"));
    // The first tile, the plugin, is picked; its install button, then back to the editor.
    click(547, 187);
    ASSERT_TRUE(wait_until([&] { return m_fake.count(u8("/api/ext/install")) == 1; }, 20'000));
    EXPECT_EQ(m_fake.requests_to(u8("/api/ext/install"))[0].json()["id"], "plugin-dev");
    ASSERT_TRUE(wait_until([&] { return m_fake.count(u8("/api/ext/market")) >= 3; }, 20'000));
    settled(u8("market_installed"));
    click(47, 40);
    settled(u8("workbench_zephyr"));
}
