// A new user's first session with the real tobrin-ide binary on an X display of its own,
// against the loopback fake service: signing in through the form, a project made from every
// template, a folder imported, code and preview side by side in the IDE layout with a saved
// edit reaching the preview, files made in the terminal's local copy synced back, a 1 MiB
// paste into the terminal, the project switcher's new and import entries, the storage card
// cleared while the preview runs and the language switched with the project open. Driven with
// xdotool; widgets are found through the IDE's probe ("where <object name>"), the engine's page
// read through its REPL.

#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/ide_probe.h"
#include "tests/support/qt_app.h"
#include "tests/support/x_display.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>

#include <set>

#ifndef ZRV_IDE_BINARY
#error "the on-screen flow test needs the binary's path"
#endif

namespace {

using zrv::cloud_test::CloudFake;
using zrv::cloud_test::wait_until;

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

void pause(int ms)
{
    wait_until([] { return false; }, ms);
}

// The bounding box of the pixels of exactly this colour inside `area`.
QRect box_of(const QImage& shot, QRgb colour, QRect area)
{
    area &= shot.rect();
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) box |= QRect(x, y, 1, 1);
    return box;
}

// The IDE, its probe lines and the display it runs on.
class Flow {
public:
    Flow(const zrv::testing::XDisplay& x, QProcess& ide, QString shots)
        : m_x(x)
        , m_probe(ide)
        , m_shots(std::move(shots))
    {
    }

