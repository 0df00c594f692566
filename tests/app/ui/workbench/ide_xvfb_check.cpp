// The real tobrin-ide binary on an X display of its own (1280×860, so the home page's layout
// and the card's place are fixed), signed in to
// the fake service through a login an older install kept in the settings: the home page lists
// the fixture project, a click on its card opens the project window in the stored mode.

#include "tests/support/cloud_fake/ai_service.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/ide_probe.h"
#include "tests/support/qt_app.h"
#include "tests/support/x_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>

#ifndef ZRV_IDE_BINARY
#error "the on-screen IDE test needs the binary's path"
#endif

namespace {

using zrv::cloud_test::CloudFake;
using zrv::cloud_test::wait_until;

// Where the outputs pane's second and third file rows sit in the agent layout of a window
// filling the test screen (read off its shot).
constexpr QPoint kOutputsSecondRow { 980, 142 };
constexpr QPoint kOutputsThirdRow { 980, 166 };

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

// The test's display, while it runs.
const zrv::testing::XDisplay* s_x = nullptr;

// Starts the IDE on display `x` with its home, settings, data and cache under `home`, signed in
// to `fake`; `tmp`, when given, is its temporary folder. Its output goes to the test's.
// With `probe` the IDE answers the probe's questions on its standard output (IdeProbe).
bool start_ide(QProcess& ide, const zrv::testing::XDisplay& x, const QTemporaryDir& home,
    CloudFake& fake, const QTemporaryDir* tmp = nullptr, bool probe = false)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u8("HOME"), home.path());
    if (tmp) env.insert(u8("TMPDIR"), tmp->path());
    env.insert(u8("XDG_CONFIG_HOME"), home.filePath(u8("config")));
    env.insert(u8("XDG_DATA_HOME"), home.filePath(u8("data")));
    env.insert(u8("XDG_CACHE_HOME"), home.filePath(u8("cache")));
    env.insert(u8("DISPLAY"), x.name());
    env.insert(u8("QT_QPA_PLATFORM"), u8("xcb"));
    env.insert(u8("ZORV_CLOUD_BASE"), fake.base().toString());
    env.insert(u8("ZORV_CLOUD_CA"), CloudFake::test_ca_path());
    // Without a session bus, libdbus would start one: it forks, and the child of an
    // instrumented IDE with threads running can hang in the allocator before it execs,
    // leaving the start waiting on it. An address that fails at once says "no bus".
    if (!env.contains(u8("DBUS_SESSION_BUS_ADDRESS")))
        env.insert(u8("DBUS_SESSION_BUS_ADDRESS"), u8("unix:path=/nonexistent/session-bus"));
    if (probe) env.insert(u8("ZORV_PREVIEW_PROBE"), u8("1"));
    ide.setProcessEnvironment(env);
    ide.setProcessChannelMode(
        probe ? QProcess::ForwardedErrorChannel : QProcess::ForwardedChannels);
    ide.start(u8(ZRV_IDE_BINARY), {});
    return ide.waitForStarted(10'000);
}

// The IDE's window once it is on screen, however long an instrumented build takes to get there
// (the test's own limit bounds it); empty when the IDE ended first.
QByteArray wait_for_window(const zrv::testing::XDisplay& x, const QProcess& ide)
{
    QByteArray window;
    wait_until(
        [&] {
            window = x.tool(u8("xdotool"),
                          { u8("search"), u8("--onlyvisible"), u8("--name"), u8("Tobrin IDE") })
                         .split('\n')
                         .value(0);
            return !window.isEmpty() || ide.state() == QProcess::NotRunning;
        },
        150'000);
    return window;
}

// Where a shown widget of this name is on the screen, asked of the IDE's probe; none when it
// is not shown within `wait_ms`.
std::optional<QRect> where(zrv::testing::IdeProbe& probe, const QString& name, int wait_ms = 20'000)
{
    std::optional<QRect> found;
    wait_until(
        [&] {
            const QStringList parts = probe.ask(u8("where ") + name, u8("where")).split(u' ');
            if (parts.size() == 5 && parts[0] == name)
                found
                    = QRect(parts[1].toInt(), parts[2].toInt(), parts[3].toInt(), parts[4].toInt());
            return found.has_value();
        },
        wait_ms);
    return found;
}

void click_at(const zrv::testing::XDisplay& x, QPoint at)
{
    x.tool(u8("xdotool"),
        { u8("mousemove"), QString::number(at.x()), QString::number(at.y()), u8("click"),
            u8("1") });
}

// Asks a window to close the way a window manager does when its close button is pressed
// (WM_DELETE_WINDOW): the display has no window manager of its own.
bool close_window(const zrv::testing::XDisplay& x, const QByteArray& window)
{
    static const char* kScript = R"(import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class Message(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("message", Message), ("pad", ctypes.c_long * 24)]
d = x.XOpenDisplay(None)
if not d:
    sys.exit(1)
window = int(sys.argv[1])
e = Event()
e.message.type = 33  # ClientMessage
e.message.window = window
e.message.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
e.message.format = 32
e.message.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(d, window, 0, 0, ctypes.byref(e))
x.XFlush(d)
x.XCloseDisplay(d)
print("sent")
)";
    return x.tool(u8("python3"), { u8("-c"), u8(kScript), QString::fromLatin1(window) })
        .contains("sent");
}

// Whether a process of this id runs; a zombie waiting for its reaper does not.
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    const qsizetype name_end = text.lastIndexOf(')');
    return name_end > 0 && text.size() > name_end + 2 && text[name_end + 2] != 'Z';
}

