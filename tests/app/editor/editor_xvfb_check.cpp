// The real tobrin-ide binary on an X display of its own (1280x860), signed in to the fake
// service, editing the fixture project's files with the keyboard: typing, saving, undo,
// completion, formatting each kind of file, the check the preview runs before a reload, and a
// version's diff opened from the versions view.

#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/ide_probe.h"
#include "tests/support/qt_app.h"
#include "tests/support/x_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>

#ifndef ZRV_IDE_BINARY
#error "the on-screen IDE test needs the binary's path"
#endif

namespace {

using zrv::cloud_test::CloudFake;
using zrv::cloud_test::FakeProjectStore;
using zrv::cloud_test::wait_until;

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

// Share of pixels whose channels differ by more than 24 from the other image's.
double differing(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 off = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            if (std::abs(qRed(p) - qRed(q)) > 24 || std::abs(qGreen(p) - qGreen(q)) > 24
                || std::abs(qBlue(p) - qBlue(q)) > 24)
                ++off;
        }
    }
    return double(off) / double(x.width() * x.height());
}

// Holds a shot against its committed golden; ZORV_UPDATE_GOLDENS=1 (or a missing golden)
// writes the golden instead.
void check_shot(const QImage& image, const QString& name)
{
    ASSERT_FALSE(image.isNull()) << name.toStdString();
    const QString dir = QStringLiteral(ZRV_FIXTURES_DIR "/editor/screens");
    const QString golden = dir + u'/' + name + QStringLiteral(".png");
    if (qEnvironmentVariableIntValue("ZORV_UPDATE_GOLDENS") == 1 || !QFile::exists(golden)) {
        QDir().mkpath(dir);
        image.save(golden);
        return;
    }
    EXPECT_LT(differing(image, QImage(golden)), 0.01) << name.toStdString();
}

using Files = std::map<QString, FakeProjectStore::File>;

FakeProjectStore::File text_file(const char* text)
{
    return { false, QByteArray(text) };
}

using Probe = zrv::testing::IdeProbe;

// One run of the IDE on its own display, signed in as Ann, with the project window open on
// the project's first page. Fatal failures inside `launch` end the test.
class IdeRun {
public:
    ~IdeRun()
    {
        if (ide.state() != QProcess::NotRunning) {
            ide.kill();
            ide.waitForFinished(5000);
        }
    }

    bool start_display() { return x.start(); }

