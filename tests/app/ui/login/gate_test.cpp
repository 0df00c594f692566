/*
 * Drives the application's start-up against a fake cloud service and checks which screen the gate
 * lands on: splash, sign-in or home. A test first prepares the fake's sessions and replies where
 * it needs them, then creates the client over a credential store, attaches the gate to a root view
 * in a window, and spins the event loop until a condition holds. The fixture keeps a plain pointer
 * to the store it gave away, so that a test can see what was saved or erased. The last tests count
 * recorded metric names instead of looking at screens.
 */
#include "app/main/service_startup.h"

#include "app/ui/chrome/chrome.h"
#include "app/ui/home/home_page.h"
#include "app/ui/login/login_page.h"
#include "app/ui/shell/root_view.h"

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/metrics/metrics.h"
#include "app/core/net/credential_store.h"
#include "app/core/net/session.h"
#include "app/l10n/l10n.h"

#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/qt_app.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace zrv::ui {
namespace {

using cloud_test::CloudFake;
using cloud_test::FakeResponse;
using zrv::testing::spin_until;

// Member order matters: destruction runs backwards, so the window, which owns root as its central
// widget, goes before startup, and startup goes before the fake, the preferences and the temporary
// folder.
class GateTest : public ::testing::Test {
public:
    void SetUp() override
    {
        zrv::testing::qt_app();
        // The home page's disk cache goes under the temporary folder.
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
        // The path is static state shared by the whole process, so it is set before the
        // preferences are initialised and cleared again in TearDown.
        app::PrefStore::set_path(dir.filePath(QStringLiteral("prefs.ini")));
        prefs.init();
        app::L10n::instance().init(QLocale(QStringLiteral("zh_CN")));
        // The service has to be running before its base address is read into the config below. A
        // failure here ends SetUp, and the test body is then skipped.
        ASSERT_TRUE(fake.start());
        fake.add_user(
            QStringLiteral("ann@example.com"), QStringLiteral("password1"), QStringLiteral("Ann"));
        cloud::Api::Config config;
        config.base = fake.base();
        config.extra_ca = CloudFake::test_ca();
        startup = std::make_unique<app::ServiceStartup>(config, nullptr);
    }
    void TearDown() override { app::PrefStore::set_path({}); }

    // Starts the client with this stored cookie ("" for none) and attaches the gate.
    void start(const QString& stored_cookie, bool shown = true)
    {
        // The plain pointer is taken before ownership moves into init_client. An empty cookie
        // leaves the store with no entry at all, not with an entry holding an empty value.
        auto store = std::make_unique<cloud::MemoryCredentialStore>();
        this->store = store.get();
        if (!stored_cookie.isEmpty()) store->write(QStringLiteral("cookie"), stored_cookie);
        bool ready = false;
        startup->init_client(std::move(store), [&] { ready = true; });
        ASSERT_TRUE(spin_until([&] { return ready; }));
        root = new RootView(prefs, app::L10n::instance());
        window.setCentralWidget(root);
        window.resize(600, 700);
        if (shown) window.show();
        QElapsedTimer launch;
        launch.start();
        startup->attach(*root, window, launch);
    }

    // The gate's screens from now until the first session check has finished.
    std::vector<GateScreen> screens_until_loaded()
    {
        // Polls the screen and records it only when it differs from the last one seen, so a splash
        // that gives way to home yields { Splash, Home } however often it was polled. A screen
        // that comes and goes between two polls is missed.
        std::vector<GateScreen> seen { root->gate_screen() };
        spin_until([&] {
            if (seen.back() != root->gate_screen()) seen.push_back(root->gate_screen());
            return startup->session().loaded();
        });
        // The poll reads the screen before it asks whether loading has finished, so one last look
        // catches a switch made in between.
        if (seen.back() != root->gate_screen()) seen.push_back(root->gate_screen());
        return seen;
    }

    // The page the navigator shows now (replaced pages may linger until deleted).
    template <typename T> T* page() const
    {
        // The cast gives null when the current page is of another type, so a non-null result also
        // proves which page is showing.
        return qobject_cast<T*>(root->navigator().currentWidget());
    }

