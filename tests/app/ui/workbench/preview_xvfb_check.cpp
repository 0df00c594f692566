// The real tobrin-ide binary on an X display of its own, signed in to the fake service, opens
// the preview demo in the agent layout: the preview pane runs the project in the engine and
// shows its frames pixel for pixel; clicks and typed text sent by xdotool reach the page; the
// console and network tabs, the REPL and the engine host's ticks are read through the IDE's
// probe (ZORV_PREVIEW_PROBE: "probe ..." lines on its output, expressions on its input).

#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/debug_sessions.h"
#include "tests/support/cloud_fake/fake_market.h"
#include "tests/support/cloud_fake/plugin_library.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/cloud_fake/project_versions.h"
#include "tests/support/device_client/device_client.h"
#include "tests/support/ide_probe.h"
#include "tests/support/net_peers/http_peer.h"
#include "tests/support/qt_app.h"
#include "tests/support/x_display.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>

#include <optional>

#ifndef ZRV_IDE_BINARY
#error "the on-screen preview test needs the binary's path"
#endif

namespace {

using zrv::cloud_test::CloudFake;
using zrv::cloud_test::FakeProjectStore;
using Json = zrv::cloud_test::Json;
namespace cloud_test = zrv::cloud_test;
using zrv::cloud_test::wait_until;

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

// The test's display, while it runs.
const zrv::testing::XDisplay* s_x = nullptr;

// The bounding box of the pixels of exactly this colour.
QRect box_of(const QImage& shot, QRgb colour)
{
    QRect box;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if ((shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) box |= QRect(x, y, 1, 1);
    return box;
}

// The IDE's probe lines, read as they come; expressions written to its input; and the host's
// tick count with how long it has stood still.
class Probe {
public:
    explicit Probe(QProcess& ide)
        : m_lines(ide, [this](const QString& kind, const QString& text) {
            if (kind != QLatin1String("ticks")) return;
            m_ticks = text.toULongLong();
            m_since_tick.start();
        })
    {
        m_since_tick.start();
    }

    QStringList all(const QString& kind) { return m_lines.all(kind); }
    bool saw(const QString& kind, const QString& text) { return m_lines.saw(kind, text); }
    QString ask(const QString& line, const QString& kind) { return m_lines.ask(line, kind); }
    std::uint64_t ticks()
    {
        m_lines.pump();
        return m_ticks;
    }
    qint64 ticks_still_ms()
    {
        m_lines.pump();
        return m_since_tick.elapsed();
    }

private:
    std::uint64_t m_ticks { 0 };
    QElapsedTimer m_since_tick;
    zrv::testing::IdeProbe m_lines;
};

// Keeps a screen shot of a failure in the test's output folder; says where.
std::string kept(QTemporaryDir& out, const QImage& shot, const char* name)
{
    if (!shot.save(out.filePath(u8(name)))) return {};
    out.setAutoRemove(false);
    return ", screen kept in " + out.filePath(u8(name)).toStdString();
}

// Clicks at a point of the screen.
void click_at(QPoint at)
{
    s_x->tool(u8("xdotool"),
        { u8("mousemove"), QString::number(at.x()), QString::number(at.y()), u8("click"),
            u8("1") });
}

std::map<QString, FakeProjectStore::File> fixture_files(
    const QString& echo_url, const QString& name = QStringLiteral("preview_demo"))
{
    std::map<QString, FakeProjectStore::File> files;
    const QString root = u8(ZRV_FIXTURES_DIR "/apps/") + name;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        bytes.replace("http://127.0.0.1:1/echo", echo_url.toUtf8());
        files[QDir(root).relativeFilePath(path)] = FakeProjectStore::File { false, bytes };
    }
    return files;
}

TEST(PreviewOnScreen, ThePageAndItsToolsWorkOnScreen)
{
    zrv::testing::qt_app();
    zrv::testing::XDisplay x;
    if (!x.start(u8("1920x1200x24"))) GTEST_SKIP() << "Xvfb could not start";
    s_x = &x;
    zrv::test::HttpPeer echo;
    echo.route("/echo", { 200, "{\"echo\":1}", { "Content-Type: application/json" } });
    const QString echo_url = QString::fromStdString(echo.url("/echo"));
    QTemporaryDir home;
    QTemporaryDir out;
    CloudFake fake;
    ASSERT_TRUE(fake.start());
    fake.add_user(u8("ann@example.com"), u8("secret-pass"), u8("Ann"));
    const QString uid = fake.user_id(u8("ann@example.com"));
    const QString id = fake.projects().add(uid, u8("预览"), u8("blank"), fixture_files(echo_url));
    {
        QSettings ini(home.filePath(u8("config/tobrin/tobrin-ide.ini")), QSettings::IniFormat);
        ini.setValue(
            u8("prefs/cookie"), u8("ide_session=") + fake.issue_session(u8("ann@example.com")));
        ini.setValue(u8("prefs/bench:mode"), u8("agent"));
        // The preview pane wide enough for the phone at scale 1, as if dragged by its edge.
        ini.setValue(u8("prefs/lay:dock"), 480.0);
        ini.sync();
    }
    QProcess ide;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u8("HOME"), home.path());
    env.insert(u8("XDG_CONFIG_HOME"), home.filePath(u8("config")));
    env.insert(u8("XDG_DATA_HOME"), home.filePath(u8("data")));
    env.insert(u8("XDG_CACHE_HOME"), home.filePath(u8("cache")));
    env.insert(u8("DISPLAY"), s_x->name());
    env.insert(u8("QT_QPA_PLATFORM"), u8("xcb"));
    env.insert(u8("ZORV_CLOUD_BASE"), fake.base().toString());
    env.insert(u8("ZORV_CLOUD_CA"), CloudFake::test_ca_path());
    // Without a session bus, libdbus would start one: it forks, and the child of an
    // instrumented IDE with threads running can hang in the allocator before it execs,
    // leaving the start waiting on it. An address that fails at once says "no bus".
    if (!env.contains(u8("DBUS_SESSION_BUS_ADDRESS")))
        env.insert(u8("DBUS_SESSION_BUS_ADDRESS"), u8("unix:path=/nonexistent/session-bus"));
    env.insert(u8("ZORV_PREVIEW_PROBE"), u8("1"));
    ide.setProcessEnvironment(env);
    ide.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ide.start(u8(ZRV_IDE_BINARY), {});
    ASSERT_TRUE(ide.waitForStarted(10'000));
    Probe probe(ide);

    const QString project = u8("/api/projects/") + id;
    ASSERT_TRUE(wait_until([&] { return fake.count(project) >= 1; }, 30'000));
    QString window;
    ASSERT_TRUE(wait_until(
        [&] {
            window = QString::fromLatin1(
                s_x->tool(u8("xdotool"),
                       { u8("search"), u8("--onlyvisible"), u8("--name"), u8("Tobrin IDE") })
                    .split('\n')
                    .value(0));
            return !window.isEmpty();
        },
        20'000));
    wait_until([] { return false; }, 1500);
    // The first card after "new project" (the window opens 1440x900) opens the project window
    // with its preview.
    s_x->tool(u8("xdotool"),
        { u8("mousemove"), u8("--window"), window, u8("491"), u8("735"), u8("click"), u8("1") });

    // The page's red box shows in the preview once the engine has drawn it.
    ASSERT_TRUE(wait_until(
        [&] {
            const QRect red = box_of(s_x->shot(), qRgb(255, 0, 0));
            return red.width() > 40 && red.height() > 40;
        },
        30'000))
        << "the preview never showed the page" << kept(out, s_x->shot(), "no_page.png");
    // The window opens at most 900 px high, too low for the whole phone at scale 1; without
    // a window manager the test grows it itself, and the wide pane fits the phone at scale 1.
    s_x->tool(u8("xdotool"), { u8("windowmove"), window, u8("0"), u8("0") });
    s_x->tool(u8("xdotool"), { u8("windowsize"), window, u8("1500"), u8("1190") });
    QImage shot;
    QRect red;
    ASSERT_TRUE(wait_until(
        [&] {
            shot = s_x->shot();
            red = box_of(shot, qRgb(255, 0, 0));
            return red.size() == QSize(200, 200);
        },
        20'000))
        << "the phone never reached scale 1: box " << red.width() << "x" << red.height()
        << kept(out, shot, "not_scale_1.png");
    // The page's green background surrounds it: the engine's frame, not a placeholder.
    EXPECT_GT(box_of(shot, qRgb(0, 255, 0)).width(), red.width());

    {
        SCOPED_TRACE("the screen shows the engine's frame pixel for pixel");
        const QStringList bars = probe.all(u8("status-bar"));
        ASSERT_FALSE(bars.isEmpty());
        const int status_bar = bars.last().toInt();
        // Everything below the status bar is compared: the whole page.
        ASSERT_LT(status_bar, 100);
        const QString path = out.filePath(u8("frame.png"));
        // The engine settles first: both images are of an idle page.
        wait_until([&] { return probe.ticks_still_ms() > 1000; }, 20'000);
        shot = s_x->shot();
        ASSERT_EQ(probe.ask(u8("capture ") + path, u8("capture")), u8("ok"));
        const QImage frame = QImage(path).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(frame.size(), QSize(375, 812));
        const QPoint at = red.topLeft() - box_of(frame, qRgb(255, 0, 0)).topLeft();
        ASSERT_TRUE(shot.rect().contains(QRect(at, frame.size())))
            << "the phone is cut off at " << at.x() << "," << at.y();
        int differing = 0;
        for (int y = status_bar; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                if ((frame.pixel(x, y) & 0xFFFFFF)
                    != (shot.pixel(at.x() + x, at.y() + y) & 0xFFFFFF))
                    ++differing;
        EXPECT_EQ(differing, 0);
        if (differing > 0) {
            shot.copy(QRect(at, frame.size())).save(out.filePath(u8("shot.png")));
            out.setAutoRemove(false);
            ADD_FAILURE() << "frame and screen kept in " << out.path().toStdString();
        }
    }

    {
        SCOPED_TRACE("the host stops ticking once idle and ticks again on input");
        ASSERT_TRUE(wait_until([&] { return probe.ticks_still_ms() > 1500; }, 20'000))
            << "the host never went idle";
        const std::uint64_t idle = probe.ticks();
        wait_until([] { return false; }, 500);
        EXPECT_EQ(probe.ticks(), idle);

        // A click on the box runs its tap handler, which turns it blue.
        click_at(red.center());
        QRect blue;
        EXPECT_TRUE(wait_until(
            [&] {
                blue = box_of(s_x->shot(), qRgb(0, 0, 255));
                return blue.width() > 40;
            },
            10'000))
            << "the click never reached the page";
        EXPECT_EQ(blue, red);
        EXPECT_TRUE(wait_until([&] { return probe.ticks() > idle; }, 5000))
            << "ticks " << probe.all(u8("ticks")).join(u8(" ")).toStdString();
        // The handler's data change is the page's.
        EXPECT_EQ(probe.ask(u8("getCurrentPages()[0].data.count"), u8("eval")), u8("ok 1"));
    }

    {
        SCOPED_TRACE("the page's console lines reach the console tab");
        EXPECT_TRUE(wait_until(
            [&] {
                return probe.saw(u8("console"), u8("log preview demo ready"))
                    && probe.saw(u8("console"), u8("log flipped 1"));
            },
            10'000))
            << probe.all(u8("console")).join(u8(" | ")).toStdString();
    }

    {
        SCOPED_TRACE("a request shows in the network and console tabs; the host still idles");
        EXPECT_EQ(probe.all(u8("net")).value(0), u8("ok")) << "the network hook took wx.request";
        const QRect fetch = box_of(s_x->shot(), qRgb(255, 0, 255));
        ASSERT_GT(fetch.width(), 40);
        click_at(fetch.center());
        // The request reaches the loopback peer and is answered on a later turn; both tabs say
        // so.
        const QString row = u8("GET 200 ") + echo_url;
        const QString line = u8("log request answered 200");
        EXPECT_TRUE(wait_until(
            [&] { return probe.saw(u8("request"), row) && probe.saw(u8("console"), line); },
            10'000))
            << "network " << probe.all(u8("request")).join(u8(" | ")).toStdString() << "; console "
            << probe.all(u8("console")).join(u8(" | ")).toStdString();
        EXPECT_EQ(echo.hits("/echo"), 1) << "the request reached the peer";
        // The network log is polled by evaluating code in the page; reading changes nothing,
        // so the host stays idle through several polls.
        EXPECT_TRUE(wait_until([&] { return probe.ticks_still_ms() > 3000; }, 20'000))
            << "the host never went idle while the network log was polled";
    }

    {
        SCOPED_TRACE("typed text reaches the page's input");
        const QRect field = box_of(s_x->shot(), qRgb(255, 255, 0));
        ASSERT_GT(field.width(), 100);
        click_at(field.center());
        // The engine tells the IDE the field took focus ("inputFocus"), which points the
        // window's input proxy at it. Typed text is not echoed back: the page's data shows it.
        EXPECT_TRUE(wait_until([&] { return !probe.all(u8("input")).isEmpty(); }, 5000));
        s_x->tool(u8("xdotool"), { u8("type"), u8("--delay"), u8("30"), u8("hello") });
        QString text;
        EXPECT_TRUE(wait_until(
            [&] {
                text = probe.ask(u8("getCurrentPages()[0].data.text"), u8("eval"));
                return text == u8("ok hello");
            },
            10'000))
            << "the page's data holds " << text.toStdString();
        // The field paints the text over its yellow.
        const QImage typed = s_x->shot();
        int inked = 0;
        for (int y = field.top(); y <= field.bottom(); ++y)
            for (int x = field.left(); x <= field.right(); ++x)
                if ((typed.pixel(x, y) & 0xFFFFFF) != 0xFFFF00) ++inked;
        EXPECT_GT(inked, 20);
    }

    // The REPL's evaluation answers in the running page.
    EXPECT_EQ(probe.ask(u8("getCurrentPages().length"), u8("eval")), u8("ok 1"));

    ide.kill();
    ide.waitForFinished(5000);
}

// Where a shown widget of the IDE is on the screen, through the probe; empty when none is.
QRect where(Probe& probe, const QString& name)
{
    const QStringList parts = probe.ask(u8("where ") + name, u8("where")).split(u' ');
    if (parts.size() != 5 || parts[0] != name) return {};
    return QRect(parts[1].toInt(), parts[2].toInt(), parts[3].toInt(), parts[4].toInt());
}

// Waits until the widget is on screen and has stayed in one place for 100 ms, then clicks its
// centre (or a point inside it). A dialog's card may still grow or move just after it shows
// (its layout settling, the window under it resizing): a click aimed at where its button was
// first seen can land on the scrim around the card, which answers no.
bool click_widget(Probe& probe, const QString& name, std::optional<QPoint> offset = std::nullopt)
{
    QRect at;
    QElapsedTimer still;
    if (!wait_until(
            [&] {
                const QRect now = where(probe, name);
                if (now.isEmpty() || now != at) {
                    at = now;
                    still.start();
                    return false;
                }
                return still.elapsed() >= 100;
            },
            15'000))
        return false;
    click_at(offset ? at.topLeft() + *offset : at.center());
    return true;
}

int requests(CloudFake& fake, const QByteArray& method, const QString& path)
{
    int n = 0;
    for (const auto& r : fake.requests())
        if (r.method == method && r.path == path) ++n;
    return n;
}

// The IDE layout of the demo with an "ai" version and a change made on the service, in the
// dark and the light theme: the versions view lists both; an edit typed in the code editor
// and saved shows among the uncommitted changes; a message typed in its box commits a version
// with it; the AI's version opens a file's diff from what was fetched ahead and is undone; the
// share dialog makes a link with a password; the publish dialog shoots the running preview
// and submits it with the shot.
class VersionsOnScreen : public ::testing::TestWithParam<const char*> { };

// A pixel of plain ground (a panel's or a dialog card's) is light in the light theme and dark
// in the dark one.
void expect_ground(const QString& theme, QRgb ground, const char* what)
{
    if (theme == QLatin1String("light"))
        EXPECT_GT(qGray(ground), 200) << what << " " << std::hex << ground;
    else
        EXPECT_LT(qGray(ground), 70) << what << " " << std::hex << ground;
}

TEST_P(VersionsOnScreen, VersionsShareAndPublishOnScreen)
{
    const QString theme = u8(GetParam());
    zrv::testing::qt_app();
    zrv::testing::XDisplay x;
    if (!x.start(u8("1920x1200x24"))) GTEST_SKIP() << "Xvfb could not start";
    s_x = &x;
    QTemporaryDir home;
    QTemporaryDir out;
    const QString shots = qEnvironmentVariable("ZORV_WORKBENCH_SHOTS", out.path());
    CloudFake fake;
    ASSERT_TRUE(fake.start());
    fake.add_user(u8("ann@example.com"), u8("secret-pass"), u8("Ann"));
    const QString uid = fake.user_id(u8("ann@example.com"));
    const QString id = fake.projects().add(
        uid, u8("预览"), u8("blank"), fixture_files(u8("http://127.0.0.1:1/echo")));
    const qint64 ai = fake.projects().record_version(uid, id, u8("ai"), u8("加了说明"),
        { { u8("README.md"), FakeProjectStore::File { false, "# 预览\n说明\n" } } });
    // Changed on the service since the last version: the working copy has one change.
    fake.projects().find(uid, id)->files[u8("notes.txt")] = { false, "todo\n" };
    fake.market().set_signed(uid, 1);
    fake.market().add(uid, id, { { "title", "预览" }, { "category", "工具效率" } },
        cloud_test::FakeMarket::Review::Live);
    {
        QSettings ini(home.filePath(u8("config/tobrin/tobrin-ide.ini")), QSettings::IniFormat);
        ini.setValue(
            u8("prefs/cookie"), u8("ide_session=") + fake.issue_session(u8("ann@example.com")));
        ini.setValue(u8("prefs/bench:mode"), u8("ide"));
        ini.setValue(u8("prefs/theme"), theme);
        ini.sync();
    }
    const QString suffix = u8("_") + theme + u8(".png");
    QProcess ide;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u8("HOME"), home.path());
    env.insert(u8("XDG_CONFIG_HOME"), home.filePath(u8("config")));
    env.insert(u8("XDG_DATA_HOME"), home.filePath(u8("data")));
    env.insert(u8("XDG_CACHE_HOME"), home.filePath(u8("cache")));
    env.insert(u8("DISPLAY"), s_x->name());
    env.insert(u8("QT_QPA_PLATFORM"), u8("xcb"));
    env.insert(u8("ZORV_CLOUD_BASE"), fake.base().toString());
    env.insert(u8("ZORV_CLOUD_CA"), CloudFake::test_ca_path());
    // Without a session bus, libdbus would start one: it forks, and the child of an
    // instrumented IDE with threads running can hang in the allocator before it execs,
    // leaving the start waiting on it. An address that fails at once says "no bus".
    if (!env.contains(u8("DBUS_SESSION_BUS_ADDRESS")))
        env.insert(u8("DBUS_SESSION_BUS_ADDRESS"), u8("unix:path=/nonexistent/session-bus"));
    env.insert(u8("ZORV_PREVIEW_PROBE"), u8("1"));
    ide.setProcessEnvironment(env);
    ide.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ide.start(u8(ZRV_IDE_BINARY), {});
    ASSERT_TRUE(ide.waitForStarted(10'000));
    Probe probe(ide);
    const QString project = u8("/api/projects/") + id;
    ASSERT_TRUE(wait_until([&] { return fake.count(project) >= 1; }, 30'000));
    QString window;
    ASSERT_TRUE(wait_until(
        [&] {
            window = QString::fromLatin1(
                s_x->tool(u8("xdotool"),
                       { u8("search"), u8("--onlyvisible"), u8("--name"), u8("Tobrin IDE") })
                    .split('\n')
                    .value(0));
            return !window.isEmpty();
        },
        20'000));
    wait_until([] { return false; }, 1500);
    s_x->tool(u8("xdotool"),
        { u8("mousemove"), u8("--window"), window, u8("491"), u8("735"), u8("click"), u8("1") });
    ASSERT_TRUE(wait_until(
        [&] {
            const QRect red = box_of(s_x->shot(), qRgb(255, 0, 0));
            return red.width() > 20 && red.height() > 20;
        },
        30'000))
        << "the preview never showed the page" << kept(out, s_x->shot(), "versions_no_page.png");

    // The versions view: the third item of the activity bar.
    ASSERT_TRUE(click_widget(probe, u8("activity-bar"), QPoint(24, 2 * 44 + 22)))
        << kept(out, s_x->shot(), "versions_no_bar.png");
    ASSERT_TRUE(wait_until([&] { return fake.count(project + u8("/versions")) >= 1; }, 15'000));
    {
        SCOPED_TRACE("the view is painted in the theme");
        QRect panel;
        ASSERT_TRUE(wait_until(
            [&] {
                panel = where(probe, u8("versionsPanel"));
                return !panel.isEmpty();
            },
            10'000));
        // Below the list: the panel's own colour.
        expect_ground(
            theme, s_x->shot().pixel(panel.left() + 6, panel.bottom() - 6), "the versions view");
    }

    // An edit typed in the code editor: quick open the app's script, add a line, save. The
    // view, on screen, lists it once the save is in.
    {
        QRect editor;
        ASSERT_TRUE(wait_until(
            [&] {
                editor = where(probe, u8("editor-area"));
                return !editor.isEmpty();
            },
            10'000));
        click_at(editor.topLeft() + QPoint(100, 120));
        s_x->tool(u8("xdotool"), { u8("key"), u8("ctrl+p") });
        wait_until([] { return false; }, 500);
        s_x->tool(u8("xdotool"), { u8("type"), u8("--delay"), u8("20"), u8("app.js") });
        wait_until([] { return false; }, 500);
        s_x->tool(u8("xdotool"), { u8("key"), u8("Return") });
        wait_until([] { return false; }, 800);
        click_at(editor.topLeft() + QPoint(100, 120));
        s_x->tool(u8("xdotool"), { u8("key"), u8("ctrl+End") });
        s_x->tool(u8("xdotool"), { u8("key"), u8("Return") });
        s_x->tool(u8("xdotool"), { u8("type"), u8("--delay"), u8("20"), u8("// typed on screen") });
        s_x->tool(u8("xdotool"), { u8("key"), u8("ctrl+s") });
        const auto saved = [&] {
            const auto& files = fake.projects().find(uid, id)->files;
            const auto it = files.find(u8("app.js"));
            return it != files.end() && it->second.bytes.contains("// typed on screen");
        };
        ASSERT_TRUE(wait_until(saved, 15'000))
            << "the typed edit was never saved" << kept(out, s_x->shot(), "versions_not_saved.png");
        ASSERT_TRUE(
            wait_until([&] { return !where(probe, u8("change-0-app.js")).isEmpty(); }, 15'000))
            << "the saved edit never showed among the changes"
            << kept(out, s_x->shot(), "versions_no_change.png");
        s_x->shot().save(shots + u8("/versions_edited") + suffix);
    }
    ASSERT_TRUE(click_widget(probe, u8("versionMessage")))
        << kept(out, s_x->shot(), "versions_no_box.png");
    s_x->tool(u8("xdotool"), { u8("type"), u8("--delay"), u8("20"), u8("notes") });
    s_x->tool(u8("xdotool"), { u8("key"), u8("Return") });
    ASSERT_TRUE(
        wait_until([&] { return requests(fake, "POST", project + u8("/versions")) == 1; }, 15'000))
        << kept(out, s_x->shot(), "versions_no_commit.png");
    Json posted;
    for (const auto& r : fake.requests())
        if (r.method == "POST" && r.path == project + u8("/versions")) posted = r.json();
    EXPECT_EQ(posted["message"], "notes");
    {
        // The version holds the typed edit and the service's change.
        const auto& versions = fake.projects().find(uid, id)->history->versions;
        ASSERT_FALSE(versions.empty());
        EXPECT_EQ(versions.back().message, u8("notes"));
        EXPECT_TRUE(versions.back().files.count(u8("app.js")));
        EXPECT_TRUE(versions.back().files.count(u8("notes.txt")));
    }
    // The list comes back without working changes and with the new version on top.
    ASSERT_TRUE(wait_until([&] { return fake.count(project + u8("/versions")) >= 2; }, 15'000));
    wait_until([] { return false; }, 800);
    s_x->shot().save(shots + u8("/versions_committed") + suffix);

    // The AI's version, expanded; its file's diff opens from the prefetched diffs.
    ASSERT_TRUE(click_widget(probe, u8("version-%1").arg(ai)));
    const QString row = u8("change-%1-README.md").arg(ai);
    ASSERT_TRUE(click_widget(probe, row)) << kept(out, s_x->shot(), "versions_no_row.png");
    EXPECT_TRUE(wait_until([&] { return !where(probe, u8("versionsDiff")).isEmpty(); }, 10'000))
        << kept(out, s_x->shot(), "versions_no_diff.png");
    EXPECT_EQ(fake.count(project + u8("/versions/%1/diff").arg(ai)), 0)
        << "the diff came from the cache";
    s_x->shot().save(shots + u8("/versions_diff") + suffix);
    s_x->tool(u8("xdotool"), { u8("key"), u8("Escape") });
    ASSERT_TRUE(wait_until([&] { return where(probe, u8("versionsDiff")).isEmpty(); }, 10'000));

    // Undo the AI's version after confirming: its file goes, on the service and in the IDE.
    ASSERT_TRUE(click_widget(probe, u8("undo-%1").arg(ai)));
    QRect card;
    ASSERT_TRUE(wait_until(
        [&] {
            card = where(probe, u8("versionsUndoCard"));
            return !card.isEmpty();
        },
        10'000));
    // The confirm button is the last of the card's bottom row.
    click_at(QPoint(card.right() - 50, card.bottom() - 32));
    ASSERT_TRUE(wait_until(
        [&] { return requests(fake, "POST", project + u8("/versions/%1/revert").arg(ai)) == 1; },
        15'000))
        << kept(out, s_x->shot(), "versions_no_undo.png");
    EXPECT_FALSE(fake.projects().find(uid, id)->files.count(u8("README.md")));
    // The list comes back with the undo on top (after the commit: the AI's number plus two).
    ASSERT_TRUE(
        wait_until([&] { return !where(probe, u8("version-%1").arg(ai + 2)).isEmpty(); }, 15'000))
        << "the list was not refreshed" << kept(out, s_x->shot(), "versions_not_refreshed.png");
    s_x->shot().save(shots + u8("/versions_undone") + suffix);

    // Share with a password.
    ASSERT_TRUE(click_widget(probe, u8("title-share"))) << kept(out, s_x->shot(), "no_share.png");
    ASSERT_TRUE(click_widget(probe, u8("sharePassword")));
    {
        // The dialog's card, just left of the password field.
        const QRect field = where(probe, u8("sharePassword"));
        expect_ground(theme, s_x->shot().pixel(field.left() - 8, field.center().y()),
            "the share dialog's card");
    }
    s_x->tool(u8("xdotool"), { u8("type"), u8("--delay"), u8("20"), u8("p1") });
    ASSERT_TRUE(click_widget(probe, u8("shareCreate")));
    ASSERT_TRUE(
        wait_until([&] { return requests(fake, "POST", project + u8("/shares")) == 1; }, 15'000))
        << kept(out, s_x->shot(), "share_not_made.png");
    for (const auto& r : fake.requests()) {
        if (r.method == "POST" && r.path == project + u8("/shares")) {
            EXPECT_EQ(r.json()["password"], "p1");
        }
    }
    wait_until([] { return false; }, 800);
    s_x->shot().save(shots + u8("/share_made") + suffix);
    s_x->tool(u8("xdotool"), { u8("key"), u8("Escape") });
    ASSERT_TRUE(wait_until([&] { return where(probe, u8("sharePassword")).isEmpty(); }, 10'000));

    // Publish a new version with a shot of the running preview.
    ASSERT_TRUE(click_widget(probe, u8("title-publish")))
        << kept(out, s_x->shot(), "no_publish.png");
    // The form moves into place once the market's answer is in: the footer shows with it.
    ASSERT_TRUE(wait_until([&] { return !where(probe, u8("publishSubmit")).isEmpty(); }, 15'000));
    wait_until([] { return false; }, 500);
    {
        // The card's footer, left of the submit button.
        const QRect submit = where(probe, u8("publishSubmit"));
        expect_ground(theme, s_x->shot().pixel(submit.left() - 8, submit.center().y()),
            "the publish dialog's card");
    }
    ASSERT_TRUE(click_widget(probe, u8("publishShoot"))) << kept(out, s_x->shot(), "no_shoot.png");
    ASSERT_TRUE(wait_until([&] { return !where(probe, u8("shot")).isEmpty(); }, 20'000))
        << kept(out, s_x->shot(), "no_shot.png");
    ASSERT_TRUE(click_widget(probe, u8("publishSubmit")));
    const QString listing = u8("/api/market/listings/L1");
    ASSERT_TRUE(wait_until([&] { return requests(fake, "PUT", listing) == 1; }, 15'000))
        << kept(out, s_x->shot(), "not_published.png");
    Json body;
    for (const auto& r : fake.requests())
        if (r.method == "PUT" && r.path == listing) body = r.json();
    ASSERT_EQ(body["shots"].size(), 1u);
    const std::string data = body["shots"][0].get<std::string>();
    const std::string prefix = "data:image/jpeg;base64,";
    ASSERT_EQ(data.rfind(prefix, 0), 0u);
    const QImage shot = QImage::fromData(
        QByteArray::fromBase64(QByteArray::fromStdString(data.substr(prefix.size()))), "JPEG");
    EXPECT_FALSE(shot.isNull());
    EXPECT_LE(shot.width(), 720);
    // The preview's red box is in the shot (JPEG shifts colours a little).
    int red = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            red += qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
        }
    EXPECT_GT(red, 400);
    wait_until([] { return false; }, 800);
    s_x->shot().save(shots + u8("/publish_done") + suffix);

    ide.kill();
    ide.waitForFinished(5000);
}

INSTANTIATE_TEST_SUITE_P(Themes, VersionsOnScreen, ::testing::Values("dark", "light"),
    [](const auto& info) { return std::string(info.param); });

// The real binary signed in to the fake service, opening the first project of the home page:
// one of the fixture apps. Its window is moved to the screen's corner and grown so the
// phone shows at scale 1.
struct GameIde {
    zrv::testing::XDisplay x;
    QTemporaryDir home;
    QTemporaryDir out;
    CloudFake fake;
    QString uid;
    QString id;
    QProcess ide;
    std::unique_ptr<Probe> probe;
    QString window;
    bool skipped { false };

    ~GameIde()
    {
        ide.kill();
        ide.waitForFinished(5000);
    }

    // False (with the failure added) when the project window never came up.
    bool open(const QString& fixture, const QString& first_line)
    {
        if (!x.start(u8("1920x1200x24"))) {
            skipped = true;
            return false;
        }
        s_x = &x;
        if (!fake.start()) {
            ADD_FAILURE() << "the fake service did not start";
            return false;
        }
        fake.add_user(u8("ann@example.com"), u8("secret-pass"), u8("Ann"));
        uid = fake.user_id(u8("ann@example.com"));
        id = fake.projects().add(uid, u8("小游戏"), u8("blank"), fixture_files(QString(), fixture));
        {
            QSettings ini(home.filePath(u8("config/tobrin/tobrin-ide.ini")), QSettings::IniFormat);
            ini.setValue(
                u8("prefs/cookie"), u8("ide_session=") + fake.issue_session(u8("ann@example.com")));
            ini.setValue(u8("prefs/bench:mode"), u8("agent"));
            ini.setValue(u8("prefs/lay:dock"), 480.0);
            // The simulated ads' console lines in their own words.
            ini.setValue(u8("prefs/lang"), u8("zh"));
            ini.sync();
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u8("HOME"), home.path());
        env.insert(u8("XDG_CONFIG_HOME"), home.filePath(u8("config")));
        env.insert(u8("XDG_DATA_HOME"), home.filePath(u8("data")));
        env.insert(u8("XDG_CACHE_HOME"), home.filePath(u8("cache")));
        env.insert(u8("DISPLAY"), s_x->name());
        env.insert(u8("QT_QPA_PLATFORM"), u8("xcb"));
        env.insert(u8("ZORV_CLOUD_BASE"), fake.base().toString());
        env.insert(u8("ZORV_CLOUD_CA"), CloudFake::test_ca_path());
        // Without a session bus, libdbus would start one: it forks, and the child of an
        // instrumented IDE with threads running can hang in the allocator before it execs,
        // leaving the start waiting on it. An address that fails at once says "no bus".
        if (!env.contains(u8("DBUS_SESSION_BUS_ADDRESS")))
            env.insert(u8("DBUS_SESSION_BUS_ADDRESS"), u8("unix:path=/nonexistent/session-bus"));
        env.insert(u8("ZORV_PREVIEW_PROBE"), u8("1"));
        ide.setProcessEnvironment(env);
        ide.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ide.start(u8(ZRV_IDE_BINARY), {});
        if (!ide.waitForStarted(10'000)) {
            ADD_FAILURE() << "the IDE did not start";
            return false;
        }
        probe = std::make_unique<Probe>(ide);
        if (!wait_until([&] { return fake.count(u8("/api/projects/") + id) >= 1; }, 30'000)) {
            ADD_FAILURE() << "the IDE never loaded the project list";
            return false;
        }
        if (!wait_until(
                [&] {
                    window = QString::fromLatin1(s_x->tool(u8("xdotool"),
                                                        { u8("search"), u8("--onlyvisible"),
                                                            u8("--name"), u8("Tobrin IDE") })
                                                     .split('\n')
                                                     .value(0));
                    return !window.isEmpty();
                },
                20'000)) {
            ADD_FAILURE() << "the IDE's window never showed";
            return false;
        }
        wait_until([] { return false; }, 1500);
        s_x->tool(u8("xdotool"),
            { u8("mousemove"), u8("--window"), window, u8("491"), u8("735"), u8("click"),
                u8("1") });
        if (!wait_until([&] { return probe->saw(u8("console"), first_line); }, 30'000)) {
            ADD_FAILURE() << "the game never started: "
                          << probe->all(u8("console")).join(u8(" | ")).toStdString()
                          << kept(out, s_x->shot(), "no_game.png");
            return false;
        }
        s_x->tool(u8("xdotool"), { u8("windowmove"), window, u8("0"), u8("0") });
        s_x->tool(u8("xdotool"), { u8("windowsize"), window, u8("1500"), u8("1190") });
        return true;
    }
};

// How far the bands of the flick demo have scrolled on screen, read down the column `x`
// between `top` and `bottom`: the first band whose upper edge shows (a row of its colour with
// another colour above it) lies `index` * 100 px below where band 0 began. `green` names a
// band's colour from its green channel (none for other colours).
template <typename Green>
std::optional<int> scrolled_on_screen(
    const QImage& shot, int x, int top, int bottom, int first_top, Green&& green)
{
    for (int y = top + 1; y < bottom; ++y) {
        const std::optional<int> here = green(shot.pixel(x, y));
        if (!here || green(shot.pixel(x, y - 1)) == here) continue;
        return first_top + 100 * *here - y;
    }
    return std::nullopt;
}

// The flick demo in the real binary: a mouse flick in the preview flings the page on past
// where the finger let go and a slow drag moves the scroll-view at its top by the finger's
// way; screen shots show each where the page says it scrolled.
TEST(PreviewOnScreen, AFlickFlingsThePageAndADragMovesItsScrollView)
{
    zrv::testing::qt_app();
    GameIde run;
    if (!run.open(u8("flick_demo"), u8("log flick demo ready"))) {
        if (run.skipped) GTEST_SKIP() << "Xvfb could not start";
        return;
    }
    Probe& probe = *run.probe;
    QTemporaryDir& out = run.out;
    const QString shots = qEnvironmentVariable("ZORV_WORKBENCH_SHOTS");
    const auto page_band = [](QRgb c) -> std::optional<int> {
        if (qRed(c) != 200 || qBlue(c) != 60 || qGreen(c) % 4 != 0) return std::nullopt;
        return qGreen(c) / 4;
    };
    const auto inner_band = [](QRgb c) -> std::optional<int> {
        if (qRed(c) != 30 || qBlue(c) != 220 || qGreen(c) % 6 != 0) return std::nullopt;
        return qGreen(c) / 6;
    };
    // The phone at scale 1: the scroll-view's first band and the page's first band below it.
    QImage shot;
    QRect inner, first;
    ASSERT_TRUE(wait_until(
        [&] {
            shot = s_x->shot();
            inner = box_of(shot, qRgb(30, 0, 220));
            first = box_of(shot, qRgb(200, 0, 60));
            return inner.size() == QSize(375, 100) && first.size() == QSize(375, 100);
        },
        20'000))
        << "the bands never showed at scale 1: " << first.width() << "x" << first.height()
        << kept(out, shot, "flick_not_scale_1.png");
    ASSERT_EQ(first.top(), inner.top() + 200);
    if (!shots.isEmpty()) shot.save(shots + u8("/flick_before.png"));
    const int x = first.center().x();
    const int screen_bottom = inner.top() + 700;
    const auto number = [&](const char* expression) {
        const QString answer = probe.ask(u8(expression), u8("eval"));
        return answer.startsWith(u8("ok ")) ? answer.mid(3).toDouble() : -1.0;
    };
    // The host ticks while anything moves; a still second after a short wait is rest.
    const auto settle = [&] {
        wait_until([] { return false; }, 300);
        wait_until([&] { return probe.ticks_still_ms() > 1000; }, 20'000);
    };
    const auto drag = [&](int from_y, int to_y, int steps, const char* pause, const char* hold) {
        QStringList args { u8("mousemove"), QString::number(x), QString::number(from_y),
            u8("mousedown"), u8("1") };
        for (int i = 1; i <= steps; ++i)
            args << u8("sleep") << u8(pause) << u8("mousemove") << QString::number(x)
                 << QString::number(from_y + (to_y - from_y) * i / steps);
        s_x->tool(u8("xdotool"), args << u8("sleep") << u8(hold) << u8("mouseup") << u8("1"));
    };

    {
        SCOPED_TRACE("a flick on the page flings it on after the finger lets go");
        // 240 px up in 8 moves 12 ms apart, released while moving.
        drag(inner.top() + 600, inner.top() + 360, 8, "0.012", "0");
        settle();
        const double top = number("getCurrentPages()[0].top");
        EXPECT_GT(top, 240 + 100) << "the page stopped with the finger";
        shot = s_x->shot();
        if (!shots.isEmpty()) shot.save(shots + u8("/flick_after.png"));
        // Below the scroll-view, which a page scroll carries up with it.
        const auto seen
            = scrolled_on_screen(shot, x, inner.top(), screen_bottom, first.top(), page_band);
        ASSERT_TRUE(seen) << kept(out, shot, "flick_after.png");
        EXPECT_NEAR(*seen, top, 1.0) << kept(out, shot, "flick_after.png");
        EXPECT_EQ(number("getCurrentPages()[0].innerTop"), 0);
    }

    {
        SCOPED_TRACE("a slow drag in the scroll-view moves it by the finger's way and stops");
        // Back to the top, where the scroll-view shows again.
        ASSERT_EQ(
            probe.ask(u8("wx.pageScrollTo({ scrollTop: 0, duration: 0 }), 'sent'"), u8("eval")),
            u8("ok sent"));
        settle();
        ASSERT_EQ(number("getCurrentPages()[0].top"), 0);
        // 120 px up in 12 moves 40 ms apart, held still before the release: no fling.
        drag(inner.top() + 170, inner.top() + 50, 12, "0.04", "0.3");
        settle();
        const double moved = number("getCurrentPages()[0].innerTop");
        EXPECT_GE(moved, 100);
        EXPECT_LE(moved, 120);
        EXPECT_EQ(number("getCurrentPages()[0].top"), 0) << "the page itself stayed";
        shot = s_x->shot();
        if (!shots.isEmpty()) shot.save(shots + u8("/drag_after.png"));
        const auto seen
            = scrolled_on_screen(shot, x, inner.top(), inner.top() + 200, inner.top(), inner_band);
        ASSERT_TRUE(seen) << kept(out, shot, "drag_after.png");
        EXPECT_NEAR(*seen, moved, 1.0) << kept(out, shot, "drag_after.png");
        // The page's bands stayed where they were.
        EXPECT_EQ(box_of(shot, qRgb(200, 0, 60)), first);
    }
}

// The mini-game demo in the real binary: the preview shows the game's frame pixel for
// pixel, a click draws where it landed, the banner ad's placeholder sits at its rectangle and
// the rewarded ad walks through both of its endings.
TEST(PreviewOnScreen, AMiniGameRunsWithItsSimulatedAds)
{
    zrv::testing::qt_app();
    GameIde run;
    if (!run.open(u8("game_demo"), u8("log game demo ready 375x812"))) {
        if (run.skipped) GTEST_SKIP() << "Xvfb could not start";
        return;
    }
    Probe& probe = *run.probe;
    QTemporaryDir& out = run.out;
    // Where the screens worth a look go when asked (ZORV_WORKBENCH_SHOTS).
    const QString shots = qEnvironmentVariable("ZORV_WORKBENCH_SHOTS");

    const QRgb field = qRgb(0x20, 0x30, 0x40);
    QImage shot;
    QRect phone;
    ASSERT_TRUE(wait_until(
        [&] {
            shot = s_x->shot();
            phone = box_of(shot, field);
            return phone.size() == QSize(375, 812);
        },
        20'000))
        << "the game never showed at scale 1: " << phone.width() << "x" << phone.height()
        << kept(out, shot, "game_not_scale_1.png");

    {
        SCOPED_TRACE("the banner ad's placeholder and the capsule sit at their rectangles");
        EXPECT_TRUE(wait_until(
            [&] { return probe.saw(u8("console"), u8("log banner resize 320x112")); }, 10'000))
            << probe.all(u8("console")).join(u8(" | ")).toStdString();
        const QRect stub = where(probe, u8("game-ad-stub"));
        EXPECT_EQ(stub, QRect(phone.topLeft() + QPoint(10, 500), QSize(320, 112)));
        const QRect capsule = where(probe, u8("game-capsule"));
        EXPECT_FALSE(capsule.isEmpty());

        SCOPED_TRACE("the screen shows the game's frame pixel for pixel");
        const QString path = out.filePath(u8("game.png"));
        shot = s_x->shot();
        ASSERT_EQ(probe.ask(u8("capture ") + path, u8("capture")), u8("ok"));
        const QImage frame = QImage(path).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(frame.size(), QSize(375, 812));
        int differing = 0;
        int compared = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                const QPoint at = phone.topLeft() + QPoint(x, y);
                // What the IDE draws over the game is its own.
                if (stub.contains(at) || capsule.adjusted(-1, -1, 1, 1).contains(at)) continue;
                ++compared;
                if ((frame.pixel(x, y) & 0xFFFFFF) != (shot.pixel(at) & 0xFFFFFF)) ++differing;
            }
        EXPECT_GT(compared, 375 * 700);
        EXPECT_EQ(differing, 0);
        if (differing > 0) {
            shot.copy(phone).save(out.filePath(u8("game_shot.png")));
            out.setAutoRemove(false);
            ADD_FAILURE() << "frame and screen kept in " << out.path().toStdString();
        }
    }

    {
        SCOPED_TRACE("a click reaches the game, which draws where it landed");
        click_at(phone.topLeft() + QPoint(200, 350));
        QRect green;
        EXPECT_TRUE(wait_until(
            [&] {
                green = box_of(s_x->shot(), qRgb(0, 255, 0));
                return green.width() >= 20;
            },
            10'000))
            << kept(out, s_x->shot(), "no_mark.png");
        EXPECT_EQ(green, QRect(phone.topLeft() + QPoint(190, 340), QSize(20, 20)));
        EXPECT_TRUE(wait_until(
            [&] { return probe.saw(u8("console"), u8("log touch at 200,350")); }, 5'000));
    }

    {
        SCOPED_TRACE(
            "the rewarded ad: shown once, refused a second time, claimed after five seconds");
        const QRect button = box_of(s_x->shot(), qRgb(255, 0, 255));
        ASSERT_EQ(button.size(), QSize(120, 60));
        // Counted from before the click: the ad cannot have been on screen longer.
        QElapsedTimer shown;
        shown.start();
        click_at(button.center());
        ASSERT_TRUE(
            wait_until([&] { return !where(probe, u8("game-full-ad")).isEmpty(); }, 10'000));
        if (!shots.isEmpty()) {
            s_x->shot().copy(phone).save(shots + u8("/game_rewarded_ad.png"));
            s_x->shot().save(shots + u8("/game_window.png"));
        }
        EXPECT_TRUE(wait_until(
            [&] {
                return probe.saw(u8("console"), u8("log second show refused errCode=1008"))
                    && probe.saw(
                        u8("console"), u8("info [广告模拟] 激励视频开始播放（预览里不放真广告）"));
            },
            10'000))
            << probe.all(u8("console")).join(u8(" | ")).toStdString();
        const QString claimed = u8("info [广告模拟] 激励视频看完了（isEnded: true）");
        // The claim button takes a click only once the countdown is over.
        EXPECT_TRUE(wait_until(
            [&] {
                click_widget(probe, u8("game-ad-primary"));
                wait_until([&] { return probe.saw(u8("console"), claimed); }, 400);
                return probe.saw(u8("console"), claimed);
            },
            15'000));
        // Five one-second ticks (a coarse timer may fire a little early).
        EXPECT_GE(shown.elapsed(), 4'700);
        EXPECT_TRUE(wait_until(
            [&] { return probe.saw(u8("console"), u8("log rewarded closed isEnded=true")); },
            10'000))
            << probe.all(u8("console")).join(u8(" | ")).toStdString();
        EXPECT_TRUE(wait_until([&] { return where(probe, u8("game-full-ad")).isEmpty(); }, 5'000));

        SCOPED_TRACE("left early, the game hears isEnded false");
        click_at(button.center());
        ASSERT_TRUE(click_widget(probe, u8("game-ad-leave")));
        EXPECT_TRUE(wait_until(
            [&] { return probe.saw(u8("console"), u8("log rewarded closed isEnded=false")); },
            10'000))
            << probe.all(u8("console")).join(u8(" | ")).toStdString();
        EXPECT_TRUE(wait_until(
            [&] {
                return probe.saw(
                    u8("console"), u8("info [广告模拟] 激励视频中途关掉（isEnded: false）"));
            },
            5'000));
    }

    // The REPL's evaluation answers in the running game.
    EXPECT_EQ(probe.ask(u8("typeof wx.createCanvas"), u8("eval")), u8("ok function"));
}

// A game whose project lacks its plugin: the library has none, so the banner names it; the
// plugin's script picked in the import dialog's file picker lands in the project, goes to the
// library, and the reloaded game runs it.
TEST(PreviewOnScreen, AMissingGamePluginIsImported)
{
    zrv::testing::qt_app();
    GameIde run;
    if (!run.open(u8("game_plugin_demo"), u8("log plugin missing"))) {
        if (run.skipped) GTEST_SKIP() << "Xvfb could not start";
        return;
    }
    Probe& probe = *run.probe;
    // The library is asked only once the user agreed.
    ASSERT_TRUE(click_widget(probe, u8("plugin-install-yes")))
        << kept(run.out, s_x->shot(), "no_install_question.png");
    EXPECT_TRUE(wait_until(
        [&] {
            return probe.saw(u8("console"),
                u8("warn game.json 用了插件 hero，项目里没有：点预览上方的「导入插件」放进 "
                   "__plugin__/"));
        },
        10'000))
        << probe.all(u8("console")).join(u8(" | ")).toStdString();
    // The install request may still be on its way when the console shows the warning.
    const QString install = u8("/api/projects/") + run.id + u8("/plugins/install");
    EXPECT_TRUE(wait_until([&] { return !run.fake.requests_to(install).empty(); }, 10'000));
    EXPECT_EQ(run.fake.requests_to(install).size(), 1u);
    const QRect banner = where(probe, u8("game-plugin-banner"));
    const QRect capsule = where(probe, u8("game-capsule"));
    ASSERT_FALSE(banner.isEmpty()) << kept(run.out, s_x->shot(), "no_banner.png");
    ASSERT_FALSE(capsule.isEmpty());
    EXPECT_EQ(banner.top(), capsule.bottom() + 1 + 8);
    if (const QString shots = qEnvironmentVariable("ZORV_WORKBENCH_SHOTS"); !shots.isEmpty())
        s_x->shot().save(shots + u8("/game_plugin_banner.png"));

    ASSERT_TRUE(click_widget(probe, u8("game-plugin-import")));
    ASSERT_TRUE(click_widget(probe, u8("plugin-file")));
    // The picker is the toolkit's own file dialog: the path typed into its name field.
    ASSERT_TRUE(click_widget(probe, u8("fileNameEdit")))
        << kept(run.out, s_x->shot(), "no_picker.png");
    s_x->tool(u8("xdotool"),
        { u8("type"), u8("--delay"), u8("5"), u8(ZRV_FIXTURES_DIR "/plugins/hero/hero.js") });
    s_x->tool(u8("xdotool"), { u8("key"), u8("Return") });
    // The code goes to the library only once the user agreed.
    ASSERT_TRUE(click_widget(probe, u8("plugin-contribute-yes")))
        << kept(run.out, s_x->shot(), "no_contribute_question.png");

    // The reloaded game finds its plugin.
    EXPECT_TRUE(wait_until(
        [&] { return probe.saw(u8("console"), u8("log plugin says hello from hero")); }, 30'000))
        << probe.all(u8("console")).join(u8(" | ")).toStdString()
        << kept(run.out, s_x->shot(), "no_plugin.png");
    EXPECT_TRUE(wait_until(
        [&] {
            const auto* project = run.fake.projects().find(run.uid, run.id);
            return project && project->files.contains(u8("__plugin__/wxHero/1.0.0/index.js"));
        },
        15'000))
        << "the imported plugin never reached the service";
    ASSERT_EQ(run.fake.plugins().contributed().size(), 1u);
    EXPECT_EQ(run.fake.plugins().contributed()[0], std::make_pair(u8("wxHero"), u8("1.0.0")));
    EXPECT_TRUE(where(probe, u8("game-plugin-banner")).isEmpty());
}

// Real-device debugging from the preview of the real binary: the preview's device button opens
// the dialog over a new session on the fake service; the code read off the screen is the
// session's payload; the scripted phone that scanned it talks to the IDE (over the LAN server
// when the machine has a LAN address, else through the service's relay) and the dialog's state
// follows it; the phone's console reaches the preview console; ending the session ends it on
// the service.
TEST(PreviewOnScreen, APhoneScansTheDeviceDialogsCodeAndIsFollowed)
{
    zrv::testing::qt_app();
    GameIde run;
    if (!run.open(u8("preview_demo"), u8("log preview demo ready"))) {
        if (run.skipped) GTEST_SKIP() << "Xvfb could not start";
        return;
    }
    Probe& probe = *run.probe;
    QTemporaryDir& out = run.out;
    const QString shots = qEnvironmentVariable("ZORV_WORKBENCH_SHOTS");
    const auto status = [&] {
        return probe.ask(u8("text deviceStatus"), u8("text")).mid(u8("deviceStatus ").size());
    };

    // The window was just grown: the button is clicked once it has settled where it is.
    ASSERT_TRUE(wait_until(
        [&] {
            if (!click_widget(probe, u8("preview-device"))) return false;
            return wait_until([&] { return !run.fake.debug().tokens().empty(); }, 2'000);
        },
        20'000))
        << "no session was opened on the service" << kept(out, s_x->shot(), "no_session.png");
    ASSERT_EQ(run.fake.debug().tokens().size(), 1u);
    QString payload;
    ASSERT_TRUE(wait_until(
        [&] {
            payload = probe.ask(u8("text deviceDebugDialog"), u8("text"))
                          .mid(u8("deviceDebugDialog ").size());
            return !payload.isEmpty() && payload != u8("none");
        },
        15'000))
        << kept(out, s_x->shot(), "no_device_code.png");
    EXPECT_TRUE(wait_until([&] { return status() == u8("等待手机扫码…"); }, 5'000))
        << status().toStdString();

    // The code as a phone's camera sees it: the screen's pixels, read by ZXing.
    const QRect code = where(probe, u8("deviceQr"));
    ASSERT_FALSE(code.isEmpty());
    QString scanned;
    const auto scan = [&] {
        const QImage shot = s_x->shot().copy(code);
        QImage framed(shot.width() + 80, shot.height() + 80, QImage::Format_RGB32);
        framed.fill(Qt::white);
        QPainter(&framed).drawImage(40, 40, shot);
        scanned = zrv::device_test::read_qr(framed);
        return scanned == payload;
    };
    EXPECT_TRUE(wait_until(scan, 10'000))
        << "read " << scanned.toStdString() << ", shown " << payload.toStdString()
        << kept(out, s_x->shot(), "device_code_unread.png");
    if (!shots.isEmpty()) s_x->shot().save(shots + u8("/device_dialog_waiting.png"));

    auto phone = zrv::device_test::DeviceClient::from_payload(scanned, CloudFake::test_ca());
    ASSERT_TRUE(phone);
    ASSERT_EQ(run.fake.debug().tokens().front(), phone->token());
    // Over the LAN when the code names the LAN server, else through the service.
    const auto road = phone->lan_url() ? zrv::device_test::DeviceClient::Road::Lan
                                       : zrv::device_test::DeviceClient::Road::Relay;
    SCOPED_TRACE(phone->lan_url() ? "over the LAN" : "through the relay");
    EXPECT_EQ(
        phone->hello(road, { { "device", "Pixel 8" }, { "platform", "android" } }).status, 200);
    EXPECT_TRUE(wait_until([&] { return status() == u8("已连接：Pixel 8（安卓）"); }, 15'000))
        << status().toStdString() << kept(out, s_x->shot(), "device_not_connected.png");
    const zrv::device_test::HttpAnswer files = phone->files(road);
    ASSERT_EQ(files.status, 200);
    QStringList paths;
    const zrv::device_test::Json listed = files.json();
    for (const auto& file : listed["files"])
        paths << QString::fromStdString(file["path"].get<std::string>());
    EXPECT_TRUE(paths.contains(u8("app.json"))) << paths.join(u8(" ")).toStdString();

    // The phone's console in the preview console, with its prefix; its perf record is not.
    phone->logs(road,
        zrv::device_test::Json::array(
            { { { "seq", 1 }, { "level", "log" }, { "cat", "console" }, { "text", "phone ready" } },
                { { "seq", 2 }, { "level", "info" }, { "cat", "perf" }, { "text", "fps 60" } } }));
    EXPECT_TRUE(wait_until(
        [&] { return probe.saw(u8("console"), u8("log [真机 Pixel 8] phone ready")); }, 15'000))
        << probe.all(u8("console")).join(u8(" | ")).toStdString();
    EXPECT_FALSE(probe.all(u8("console")).join(u8("\n")).contains(u8("fps 60")));
    if (!shots.isEmpty()) s_x->shot().save(shots + u8("/device_dialog_connected.png"));

    if (road == zrv::device_test::DeviceClient::Road::Relay) {
        // The phone leaves the relay: the service says so at the next poll.
        phone->bye();
        EXPECT_TRUE(wait_until(
            [&] { return status() == u8("Pixel 8 断开了：手机回到 App 会自动重连"); }, 15'000))
            << status().toStdString();
    }

    // Ending it closes the dialog and the service's session.
    ASSERT_TRUE(click_widget(probe, u8("deviceEnd")));
    EXPECT_TRUE(wait_until([&] { return run.fake.debug().find(phone->token())->gone; }, 15'000));
    EXPECT_TRUE(wait_until([&] { return where(probe, u8("deviceDebugDialog")).isEmpty(); }, 5'000));
}

} // namespace
