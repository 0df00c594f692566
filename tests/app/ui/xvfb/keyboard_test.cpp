#include "app/ui/chrome/chrome.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/home/home_screen.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/focus_mark.h"
#include "app/ui/kit/hover.h"
#include "app/ui/kit/seg.h"
#include "app/ui/login/login_page.h"
#include "app/ui/login/qr_login_panel.h"
#include "app/ui/settings/settings_page.h"

#include "app/core/net/api.h"
#include "app/core/net/session.h"

#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/qt_app.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zrv::ui {
namespace {

using cloud::QrState;
using cloud_test::CloudFake;
using cloud_test::FakeResponse;
using zrv::testing::spin_until;

// A new user at a desktop: nothing but the keyboard, keys going where the focus is.
class KeyboardTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(fake.start());
        // The home page keeps its lists under the data folder: a private one per run.
        ASSERT_TRUE(data.isValid());
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        cloud::Api::Config config;
        config.base = fake.base();
        config.extra_ca = CloudFake::test_ca();
        api = std::make_unique<cloud::Api>(config);
        session = std::make_unique<cloud::Session>(*api);
        fake.add_user(
            QStringLiteral("ann@example.com"), QStringLiteral("password1"), QStringLiteral("Ann"));
    }

    // Puts `page` into a window of this width and waits until the desktop has activated it.
    void show(QWidget* page, int width)
    {
        window.setCentralWidget(page);
        window.resize(width, 900);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    static QWidget* focus() { return QApplication::focusWidget(); }
    // Keys go to the focus, or to the window itself while nothing in it has the focus.
    void key(Qt::Key k) { QTest::keyClick(focus() ? focus() : &window, k); }
    static void type(const QString& text) { QTest::keyClicks(focus(), text); }
    // Tabs forward until `target` has the focus; false when a full round never reaches it.
    bool tab_to(QWidget* target)
    {
        for (int i = 0; i < 40 && focus() != target; ++i)
            key(Qt::Key_Tab);
        return focus() == target;
    }

    QApplication& app = zrv::testing::qt_app(); // before any widget member
    QTemporaryDir data;
    CloudFake fake;
    std::unique_ptr<cloud::Api> api;
    std::unique_ptr<cloud::Session> session;
    QMainWindow window;
};

TEST_F(KeyboardTest, SignInWithTheKeyboardAlone)
{
    auto* page = new LoginPage(*api, *session);
    show(page, 600);
    auto* email = page->findChild<QLineEdit*>(QStringLiteral("email"));
    auto* password = page->findChild<QLineEdit*>(QStringLiteral("password"));
    // Typing starts in the first field.
    ASSERT_EQ(focus(), email);
    type(QStringLiteral("ann@example.com"));
    // Enter in the e-mail field moves on to the password, sending nothing.
    key(Qt::Key_Return);
    ASSERT_EQ(focus(), password);
    EXPECT_FALSE(page->error());
    // A wrong password: the error row comes above the field, which keeps the focus and its own
    // outline, with no second ring left where it was.
    FocusMark::install();
    type(QStringLiteral("wrong-pass"));
    key(Qt::Key_Return);
    ASSERT_TRUE(spin_until([&] { return page->error().has_value() && !page->busy(); }));
    EXPECT_EQ(focus(), password);
    FocusMark* mark = FocusMark::of(window, false);
    EXPECT_FALSE(mark && mark->isVisible()) << "a ring sits over the form";
    password->clear();
    type(QStringLiteral("password1"));
    key(Qt::Key_Return);
    ASSERT_TRUE(spin_until([&] { return session->user().has_value(); }));
}

// The nickname's field comes with the first switch to sign-up; Tab still goes e-mail,
// nickname, password, whichever way the mode was chosen.
TEST_F(KeyboardTest, SignUpTabsThroughItsFieldsInOrder)
{
    auto* page = new LoginPage(*api, *session);
    show(page, 600);
    auto* email = page->findChild<QLineEdit*>(QStringLiteral("email"));
    auto* password = page->findChild<QLineEdit*>(QStringLiteral("password"));
    ASSERT_EQ(focus(), email);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        page->set_register_mode(true);
        auto* nickname = page->findChild<QLineEdit*>(QStringLiteral("nickname"));
        ASSERT_NE(nickname, nullptr);
        email->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(spin_until([&] { return focus() == email; }));
        key(Qt::Key_Tab);
        EXPECT_EQ(focus(), nickname);
        key(Qt::Key_Tab);
        EXPECT_EQ(focus(), password);
        // Back in sign-in, the hidden field is passed over.
        page->set_register_mode(false);
        email->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(spin_until([&] { return focus() == email; }));
        key(Qt::Key_Tab);
        EXPECT_EQ(focus(), password);
    }
}

