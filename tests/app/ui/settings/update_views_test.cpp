/*
 * Runs the update interface against a fake service and a loopback HTTPS peer, then reads what the
 * settings card, the home page's bar and the what's-new dialog show. A release published through
 * offer() names a package on the peer, the updater finds it in a check and fetches it in a
 * download, and the widgets are compared with literal Chinese texts or golden pictures. Answers
 * arrive through the event loop, so the tests wait in spin_until before they look. Preferences,
 * language, the updater and the probe hooks are reached through process-wide objects, which is why
 * the fixture sets them up again for each test.
 */
#include "app/ui/update/update_views.h"

#include "app/ui/home/home_page.h"
#include "app/ui/settings/settings_page.h"

#include "app/core/app/app_constants.h"
#include "app/core/app/pref_keys.h"
#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/app/u8.h"
#include "app/core/net/api.h"
#include "app/core/net/session.h"
#include "app/core/project/file_pickers.h"
#include "app/core/project/project_services.h"
#include "app/l10n/l10n.h"
#include "app/ui/chrome/chrome.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/app_theme.h"
#include "tests/app/ui/golden_shot.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/net_peers/http_peer.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QLabel>
#include <QTemporaryDir>

namespace zrv::ui::update {
namespace {

using cloud_test::CloudFake;
using Json = nlohmann::ordered_json;
using zrv::testing::spin_until;

// Answers each request at once with std::nullopt, so a home page can be built without a native
// dialog that would block the test.
class NoPickers final : public project::FilePickers {
public:
    void pick_folder(Picked done) override { done(std::nullopt); }
    void pick_zip(Picked done) override { done(std::nullopt); }
    void pick_save(const QString&, Picked done) override { done(std::nullopt); }
};

// The application's updater over the fake service, signed in; packages over loopback HTTPS.
class UpdateUi : public ::testing::Test {
public:
    // The application object comes first because the widgets below need it. A failed ASSERT here
    // skips the test body, yet TearDown still runs, so it has to cope with a null nav and a null
    // updater.
    void SetUp() override
    {
        zrv::testing::qt_app();
        // The path has to be set before init(), which is given that same path on the next line; it
        // keeps each test's preferences in its own directory.
        app::PrefStore::set_path(dir.filePath(u8("prefs.ini")));
        app::Prefs::instance().init(app::PrefStore::path());
        app::L10n::instance().choose(QStringLiteral("zh"));
        ASSERT_TRUE(fake.start());
        fake.add_user(u8("ann@example.com"), u8("pw"), u8("Ann"));
        api = cloud_test::signed_in_api(fake, u8("ann@example.com"));
        ASSERT_TRUE(api);
        session = std::make_unique<cloud::Session>(*api);
        // load() finishes through the event loop, so the user appears only while spin_until is
        // running.
        session->load();
        ASSERT_TRUE(spin_until([&] { return session->user().has_value(); }));
        updater = std::make_unique<app::Updater>(*api);
        // The settings and home pages below are not handed the updater as an argument, so the
        // shared instance has to be this one.
        ASSERT_EQ(app::Updater::instance(), updater.get());
        updater->set_updates_dir(dir.filePath(u8("updates")));
        nav = new Navigator;
        ProbeHooks::install(nav, nav);
        nav->resize(1100, 800);
    }
    // The widgets go before the updater whose state they show, and both go before the api and
    // session members, which are destroyed after TearDown returns.
    void TearDown() override
    {
        delete nav;
        updater.reset();
        app::PrefStore::set_path({});
    }
    // Publishes build 4 as version 1.0.2 and serves its package. Size and SHA-256 are computed
    // from the same body the peer returns, so an intact download agrees with the release; a
    // 5000-byte body is announced as 5000.
    void offer(const char* notes, const std::string& body, bool force = false, bool sized = true)
    {
        server.route("/pkg.zip", { 200, body, {} });
        fake.set_release(QString::fromLatin1(app::kPlatformKey),
            Json { { "version", "1.0.2" }, { "build", 4 }, { "notes", notes },
                { "url", server.url("/pkg.zip") }, { "size", sized ? body.size() : 0 },
                { "force", force },
                { "sha256",
                    QCryptographicHash::hash(
                        QByteArray::fromStdString(body), QCryptographicHash::Sha256)
                        .toHex()
                        .toStdString() } });
    }

