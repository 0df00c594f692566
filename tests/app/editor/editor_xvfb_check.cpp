// The real tobrin-ide binary on an X display of its own (1280x860), signed in to the fake
// service, editing the fixture project's first page with the keyboard.

#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/qt_app.h"
#include "tests/support/x_display.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QDir>
#include <QFile>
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

// The test's display, while it runs.
const zrv::testing::XDisplay* s_x = nullptr;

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

// Types into the project's first page under a real X server and saves with the keyboard:
// the tag closes as ">" is typed, the CJK text around it survives the round trip, and undo
// and redo reach the service through the next save.
class EditorOnScreen : public ::testing::TestWithParam<const char*> { };

TEST_P(EditorOnScreen, TypesSavesUndoesAndRedoes)
{
    zrv::testing::qt_app();
    zrv::testing::XDisplay x;
    if (!x.start()) GTEST_SKIP() << "Xvfb could not start";
    s_x = &x;
    const QString theme = u8(GetParam());
    QTemporaryDir home;
    CloudFake fake;
    ASSERT_TRUE(fake.start());
    fake.add_user(u8("ann@example.com"), u8("secret-pass"), u8("Ann"));
    const QString uid = fake.user_id(u8("ann@example.com"));
    const QString page = u8("pages/index/index.wxml");
    const QString id = fake.projects().add(uid, u8("小店"), u8("blank"),
        { { u8("app.json"), { false, R"({"pages":["pages/index/index"]})" } },
            { page, { false, "<view class=\"shop\">你好，世界</view>" } },
            { u8("pages/index/index.js"), { false, "Page({})" } } });
    {
        QSettings ini(home.filePath(u8("config/tobrin/tobrin-ide.ini")), QSettings::IniFormat);
        ini.setValue(
            u8("prefs/cookie"), u8("ide_session=") + fake.issue_session(u8("ann@example.com")));
        ini.setValue(u8("prefs/bench:mode"), u8("ide"));
        // The preview collapsed: the shots are the editor's, not the engine's timing.
        ini.setValue(u8("prefs/pv:open"), false);
        ini.setValue(u8("prefs/theme"), theme);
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
    ide.setProcessEnvironment(env);
    ide.setProcessChannelMode(QProcess::ForwardedChannels);
    ide.start(u8(ZRV_IDE_BINARY), {});
    ASSERT_TRUE(ide.waitForStarted(10'000));

    const QString project = u8("/api/projects/") + id;
    // Startup ends with the window on screen, however long an instrumented build takes to
    // get there (the test's own limit bounds it); an IDE that ended instead is reported at
    // once. The home page's list, and the prefetch of the project, follow the window.
    QString window;
    ASSERT_TRUE(wait_until(
        [&] {
            window = QString::fromLatin1(
                s_x->tool(u8("xdotool"),
                       { u8("search"), u8("--onlyvisible"), u8("--name"), u8("Tobrin IDE") })
                    .split('\n')
                    .value(0));
            return !window.isEmpty() || ide.state() == QProcess::NotRunning;
        },
        150'000));
    ASSERT_EQ(ide.state(), QProcess::Running) << "the IDE ended with " << ide.exitCode();
    ASSERT_TRUE(wait_until([&] { return fake.count(project) >= 1; }, 30'000));
    wait_until([] { return false; }, 1500);
    s_x->tool(u8("xdotool"),
        { u8("mousemove"), u8("--window"), window, u8("387"), u8("600"), u8("click"), u8("1") });
    ASSERT_TRUE(wait_until([&] { return fake.count(project + u8("/manifest")) >= 1; }, 20'000));
    wait_until([] { return false; }, 1500);

    auto stored
        = [&] { return QString::fromUtf8(fake.projects().find(uid, id)->files.at(page).bytes); };
    auto key = [&](const char* keys) {
        s_x->tool(u8("xdotool"), { u8("key"), u8("--window"), window, u8(keys) });
    };
    // Below the last line: the caret lands at its end.
    s_x->tool(u8("xdotool"),
        { u8("mousemove"), u8("--window"), window, u8("700"), u8("500"), u8("click"), u8("1") });
    wait_until([] { return false; }, 300);
    s_x->tool(u8("xdotool"), { u8("type"), u8("--window"), window, u8("<text>") });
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
    wait_until([] { return false; }, 300);
    s_x->tool(u8("xdotool"), { u8("type"), u8("--window"), window, u8("view") });
    wait_until([] { return false; }, 800);
    const QImage find = s_x->shot();
    check_shot(find, theme + u8("_find"));
    s_x->tool(u8("xdotool"),
        { u8("mousemove"), u8("--window"), window, u8("700"), u8("500"), u8("click"), u8("1") });
    key("ctrl+shift+p");
    wait_until([] { return false; }, 800);
    check_shot(s_x->shot(), theme + u8("_palette"));
    // The find bar's panel lies over the top of the editor, in a colour of its own.
    EXPECT_NE(find.pixel(700, 140), find.pixel(700, 500));

    // Completion: "<vi" lists the tags, Tab writes the element with the caret inside it.
    key("Escape");
    key("Escape");
    s_x->tool(u8("xdotool"),
        { u8("mousemove"), u8("--window"), window, u8("700"), u8("500"), u8("click"), u8("1") });
    wait_until([] { return false; }, 300);
    key("End");
    key("Return");
    s_x->tool(u8("xdotool"), { u8("type"), u8("--window"), window, u8("<vi") });
    wait_until([] { return false; }, 600);
    check_shot(s_x->shot(), theme + u8("_completion"));
    key("Tab");
    s_x->tool(u8("xdotool"), { u8("type"), u8("--window"), window, u8("ok") });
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

    ide.kill();
    ide.waitForFinished(5000);
}

INSTANTIATE_TEST_SUITE_P(Themes, EditorOnScreen, ::testing::Values("dark", "light"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