    QApplication& app = zrv::testing::qt_app(); // before any widget member
    QTemporaryDir dir;
    app::Prefs prefs;
    CloudFake fake;
    std::unique_ptr<app::ServiceStartup> startup;
    // Not owned, and set only by start(); a test that calls init_client itself leaves it null.
    cloud::MemoryCredentialStore* store { nullptr };
    QMainWindow window;
    RootView* root { nullptr };
};

TEST_F(GateTest, NoCookieGoesStraightToSignIn)
{
    start({});
    EXPECT_EQ(screens_until_loaded(), std::vector<GateScreen> { GateScreen::Login });
    EXPECT_NE(page<LoginPage>(), nullptr);
}

TEST_F(GateTest, StoredCookieShowsTheSplashThenHome)
{
    const QString token = fake.issue_session(QStringLiteral("ann@example.com"));
    FakeResponse slow = FakeResponse::json(
        { { "user", { { "id", "u1" }, { "email", "ann@example.com" }, { "name", "Ann" } } } });
    // The reply is held back for 200 ms so that the splash is still up when the first screen is
    // recorded.
    slow.head_delay_ms = 200;
    fake.queue("GET", QStringLiteral("/api/auth/me"), slow);
    start(QStringLiteral("ide_session=") + token);
    EXPECT_EQ(
        screens_until_loaded(), (std::vector<GateScreen> { GateScreen::Splash, GateScreen::Home }));
    ASSERT_NE(page<home::HomePage>(), nullptr);
    auto* avatar = root->findChild<QWidget*>(QStringLiteral("avatar"));
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->toolTip(), QStringLiteral("ann@example.com"));

    // Signing out brings the sign-in page back.
    startup->session().logout();
    ASSERT_TRUE(spin_until([&] { return root->gate_screen() == GateScreen::Login; }));
    EXPECT_FALSE(store->entry(QStringLiteral("cookie")));
}

TEST_F(GateTest, RejectedCookieEndsAtSignIn)
{
    // The fake never issued this session, so the check is refused. That must erase the cookie and
    // show sign-in without an error text.
    start(QStringLiteral("ide_session=stale"));
    EXPECT_EQ(screens_until_loaded(),
        (std::vector<GateScreen> { GateScreen::Splash, GateScreen::Login }));
    EXPECT_FALSE(store->entry(QStringLiteral("cookie")));
    ASSERT_NE(page<LoginPage>(), nullptr);
    EXPECT_FALSE(page<LoginPage>()->error());
}

TEST_F(GateTest, UnreachableServiceEndsAtSignInWithTheNetworkText)
{
    // The connection is cut before any response head, so the client gets no verdict on the cookie,
    // unlike a refusal.
    fake.on("GET", QStringLiteral("/api/auth/me"), [](const cloud_test::FakeRequest&) {
        FakeResponse cut;
        cut.cut = FakeResponse::Cut::BeforeHead;
        return cut;
    });
    start(QStringLiteral("ide_session=kept"));
    EXPECT_EQ(screens_until_loaded(),
        (std::vector<GateScreen> { GateScreen::Splash, GateScreen::Login }));
    ASSERT_NE(page<LoginPage>(), nullptr);
    EXPECT_EQ(page<LoginPage>()->error(), QString::fromUtf8(cloud::kTextInterrupted));
    // Being offline is no sign-out: the stored login stays for the next start.
    EXPECT_EQ(store->entry(QStringLiteral("cookie")), QStringLiteral("ide_session=kept"));
}

// The check waits for the first frame, but not for ever, and runs once.
TEST_F(GateTest, SessionIsCheckedOnceEvenWhenTheWindowNeverPaints)
{
    const QString token = fake.issue_session(QStringLiteral("ann@example.com"));
    start(QStringLiteral("ide_session=") + token, false);
    ASSERT_TRUE(spin_until([&] { return startup->session().loaded(); }));
    EXPECT_EQ(root->gate_screen(), GateScreen::Home);
    window.show();
    // The condition is never true, so this runs the event loop for the full 200 ms, giving the
    // first frame time to cause a second check if it could.
    spin_until([] { return false; }, 200);
    EXPECT_EQ(fake.count(QStringLiteral("/api/auth/me")), 1);
}

TEST_F(GateTest, SigningInSwitchesToHome)
{
    start({});
    // Called only for its wait: the first session check must be over before the form is used.
    screens_until_loaded();
    LoginPage* login = page<LoginPage>();
    ASSERT_NE(login, nullptr);
    login->findChild<QLineEdit*>(QStringLiteral("email"))
        ->setText(QStringLiteral("ann@example.com"));
    login->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("password1"));
    login->submit();
    ASSERT_TRUE(spin_until([&] { return root->gate_screen() == GateScreen::Home; }));
    EXPECT_TRUE(store->entry(QStringLiteral("cookie")));
}