    // `preview`: the preview pane open and the probe on the IDE's output.
    void launch(const QString& theme, const Files& files, bool preview,
        const std::function<void(IdeRun&)>& before_start = {})
    {
        ASSERT_TRUE(fake.start());
        fake.add_user(u8("ann@example.com"), u8("secret-pass"), u8("Ann"));
        uid = fake.user_id(u8("ann@example.com"));
        id = fake.projects().add(uid, u8("小店"), u8("blank"), files);
        project = u8("/api/projects/") + id;
        if (before_start) before_start(*this);
        {
            QSettings ini(home.filePath(u8("config/tobrin/tobrin-ide.ini")), QSettings::IniFormat);
            ini.setValue(
                u8("prefs/cookie"), u8("ide_session=") + fake.issue_session(u8("ann@example.com")));
            ini.setValue(u8("prefs/bench:mode"), u8("ide"));
            // Without the preview the shots are the editor's, not the engine's timing.
            ini.setValue(u8("prefs/pv:open"), preview);
            ini.setValue(u8("prefs/theme"), theme);
            if (!lang.isEmpty()) ini.setValue(u8("prefs/lang"), lang);
            ini.sync();
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u8("HOME"), home.path());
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
        if (preview) env.insert(u8("ZORV_PREVIEW_PROBE"), u8("1"));
        ide.setProcessEnvironment(env);
        ide.setProcessChannelMode(
            preview ? QProcess::ForwardedErrorChannel : QProcess::ForwardedChannels);
        ide.start(u8(ZRV_IDE_BINARY), {});
        ASSERT_TRUE(ide.waitForStarted(10'000));
        probe = std::make_unique<Probe>(ide);

        // Startup ends with the window on screen, however long an instrumented build takes to
        // get there (the test's own limit bounds it); an IDE that ended instead is reported at
        // once. The home page's list, and the prefetch of the project, follow the window.
        ASSERT_TRUE(wait_until(
            [&] {
                window = QString::fromLatin1(
                    x.tool(u8("xdotool"),
                         { u8("search"), u8("--onlyvisible"), u8("--name"), u8("Tobrin IDE") })
                        .split('\n')
                        .value(0));
                return !window.isEmpty() || ide.state() == QProcess::NotRunning;
            },
            150'000));
        ASSERT_EQ(ide.state(), QProcess::Running) << "the IDE ended with " << ide.exitCode();
        ASSERT_TRUE(wait_until([&] { return fake.count(project) >= 1; }, 30'000));
        pause(1500);
        click(387, 600);
        ASSERT_TRUE(wait_until([&] { return fake.count(project + u8("/manifest")) >= 1; }, 20'000));
        pause(1500);
    }

    QString stored(const QString& path)
    {
        const auto* p = fake.projects().find(uid, id);
        const auto it = p->files.find(path);
        return it == p->files.end() ? QString() : QString::fromUtf8(it->second.bytes);
    }
    void key(const char* keys)
    {
        x.tool(u8("xdotool"), { u8("key"), u8("--window"), window, u8(keys) });
    }
    void type(const char* text)
    {
        x.tool(u8("xdotool"), { u8("type"), u8("--window"), window, u8(text) });
    }
    // A point of the window.
    void click(int left, int top)
    {
        x.tool(u8("xdotool"),
            { u8("mousemove"), u8("--window"), window, QString::number(left), QString::number(top),
                u8("click"), u8("1") });
    }
    static void pause(int ms)
    {
        wait_until([] { return false; }, ms);
    }
    // Quick open: the file whose name is typed.
    void open_file(const char* name)
    {
        key("ctrl+p");
        pause(400);
        type(name);
        pause(400);
        key("Return");
        pause(800);
    }
    // The screen rectangle of the newest shown widget of that name; empty when none.
    QRect where(const QString& name)
    {
        const QStringList parts = probe->ask(u8("where ") + name, u8("where")).split(u' ');
        if (parts.size() != 5 || parts[0] != name) return {};
        return QRect(parts[1].toInt(), parts[2].toInt(), parts[3].toInt(), parts[4].toInt());
    }
    // Waits until the widget is on screen and clicks its centre (or a point inside it).
    bool click_widget(const QString& name, std::optional<QPoint> offset = std::nullopt)
    {
        QRect at;
        if (!wait_until(
                [&] {
                    at = where(name);
                    return !at.isEmpty();
                },
                15'000))
            return false;
        const QPoint point = offset ? at.topLeft() + *offset : at.center();
        x.tool(u8("xdotool"),
            { u8("mousemove"), QString::number(point.x()), QString::number(point.y()), u8("click"),
                u8("1") });
        return true;
    }

    QString lang; // the IDE's language when set before `launch`
    zrv::testing::XDisplay x;
    CloudFake fake;
    QTemporaryDir home;
    QString uid;
    QString id;
    QString project;
    QString window;
    QProcess ide;
    std::unique_ptr<Probe> probe;
};

// Types into the project's first page under a real X server and saves with the keyboard:
// the tag closes as ">" is typed, the CJK text around it survives the round trip, and undo
// and redo reach the service through the next save.
class EditorOnScreen : public ::testing::TestWithParam<const char*> { };

TEST_P(EditorOnScreen, TypesSavesUndoesAndRedoes)
{
    zrv::testing::qt_app();
    IdeRun run;
    if (!run.start_display()) GTEST_SKIP() << "Xvfb could not start";
    const QString theme = u8(GetParam());
    const QString page = u8("pages/index/index.wxml");
    ASSERT_NO_FATAL_FAILURE(run.launch(theme,
        { { u8("app.json"), text_file(R"({"pages":["pages/index/index"]})") },
            { page, text_file("<view class=\"shop\">你好，世界</view>") },
            { u8("pages/index/index.js"), text_file("Page({})") } },
        false));
    auto stored = [&] { return run.stored(page); };
    auto key = [&](const char* keys) { run.key(keys); };

    // Below the last line: the caret lands at its end.
    run.click(700, 500);
    IdeRun::pause(300);
    run.type("<text>");
    key("ctrl+s");
    const QString typed = u8("<view class=\"shop\">你好，世界</view><text></text>");
    EXPECT_TRUE(wait_until([&] { return stored() == typed; }, 15'000)) << stored().toStdString();

    key("ctrl+z");
    key("ctrl+s");
    EXPECT_TRUE(wait_until([&] { return stored() != typed; }, 15'000));
    EXPECT_TRUE(typed.startsWith(stored())) << stored().toStdString();
    key("ctrl+y");
    key("ctrl+s");
    EXPECT_TRUE(wait_until([&] { return stored() == typed; }, 15'000)) << stored().toStdString();

    // The find bar over the WXML page, with its count; then the command palette.
    key("ctrl+f");
    IdeRun::pause(300);
    run.type("view");
    IdeRun::pause(800);
    const QImage find = run.x.shot();
    check_shot(find, theme + u8("_find"));
    run.click(700, 500);
    key("ctrl+shift+p");
    IdeRun::pause(800);
    check_shot(run.x.shot(), theme + u8("_palette"));
    // The find bar's panel lies over the top of the editor, in a colour of its own.
    EXPECT_NE(find.pixel(700, 140), find.pixel(700, 500));

    // Completion: "<vi" lists the tags, Tab writes the element with the caret inside it.
    key("Escape");
    key("Escape");
    run.click(700, 500);
    IdeRun::pause(300);
    key("End");
    key("Return");
    run.type("<vi");
    IdeRun::pause(600);
    check_shot(run.x.shot(), theme + u8("_completion"));
    key("Tab");
    run.type("ok");
    key("ctrl+s");
    const QString completed = typed + u8("\n<view>ok</view>");
    EXPECT_TRUE(wait_until([&] { return stored() == completed; }, 15'000))
        << stored().toStdString();
    // Shift+Alt+F tidies the page: one element per line, a final line break.
    key("shift+alt+f");
    key("ctrl+s");
    const QString tidy
        = u8("<view class=\"shop\">你好，世界</view>\n<text></text>\n<view>ok</view>\n");
    EXPECT_TRUE(wait_until([&] { return stored() == tidy; }, 15'000)) << stored().toStdString();
}

// The version's diff of a script, opened from the versions view's file row, against its golden.
TEST_P(EditorOnScreen, TheDiffDialogMatchesItsGolden)
{
    zrv::testing::qt_app();
    IdeRun run;
    if (!run.start_display()) GTEST_SKIP() << "Xvfb could not start";
    const QString theme = u8(GetParam());
    const QString script = u8("pages/index/index.js");
    qint64 seq = 0;
    run.lang = u8("zh");
    ASSERT_NO_FATAL_FAILURE(run.launch(theme,
        { { u8("app.json"), text_file(R"({"pages":["pages/index/index"]})") },
            { u8("pages/index/index.wxml"), text_file("<view>{{count}}</view>\n") },
            { script,
                text_file("Page({\n  data: {\n    count: 0,\n    title: '小店',\n  },\n"
                          "  onLoad() {\n    this.setData({ count: 1 })\n  },\n"
                          "  add() {\n    const next = this.data.count + 1\n"
                          "    this.setData({ count: next })\n  },\n"
                          "  reset() {\n    this.setData({ count: 0 })\n  },\n"
                          "  share() {\n    return { title: this.data.title }\n  },\n})\n") } },
        true, [&](IdeRun& r) {
            seq = r.fake.projects().record_version(r.uid, r.id, u8("ai"), u8("改了计数"),
                { { script,
                    text_file("Page({\n  data: {\n    count: 10,\n    title: '小店',\n  },\n"
                              "  onLoad() {\n    this.setData({ count: 1 })\n  },\n"
                              "  add() {\n    const next = this.data.count + 1\n"
                              "    this.setData({ count: next })\n  },\n"
                              "  reset() {\n    this.setData({ count: 0 })\n  },\n"
                              "  share() {\n    return { title: this.data.title, path: "
                              "'/pages/index/index' }\n  },\n})\n") } });
        }));
    // The versions view is the activity bar's third item.
    ASSERT_TRUE(run.click_widget(u8("activity-bar"), QPoint(24, 2 * 44 + 22)));
    ASSERT_TRUE(
        wait_until([&] { return run.fake.count(run.project + u8("/versions")) >= 1; }, 15'000));
    ASSERT_TRUE(run.click_widget(u8("version-%1").arg(seq)));
    ASSERT_TRUE(run.click_widget(u8("change-%1-%2").arg(seq).arg(script)));
    QRect dialog;
    ASSERT_TRUE(wait_until(
        [&] {
            dialog = run.where(u8("versionsDiff"));
            return !dialog.isEmpty();
        },
        10'000));
    // The rows are in place once the fetch (if any) is answered.
    IdeRun::pause(1200);
    check_shot(run.x.shot().copy(dialog), theme + u8("_diff"));
}

INSTANTIATE_TEST_SUITE_P(Themes, EditorOnScreen, ::testing::Values("dark", "light"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A page that stops reading as WXML is not reloaded: the console says why once, however often
// the broken page is saved, and the fix reloads it. Then Shift+Alt+F tidies a messy file of
// each kind, saved as the formatter writes it.
TEST(EditorChecksOnScreen, ABrokenPageSaysWhyOnceAndEachKindIsTidied)
{
    zrv::testing::qt_app();
    IdeRun run;
    if (!run.start_display()) GTEST_SKIP() << "Xvfb could not start";
    const QString wxml = u8("pages/index/index.wxml");
    const QString js = u8("pages/index/index.js");
    const QString wxss = u8("pages/index/index.wxss");
    const QString json = u8("pages/index/index.json");
    const char* const page = "<view class=\"shop\">  <text>{{n}}</text><text>你好</text></view>";
    run.lang = u8("zh");
    ASSERT_NO_FATAL_FAILURE(run.launch(u8("dark"),
        { { u8("app.json"), text_file(R"({"pages":["pages/index/index"]})") },
            { wxml, text_file(page) },
            { js,
                text_file("Page({\ndata: { n: 1 },\n    onLoad() {\n  console.log('ready')\n"
                          "      }\n})") },
            { wxss,
                text_file(".shop{color:#333;padding:8px 12px}\n\n\n.shop text{font-size:14px;}") },
            { json, text_file(R"({"navigationBarTitleText":"小店","usingComponents":{ }})") } },
        true));
    Probe& probe = *run.probe;
    const QString ready = u8("log ready");
    ASSERT_TRUE(wait_until([&] { return probe.count(u8("console"), ready) >= 1; }, 60'000))
        << probe.all(u8("console")).join(u8(" | ")).toStdString();

    // A closing tag without its opening one, saved twice.
    run.click(700, 500);
    IdeRun::pause(300);
    run.key("ctrl+End");
    run.type("</text>");
    run.key("Escape");
    run.key("ctrl+s");
    const QString broken = u8(page) + u8("</text>");
    ASSERT_TRUE(wait_until([&] { return run.stored(wxml) == broken; }, 15'000))
        << run.stored(wxml).toStdString();
    const QString why
        = u8("error 编译失败：pages/index/index.wxml 第 1 行：</text> 前面没有对应的 <text>");
    EXPECT_TRUE(wait_until([&] { return probe.count(u8("console"), why) >= 1; }, 15'000))
        << probe.all(u8("console")).join(u8(" | ")).toStdString();
    run.type("x");
    run.key("ctrl+s");
    ASSERT_TRUE(wait_until([&] { return run.stored(wxml) == broken + u8("x"); }, 15'000));
    IdeRun::pause(2500);
    EXPECT_EQ(probe.count(u8("console"), why), 1)
        << probe.all(u8("console")).join(u8(" | ")).toStdString();
    EXPECT_EQ(probe.count(u8("console"), ready), 1);

    // The fix reloads: the page runs again and the message does not come back.
    for (int k = 0; k < 8; ++k)
        run.key("BackSpace");
    run.key("ctrl+s");
    ASSERT_TRUE(wait_until([&] { return run.stored(wxml) == u8(page); }, 15'000))
        << run.stored(wxml).toStdString();
    EXPECT_TRUE(wait_until([&] { return probe.count(u8("console"), ready) >= 2; }, 30'000))
        << probe.all(u8("console")).join(u8(" | ")).toStdString();
    EXPECT_EQ(probe.count(u8("console"), why), 1);

    // Each kind tidied through the same command.
    struct Case {
        const char* name;
        QString path;
        const char* tidy;
    };
    const Case cases[] = {
        { "index.wxml", wxml,
            "<view class=\"shop\">\n  <text>{{n}}</text>\n  <text>你好</text>\n</view>\n" },
        { "index.wxss", wxss,
            ".shop {\n  color: #333;\n  padding: 8px 12px;\n}\n\n.shop text {\n  font-size: "
            "14px;\n}\n" },
        { "index.js", js,
            "Page({\n  data: { n: 1 },\n  onLoad() {\n    console.log('ready')\n  }\n})\n" },
        { "index.json", json,
            "{\n  \"navigationBarTitleText\": \"小店\",\n  \"usingComponents\": {}\n}\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run.open_file(c.name);
        // Into the text, clear of the preview.
        run.click(600, 500);
        IdeRun::pause(300);
        run.key("shift+alt+f");
        run.key("ctrl+s");
        EXPECT_TRUE(wait_until([&] { return run.stored(c.path) == u8(c.tidy); }, 15'000))
            << run.stored(c.path).toStdString();
    }
}

} // namespace