    // Where a shown widget of this name is, asked of the IDE; none when it is not shown.
    std::optional<QRect> where(const QString& name, int wait_ms = 10'000)
    {
        std::optional<QRect> found;
        wait_until(
            [&] {
                const QString answer = ask(u8("where ") + name, u8("where"));
                const QStringList parts = answer.split(u' ');
                if (parts.size() == 5 && parts[0] == name)
                    found = QRect(
                        parts[1].toInt(), parts[2].toInt(), parts[3].toInt(), parts[4].toInt());
                return found.has_value();
            },
            wait_ms);
        return found;
    }
    // Clicks the widget's centre once it has stayed in one place for 100 ms: a card rebuilt by
    // an answer (the storage card once its folders are measured) is laid out on a later turn
    // of the loop, and a click aimed at where a button was first seen can miss it.
    bool click(const QString& name)
    {
        std::optional<QRect> at = where(name);
        if (!at) return false;
        QElapsedTimer still;
        still.start();
        wait_until(
            [&] {
                const std::optional<QRect> now = where(name, 0);
                if (now != at) {
                    at = now;
                    still.start();
                }
                return at && still.elapsed() >= 100;
            },
            10'000);
        if (!at) return false;
        click_at(at->center());
        return true;
    }
    void click_at(QPoint at)
    {
        m_x.tool(u8("xdotool"),
            { u8("mousemove"), QString::number(at.x()), QString::number(at.y()), u8("click"),
                u8("1") });
        pause(300);
    }
    void type(const QString& text)
    {
        m_x.tool(u8("xdotool"), { u8("type"), u8("--delay"), u8("20"), text });
    }
    void key(const QString& keys) { m_x.tool(u8("xdotool"), { u8("key"), keys }); }
    QImage shot(const QString& name)
    {
        const QImage image = m_x.shot();
        image.save(m_shots + u'/' + name + u8(".png"));
        return image;
    }
    // What a shown widget of this name shows; none when it is not shown.
    std::optional<QString> text(const QString& name)
    {
        const QString answer = ask(u8("text ") + name, u8("text"));
        if (!answer.startsWith(name + u' ') || answer == name + u8(" none")) return std::nullopt;
        return answer.mid(name.size() + 1);
    }
    // Evaluates in the running preview; "ok <value>" or "fail <reason>".
    QString eval(const QString& code) { return ask(code, u8("eval")); }

    QString ask(const QString& line, const QString& kind) { return m_probe.ask(line, kind); }

private:
    const zrv::testing::XDisplay& m_x;
    zrv::testing::IdeProbe m_probe;
    QString m_shots;
};

TEST(IdeFlowOnScreen, SignInCreateImportEditThePreviewAndClearStorage)
{
    zrv::testing::qt_app();
    zrv::testing::XDisplay x;
    if (!x.start(u8("1440x900x24"))) GTEST_SKIP() << "Xvfb could not start";
    QTemporaryDir home;
    QTemporaryDir shots_dir;
    const QString shots = qEnvironmentVariable("ZORV_FLOW_SHOTS", shots_dir.path());
    CloudFake fake;
    ASSERT_TRUE(fake.start());
    fake.add_user(u8("demo@example.com"), u8("password1"), u8("Demo"));
    const QString uid = fake.user_id(u8("demo@example.com"));
    {
        QSettings ini(home.filePath(u8("config/tobrin/tobrin-ide.ini")), QSettings::IniFormat);
        ini.setValue(u8("prefs/bench:mode"), u8("ide"));
        ini.setValue(u8("prefs/lang"), u8("zh"));
        ini.sync();
    }
    QProcess ide;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u8("HOME"), home.path());
    env.insert(u8("XDG_CONFIG_HOME"), home.filePath(u8("config")));
    env.insert(u8("XDG_DATA_HOME"), home.filePath(u8("data")));
    env.insert(u8("XDG_CACHE_HOME"), home.filePath(u8("cache")));
    env.insert(u8("DISPLAY"), x.name());
    env.insert(u8("QT_QPA_PLATFORM"), u8("xcb"));
    env.remove(u8("QT_QPA_PLATFORMTHEME"));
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
    Flow flow(x, ide, shots);
    auto kept = [&](const char* name) {
        shots_dir.setAutoRemove(false);
        flow.shot(u8(name));
        return ", screen kept in " + (shots + u8("/") + u8(name)).toStdString() + ".png";
    };
    auto ids = [&] {
        const std::vector<QString> list = fake.projects().ids(uid);
        return std::set<QString>(list.begin(), list.end());
    };
    auto added = [&](const std::set<QString>& before) -> QString {
        for (const QString& id : ids())
            if (!before.count(id)) return id;
        return {};
    };

    {
        SCOPED_TRACE("signing in through the form");
        ASSERT_TRUE(flow.click(u8("email"))) << kept("no_login");
        flow.type(u8("demo@example.com"));
        ASSERT_TRUE(flow.click(u8("password")));
        flow.type(u8("password1"));
        flow.key(u8("Return"));
        ASSERT_TRUE(wait_until([&] { return fake.count(u8("/api/projects")) >= 1; }, 30'000))
            << kept("not_signed_in");
        ASSERT_TRUE(flow.where(u8("start-entry-0"), 20'000)) << kept("no_home");
        flow.shot(u8("home"));
    }

    {
        SCOPED_TRACE("a project from every template, each opened in the IDE layout");
        const std::pair<int, const char*> templates[] = { { 0, "blank" }, { 0, "tabbar" },
            { 0, "list-detail" }, { 1, "game-blank" }, { 1, "game-catch" }, { 2, "general" },
            { 2, "general-data" }, { 2, "general-docs" } };
        for (const auto& [row, id] : templates) {
            SCOPED_TRACE(id);
            const std::set<QString> before = ids();
            ASSERT_TRUE(flow.click(u8("start-entry-") + QString::number(row))) << kept("no_tile");
            ASSERT_TRUE(flow.where(u8("new-project-dialog"))) << kept("no_dialog");
            ASSERT_TRUE(flow.click(u8("template-") + u8(id))) << kept("no_template");
            if (QString::fromLatin1(id) == u8("tabbar")) flow.shot(u8("new_project_dialog"));
            ASSERT_TRUE(flow.click(u8("create")));
            QString made;
            ASSERT_TRUE(wait_until(
                [&] {
                    made = added(before);
                    return !made.isEmpty();
                },
                20'000))
                << kept("not_created");
            const auto* project = fake.projects().find(uid, made);
            ASSERT_NE(project, nullptr);
            EXPECT_EQ(project->record.value("template", std::string()), id);
            // The new project opens in the mode the settings choose: the IDE layout.
            ASSERT_TRUE(flow.where(u8("editor-area"), 20'000)) << kept("not_opened");
            ASSERT_TRUE(flow.click(u8("bench-back")));
            ASSERT_TRUE(flow.where(u8("start-entry-0"), 20'000)) << kept("not_home_again");
        }
    }

    // The folder imported below: a page with a red box, its colour in the style sheet.
    QTemporaryDir source;
    const QString folder = source.filePath(u8("shop"));
    {
        QDir().mkpath(folder + u8("/pages/index"));
        const std::pair<const char*, const char*> files[] = {
            { "app.json", R"({"pages":["pages/index/index"]})" },
            { "pages/index/index.wxml", R"(<view class="box"></view>)" },
            { "pages/index/index.wxss",
                ".box { width: 200px; height: 200px; margin: 40px; background: #ff0000; }\n" },
            { "pages/index/index.js", "Page({})" },
            // Removed from the terminal later.
            { "z", "bye\n" },
        };
        for (const auto& [path, text] : files) {
            QFile file(folder + u'/' + u8(path));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
    }

    QRect floating;
    QString shop;
    {
        SCOPED_TRACE("a folder imported opens with code and preview on screen together");
        const std::set<QString> before = ids();
        ASSERT_TRUE(flow.click(u8("start-entry-3")));
        // The desktop's folder dialog: the path typed, its folder first so it can list.
        pause(1500);
        flow.type(source.path() + u8("/"));
        pause(1500);
        flow.type(u8("shop"));
        flow.key(u8("Return"));
        QString made;
        ASSERT_TRUE(wait_until(
            [&] {
                made = added(before);
                return !made.isEmpty();
            },
            30'000))
            << kept("not_imported");
        EXPECT_EQ(fake.projects().find(uid, made)->record.value("name", std::string()), "shop");
        shop = made;
        const auto editor = flow.where(u8("editor-area"), 20'000);
        ASSERT_TRUE(editor) << kept("import_not_opened");
        const auto window = flow.where(u8("floating-preview"), 20'000);
        ASSERT_TRUE(window) << kept("no_floating_preview");
        floating = *window;
        // The preview floats over the editor column and leaves the code beside it.
        EXPECT_TRUE(editor->intersects(floating));
        EXPECT_GT(editor->width() - floating.width(), 200);
        QRect red;
        ASSERT_TRUE(wait_until(
            [&] {
                red = box_of(x.shot(), qRgb(255, 0, 0), floating);
                return red.width() > 40 && red.height() > 40;
            },
            30'000))
            << "the preview never showed the page" << kept("no_page");
        flow.shot(u8("code_and_preview"));
    }

    {
        SCOPED_TRACE("a saved edit reaches the preview on screen");
        // Quick open the style sheet, add a rule at its end, save.
        const auto editor = flow.where(u8("editor-area"));
        ASSERT_TRUE(editor);
        flow.click_at(QPoint(editor->left() + 100, editor->top() + 120));
        flow.key(u8("ctrl+p"));
        pause(500);
        flow.type(u8("index.wxss"));
        pause(500);
        flow.key(u8("Return"));
        pause(800);
        flow.click_at(QPoint(editor->left() + 100, editor->top() + 120));
        flow.key(u8("ctrl+End"));
        flow.key(u8("Return"));
        flow.type(u8(".box { background: #0000ff; }"));
        flow.key(u8("ctrl+s"));
        QRect blue;
        EXPECT_TRUE(wait_until(
            [&] {
                blue = box_of(x.shot(), qRgb(0, 0, 255), floating);
                return blue.width() > 40 && blue.height() > 40;
            },
            30'000))
            << "the saved edit never reached the preview" << kept("edit_not_shown");
        flow.shot(u8("edited"));
    }

    {
        SCOPED_TRACE("files made in the terminal's copy reach the file tree after a sync");
        if (!flow.where(u8("tab:terminal"), 1500)) flow.key(u8("ctrl+j"));
        ASSERT_TRUE(flow.click(u8("tab:terminal"))) << kept("no_terminal_tab");
        if (!flow.where(u8("terminal-view"), 3000)) {
            ASSERT_TRUE(flow.click(u8("terminal-new")));
        }
        ASSERT_TRUE(flow.click(u8("terminal-view"))) << kept("no_terminal");
        // The shell's first prompt takes a moment; typing before it is kept for it anyway.
        pause(1500);
        flow.type(u8("touch x; echo hi > y; rm z"));
        flow.key(u8("Return"));
        pause(1000);
        ASSERT_TRUE(flow.click(u8("terminal-sync")));
        QString listed;
        EXPECT_TRUE(wait_until(
            [&] {
                listed = flow.text(u8("fileTree")).value_or(u8("(not shown)"));
                const QStringList paths = listed.split(u' ');
                return paths.contains(u8("x")) && paths.contains(u8("y"))
                    && !paths.contains(u8("z"));
            },
            20'000))
            << listed.toStdString() << kept("sync_not_listed");
        // The project keeps them too, as the service stores it.
        EXPECT_TRUE(wait_until(
            [&] {
                const auto* project = fake.projects().find(uid, shop);
                if (!project) return false;
                const auto y = project->files.find(u8("y"));
                return project->files.count(u8("x")) && y != project->files.end()
                    && y->second.bytes == "hi\n" && !project->files.count(u8("z"));
            },
            20'000))
            << kept("sync_not_stored");
        flow.shot(u8("terminal_synced"));
    }

    {
        SCOPED_TRACE("a 1 MiB paste into cat arrives whole");
        // Short lines: the terminal's line discipline takes at most 4 KiB a line.
        QByteArray text;
        for (int i = 0; text.size() < (1 << 20); ++i)
            text += QByteArray::number(i).rightJustified(8, '0') + ' '
                + QByteArray(54, static_cast<char>('a' + i % 26)) + '\n';
        text.truncate(1 << 20);
        text[text.size() - 1] = '\n';
        QTemporaryDir paste_dir;
        const QString paste = paste_dir.filePath(u8("paste.txt"));
        {
            QFile file(paste);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        // xclip serves the clipboard from the background until another owner takes it.
        x.tool(u8("xclip"), { u8("-selection"), u8("clipboard"), u8("-i"), paste });
        // The terminal runs in the project's local copy: the folder the synced "y" came from.
        QString copy;
        QDirIterator it(home.path(), { u8("y") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly) && file.readAll() == "hi\n")
                copy = QFileInfo(path).path();
        }
        ASSERT_FALSE(copy.isEmpty()) << "the terminal's local copy was not found under the home";
        ASSERT_TRUE(flow.click(u8("terminal-view")));
        flow.type(u8("cat > f"));
        flow.key(u8("Return"));
        pause(500);
        flow.key(u8("ctrl+shift+v"));
        QByteArray arrived;
        EXPECT_TRUE(wait_until(
            [&] {
                QFile file(copy + u8("/f"));
                if (!file.open(QIODevice::ReadOnly)) return false;
                arrived = file.readAll();
                return arrived.size() >= text.size();
            },
            90'000))
            << arrived.size() << " of " << text.size() << " bytes arrived" << kept("paste_cut");
        EXPECT_TRUE(arrived == text) << "the pasted text arrived changed";
        flow.key(u8("ctrl+d"));
        pause(500);
        flow.key(u8("ctrl+j"));
        pause(500);
    }

    {
        SCOPED_TRACE("the switcher's new and import entries open the real dialogs");
        ASSERT_TRUE(flow.click(u8("project-switcher")));
        pause(500);
        // From the menu's last entry up past the export to "新建小程序…".
        flow.key(u8("End"));
        for (int i = 0; i < 5; ++i)
            flow.key(u8("Up"));
        flow.key(u8("Return"));
        ASSERT_TRUE(flow.where(u8("new-project-dialog"))) << kept("switcher_new");
        flow.shot(u8("switcher_new"));
        flow.key(u8("Escape"));
        ASSERT_TRUE(flow.click(u8("project-switcher")));
        pause(500);
        flow.key(u8("End"));
        for (int i = 0; i < 3; ++i)
            flow.key(u8("Up"));
        flow.key(u8("Return"));
        // The folder dialog takes the keyboard.
        QByteArray ide_window
            = x.tool(u8("xdotool"),
                   { u8("search"), u8("--onlyvisible"), u8("--name"), u8("Tobrin IDE") })
                  .split('\n')
                  .value(0);
        EXPECT_TRUE(wait_until(
            [&] {
                const QByteArray focus = x.tool(u8("xdotool"), { u8("getwindowfocus") }).trimmed();
                return !focus.isEmpty() && focus != ide_window;
            },
            10'000))
            << kept("switcher_import");
        flow.shot(u8("switcher_import"));
        flow.key(u8("Escape"));
        pause(500);
    }

    {
        SCOPED_TRACE("clearing storage with the preview open keeps it running");
        const QString before = flow.eval(u8("getCurrentPages().length"));
        EXPECT_EQ(before, u8("ok 1"));
        const auto bar = flow.where(u8("activity-bar"));
        ASSERT_TRUE(bar);
        // The settings entry sits at the bar's foot; its storage section holds the card.
        flow.click_at(QPoint(bar->center().x(), bar->bottom() - 8 - 22));
        ASSERT_TRUE(flow.click(u8("section-storage"))) << kept("no_settings");
        pause(800);
        const QString preview = home.filePath(u8("data/tobrin/tobrin-ide/preview"));
        const auto folders
            = [&] { return QDir(preview).entryList(QDir::Dirs | QDir::NoDotAndDotDot); };
        // The template projects opened before left their preview folders.
        ASSERT_GT(folders().size(), 1) << folders().join(u8(" ")).toStdString();
        ASSERT_TRUE(flow.click(u8("clear-all"))) << kept("no_storage_card");
        pause(2000);
        flow.shot(u8("storage_cleared"));
        EXPECT_EQ(flow.eval(u8("getCurrentPages().length")), u8("ok 1"));
        // Only the open project's folder is left. The folders go on a pool thread, which a
        // disk busy with other work can hold up for many seconds.
        EXPECT_TRUE(wait_until([&] { return folders() == QStringList { shop }; }, 30'000))
            << folders().join(u8(" ")).toStdString();
        // Back in the project, the preview still shows the page as edited.
        ASSERT_TRUE(flow.click(u8("page-back")));
        ASSERT_TRUE(flow.where(u8("floating-preview"), 10'000)) << kept("not_back");
        QRect blue;
        EXPECT_TRUE(wait_until(
            [&] {
                blue = box_of(x.shot(), qRgb(0, 0, 255), floating);
                return blue.width() > 40;
            },
            10'000))
            << kept("preview_gone");
        EXPECT_EQ(flow.eval(u8("getCurrentPages().length")), u8("ok 1"));
    }

    {
        SCOPED_TRACE("switching the language retranslates the open project window");
        EXPECT_EQ(flow.text(u8("treeTitle")), u8("资源管理器"));
        const auto bar = flow.where(u8("activity-bar"));
        ASSERT_TRUE(bar);
        flow.click_at(QPoint(bar->center().x(), bar->bottom() - 8 - 22));
        ASSERT_TRUE(flow.click(u8("section-general"))) << kept("no_settings_again");
        pause(500);
        // Follow the system, Simplified Chinese, English: one step down from Chinese.
        ASSERT_TRUE(flow.click(u8("choice-language"))) << kept("no_language_choice");
        pause(500);
        flow.key(u8("Down"));
        flow.key(u8("Return"));
        pause(1000);
        ASSERT_TRUE(flow.click(u8("page-back")));
        ASSERT_TRUE(flow.where(u8("floating-preview"), 10'000)) << kept("not_back_in_english");
        EXPECT_TRUE(
            wait_until([&] { return flow.text(u8("treeTitle")) == u8("Explorer"); }, 10'000))
            << flow.text(u8("treeTitle")).value_or(u8("(none)")).toStdString()
            << kept("not_retranslated");
        flow.shot(u8("english"));
        // The preview kept running through it.
        EXPECT_EQ(flow.eval(u8("getCurrentPages().length")), u8("ok 1"));
    }

    ide.kill();
    ide.waitForFinished(5000);
}

} // namespace