TEST_F(GateTest, CookieLeftInThePreferenceFileMovesToTheStore)
{
    // Nothing is written to the store by start({}), so the value found there can only have come
    // from the preference file.
    app::PrefStore::open()->setValue(QStringLiteral("cookie"), QStringLiteral("ide_session=old"));
    start({});
    EXPECT_EQ(store->entry(QStringLiteral("cookie")), QStringLiteral("ide_session=old"));
    EXPECT_FALSE(app::PrefStore::open()->contains(QStringLiteral("cookie")));
    QSettings file(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    EXPECT_FALSE(file.allKeys().join(u' ').contains(QStringLiteral("ide_session")));
}

// A credential store that answers only when told to, as a keyring waiting to be unlocked.
class LateStore final : public cloud::CredentialStore {
public:
    // Holds one callback at a time: a second read before the answer would replace the first.
    // Writes and removals take effect at once.
    void read(const QString&, std::function<void(cloud::CredentialRead)> done) override
    {
        m_pending = std::move(done);
    }
    void write(const QString& key, const QString& value) override { m_entries[key] = value; }
    void remove(const QString& key) override { m_entries.erase(key); }
    void answer(const QString& cookie)
    {
        m_entries[QStringLiteral("cookie")] = cookie;
        // Needs a read to be pending, since calling an empty function throws. The member is
        // emptied before the callback runs, so a new read made inside it is kept.
        std::exchange(m_pending, nullptr)({ cloud::CredentialRead::Status::Found, cookie });
    }
    std::map<QString, QString> m_entries;

private:
    std::function<void(cloud::CredentialRead)> m_pending;
};

// The start-up stops waiting for a slow store; its late answer lands in live memory (it used
// to write into the finished wait's stack frame) and still brings the stored login in.
TEST_F(GateTest, StoreAnsweringAfterTheWaitStillSignsIn)
{
    auto owned = std::make_unique<LateStore>();
    LateStore* late = owned.get();
    bool ready = false;
    // The wait is limited to 50 ms and the store stays silent, so ready can only come from the
    // wait running out.
    startup->init_client(
        std::move(owned), [&] { ready = true; }, std::chrono::milliseconds(50));
    ASSERT_TRUE(spin_until([&] { return ready; }));
    root = new RootView(prefs, app::L10n::instance());
    window.setCentralWidget(root);
    window.resize(600, 700);
    window.show();
    QElapsedTimer launch;
    launch.start();
    startup->attach(*root, window, launch);
    // The check goes out without a cookie and is refused; the sign-in page stays.
    ASSERT_TRUE(spin_until([&] { return startup->session().loaded(); }));
    EXPECT_EQ(root->gate_screen(), GateScreen::Login);

    // The session is issued only now, after the first check has finished, so reaching home depends
    // on the late answer.
    const QString token = fake.issue_session(QStringLiteral("ann@example.com"));
    late->answer(QStringLiteral("ide_session=") + token);
    ASSERT_TRUE(spin_until([&] { return root->gate_screen() == GateScreen::Home; }));
    // The refusal of the cookie-less check did not remove the stored login.
    EXPECT_EQ(late->m_entries[QStringLiteral("cookie")], QStringLiteral("ide_session=") + token);
}

TEST_F(GateTest, FirstFrameRecordsOpenOnce)
{
    start({});
    // Each comparison adds 0 or 1, so this is the number of "open" entries among the recent
    // metrics.
    auto opens = [&] {
        int n = 0;
        for (const auto& [time, name] : startup->metrics().recent())
            n += name == QLatin1String("open");
        return n;
    };
    ASSERT_TRUE(spin_until([&] { return opens() == 1; }));
    // Asks for another paint and gives it 100 ms; a later frame must not be counted as a second
    // opening.
    root->update();
    spin_until([] { return false; }, 100);
    EXPECT_EQ(opens(), 1);
}

TEST_F(GateTest, MinimisingIsABackgroundStayAndFocusLossIsNot)
{
    start({});
    auto fg_count = [&] {
        int n = 0;
        for (const auto& [time, name] : startup->metrics().recent())
            n += name == QLatin1String("fg");
        return n;
    };
    // sendEvent delivers before it returns, so the count can be checked at once.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&window, &deactivate);
    EXPECT_EQ(fg_count(), 0);
    // The first entry is expected while the window is still minimised. Restoring it and minimising
    // again must add exactly one more, making 2.
    window.setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(spin_until([&] { return fg_count() == 1; }));
    window.setWindowState(Qt::WindowNoState);
    window.setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(spin_until([&] { return fg_count() == 2; }));
}

} // namespace
} // namespace zrv::ui
