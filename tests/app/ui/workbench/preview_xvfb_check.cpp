// The real tobrin-ide binary on an X display of its own, signed in to the fake service, opens
// the preview demo in the agent layout: the preview pane runs the project in the engine, and
// a click on the page's box, sent by xdotool, reaches the page's tap handler and repaints it.

#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>

#ifndef ZRV_IDE_BINARY
#error "the on-screen preview test needs the binary's path"
#endif

namespace {

using zrv::cloud_test::CloudFake;
using zrv::cloud_test::FakeProjectStore;
using zrv::cloud_test::wait_until;

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

// An Xvfb of this test's own, gone with the object.
class XServer {
public:
    bool start()
    {
        m_process.setProgram(u8("Xvfb"));
        m_process.setArguments({ u8("-displayfd"), u8("1"), u8("-screen"), u8("0"),
            u8("1280x860x24"), u8("-nolisten"), u8("tcp") });
        m_process.start();
        if (!m_process.waitForStarted(5000)) return false;
        QByteArray number;
        wait_until(
            [&] {
                number += m_process.readAllStandardOutput();
                return number.contains('\n') || m_process.state() == QProcess::NotRunning;
            },
            10'000);
        m_display = u8(":") + QString::fromLatin1(number.trimmed());
        return number.contains('\n');
    }
    ~XServer()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    [[nodiscard]] const QString& display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

QString s_display;

QByteArray x_tool(const QString& program, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u8("DISPLAY"), s_display);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(10'000) || p.exitCode() != 0) return {};
    return p.readAllStandardOutput();
}

QImage screen_shot()
{
    return QImage::fromData(
        x_tool(u8("import"), { u8("-window"), u8("root"), u8("png:-") }), "PNG");
}

// The bounding box of the pixels of exactly this colour.
QRect box_of(const QImage& shot, QRgb colour)
{
    QRect box;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if ((shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) box |= QRect(x, y, 1, 1);
    return box;
}

std::map<QString, FakeProjectStore::File> fixture_files()
{
    std::map<QString, FakeProjectStore::File> files;
    const QString root = u8(ZRV_FIXTURES_DIR "/apps/preview_demo");
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        files[QDir(root).relativeFilePath(path)] = FakeProjectStore::File { false, f.readAll() };
    }
    return files;
}

TEST(PreviewOnScreen, ClickOnThePageReachesItsTapHandler)
{
    zrv::testing::qt_app();
    XServer x;
    if (!x.start()) GTEST_SKIP() << "Xvfb could not start";
    s_display = x.display();
    QTemporaryDir home;
    CloudFake fake;
    ASSERT_TRUE(fake.start());
    fake.add_user(u8("ann@example.com"), u8("secret-pass"), u8("Ann"));
    const QString uid = fake.user_id(u8("ann@example.com"));
    const QString id = fake.projects().add(uid, u8("预览"), u8("blank"), fixture_files());
    {
        QSettings ini(home.filePath(u8("config/tobrin/tobrin-ide.ini")), QSettings::IniFormat);
        ini.setValue(
            u8("prefs/cookie"), u8("ide_session=") + fake.issue_session(u8("ann@example.com")));
        ini.setValue(u8("prefs/bench:mode"), u8("agent"));
        ini.sync();
    }
    QProcess ide;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u8("HOME"), home.path());
    env.insert(u8("XDG_CONFIG_HOME"), home.filePath(u8("config")));
    env.insert(u8("XDG_DATA_HOME"), home.filePath(u8("data")));
    env.insert(u8("XDG_CACHE_HOME"), home.filePath(u8("cache")));
    env.insert(u8("DISPLAY"), s_display);
    env.insert(u8("QT_QPA_PLATFORM"), u8("xcb"));
    env.insert(u8("ZORV_CLOUD_BASE"), fake.base().toString());
    env.insert(u8("ZORV_CLOUD_CA"), CloudFake::test_ca_path());
    ide.setProcessEnvironment(env);
    ide.setProcessChannelMode(QProcess::ForwardedChannels);
    ide.start(u8(ZRV_IDE_BINARY), {});
    ASSERT_TRUE(ide.waitForStarted(10'000));

    const QString project = u8("/api/projects/") + id;
    ASSERT_TRUE(wait_until([&] { return fake.count(project) >= 1; }, 30'000));
    QByteArray window;
    ASSERT_TRUE(wait_until(
        [&] {
            window = x_tool(u8("xdotool"),
                { u8("search"), u8("--onlyvisible"), u8("--name"), u8("Tobrin IDE") })
                         .split('\n')
                         .value(0);
            return !window.isEmpty();
        },
        20'000));
    wait_until([] { return false; }, 1500);
    // The first card after "new project" opens the project window with its preview.
    x_tool(u8("xdotool"),
        { u8("mousemove"), u8("--window"), QString::fromLatin1(window), u8("387"), u8("600"),
            u8("click"), u8("1") });

    // The page's red box shows in the preview once the engine has drawn it.
    QRect red;
    ASSERT_TRUE(wait_until(
        [&] {
            red = box_of(screen_shot(), qRgb(255, 0, 0));
            return red.width() > 40 && red.height() > 40;
        },
        30'000))
        << "the preview never showed the page";
    const QImage before = screen_shot();
    // The page's green background surrounds it: the engine's frame, not a placeholder.
    EXPECT_GT(box_of(before, qRgb(0, 255, 0)).width(), red.width());

    // A click on the box runs its tap handler, which turns it blue.
    const QPoint centre = red.center();
    x_tool(u8("xdotool"),
        { u8("mousemove"), QString::number(centre.x()), QString::number(centre.y()), u8("click"),
            u8("1") });
    QRect blue;
    EXPECT_TRUE(wait_until(
        [&] {
            blue = box_of(screen_shot(), qRgb(0, 0, 255));
            return blue.width() > 40;
        },
        10'000))
        << "the click never reached the page";
    EXPECT_EQ(blue, red);
    if (const QByteArray dir = qgetenv("ZORV_PREVIEW_SHOTS"); !dir.isEmpty()) {
        before.save(QString::fromLocal8Bit(dir) + u8("/preview_before.png"));
        screen_shot().save(QString::fromLocal8Bit(dir) + u8("/preview_after.png"));
    }

    ide.kill();
    ide.waitForFinished(5000);
}

} // namespace
