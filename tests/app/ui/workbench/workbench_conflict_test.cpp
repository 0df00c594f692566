// A project opened from the disk cache learns afterwards that the service changed the file the
// user is typing in: the banner offers both texts, and either choice is what the service holds
// in the end.

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/project/project_cache.h"
#include "app/core/project/project_pool.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/workbench/code_editor.h"
#include "app/ui/workbench/conflict_banner.h"
#include "app/ui/workbench/editor_area.h"
#include "app/ui/workbench/workbench_page.h"

#include "app/core/app/u8.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

namespace zrv::ui::workbench {
namespace {

using cloud_test::CloudFake;
using zrv::testing::spin_until;

// Searches all descendants for an exact label and returns nullptr if there is none, so callers
// must check the result.
Btn* button(QWidget* banner, const QString& label)
{
    for (Btn* b : banner->findChildren<Btn*>())
        if (b->label() == label) return b;
    return nullptr;
}

// Runs the same conflict twice, once for each choice, and builds the fake, the cache and the page
// anew each time, so the first choice cannot affect the second. In both cases the editor and the
// service must end with the same text.
TEST(WorkbenchConflict, OpenedFromTheCacheWhileTheServiceChangedTheFile)
{
    struct Case {
        const char* name;
        const char* choice;
        const char* editor_after;
        const char* service_after;
    } cases[] = {
        { "keep mine", "保留我的", "<view>base</view>mine", "<view>base</view>mine" },
        { "take the AI's", "用 AI 的版本", "<view>ai</view>", "<view>ai</view>" },
    };
    zrv::testing::qt_app();
    for (const Case& c : cases) {
        QTemporaryDir dir;
        app::PrefStore::set_path(dir.filePath(u8("prefs.ini")));
        app::Prefs::instance().init();
        app::L10n::instance().init(QLocale(u8("zh_CN")));
        CloudFake fake;
        ASSERT_TRUE(fake.start());
        fake.add_user(u8("ann@example.com"), u8("password1"), u8("Ann"));
        const QString uid = fake.user_id(u8("ann@example.com"));
        const QString path = u8("pages/index/index.wxml");
        const QString id = fake.projects().add(uid, u8("A"), u8("blank"),
            { { u8("app.json"), { false, R"({"pages":["pages/index/index"]})" } },
                { path, { false, "<view>base</view>" } } });
        // Points at the fake's own project, so writing through it later changes what the service
        // holds.
        auto* stored = fake.projects().find(uid, id);
        auto store = std::make_unique<cloud::MemoryCredentialStore>();
        // The session cookie is stored before init(), so the api finds the user signed in when it
        // starts.
        store->write(QString::fromLatin1(cloud::kCookieKey),
            u8("ide_session=") + fake.issue_session(u8("ann@example.com")));
        cloud::Api::Config config;
        config.base = fake.base();
        config.site = QUrl(u8("https://site.example"));
        config.extra_ca = CloudFake::test_ca();
        cloud::Api api(config);
        bool ready = false;
        api.init(std::move(store), {}, [&] { ready = true; });
        ASSERT_TRUE(spin_until([&] { return ready; }));

        // The disk copy is the service's state before the change.
        auto user = [uid] { return std::optional<QString>(uid); };
        project::ProjectCache cache(dir.filePath(u8("pcache")), user);
        const project::Project record(stored->record);
        project::FileMap files;
        for (const auto& [p, f] : stored->files)
            files[p] = project::FileData::of_text(QString::fromUtf8(f.bytes));
        bool cached = false;
        // The copy is stored with the ETag of the unchanged project, so the page can open from it
        // and later learn that the service has moved on.
        cache.write_all(record, files,
            QString::fromLatin1(cloud_test::FakeProjectStore::etag(*stored)), nullptr,
            [&](Result<void> r) { cached = r.is_ok(); });
        ASSERT_TRUE(spin_until([&] { return cached; }));

        project::ProjectPool::Deps deps;
        deps.api = &api;
        deps.cache = &cache;
        deps.user = user;
        // Saves run in real time here, one second after an edit, not on a hand-moved clock.
        deps.autosave_ms = [] { return 1000; };
        auto pool = std::make_unique<project::ProjectPool>(deps);
        const QString manifest = u8("/api/projects/") + id + u8("/manifest");
        // Holding the manifest keeps the page on its cached copy: without this, the service's
        // answer could arrive before the user has typed anything and there would be no conflict.
        fake.hold_next("GET", manifest);
        WorkbenchPage::Options options;
        options.pool = pool.get();
        options.mode = u8("ide");
        options.track = [](const QString&, const cloud::Json&) {};
        auto page = std::make_unique<WorkbenchPage>(record, options);
        page->resize(1200, 800);
        page->show();
        ASSERT_TRUE(spin_until([&] { return page->ready(); })) << c.name;
        EXPECT_TRUE(page->session()->from_cache) << c.name;
        ASSERT_TRUE(spin_until([&] { return fake.held_count("GET", manifest) == 1; })) << c.name;
        auto* editor = qobject_cast<EditorArea*>(page->pane(Pane::Editor));
        ASSERT_TRUE(editor) << c.name;
        ConflictBanner* banner = editor->banner();
        ASSERT_TRUE(editor->current_view()) << c.name;
        QsciScintilla* text_view = editor->current_view()->editor();

        // The user types; meanwhile the AI changed the file on the service.
        text_view->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        QTest::keyClicks(text_view, u8("mine"));
        // Changed while the manifest is still held, so by the time it is released the file differs
        // both from the cached copy and from what was typed.
        stored->files[path] = { false, "<view>ai</view>" };
        fake.release_held("GET", manifest);
        ASSERT_TRUE(spin_until([&] { return banner->isVisible(); })) << c.name;
        project::ProjectWorkspace* ws = page->workspace();
        EXPECT_EQ(text_view->text(), u8("<view>base</view>mine")) << c.name;

        // Both texts stay at hand until the user chooses, however long that takes.
        ASSERT_TRUE(spin_until([&] {
            // The count rules out passing before the autosave has run at all. Even after the
            // user's text is saved, the conflict must keep the other text, or the second choice
            // would have nothing to restore.
            return ws->saved_count() > 0 && !ws->has_pending() && !ws->in_flight();
        })) << c.name;
        EXPECT_EQ(ws->conflicts().at(path), u8("<view>ai</view>")) << c.name;
        EXPECT_EQ(ws->text(path), u8("<view>base</view>mine")) << c.name;
        EXPECT_TRUE(banner->isVisible()) << c.name;

        Btn* choice = button(banner, u8(c.choice));
        ASSERT_TRUE(choice) << c.name;
        QTest::mouseClick(choice, Qt::LeftButton);
        ASSERT_TRUE(spin_until([&] { return !banner->isVisible(); })) << c.name;
        // Gives the editor time to take over the chosen text, and any late change time to show.
        spin_until([] { return false; }, 50);
        EXPECT_EQ(text_view->text(), u8(c.editor_after)) << c.name;
        bool flushed = false;
        // The flag takes the flush's result, so a failed save shows up as a timeout instead of
        // passing unnoticed.
        ws->flush([&](bool ok) { flushed = ok; });
        ASSERT_TRUE(spin_until([&] { return flushed; })) << c.name;
        EXPECT_EQ(QString::fromUtf8(stored->files.at(path).bytes), u8(c.service_after)) << c.name;

        // The page goes before the pool, and the pool before the cache and the api it points to,
        // which live until the end of this round.
        page.reset();
        spin_until([] { return false; }, 20);
        pool.reset();
        app::PrefStore::set_path({});
    }
}

} // namespace
} // namespace zrv::ui::workbench
