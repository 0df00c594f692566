// What the IDE's executable maps at launch against what it leaves to the project window's
// module, read from the dynamic loader's own trace (LD_TRACE_LOADED_OBJECTS).
#include <gtest/gtest.h>

#include "runner/module_entry.h"

#include <QLibrary>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <vector>

#ifndef TOBRIN_IDE_PATH
#error "the launch test needs the executable's and the module's paths"
#endif

namespace {

// The libraries the loader would map for `binary`, one per line, or empty on failure.
QString traced_libraries(const QString& binary)
{
    QProcess trace;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    trace.setProcessEnvironment(env);
    // Through the loader itself, so a module is traced as well as an executable.
    trace.start(QStringLiteral("/lib64/ld-linux-x86-64.so.2"), { binary });
    if (!trace.waitForFinished(30000) || trace.exitCode() != 0) return {};
    return QString::fromLocal8Bit(trace.readAllStandardOutput());
}

// Each module of the runner with its entry point and the libraries only it uses, which the
// launch must leave to it: the project window's code editor (with the print support it
// brings) and terminal emulator; the cloud client's network stack with the Kerberos and
// proxy libraries behind it, and the updater download's digest (OpenSSL's libcrypto).
struct ModuleCase {
    const char* name;
    const char* path;
    const char* entry;
    std::vector<const char*> only_there;
};

const ModuleCase kModules[] = {
    { "Workbench", TOBRIN_WORKBENCH_PATH, "tobrin_workbench_create",
        { "libqscintilla2_qt6", "libQt6PrintSupport", "libvterm" } },
    { "Network", TOBRIN_NET_PATH, "tobrin_net_create_transport",
        { "libQt6Network", "libgssapi_krb5", "libproxy", "libcrypto" } },
};

TEST(LaunchLibraries, TheExecutableLeavesTheModulesLibrariesToThem)
{
#ifdef ZRV_SANITIZED_BUILD
    GTEST_SKIP() << "an instrumented launch links the project window's types; only the release "
                    "launch is measured";
#endif
    const QString launch = traced_libraries(QStringLiteral(TOBRIN_IDE_PATH));
    ASSERT_TRUE(launch.contains(QLatin1String("libQt6Widgets"))) << launch.toStdString();
    for (const ModuleCase& m : kModules) {
        SCOPED_TRACE(m.name);
        const QString module = traced_libraries(QString::fromUtf8(m.path));
        ASSERT_FALSE(module.isEmpty());
        for (const char* name : m.only_there) {
            EXPECT_FALSE(launch.contains(QLatin1String(name))) << name << " is mapped at launch";
            EXPECT_TRUE(module.contains(QLatin1String(name)))
                << name << " is missing from the module";
        }
    }
}

// Libraries the IDE opens by name when first used, after the first frame.
TEST(LaunchLibraries, LibrariesOpenedOnFirstUseAreNotMappedAtLaunch)
{
#ifdef ZRV_SANITIZED_BUILD
    GTEST_SKIP() << "only the release launch is measured";
#endif
    const QString launch = traced_libraries(QStringLiteral(TOBRIN_IDE_PATH));
    ASSERT_TRUE(launch.contains(QLatin1String("libQt6Widgets"))) << launch.toStdString();
    for (const char* name :
        { "libqrencode", "libzip", "libopenh264", "libavcodec", "libavformat", "libSDL2" })
        EXPECT_FALSE(launch.contains(QLatin1String(name))) << name << " is mapped at launch";
}

TEST(LaunchLibraries, TheModulesHaveTheirEntryPoints)
{
    for (const ModuleCase& m : kModules) {
        SCOPED_TRACE(m.name);
        QLibrary library(QString::fromUtf8(m.path));
        ASSERT_TRUE(library.load()) << library.errorString().toStdString();
        EXPECT_NE(library.resolve(m.entry), nullptr);
    }
}

// A module that is missing, or that lacks its entry, is an error naming the module, never a
// crash; the file beside the executable is tried before the build's path.
TEST(LaunchLibraries, ModuleEntriesAreFoundOrNamedInTheError)
{
    const QString built = QStringLiteral(TOBRIN_WORKBENCH_PATH);
    struct Case {
        QString file;
        QString built;
        const char* entry;
        const char* message; // empty: found
    };
    const Case cases[] {
        { QStringLiteral("libtobrin-no-such.so"), built, "tobrin_workbench_create", "" },
        { QStringLiteral("libtobrin-no-such.so"), built, "tobrin_no_such_entry",
            "测试模块缺少入口：" },
        { QStringLiteral("libtobrin-no-such.so"), QStringLiteral("/nonexistent/libtobrin-x.so"),
            "tobrin_workbench_create", "测试模块加载不了：" },
    };
    for (const Case& c : cases) {
        auto found = zrv::runner::open_module_entry(c.file, c.built, c.entry, "测试模块");
        if (*c.message == 0) {
            ASSERT_TRUE(found.is_ok()) << found.error().message;
            EXPECT_NE(found.value(), nullptr);
        } else {
            ASSERT_TRUE(found.is_error()) << c.entry;
            EXPECT_TRUE(found.error().message.starts_with(c.message)) << found.error().message;
        }
    }
}

// The real start on the offscreen platform, to its first frame: Qt's platform plugin says
// nothing. The window is made early for its first frame; a size set on it after that reaches a
// plugin that takes no size hints, which complains on every start.
TEST(LaunchLibraries, TheStartToTheFirstFrameDrawsNoPlatformWarning)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess ide;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    ide.setProcessEnvironment(env);
    ide.start(QStringLiteral(TOBRIN_IDE_PATH),
        { QStringLiteral("--prefs"), dir.filePath(QStringLiteral("prefs.ini")),
            QStringLiteral("--quit-after-first-frame") });
    ASSERT_TRUE(ide.waitForFinished(60'000));
    const QString out = QString::fromLocal8Bit(ide.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(ide.readAllStandardError());
    EXPECT_EQ(ide.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("first-frame-ms"))) << out.toStdString();
    EXPECT_FALSE(err.contains(QLatin1String("This plugin does not support"))) << err.toStdString();
}

} // namespace