    // Members are destroyed in reverse order: updater and session, both built on *api, go before
    // it, and the peer, the fake service and the directory outlast all three.
    QTemporaryDir dir;
    CloudFake fake;
    test::HttpPeer server { test::HttpPeer::Scheme::Https };
    std::unique_ptr<cloud::Api> api;
    std::unique_ptr<cloud::Session> session;
    std::unique_ptr<app::Updater> updater;
    // Owned by the fixture through a bare pointer and deleted in TearDown.
    Navigator* nav = nullptr;
};

// The rows share one page and one updater, so their order matters: the failed download leaves the
// button offering a retry, and that is the text the next row expects before its own download.
TEST_F(UpdateUi, CardFollowsThePhases)
{
    auto* page = new settings::SettingsPage(*api, *session);
    nav->reset(page);
    nav->show();
    page->go(u8("update"));
    UpdateCard* card = nullptr;
    ASSERT_TRUE(spin_until([&] { return (card = page->findChild<UpdateCard*>()) != nullptr; }));
    EXPECT_EQ(card->subtitle(), u8("还没检查过"));
    // Gives an empty string both when there is no action widget and when it shows no text, so the
    // empty entry in the UpToDate row accepts either.
    auto action = [&] {
        auto* a = page->findChild<UpdateAction*>();
        return a ? a->shown_text() : QString();
    };

    // action_before is read after the check and action_after once the download has ended; a row
    // without an offer stops before the second.
    struct Case {
        const char* name;
        const char* notes;
        bool offered;
        int status;
        const char* subtitle;
        const char* action_before;
        const char* action_after;
    };
    // 5000 / 1024 is 4.88, which the card rounds to the 4.9 KB in the expected subtitles.
    const std::string body(5000, 'u');
    const Case cases[] = {
        { "UpToDate", "", false, 200, "已经是最新版", "", "" },
        { "DownloadFails", "a\nb", true, 404, "有新版本 1.0.2 · 4.9 KB", "下载更新", "重新下载" },
        { "Downloads", "a\nb", true, 200, "有新版本 1.0.2 · 4.9 KB", "重新下载", "安装并重启" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.offered) offer(c.notes, body);
        // Must follow offer(), which has just routed the same path with status 200. In the 404 row
        // the release itself is still found and only fetching the package fails.
        server.route("/pkg.zip", { c.status, body, {} });
        bool checked = false;
        updater->check(false, [&] { checked = true; });
        ASSERT_TRUE(spin_until([&] { return checked; }, 10'000));
        // Looked up again after each check, so the test does not rely on the page keeping the same
        // card object.
        card = page->findChild<UpdateCard*>();
        EXPECT_EQ(card->subtitle(), u8(c.subtitle));
        EXPECT_EQ(action(), u8(c.action_before));
        if (!c.offered) continue;
        // A true result only says that the download began; how it ended shows in the phase, which
        // is polled next.
        ASSERT_TRUE(updater->download());
        ASSERT_TRUE(
            spin_until([&] { return updater->phase() != app::UpPhase::Downloading; }, 10'000));
        // Lets events queued by the phase change reach the widgets before their texts are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(action(), u8(c.action_after));
        auto* note = page->findChild<UpdateNote*>();
        ASSERT_TRUE(note);
        if (c.status == 404) {
            EXPECT_EQ(card->subtitle(), u8("检查失败：下载失败（HTTP 404）"));
            // isVisibleTo(page) asks whether the note would show if the page did, so the answer
            // does not depend on the state of the window.
            EXPECT_TRUE(note->isVisibleTo(page));
            EXPECT_EQ(note->text(), u8("下载失败（HTTP 404）"));
        } else {
            EXPECT_FALSE(note->isVisibleTo(page));
        }
    }
}

// The settings page's update card with a downloaded offer, and the what's-new dialog, in both
// themes.
TEST_F(UpdateUi, CardAndWhatsNewMatchTheirGoldens)
{
    // Checked and downloaded once, ahead of the loop: the updater keeps its phase, so the settings
    // page built for each theme shows the same finished offer.
    offer("修好了预览里的输入法\n扩展页可以搜作者", std::string(5000, 'u'));
    bool checked = false;
    updater->check(false, [&] { checked = true; });
    ASSERT_TRUE(spin_until([&] { return checked; }, 10'000));
    ASSERT_TRUE(updater->download());
    ASSERT_TRUE(spin_until([&] { return updater->phase() != app::UpPhase::Downloading; }, 10'000));
    for (const auto& theme : zrv::testing::kShotThemes) {
        SCOPED_TRACE(theme.name);
        const QString suffix = u8("_") + u8(theme.name) + u8(".png");
        apply_theme(*nav, theme.colors);
        auto* page = new settings::SettingsPage(*api, *session);
        nav->reset(page);
        nav->show();
        page->go(u8("update"));
        ASSERT_TRUE(spin_until([&] { return page->findChild<UpdateCard*>() != nullptr; }));
        zrv::testing::settle();
        UpdateCard* card = page->findChild<UpdateCard*>();
        ASSERT_TRUE(card);
        zrv::testing::expect_golden(zrv::testing::shot_of(*card), u8("update/card") + suffix);

        // An empty page takes the place of the settings page, leaving the dialog alone over a
        // plain background in the second picture.
        auto* host = new QWidget;
        nav->reset(host);
        // Carries out deletions queued with deleteLater now, so no widget waiting for one can get
        // into the picture.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        show_whats_new(host, u8("1.0.2"), u8("修好了预览里的输入法\n扩展页可以搜作者"));
        zrv::testing::settle();
        zrv::testing::expect_golden(zrv::testing::shot_of(*nav), u8("update/whats_new") + suffix);
    }
    // The theme also reaches the application's palette, which outlives nav, so the loop's last
    // theme must not carry over to later tests.
    apply_theme(*nav, ui::IdeColors::light());
}

// The bar is built from a hand-filled UpdateInfo, with no check behind it. An optional release
// shows just the first line of its notes, while a forced one replaces them with the reason and has
// neither a skip nor a close button.
TEST_F(UpdateUi, BarSaysForcedOrOffersSkip)
{
    struct Case {
        const char* name;
        bool force;
        const char* text;
        bool closable;
    };
    const Case cases[] = {
        { "Forced", true, "有新版本 1.0.2：这一版需要更新后才能继续用", false },
        { "Optional", false, "有新版本 1.0.2 · First line", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::UpdateInfo info;
        info.version = u8("1.0.2");
        info.build = 4;
        info.notes = u8("First line\nSecond line");
        info.force = c.force;
        bool closed = false;
        UpdateBar bar(*updater, info, [&] { closed = true; });
        EXPECT_EQ(bar.text(), u8(c.text));
        EXPECT_EQ(bar.findChild<QWidget*>(u8("update-skip")) != nullptr, c.closable);
        EXPECT_EQ(bar.findChild<QWidget*>(u8("update-close")) != nullptr, c.closable);
    }
}

TEST_F(UpdateUi, HomePageShowsTheBarAndWhatsNewOnce)
{
    offer("Fixed X\nand Y", std::string(100, 'h'));
    app::Prefs::instance().put(QString(app::pref_keys::kLastBuild), 2);
    // The stored text is the version, a line break and then the notes; the dialog's label is
    // expected to hold only the part after the break.
    app::Prefs::instance().set_pending_notes(u8("1.0.1\nFixed X"));
    auto* services
        = new project::ProjectServices(*api, *session, dir.filePath(u8("cache")), session.get());
    auto* home = new home::HomePage(*services, std::make_shared<NoPickers>());
    nav->reset(home);
    nav->show();
    QWidget* dialog = nullptr;
    ASSERT_TRUE(spin_until(
        [&] { return (dialog = nav->findChild<QWidget*>(u8("whats-new"))) != nullptr; }));
    auto* notes = dialog->findChild<QLabel*>(u8("whats-new-notes"));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->text(), u8("Fixed X"));
    UpdateBar* bar = nullptr;
    // The test never calls check() itself: the bar depends on the check the home page starts,
    // hence the longer limit.
    ASSERT_TRUE(
        spin_until([&] { return (bar = home->findChild<UpdateBar*>()) != nullptr; }, 10'000));
    EXPECT_EQ(bar->text(), u8("有新版本 1.0.2 · Fixed X"));
    // Skipping stores the offered build number, 4 from offer(), and takes the bar away. Its
    // deletion may be deferred, so the queue is flushed before the bar is looked for.
    bar->skip();
    EXPECT_EQ(app::Prefs::instance().skip_build(), 4);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(home->findChild<UpdateBar*>(), nullptr);

    // The next home page: no what's-new again, and the skipped build brings no bar.
    auto* again = new home::HomePage(*services, std::make_shared<NoPickers>());
    nav->reset(again);
    // A missing bar proves something only after a fresh check has been answered. The request count
    // must first pass the value noted here, then checking() must turn false, and queued events run
    // before the page is searched.
    const int checks = fake.count(u8("/api/app/release"));
    ASSERT_TRUE(spin_until([&] { return fake.count(u8("/api/app/release")) > checks; }, 10'000));
    ASSERT_TRUE(spin_until([&] { return !updater->checking(); }, 10'000));
    QCoreApplication::processEvents();
    EXPECT_EQ(again->findChild<UpdateBar*>(), nullptr);
    EXPECT_EQ(again->findChild<QWidget*>(u8("whats-new")), nullptr);
}

}
}