TEST_F(KeyboardTest, EveryControlIsReachedAndPressedFromTheKeyboard)
{
    // The QR side fails at once, so its Refresh button shows.
    fake.queue(
        "POST", QStringLiteral("/api/auth/qr"), FakeResponse::json({ { "error", "忙" } }, 503));
    auto* page = new LoginPage(*api, *session);
    show(page, 1000);
    QrLoginPanel* panel = page->qr_panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(spin_until([&] { return panel->refresh_shown(); }));

    // Sign up: the segmented control takes Tab and Space.
    auto* mode = page->findChild<Seg*>();
    ASSERT_TRUE(tab_to(mode));
    key(Qt::Key_Space);
    EXPECT_TRUE(page->register_mode());
    key(Qt::Key_Left);
    EXPECT_FALSE(page->register_mode());

    // The submit button presses with Space.
    auto* submit = page->findChild<Btn*>(QStringLiteral("submit"));
    ASSERT_TRUE(tab_to(submit));
    key(Qt::Key_Space);
    EXPECT_EQ(page->error(), QStringLiteral("填上邮箱和密码"));

    // Refresh on the QR side presses with Enter and starts a new ticket.
    Btn* refresh = nullptr;
    for (Btn* b : panel->findChildren<Btn*>())
        if (b->isVisible()) refresh = b;
    ASSERT_NE(refresh, nullptr);
    ASSERT_TRUE(tab_to(refresh));
    key(Qt::Key_Return);
    ASSERT_TRUE(spin_until([&] { return panel->ticket().state() == QrState::Pending; }));

    // Signed in, Sign out is reached and pressed the same way.
    ASSERT_TRUE(spin_until([&] {
        bool done = false;
        session->login(QStringLiteral("ann@example.com"), QStringLiteral("password1"), nullptr,
            [&](cloud::ApiVoid) { done = true; });
        return spin_until([&] { return done; });
    }));
    // The home page's account menu holds Sign out: the avatar takes the focus, Space opens the
    // settings page, where Sign out is a row the keyboard presses, and the confirmation's
    // button is pressed the same way.
    QWidget* home = home::make_home_screen(*api, *session);
    Navigator nav;
    ProbeHooks::install(&nav, &nav);
    nav.reset(home);
    window.setCentralWidget(&nav);
    ASSERT_TRUE(spin_until([&] { return home->isVisible(); }));
    auto* avatar = home->findChild<Hover*>(QStringLiteral("avatar"));
    ASSERT_NE(avatar, nullptr);
    ASSERT_TRUE(tab_to(avatar));
    key(Qt::Key_Space);
    settings::SettingsPage* settings_page = nullptr;
    ASSERT_TRUE(spin_until([&] {
        settings_page = nav.findChild<settings::SettingsPage*>();
        return settings_page && settings_page->isVisible();
    }));
    Hover* sign_out = nullptr;
    for (auto* row : settings_page->findChildren<Hover*>(QStringLiteral("setting-row")))
        if (row->property("rowTitle").toString() == QStringLiteral("退出登录")) sign_out = row;
    ASSERT_NE(sign_out, nullptr);
    ASSERT_TRUE(tab_to(sign_out));
    key(Qt::Key_Return);
    ConfirmDialog* confirm = nullptr;
    ASSERT_TRUE(spin_until([&] {
        confirm = window.findChild<ConfirmDialog*>();
        return confirm && confirm->isVisible();
    }));
    Btn* yes = nullptr;
    for (Btn* b : confirm->findChildren<Btn*>())
        if (b->label() == QStringLiteral("退出")) yes = b;
    ASSERT_NE(yes, nullptr);
    ASSERT_TRUE(tab_to(yes));
    key(Qt::Key_Return);
    ASSERT_TRUE(spin_until([&] { return !session->user().has_value(); }));
    window.takeCentralWidget();
    ProbeHooks::install(nullptr, nullptr);
}

} // namespace
} // namespace zrv::ui
