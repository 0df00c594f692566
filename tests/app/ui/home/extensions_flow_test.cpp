/*
 * Walks one plugin installation through the real widgets: sign-in over a fake service, home page,
 * workbench, market page, and back to the editor that stayed open. The catalogue built in the test
 * body is the shared instance, and the test polls it to learn when loading and installing are
 * done. Requests and page changes finish on the event loop, so their results are awaited with
 * spin_until before they are used.
 */
#include "app/ui/chrome/chrome.h"
#include "app/ui/extensions/ext_detail.h"
#include "app/ui/extensions/extensions_page.h"
#include "app/ui/home/home_page.h"
#include "app/ui/workbench/autocomplete.h"
#include "app/ui/workbench/code_editor.h"
#include "app/ui/workbench/workbench_bars.h"
#include "app/ui/workbench/workbench_page.h"

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/ext/extensions.h"
#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/net/session.h"
#include "app/core/project/file_pickers.h"
#include "app/core/project/project_services.h"
#include "app/l10n/l10n.h"

#include "app/core/app/u8.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>

namespace zrv::ui::home {
namespace {

using cloud_test::CloudFake;
using zrv::testing::spin_until;

class NoPickers final : public project::FilePickers {
public:
    // Answers at once with no path, so a flow that reached a picker would go on instead of waiting
    // for a file dialog.
    void pick_folder(Picked done) override { done(std::nullopt); }
    void pick_zip(Picked done) override { done(std::nullopt); }
    void pick_save(const QString&, Picked done) override { done(std::nullopt); }
};

// The IDE from its home page over the fake service: a project with a file of a language only
// a market plugin knows, opened in the workbench, whose extensions button installs the plugin.
TEST(ExtensionsFlow, PluginFromTheMarketReachesTheOpenEditorWithoutRestart)
{
    zrv::testing::qt_app();
    QTemporaryDir dir;
    // The path is set before init is given it, so the preferences live in the temporary folder and
    // the user's own stay untouched.
    app::PrefStore::set_path(dir.filePath(u8("prefs.ini")));
    app::Prefs::instance().init(app::PrefStore::path());
    app::Prefs::instance().set_bench_mode(u8("ide"));
    // Labels are compared by their Chinese text below, so the language is fixed first.
    app::L10n::instance().choose(QStringLiteral("zh"));
    CloudFake fake;
    ASSERT_TRUE(fake.start());
    fake.add_user(u8("ann@example.com"), u8("pw"), u8("Ann"));
    const QString uid = fake.user_id(u8("ann@example.com"));
    // The content "zf" is the prefix the snippet is completed from at the end, where the caret
    // goes to column 2, right behind it.
    fake.projects().add(uid, u8("Tools"), u8("general"),
        { { u8("main.zph"), { false, "zf" } }, { u8("README.md"), { false, "# tools" } } });
    std::unique_ptr<cloud::Api> api = cloud_test::signed_in_api(fake, u8("ann@example.com"));
    ASSERT_TRUE(api);
    cloud::Session session(*api);
    session.load();
    ASSERT_TRUE(spin_until([&] { return session.user().has_value(); }));
    // As the application makes it at start-up: the shared catalogue.
    ext::Extensions catalogue(*api, session);
    // Nothing below is handed the catalogue explicitly, so constructing it must have made it the
    // shared one.
    ASSERT_EQ(ext::Extensions::instance(), &catalogue);
    auto* services
        = new project::ProjectServices(*api, session, dir.filePath(u8("cache")), &session);
    auto* nav = new Navigator;
    ProbeHooks::install(nav, nav);
    nav->resize(1280, 860);
    auto* home = new HomePage(*services, std::make_shared<NoPickers>());
    nav->reset(home);
    nav->show();
    ASSERT_TRUE(spin_until([&] { return home->projects() && !home->projects()->empty(); }));
    home->open_project(home->projects()->front());
    workbench::WorkbenchPage* bench = nullptr;
    ASSERT_TRUE(spin_until(
        [&] {
            bench = nav->findChild<workbench::WorkbenchPage*>();
            return bench && bench->ready();
        },
        10'000));
    // Opening the project loaded the catalogue.
    ASSERT_TRUE(spin_until([&] { return catalogue.loaded() && !catalogue.loading(); }, 10'000));
    bench->open_in_ide(u8("main.zph"));
    workbench::CodeEditorView* view = nullptr;
    ASSERT_TRUE(spin_until([&] {
        for (auto* v : bench->findChildren<workbench::CodeEditorView*>())
            if (v->path() == u8("main.zph")) view = v;
        return view != nullptr;
    }));
    // The baseline: .zph has no known language yet, so the file is shown as plain text.
    EXPECT_FALSE(view->highlighted());
    auto shows_label = [&](const QString& text) {
        // A hidden pane may hold a label with the same text, so just the visible ones count.
        for (QLabel* label : bench->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == text) return true;
        return false;
    };
    EXPECT_TRUE(shows_label(u8("纯文本")));

    // The activity bar's extensions button opens the market; the plugin installs from there.
    auto* activity = bench->findChild<workbench::ActivityBar*>();
    ASSERT_TRUE(activity);
    ASSERT_TRUE(activity->offers(workbench::ActivityBar::Item::Extensions));
    activity->click(workbench::ActivityBar::Item::Extensions);
    extensions::ExtensionsPage* page = nullptr;
    ASSERT_TRUE(spin_until([&] {
        page = dynamic_cast<extensions::ExtensionsPage*>(nav->currentWidget());
        return page != nullptr;
    }));
    page->click_tile(u8("plugin-dev"));
    ASSERT_TRUE(page->detail());
    page->detail()->install();
    ASSERT_TRUE(spin_until([&] { return catalogue.is_installed(u8("plugin-dev")); }, 10'000));
    nav->pop();
    // The same page object has to come back, since view still points into it.
    ASSERT_TRUE(spin_until([&] { return nav->currentWidget() == bench; }));

    // The open editor now highlights the file and the status bar names its language.
    ASSERT_TRUE(spin_until([&] { return view->highlighted(); }));
    EXPECT_TRUE(spin_until([&] { return shows_label(u8("Zephyr")); }));
    // The plugin's snippet completes in that editor.
    view->editor()->setFocus();
    view->doc()->set_selection(workbench::TextSel { { 0, 2 }, { 0, 2 } });
    view->autocomplete()->ask();
    ASSERT_TRUE(spin_until([&] { return view->autocomplete()->is_open(); }));
    // Accepting replaces the prefix rather than adding to it: "zf" becomes text that starts with
    // "fn name() {".
    view->autocomplete()->accept(0);
    EXPECT_TRUE(view->doc()->text().startsWith(u8("fn name() {")))
        << view->doc()->text().toStdString();

    // The navigator and its pages go while the api, session and catalogue, which are locals here,
    // still exist.
    delete nav;
    app::PrefStore::set_path({});
}

}
}