// A signed-in user's one-page project opened in the real binary on a display of its own: the
// fake service holding the user and the project, the settings the IDE starts from, and the IDE
// with its window up, the project loaded and the window clicked into.
struct OpenedProject {
    using Files = std::map<QString, zrv::cloud_test::FakeProjectStore::File>;

    QApplication& app = zrv::testing::qt_app();
    zrv::testing::XDisplay x;
    QTemporaryDir home;
    CloudFake fake;
    QString uid;
    QString id;
    QProcess ide;
    std::optional<zrv::testing::IdeProbe> probe;
    QByteArray window;

    // The service with the user and the project of these files.
    void serve(
        const Files& files = { { u8("app.json"), { false, R"({"pages":["pages/index/index"]})" } },
            { u8("pages/index/index.wxml"), { false, "<view>你好</view>" } } })
    {
        ASSERT_TRUE(fake.start());
        fake.add_user(u8("ann@example.com"), u8("secret-pass"), u8("Ann"));
        uid = fake.user_id(u8("ann@example.com"));
        id = fake.projects().add(uid, u8("小店"), u8("blank"), files);
    }

    // The IDE in this bench mode (and theme, when given), signed in by the session its
    // settings keep; `with_probe` has it answer `probe`.
    void open(const char* mode, const char* theme = nullptr, bool with_probe = true)
    {
        {
            QSettings ini(home.filePath(u8("config/tobrin/tobrin-ide.ini")), QSettings::IniFormat);
            ini.setValue(
                u8("prefs/cookie"), u8("ide_session=") + fake.issue_session(u8("ann@example.com")));
            ini.setValue(u8("prefs/bench:mode"), u8(mode));
            if (theme) ini.setValue(u8("prefs/theme"), u8(theme));
            ini.sync();
        }
        x.tool(u8("xdotool"), { u8("mousemove"), u8("0"), u8("0") });
        ASSERT_TRUE(start_ide(ide, x, home, fake, nullptr, with_probe));
        if (with_probe) probe.emplace(ide);
        window = wait_for_window(x, ide);
        ASSERT_EQ(ide.state(), QProcess::Running);
        ASSERT_TRUE(wait_until([&] { return fake.count(u8("/api/projects/") + id) >= 1; }, 30'000));
        wait_until([] { return false; }, 1500);
        x.tool(u8("xdotool"),
            { u8("mousemove"), u8("--window"), QString::fromLatin1(window), u8("387"), u8("600"),
                u8("click"), u8("1") });
    }
};

TEST(IdeOnScreen, OpensTheFixtureProjectFromTheHomePageInBothModes)
{
    zrv::testing::qt_app();
    zrv::testing::XDisplay x;
    if (!x.start()) GTEST_SKIP() << "Xvfb could not start";
    s_x = &x;
    QTemporaryDir shots_dir;
    const QString shots = qEnvironmentVariable("ZORV_WORKBENCH_SHOTS", shots_dir.path());
    std::map<QString, QImage> benches;
    for (const char* mode : { "ide", "agent" }) {
        SCOPED_TRACE(mode);
        QTemporaryDir home;
        CloudFake fake;
        ASSERT_TRUE(fake.start());
        fake.add_user(u8("ann@example.com"), u8("secret-pass"), u8("Ann"));
        const QString uid = fake.user_id(u8("ann@example.com"));
        const QString id = fake.projects().add(uid, u8("小店"), u8("blank"),
            { { u8("app.json"), { false, R"({"pages":["pages/index/index"]})" } },
                { u8("pages/index/index.wxml"), { false, "<view class=\"shop\">你好</view>" } },
                { u8("pages/index/index.js"), { false, "Page({})" } } });
        {
            QSettings ini(home.filePath(u8("config/tobrin/tobrin-ide.ini")), QSettings::IniFormat);
            ini.setValue(
                u8("prefs/cookie"), u8("ide_session=") + fake.issue_session(u8("ann@example.com")));
            ini.setValue(u8("prefs/bench:mode"), u8(mode));
            ini.sync();
        }
        // The pointer away from the cards: the display keeps it where the last run clicked.
        s_x->tool(u8("xdotool"), { u8("mousemove"), u8("0"), u8("0") });
        QProcess ide;
        ASSERT_TRUE(start_ide(ide, *s_x, home, fake));

        // Signed in, the list shown, and the project copied to the disk cache by the prefetch.
        const QString project = u8("/api/projects/") + id;
        // An IDE that ended instead of showing its window is reported at once. The home page's
        // list, and the prefetch, follow the window.
        const QByteArray window = wait_for_window(*s_x, ide);
        ASSERT_EQ(ide.state(), QProcess::Running) << "the IDE ended with " << ide.exitCode();
        ASSERT_TRUE(wait_until([&] { return fake.count(project) >= 1; }, 30'000));
        wait_until([] { return false; }, 1500);
        const QImage before = s_x->shot();
        before.save(shots + QStringLiteral("/ide_home_%1.png").arg(u8(mode)));
        EXPECT_EQ(fake.count(project + u8("/manifest")), 0);

        // The first card after "new project".
        s_x->tool(u8("xdotool"),
            { u8("mousemove"), u8("--window"), QString::fromLatin1(window), u8("387"), u8("600"),
                u8("click"), u8("1") });
        // Opened from the cache, the pool asks the service what changed.
        EXPECT_TRUE(wait_until([&] { return fake.count(project + u8("/manifest")) >= 1; }, 20'000));
        wait_until([] { return false; }, 1500);
        const QImage after = s_x->shot();
        after.save(shots + QStringLiteral("/ide_bench_%1.png").arg(u8(mode)));
        ASSERT_FALSE(after.isNull());
        // The home page gives way to the project window: a good part of the screen changed
        // (the agent layout's project column shares the home column's colour, so no single
        // pixel of it tells).
        ASSERT_EQ(after.size(), before.size());
        qint64 changed = 0;
        for (int y = 0; y < after.height(); y += 2)
            for (int x = 0; x < after.width(); x += 2)
                changed += std::abs(qGray(after.pixel(x, y)) - qGray(before.pixel(x, y))) > 10;
        EXPECT_GT(changed, qint64(after.width() / 2) * (after.height() / 2) / 20);
        benches[u8(mode)] = after;

        ide.kill();
        ide.waitForFinished(5000);
    }
    // The stored mode was taken: the IDE layout (activity bar, files column, code editor and
    // status bar) and the agent layout (conversation and preview column) differ over a good
    // part of the screen, not only in the mode switch.
    ASSERT_EQ(benches.size(), 2u);
    const QImage& ide_shot = benches[u8("ide")];
    const QImage& agent_shot = benches[u8("agent")];
    ASSERT_EQ(ide_shot.size(), agent_shot.size());
    qint64 differing = 0;
    for (int y = 0; y < ide_shot.height(); y += 2)
        for (int x = 0; x < ide_shot.width(); x += 2)
            differing += std::abs(qGray(ide_shot.pixel(x, y)) - qGray(agent_shot.pixel(x, y))) > 10;
    EXPECT_GT(differing, qint64(ide_shot.width() / 2) * (ide_shot.height() / 2) / 50);
}

// A chat turn in the real binary: the project opens in agent mode, typed keys reach the chat's
// composer, Enter sends them, and the scripted reply's file change reaches the project.
TEST(IdeOnScreen, ATypedMessageGoesToTheAgentAndItsReplyChangesTheProject)
{
    OpenedProject s;
    if (!s.x.start()) GTEST_SKIP() << "Xvfb could not start";
    ASSERT_NO_FATAL_FAILURE(s.serve());
    auto& x = s.x;
    auto& fake = s.fake;
    QProcess& ide = s.ide;
    using zrv::cloud_test::AiScript;
    using zrv::cloud_test::AiStep;
    fake.ai().queue(AiScript { 200, {},
        { AiStep::event(
              u8("tool"), { { "name", "read_file" }, { "paths", { "pages/index/index.wxml" } } }),
            AiStep::file(u8("pages/index/index.wxml"), u8("<view>标题</view>")),
            AiStep::text(u8("## 改好了\n\n- 加了**标题**\n\n`index.wxml`")), AiStep::version() } });
    ASSERT_NO_FATAL_FAILURE(s.open("agent", nullptr, false));
    // The models arrive with the window's agent.
    ASSERT_TRUE(wait_until([&] { return fake.count(u8("/api/models")) >= 1; }, 30'000));
    wait_until([] { return false; }, 1500);
    x.tool(u8("xdotool"), { u8("type"), u8("--delay"), u8("20"), u8("add a title") });
    x.tool(u8("xdotool"), { u8("key"), u8("Return") });
    ASSERT_TRUE(wait_until([&] { return fake.ai().chat_bodies().size() == 1; }, 20'000));
    EXPECT_EQ(fake.ai().chat_bodies()[0]["messages"].back()["content"], "add a title");
    // The turn ended and was stored; the service's copy holds the AI's change.
    ASSERT_TRUE(wait_until([&] { return !fake.ai().saved_threads().empty(); }, 20'000));
    EXPECT_EQ(fake.projects().find(s.uid, s.id)->files[u8("pages/index/index.wxml")].bytes,
        QByteArray("<view>标题</view>"));
    wait_until([] { return false; }, 1000);
    QTemporaryDir shots_dir;
    const QString shots = qEnvironmentVariable("ZORV_WORKBENCH_SHOTS", shots_dir.path());
    EXPECT_TRUE(x.shot().save(shots + u8("/ide_agent_turn.png")));
    ide.kill();
    ide.waitForFinished(5000);
}

// The agent's preview tools in the real binary: the reply's tool requests inspect, tap, shoot,
// navigate and read the console of the project's running preview, and every answer goes back
// to the service. The page counts taps; its second tab is a tab page.
TEST(IdeOnScreen, TheAgentsPreviewToolsDriveTheRunningPreview)
{
    zrv::testing::qt_app();
    zrv::testing::XDisplay x;
    if (!x.start()) GTEST_SKIP() << "Xvfb could not start";
    QTemporaryDir home;
    QTemporaryDir tmp;
    CloudFake fake;
    ASSERT_TRUE(fake.start());
    fake.add_user(u8("ann@example.com"), u8("secret-pass"), u8("Ann"));
    const QString uid = fake.user_id(u8("ann@example.com"));
    const QString id = fake.projects().add(uid, u8("计数"), u8("blank"),
        { { u8("app.json"),
              { false,
                  R"({"pages":["pages/index/index","pages/cart/cart"],"tabBar":{"list":[)"
                  R"({"pagePath":"pages/index/index","text":"首页"},)"
                  R"({"pagePath":"pages/cart/cart","text":"购物车"}]}})" } },
            { u8("pages/index/index.wxml"),
                { false,
                    "<view bindtap=\"add\" style=\"height:400px;background:#ff0000\">"
                    "{{count}}</view>" } },
            { u8("pages/index/index.js"),
                { false,
                    "Page({ data: { count: 0 }, add() { this.setData({ count: this.data.count "
                    "+ 1 }); console.error('tapped ' + this.data.count); } })" } },
            { u8("pages/cart/cart.wxml"), { false, "<view>cart</view>" } },
            { u8("pages/cart/cart.js"), { false, "Page({})" } } });
    using zrv::cloud_test::AiScript;
    using zrv::cloud_test::AiStep;
    using zrv::cloud_test::Json;
    fake.ai().queue(AiScript { 200, {},
        { AiStep::ui(u8("u1"), u8("preview_inspect"), Json::object()),
            AiStep::ui(u8("u2"), u8("preview_tap"), { { "x", 100 }, { "y", "200" } }),
            AiStep::ui(u8("u3"), u8("preview_inspect"), Json::object()),
            AiStep::ui(u8("u4"), u8("preview_screenshot"), Json::object()),
            AiStep::ui(u8("u5"), u8("preview_navigate"), { { "url", "pages/cart/cart" } }),
            AiStep::ui(u8("u6"), u8("preview_console"), { { "level", "all" } }),
            AiStep::text(u8("试过了，点一下加一。")) } });
    {
        QSettings ini(home.filePath(u8("config/tobrin/tobrin-ide.ini")), QSettings::IniFormat);
        ini.setValue(
            u8("prefs/cookie"), u8("ide_session=") + fake.issue_session(u8("ann@example.com")));
        ini.setValue(u8("prefs/bench:mode"), u8("agent"));
        ini.sync();
    }
    QProcess ide;
    ASSERT_TRUE(start_ide(ide, x, home, fake, &tmp));
    const QByteArray window = wait_for_window(x, ide);
    ASSERT_EQ(ide.state(), QProcess::Running);
    ASSERT_TRUE(wait_until([&] { return fake.count(u8("/api/projects/") + id) >= 1; }, 30'000));
    wait_until([] { return false; }, 1500);
    x.tool(u8("xdotool"),
        { u8("mousemove"), u8("--window"), QString::fromLatin1(window), u8("387"), u8("600"),
            u8("click"), u8("1") });
    // The page's red box on screen: the preview runs.
    const auto red_pixels = [&] {
        const QImage shot = x.shot();
        int red = 0;
        for (int py = 0; py < shot.height(); py += 2)
            for (int px = 0; px < shot.width(); px += 2) {
                const QRgb c = shot.pixel(px, py);
                red += qRed(c) > 220 && qGreen(c) < 40 && qBlue(c) < 40;
            }
        return red;
    };
    ASSERT_TRUE(wait_until([&] { return red_pixels() > 2000; }, 60'000))
        << "the preview never showed the page";
    ASSERT_TRUE(wait_until([&] { return fake.count(u8("/api/models")) >= 1; }, 30'000));
    wait_until([] { return false; }, 1000);
    x.tool(u8("xdotool"), { u8("type"), u8("--delay"), u8("20"), u8("test the counter") });
    x.tool(u8("xdotool"), { u8("key"), u8("Return") });
    ASSERT_TRUE(wait_until([&] { return fake.ai().ui_posts().size() == 6; }, 60'000))
        << fake.ai().ui_posts().size() << " tool answers";
    ASSERT_TRUE(wait_until([&] { return !fake.ai().saved_threads().empty(); }, 20'000));
    const std::vector<Json>& posts = fake.ai().ui_posts();
    const auto text = [&](size_t i) {
        return QString::fromStdString(
            posts[i].value("text", std::string("(no text) ") + posts[i].dump()));
    };
    for (size_t i = 0; i < posts.size(); ++i)
        EXPECT_EQ(QString::fromStdString(posts[i].value("id", std::string())),
            QStringLiteral("u%1").arg(i + 1));
    EXPECT_TRUE(text(0).contains(u8("当前页 data：{\"count\":0}"))) << text(0).toStdString();
    EXPECT_TRUE(text(0).contains(u8("页面栈：[\"pages/index/index\"]"))) << text(0).toStdString();
    EXPECT_EQ(text(1), u8("点了 (100, 200)"));
    EXPECT_TRUE(text(2).contains(u8("当前页 data：{\"count\":1}"))) << text(2).toStdString();
    EXPECT_EQ(text(3), u8("截图 375×812（逻辑像素）"));
    const QByteArray image = QByteArray::fromStdString(posts[3].value("image", std::string()));
    const QByteArray prefix("data:image/jpeg;base64,");
    ASSERT_TRUE(image.startsWith(prefix));
    QImage shot;
    EXPECT_TRUE(shot.loadFromData(QByteArray::fromBase64(image.mid(prefix.size())), "JPEG"));
    EXPECT_GT(shot.width(), 0);
    EXPECT_EQ(text(4), u8("已跳到 pages/cart/cart；页面栈：[\"pages/cart/cart\"]"));
    EXPECT_TRUE(text(5).contains(u8("[error] tapped 1"))) << text(5).toStdString();
    // The screenshot left nothing in the temporary folder.
    EXPECT_TRUE(QDir(tmp.path())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .filter(u8("shot"))
                    .isEmpty())
        << QDir(tmp.path())
               .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
               .join(u8(", "))
               .toStdString();
    QTemporaryDir shots_dir;
    const QString shots = qEnvironmentVariable("ZORV_WORKBENCH_SHOTS", shots_dir.path());
    EXPECT_TRUE(x.shot().save(shots + u8("/ide_agent_preview_tools.png")));
    ide.kill();
    ide.waitForFinished(5000);
}

// A general project in the agent layout of the real binary: the sidebar with a pinned project,
// a group and an unfolded project's chats, the footer, and the outputs pane previewing a table,
// a Markdown file and an image in turn; the shots are kept for review.
TEST(IdeOnScreen, AGeneralProjectsOutputsAndTheSidebarOnScreen)
{
    zrv::testing::qt_app();
    zrv::testing::XDisplay x;
    if (!x.start()) GTEST_SKIP() << "Xvfb could not start";
    QTemporaryDir home;
    CloudFake fake;
    ASSERT_TRUE(fake.start());
    fake.add_user(u8("ann@example.com"), u8("secret-pass"), u8("Ann"));
    const QString uid = fake.user_id(u8("ann@example.com"));
    QByteArray png;
    {
        QImage chart(480, 240, QImage::Format_RGB32);
        chart.fill(QColor(0x1F, 0x9D, 0x8F));
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        chart.save(&buffer, "PNG");
    }
    const QString report = fake.projects().add(uid, u8("月度报告"), u8("general"),
        { { u8("README.md"), { false, "# 月度报告\n" } },
            { u8("output/a_sales.csv"),
                { false, "月份,销量,备注\n1月,120,\"春节, 放假\"\n2月,98,\n3月,143,新品\n" } },
            { u8("output/b_summary.md"),
                { false,
                    "# 总结\n\n- 销量**回升**\n- 新品 `A1` 卖得好\n\n```py\nprint(143)\n```\n" } },
            { u8("output/c_chart.png"), { true, png } } });
    const QString cart = fake.projects().add(uid, u8("Cart"), u8("blank"),
        { { u8("app.json"), { false, R"({"pages":["pages/index/index"]})" } } });
    const QString blog
        = fake.projects().add(uid, u8("Blog"), u8("game"), { { u8("game.js"), { false, "" } } });
    fake.ai().set_thread(cart, u8("t1"),
        { { "title", "结算页" },
            { "messages",
                zrv::cloud_test::Json::array(
                    { { { "role", "user" }, { "content", "做结算页" } } }) } });
    {
        auto api = zrv::cloud_test::signed_in_api(fake, u8("ann@example.com"));
        ASSERT_TRUE(api);
        bool put = false;
        QObject context;
        api->put(u8("/api/me/folders"),
            { { "groups",
                  zrv::cloud_test::Json::array({ { { "id", "g1" }, { "name", "客户" },
                      { "projects", { blog.toStdString() } } } }) },
                { "pinned", { cart.toStdString() } } },
            &context, [&](auto) { put = true; });
        ASSERT_TRUE(wait_until([&] { return put; }, 10'000));
    }
    {
        QSettings ini(home.filePath(u8("config/tobrin/tobrin-ide.ini")), QSettings::IniFormat);
        ini.setValue(
            u8("prefs/cookie"), u8("ide_session=") + fake.issue_session(u8("ann@example.com")));
        ini.setValue(u8("prefs/bench:mode"), u8("agent"));
        ini.setValue(u8("prefs/home:reopen"), true);
        ini.setValue(u8("prefs/home:last"), report);
        ini.setValue(
            u8("prefs/ag:open"), QString(u8("[\"") + cart + u8("\",\"") + report + u8("\"]")));
        ini.sync();
    }
    QProcess ide;
    ASSERT_TRUE(start_ide(ide, x, home, fake));
    const QByteArray window = wait_for_window(x, ide);
    ASSERT_EQ(ide.state(), QProcess::Running);
    ASSERT_TRUE(wait_until([&] { return fake.count(u8("/api/projects/") + report) >= 1; }, 30'000));
    // The unfolded project's chats come from the service.
    ASSERT_TRUE(wait_until(
        [&] { return fake.count(u8("/api/projects/") + cart + u8("/chats")) >= 1; }, 30'000));
    wait_until([] { return false; }, 2500);
    QTemporaryDir shots_dir;
    const QString shots = qEnvironmentVariable("ZORV_WORKBENCH_SHOTS", shots_dir.path());
    const QImage table = x.shot();
    EXPECT_TRUE(table.save(shots + u8("/ide_agent_outputs_table.png")));
    ASSERT_FALSE(table.isNull());
    // The outputs list's second and third rows: the Markdown file, then the image.
    for (const auto& [row, name] :
        { std::pair { kOutputsSecondRow, "markdown" }, std::pair { kOutputsThirdRow, "image" } }) {
        x.tool(u8("xdotool"),
            { u8("mousemove"), u8("--window"), QString::fromLatin1(window),
                QString::number(row.x()), QString::number(row.y()), u8("click"), u8("1") });
        wait_until([] { return false; }, 1500);
        const QImage shot = x.shot();
        EXPECT_TRUE(shot.save(shots + u8("/ide_agent_outputs_") + u8(name) + u8(".png")));
        EXPECT_NE(shot, table) << name << " changed nothing on screen";
    }
    ide.kill();
    ide.waitForFinished(5000);
}

// An idea typed on the home page of the real binary: the project is made from it, opens in the
// agent layout, and the idea goes to the agent as the first message, once.
TEST(IdeOnScreen, AHomeIdeaOpensItsProjectAndIsSentOnce)
{
    zrv::testing::qt_app();
    zrv::testing::XDisplay x;
    if (!x.start()) GTEST_SKIP() << "Xvfb could not start";
    QTemporaryDir home;
    CloudFake fake;
    ASSERT_TRUE(fake.start());
    fake.add_user(u8("ann@example.com"), u8("secret-pass"), u8("Ann"));
    const QString uid = fake.user_id(u8("ann@example.com"));
    using zrv::cloud_test::AiScript;
    using zrv::cloud_test::AiStep;
    fake.ai().queue(
        AiScript { 200, {}, { AiStep::text(u8("## 好的\n\n先搭一个**待办**页面。")) } });
    {
        QSettings ini(home.filePath(u8("config/tobrin/tobrin-ide.ini")), QSettings::IniFormat);
        ini.setValue(
            u8("prefs/cookie"), u8("ide_session=") + fake.issue_session(u8("ann@example.com")));
        ini.setValue(u8("prefs/bench:mode"), u8("ide"));
        ini.sync();
    }
    QProcess ide;
    ASSERT_TRUE(start_ide(ide, x, home, fake, nullptr, true));
    zrv::testing::IdeProbe probe(ide);
    const QByteArray window = wait_for_window(x, ide);
    ASSERT_EQ(ide.state(), QProcess::Running);
    ASSERT_TRUE(wait_until([&] { return fake.count(u8("/api/projects")) >= 1; }, 30'000));
    const auto field = where(probe, u8("idea-field"));
    ASSERT_TRUE(field) << "no idea box on the home page";
    click_at(x, field->center());
    wait_until([] { return false; }, 300);
    x.tool(u8("xdotool"), { u8("type"), u8("--delay"), u8("20"), u8("make a todo list app") });
    x.tool(u8("xdotool"), { u8("key"), u8("ctrl+Return") });

    ASSERT_TRUE(wait_until([&] { return fake.projects().ids(uid).size() == 1; }, 30'000));
    ASSERT_TRUE(wait_until([&] { return fake.ai().chat_bodies().size() == 1; }, 30'000));
    const auto& body = fake.ai().chat_bodies()[0];
    EXPECT_EQ(body["messages"].dump(), R"([{"role":"user","content":"make a todo list app"}])");
    EXPECT_EQ(body["mode"], "agent");
    // The project window shows the agent layout, whatever the settings' mode, and the reply.
    EXPECT_TRUE(where(probe, u8("agent-view")));
    ASSERT_TRUE(wait_until([&] { return !fake.ai().saved_threads().empty(); }, 30'000));
    wait_until([] { return false; }, 2000);
    EXPECT_EQ(fake.ai().chat_bodies().size(), 1u);
    QTemporaryDir shots_dir;
    const QString shots = qEnvironmentVariable("ZORV_WORKBENCH_SHOTS", shots_dir.path());
    EXPECT_TRUE(x.shot().save(shots + u8("/ide_home_idea.png")));
    ide.kill();
    ide.waitForFinished(5000);
}

// The middle grey of a widget's area on a shot: its background, whatever text lies on it.
int median_gray(const QImage& shot, const QRect& area)
{
    std::vector<int> grays;
    for (int y = area.top() + 2; y < area.bottom() - 2; y += 4)
        for (int x = area.left() + 2; x < area.right() - 2; x += 4)
            if (shot.rect().contains(x, y)) grays.push_back(qGray(shot.pixel(x, y)));
    if (grays.empty()) return -1;
    std::nth_element(grays.begin(), grays.begin() + grays.size() / 2, grays.end());
    return grays[grays.size() / 2];
}

// The light theme chosen in the settings reaches the agent layout's chat and sidebar, which
// are made before they join the window; Ctrl+Q then quits the IDE as closing its window does.
TEST(IdeOnScreen, TheLightThemeReachesTheAgentViewsAndControlQQuits)
{
    OpenedProject s;
    if (!s.x.start()) GTEST_SKIP() << "Xvfb could not start";
    ASSERT_NO_FATAL_FAILURE(s.serve());
    auto& x = s.x;
    auto& fake = s.fake;
    QProcess& ide = s.ide;
    ASSERT_NO_FATAL_FAILURE(s.open("agent", "light"));
    zrv::testing::IdeProbe& probe = *s.probe;
    const auto chat = where(probe, u8("agent-view"));
    ASSERT_TRUE(chat) << "no agent view";
    const auto sidebar = where(probe, u8("agent-sidebar"));
    ASSERT_TRUE(sidebar) << "no agent sidebar";
    ASSERT_TRUE(wait_until([&] { return fake.count(u8("/api/models")) >= 1; }, 30'000));
    wait_until([] { return false; }, 1500);
    const QImage shot = x.shot();
    QTemporaryDir shots_dir;
    const QString shots = qEnvironmentVariable("ZORV_WORKBENCH_SHOTS", shots_dir.path());
    EXPECT_TRUE(shot.save(shots + u8("/ide_agent_light.png")));
    EXPECT_GT(median_gray(shot, *chat), 200) << "the chat is not in the light colours";
    EXPECT_GT(median_gray(shot, *sidebar), 200) << "the sidebar is not in the light colours";

    // The keys go to the window the pointer last clicked, as a user's would.
    click_at(x, chat->center());
    wait_until([] { return false; }, 300);
    x.tool(u8("xdotool"), { u8("key"), u8("ctrl+q") });
    ASSERT_TRUE(ide.waitForFinished(30'000)) << "Ctrl+Q did not quit the IDE";
    EXPECT_EQ(ide.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ide.exitCode(), 0);
}

// The floating preview dragged down as far as it goes in the real binary: what reaches past
// its area is cut off, so the status bar below the editor column keeps its pixels.
TEST(IdeOnScreen, TheFloatingPreviewDraggedDownLeavesTheStatusBarAlone)
{
    OpenedProject s;
    if (!s.x.start()) GTEST_SKIP() << "Xvfb could not start";
    ASSERT_NO_FATAL_FAILURE(s.serve());
    auto& x = s.x;
    QProcess& ide = s.ide;
    ASSERT_NO_FATAL_FAILURE(s.open("ide"));
    zrv::testing::IdeProbe& probe = *s.probe;
    const auto area = where(probe, u8("floating-anchor"));
    ASSERT_TRUE(area) << "no floating preview";
    const auto handle = where(probe, u8("floating-drag"));
    ASSERT_TRUE(handle) << "no drag area on the floating preview";
    wait_until([] { return false; }, 1500);
    // The band just below the area: the status bar.
    const QRect band(area->left(), area->bottom() + 2, area->width(), 16);
    const QImage before = x.shot().copy(band);
    // By the grip at the strip's start; its middle holds the zoom controls.
    const QPoint from(handle->left() + 18, handle->center().y());
    QStringList args { u8("mousemove"), QString::number(from.x()), QString::number(from.y()),
        u8("mousedown"), u8("1") };
    for (int i = 1; i <= 10; ++i)
        args << u8("sleep") << u8("0.02") << u8("mousemove") << QString::number(from.x())
             << QString::number(from.y() + 100 * i);
    x.tool(u8("xdotool"), args << u8("sleep") << u8("0.1") << u8("mouseup") << u8("1"));
    wait_until([] { return false; }, 1000);
    const QImage shot = x.shot();
    QTemporaryDir shots_dir;
    const QString shots = qEnvironmentVariable("ZORV_WORKBENCH_SHOTS", shots_dir.path());
    EXPECT_TRUE(shot.save(shots + u8("/ide_floating_dragged.png")));
    // It moved: its drag area is well below where it was.
    const auto moved = where(probe, u8("floating-drag"));
    ASSERT_TRUE(moved);
    EXPECT_GT(moved->top(), handle->top() + 200);
    const QImage after = shot.copy(band);
    ASSERT_EQ(before.size(), after.size());
    int differing = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            differing += before.pixel(x, y) != after.pixel(x, y);
    EXPECT_EQ(differing, 0) << "the preview drew over the status bar";
    ide.kill();
    ide.waitForFinished(5000);
}

// Run in the real binary with nothing unsaved: the preview loads the page again (its onLoad
// counts the loads in the program's storage). The error count then flips the console.
TEST(IdeOnScreen, RunWithNothingUnsavedReloadsThePreviewAndTheErrorCountFlipsTheConsole)
{
    OpenedProject s;
    if (!s.x.start()) GTEST_SKIP() << "Xvfb could not start";
    ASSERT_NO_FATAL_FAILURE(
        s.serve({ { u8("app.json"), { false, R"({"pages":["pages/index/index"]})" } },
            { u8("pages/index/index.wxml"), { false, "<view>你好</view>" } },
            { u8("pages/index/index.js"),
                { false,
                    "Page({ onLoad() { wx.setStorageSync('loads', (wx.getStorageSync('loads') "
                    "|| 0) + 1); } })" } } }));
    auto& x = s.x;
    QProcess& ide = s.ide;
    ASSERT_NO_FATAL_FAILURE(s.open("ide"));
    zrv::testing::IdeProbe& probe = *s.probe;
    const auto loads = [&] { return probe.ask(u8("wx.getStorageSync('loads')"), u8("eval")); };
    ASSERT_TRUE(wait_until([&] { return loads() == u8("ok 1"); }, 30'000)) << loads().toStdString();
    const auto run = where(probe, u8("title-run"));
    ASSERT_TRUE(run) << "no run button";
    click_at(x, run->center());
    EXPECT_TRUE(wait_until([&] { return loads() == u8("ok 2"); }, 30'000)) << loads().toStdString();

    // The status bar's error count opens the console and closes it again.
    const auto errors = where(probe, u8("status-errors"));
    ASSERT_TRUE(errors) << "no error count";
    const auto console_shown
        = [&] { return !probe.ask(u8("where console-clear"), u8("where")).endsWith(u8(" none")); };
    const bool was_open = console_shown();
    click_at(x, errors->center());
    EXPECT_TRUE(wait_until([&] { return console_shown() != was_open; }, 10'000));
    click_at(x, errors->center());
    EXPECT_TRUE(wait_until([&] { return console_shown() == was_open; }, 10'000));
    ide.kill();
    ide.waitForFinished(5000);
}

// The approval card in the real binary: the AI panel's reply asks to run a command, "允许"
// runs it in the project's terminal, which the window shows; a local MCP server started for the
// turn is gone once the window is closed and the IDE has quit.
TEST(IdeOnScreen, AllowRunsTheCommandInAShownTerminalAndQuittingEndsTheMcpServers)
{
    OpenedProject s;
    if (!s.x.start()) GTEST_SKIP() << "Xvfb could not start";
    ASSERT_NO_FATAL_FAILURE(s.serve());
    auto& x = s.x;
    auto& fake = s.fake;
    QProcess& ide = s.ide;
    // A local MCP server among the user's extensions; it writes its id and its child's.
    const QString pids = s.home.filePath(u8("mcp.pid"));
    {
        auto api = zrv::cloud_test::signed_in_api(fake, u8("ann@example.com"));
        ASSERT_TRUE(api);
        bool added = false;
        QObject context;
        const zrv::cloud_test::Json item = { { "name", "Fake" }, { "kind", "mcp" },
            { "transport", "stdio" }, { "command", "python3" },
            { "args",
                { ZRV_SOURCE_DIR "/tests/support/mcp_fake/mcp_fake.py", "--pidfile",
                    pids.toStdString() } } };
        api->post(u8("/api/ext/custom"), item, &context, [&](auto r) { added = bool(r); });
        ASSERT_TRUE(wait_until([&] { return added; }, 10'000));
    }
    using zrv::cloud_test::AiScript;
    using zrv::cloud_test::AiStep;
    fake.ai().queue(AiScript { 200, {},
        { AiStep::ui(u8("u1"), u8("local_run_command"), { { "command", "echo agent-$((40+2))" } }),
            AiStep::text(u8("跑好了")) } });
    ASSERT_NO_FATAL_FAILURE(s.open("ide"));
    zrv::testing::IdeProbe& probe = *s.probe;
    const auto ai = where(probe, u8("title-ai"));
    ASSERT_TRUE(ai) << "no AI button in the title bar";
    click_at(x, ai->center());
    const auto composer = where(probe, u8("ai-composer"));
    ASSERT_TRUE(composer) << "the AI panel did not open";
    ASSERT_TRUE(wait_until([&] { return fake.count(u8("/api/models")) >= 1; }, 30'000));
    click_at(x, composer->center());
    x.tool(u8("xdotool"), { u8("type"), u8("--delay"), u8("20"), u8("run it") });
    x.tool(u8("xdotool"), { u8("key"), u8("Return") });

    const auto allow = where(probe, u8("approve-once"), 30'000);
    ASSERT_TRUE(allow) << "no approval card";
    EXPECT_TRUE(fake.ai().ui_posts().empty());
    QTemporaryDir shots_dir;
    const QString shots = qEnvironmentVariable("ZORV_WORKBENCH_SHOTS", shots_dir.path());
    EXPECT_TRUE(x.shot().save(shots + u8("/ide_agent_approval.png")));
    click_at(x, allow->center());
    ASSERT_TRUE(wait_until([&] { return !fake.ai().ui_posts().empty(); }, 30'000));
    EXPECT_NE(
        QString::fromStdString(fake.ai().ui_posts()[0].value("text", "")).indexOf(u8("agent-42")),
        -1);
    // The terminal it ran in is on screen, with the command and its output.
    const auto terminal = where(probe, u8("terminal-view"));
    ASSERT_TRUE(terminal) << "no terminal shown";
    const QString shown = probe.ask(u8("text terminal-view"), u8("text"));
    EXPECT_NE(shown.indexOf(u8("echo agent-$((40+2))")), -1) << shown.toStdString();
    EXPECT_NE(shown.indexOf(u8("\\nagent-42")), -1) << shown.toStdString();
    EXPECT_TRUE(x.shot().save(shots + u8("/ide_agent_allowed.png")));
    ASSERT_TRUE(wait_until([&] { return !fake.ai().saved_threads().empty(); }, 20'000));

    // The turn started the extension's server through the login shell.
    QList<qint64> started;
    ASSERT_TRUE(wait_until(
        [&] {
            QFile file(pids);
            if (!file.open(QIODevice::ReadOnly)) return false;
            started.clear();
            for (const QByteArray& n : file.readAll().trimmed().split(' '))
                started << n.toLongLong();
            return started.size() == 2;
        },
        20'000));
    for (qint64 pid : started)
        EXPECT_TRUE(running(pid)) << pid;

    // Closed like a window manager closes it, the IDE quits, and no server is left.
    ASSERT_TRUE(close_window(x, s.window));
    ASSERT_TRUE(ide.waitForFinished(30'000)) << "the IDE did not quit";
    EXPECT_EQ(ide.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ide.exitCode(), 0);
    for (qint64 pid : started)
        EXPECT_TRUE(wait_until([&] { return !running(pid); }, 5'000)) << pid << " still runs";
}

} // namespace
