#include "app/ui/login/login_page.h"
#include "app/ui/login/qr_login_panel.h"
#include "app/ui/login/qr_view.h"

#include "app/ui/kit/buttons.h"
#include "app/ui/kit/wrap_label.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/ide_colors.h"

#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/net/session.h"

#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/qt_app.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace zrv::ui {
namespace {

using cloud::Json;
using cloud::QrState;
using cloud_test::CloudFake;
using cloud_test::FakeResponse;
using zrv::testing::spin_until;

class LoginUiTest : public ::testing::Test {
public:
    void SetUp() override
    {
        zrv::testing::qt_app();
        ASSERT_TRUE(fake.start());
        cloud::Api::Config config;
        config.base = fake.base();
        config.extra_ca = CloudFake::test_ca();
        api = std::make_unique<cloud::Api>(config);
        session = std::make_unique<cloud::Session>(*api);
        fake.add_user(
            QStringLiteral("ann@example.com"), QStringLiteral("password1"), QStringLiteral("Ann"));
        fake.set_qr_hold_ms(200);
        fake.set_qr_timing(10'000, 100);
    }

    // A page of this width (the available width is 48 less), tall enough not to scroll.
    std::unique_ptr<LoginPage> make_page(int width)
    {
        auto page = std::make_unique<LoginPage>(*api, *session);
        cloud::QrLoginTicket::Timing timing;
        timing.status_poll = std::chrono::milliseconds(3'000);
        timing.confirm_delay = std::chrono::milliseconds(100);
        timing.refresh_retry = std::chrono::milliseconds(100);
        page->set_qr_timing(timing);
        page->resize(width, 1200);
        page->show();
        QApplication::processEvents();
        return page;
    }

    static QLineEdit* field(LoginPage& page, const char* name)
    {
        return page.findChild<QLineEdit*>(QLatin1String(name));
    }

    static void fill(LoginPage& page, const QString& email, const QString& password)
    {
        field(page, "email")->setText(email);
        field(page, "password")->setText(password);
    }

    CloudFake fake;
    std::unique_ptr<cloud::Api> api;
    std::unique_ptr<cloud::Session> session;
};

TEST_F(LoginUiTest, SubmitValidationTable)
{
    struct Case {
        const char* name;
        bool register_mode;
        const char* email;
        QString password;
        const char* refused; // nullptr: sent
        const char* path;
    } cases[] = {
        { "OneCharacterSignIn", false, "ann@example.com", QStringLiteral("x"), nullptr,
            "/api/auth/login" },
        { "MailWithoutAt", false, "ann.example.com", QStringLiteral("pw"), "填上邮箱和密码",
            nullptr },
        { "NoPassword", false, "ann@example.com", QString(), "填上邮箱和密码", nullptr },
        { "SevenForRegister", true, "new@example.com", QStringLiteral("1234567"),
            "填一个邮箱，密码至少 8 位", nullptr },
        { "EightForRegister", true, "  new@example.com ", QStringLiteral("12345678"), nullptr,
            "/api/auth/register" },
        { "EightUtf16Units", true, "cjk@example.com", QStringLiteral("密码密码密码密码"), nullptr,
            "/api/auth/register" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = make_page(600);
        page->set_register_mode(c.register_mode);
        fill(*page, QString::fromUtf8(c.email), c.password);
        const size_t before = fake.requests().size();
        QTest::keyClick(field(*page, "password"), Qt::Key_Return);
        if (c.refused) {
            EXPECT_EQ(page->error(), QString::fromUtf8(c.refused));
            EXPECT_FALSE(page->busy());
            spin_until([] { return false; }, 50);
            EXPECT_EQ(fake.requests().size(), before);
            continue;
        }
        EXPECT_TRUE(page->busy());
        ASSERT_TRUE(spin_until([&] { return !page->busy(); }));
        ASSERT_GT(fake.requests().size(), before);
        const auto& sent = fake.requests().back();
        EXPECT_EQ(sent.path, QLatin1String(c.path));
        EXPECT_EQ(sent.json()["email"], QString::fromUtf8(c.email).trimmed().toStdString());
        EXPECT_EQ(sent.json()["password"], c.password.toStdString());
    }
}

// Enter above the password moves to the next field; only the password's Enter sends.
TEST_F(LoginUiTest, EnterMovesToTheNextFieldUntilThePassword)
{
    struct Case {
        const char* name;
        bool register_mode;
        const char* from;
        const char* to;
    } cases[] = {
        { "SignInEmail", false, "email", "password" },
        { "SignUpEmail", true, "email", "nickname" },
        { "SignUpNickname", true, "nickname", "password" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = make_page(600);
        page->set_register_mode(c.register_mode);
        fill(*page, QStringLiteral("ann@example.com"), QString());
        page->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
        field(*page, c.from)->setFocus();
        const size_t before = fake.requests().size();
        QTest::keyClick(field(*page, c.from), Qt::Key_Return);
        EXPECT_TRUE(field(*page, c.to)->hasFocus());
        EXPECT_FALSE(page->error());
        EXPECT_EQ(fake.requests().size(), before);
    }
}

TEST_F(LoginUiTest, SwitchingModesClearsTheErrorAndKeepsTheTexts)
{
    auto page = make_page(600);
    fill(*page, QStringLiteral("nope"), QStringLiteral("secret"));
    page->submit();
    ASSERT_TRUE(page->error());
    // The sign-in form has no nickname field to show (it comes with sign-up).
    auto* nickname = page->findChild<QLineEdit*>(QStringLiteral("nickname"));
    EXPECT_FALSE(nickname && nickname->isVisibleTo(page.get()));
    page->set_register_mode(true);
    EXPECT_FALSE(page->error());
    nickname = field(*page, "nickname");
    ASSERT_NE(nickname, nullptr);
    EXPECT_TRUE(nickname->isVisibleTo(page.get()));
    nickname->setText(QStringLiteral("Ann"));
    EXPECT_EQ(field(*page, "email")->text(), QStringLiteral("nope"));
    EXPECT_EQ(field(*page, "password")->text(), QStringLiteral("secret"));
    page->set_register_mode(false);
    EXPECT_FALSE(nickname->isVisibleTo(page.get()));
    page->set_register_mode(true);
    EXPECT_EQ(field(*page, "nickname"), nickname);
    EXPECT_EQ(nickname->text(), QStringLiteral("Ann"));
}

TEST_F(LoginUiTest, FailuresShowTheirTextAndReleaseTheButton)
{
    auto page = make_page(600);
    fill(*page, QStringLiteral("ann@example.com"), QStringLiteral("wrong"));
    page->submit();
    ASSERT_TRUE(spin_until([&] { return !page->busy(); }));
    EXPECT_EQ(page->error(), QStringLiteral("邮箱或密码不对"));
    EXPECT_EQ(field(*page, "password")->text(), QStringLiteral("wrong"));
    EXPECT_FALSE(session->user());

    fake.on("POST", QStringLiteral("/api/auth/login"), [](const cloud_test::FakeRequest&) {
        FakeResponse cut;
        cut.cut = FakeResponse::Cut::BeforeHead;
        return cut;
    });
    page->submit();
    ASSERT_TRUE(spin_until([&] { return !page->busy(); }));
    EXPECT_EQ(page->error(), QString::fromUtf8(cloud::kTextInterrupted));
}

TEST_F(LoginUiTest, SuccessfulSignInSetsTheUser)
{
    auto page = make_page(600);
    fill(*page, QStringLiteral(" ann@example.com "), QStringLiteral("password1"));
    page->submit();
    ASSERT_TRUE(spin_until([&] { return session->user().has_value(); }));
    EXPECT_EQ(session->user()->name(), QStringLiteral("Ann"));
}

TEST_F(LoginUiTest, QrPanelOnlyFromTheWideWidth)
{
    auto page = make_page(679 + 48);
    EXPECT_FALSE(page->wide());
    EXPECT_EQ(page->qr_panel(), nullptr);
    spin_until([] { return false; }, 100);
    EXPECT_EQ(fake.count(QStringLiteral("/api/auth/qr")), 0);

    page->resize(680 + 48, 1200);
    QApplication::processEvents();
    ASSERT_TRUE(page->wide());
    ASSERT_NE(page->qr_panel(), nullptr);
    ASSERT_TRUE(spin_until([&] { return fake.count(QStringLiteral("/api/auth/qr")) == 1; }));

    // Narrowing ends the ticket; widening again starts a new one.
    page->resize(600, 1200);
    QApplication::processEvents();
    EXPECT_EQ(page->qr_panel(), nullptr);
    page->resize(900, 1200);
    QApplication::processEvents();
    ASSERT_TRUE(spin_until([&] { return fake.count(QStringLiteral("/api/auth/qr")) == 2; }));
}

TEST_F(LoginUiTest, TheScrollBarShownWithThePageFitsItsSize)
{
    // Read as the page appears, before the event loop runs: that is what its first frame
    // paints. The form was measured at the view's default size before, so a page that fits
    // showed a bar in its first frame and lost it in the next.
    struct Case {
        const char* name;
        int height;
        bool bar;
    } cases[] = { { "Fits", 1200, false }, { "TooShort", 320, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginPage page(*api, *session);
        page.resize(900, c.height);
        page.show();
        auto* scroll = page.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), c.bar);
        QApplication::processEvents();
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), c.bar);
    }
}

TEST_F(LoginUiTest, QrPanelFollowsTheTicket)
{
    auto page = make_page(900);
    QrLoginPanel* panel = page->qr_panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->status_text(), QStringLiteral("正在生成二维码…"));
    ASSERT_TRUE(spin_until([&] {
        return panel->ticket().state() == QrState::Pending && !panel->code_view().spinning();
    }));
    EXPECT_EQ(panel->status_text(), QStringLiteral("手机打开Tobrin App：我的 → 扫码登录电脑"));
    EXPECT_TRUE(panel->ring_shown());
    EXPECT_FALSE(panel->code_view().dim());
    const QString id = panel->ticket().id().value_or(QString());

    fake.qr_set_status(
        id, QStringLiteral("scanned"), cloud::Json { { "name", "Ann" }, { "initial", "A" } });
    ASSERT_TRUE(spin_until([&] { return panel->ticket().state() == QrState::Scanned; }));
    EXPECT_EQ(panel->cover_text(), QStringLiteral("已扫码"));
    EXPECT_EQ(panel->status_text(), QStringLiteral("已扫码，请在手机上确认"));
    EXPECT_TRUE(panel->account_shown());
    EXPECT_FALSE(panel->ring_shown());
    EXPECT_TRUE(panel->code_view().dim());

    // The phone backs out: the live code and its ring come back, the cover goes.
    fake.qr_set_status(id, QStringLiteral("pending"));
    ASSERT_TRUE(spin_until([&] { return panel->ticket().state() == QrState::Pending; }));
    EXPECT_EQ(panel->cover_text(), QString());
    EXPECT_FALSE(panel->account_shown());

    fake.qr_confirm(id, QStringLiteral("ann@example.com"));
    ASSERT_TRUE(spin_until([&] { return panel->ticket().state() == QrState::Confirmed; }));
    EXPECT_EQ(panel->cover_text(), QStringLiteral("登录成功"));
    ASSERT_TRUE(spin_until([&] { return session->user().has_value(); }));
}

TEST_F(LoginUiTest, QrErrorBeforeTheFirstCodeShowsNoSpinnerUnderTheCover)
{
    fake.queue(
        "POST", QStringLiteral("/api/auth/qr"), FakeResponse::json({ { "error", "服务忙" } }, 503));
    auto page = make_page(900);
    QrLoginPanel* panel = page->qr_panel();
    ASSERT_TRUE(spin_until([&] { return panel->ticket().state() == QrState::Error; }));
    EXPECT_FALSE(panel->code_view().spinning());
    EXPECT_EQ(panel->cover_text(), QStringLiteral("出错了"));
    EXPECT_EQ(panel->status_text(), QStringLiteral("服务忙"));
    EXPECT_TRUE(panel->refresh_shown());

    // Nothing loads under the cover: no arc is drawn and nothing turns.
    EXPECT_FALSE(panel->code_view().spinner_turning());

    panel->refresh();
    ASSERT_TRUE(spin_until([&] { return panel->ticket().state() == QrState::Pending; }));
    EXPECT_FALSE(panel->refresh_shown());
}

// The idle page redraws only what moves, and only as often as it visibly moves.
TEST_F(LoginUiTest, IdlePageAnimatesOnlyWhatChanges)
{
    FakeResponse stalled = FakeResponse::json(Json::object());
    stalled.head_delay_ms = 10'000;
    fake.queue("POST", QStringLiteral("/api/auth/qr"), stalled);
    auto page = make_page(900);
    QrLoginPanel* panel = page->qr_panel();
    // Loading: the spinner turns, since the code is being fetched.
    EXPECT_TRUE(panel->code_view().spinner_turning());
    page->hide();
    EXPECT_FALSE(panel->code_view().spinner_turning());
    ASSERT_TRUE(spin_until([&] { return fake.count(QStringLiteral("/api/auth/qr")) == 1; }));
    page.reset();

    fake.set_qr_timing(10'000, 10'000);
    page = make_page(900);
    panel = page->qr_panel();
    ASSERT_TRUE(spin_until([&] { return panel->ring_shown(); }));
    EXPECT_FALSE(panel->code_view().spinner_turning());
    auto* ring = page->findChild<QrRingView*>();
    ASSERT_NE(ring, nullptr);
    // A 14-pixel ring emptying over 10 s moves visibly about a dozen times a second.
    EXPECT_GE(ring->frame_interval(), 80);
    page->hide();
    EXPECT_EQ(ring->frame_interval(), 0);
}

// One unreachable service, one message: the form's error is not repeated by the QR side.
TEST_F(LoginUiTest, NetworkFailureIsSaidOnce)
{
    auto cut = [](const cloud_test::FakeRequest&) {
        FakeResponse response;
        response.cut = FakeResponse::Cut::BeforeHead;
        return response;
    };
    fake.on("POST", QStringLiteral("/api/auth/qr"), cut);
    fake.on("POST", QStringLiteral("/api/auth/login"), cut);
    auto page = make_page(900);
    QrLoginPanel* panel = page->qr_panel();
    ASSERT_TRUE(spin_until([&] { return panel->ticket().state() == QrState::Error; }));
    EXPECT_EQ(panel->status_text(), QString::fromUtf8(cloud::kTextInterrupted));

    fill(*page, QStringLiteral("ann@example.com"), QStringLiteral("password1"));
    page->submit();
    ASSERT_TRUE(spin_until([&] { return !page->busy(); }));
    EXPECT_EQ(page->error(), QString::fromUtf8(cloud::kTextInterrupted));
    EXPECT_EQ(panel->status_text(), QString());
    EXPECT_EQ(panel->cover_text(), QStringLiteral("出错了"));
}

// A stalled service: the request can be given up at once, and a late answer changes nothing.
TEST_F(LoginUiTest, CancelGivesUpAStalledSignIn)
{
    FakeResponse stalled
        = FakeResponse::json({ { "id", "u1" }, { "email", "ann@example.com" }, { "name", "Ann" } });
    stalled.head_delay_ms = 400;
    fake.queue("POST", QStringLiteral("/api/auth/login"), stalled);
    auto page = make_page(600);
    // Made with the first request: before it, there is none to see.
    auto* cancel = page->findChild<Btn*>(QStringLiteral("cancel"));
    EXPECT_TRUE(!cancel || !cancel->isVisible());
    fill(*page, QStringLiteral("ann@example.com"), QStringLiteral("password1"));
    page->submit();
    ASSERT_TRUE(page->busy());
    cancel = page->findChild<Btn*>(QStringLiteral("cancel"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isVisible());
    // Tab goes from the button it stands in for straight to it.
    QWidget* next = page->findChild<Btn*>(QStringLiteral("submit"))->nextInFocusChain();
    while (next && !((next->focusPolicy() & Qt::TabFocus) && next->isVisible()))
        next = next->nextInFocusChain();
    EXPECT_EQ(next, cancel);
    QTest::keyClick(page.get(), Qt::Key_Escape);
    EXPECT_FALSE(page->busy());
    EXPECT_FALSE(page->error());
    EXPECT_FALSE(cancel->isVisible());
    spin_until([] { return false; }, 700);
    EXPECT_FALSE(session->user());
}

TEST_F(LoginUiTest, SessionKeptInMemoryOnlyIsSaidOnThePage)
{
    auto page = make_page(600);
    EXPECT_FALSE(page->memory_only_note_shown());
    auto store = std::make_unique<cloud::MemoryCredentialStore>();
    store->set_unavailable(true);
    api->init(std::move(store), {}, [] {});
    EXPECT_TRUE(page->memory_only_note_shown());
}

TEST_F(LoginUiTest, FiveExpiredTicketsAskForARefresh)
{
    auto page = make_page(900);
    QrLoginPanel* panel = page->qr_panel();
    for (int n = 1; n <= 5; ++n) {
        ASSERT_TRUE(spin_until([&] {
            return static_cast<int>(fake.qr_ids().size()) == n
                && panel->ticket().state() == QrState::Pending;
        }));
        fake.qr_set_status(fake.qr_ids().back(), QStringLiteral("expired"));
    }
    ASSERT_TRUE(spin_until([&] { return panel->ticket().state() == QrState::Expired; }));
    EXPECT_EQ(panel->cover_text(), QStringLiteral("已过期"));
    EXPECT_EQ(panel->status_text(), QStringLiteral("二维码已过期，点刷新再扫"));
    EXPECT_TRUE(panel->refresh_shown());
}

// Built inside a themed window, the page draws in that window's colours from the start (the
// links' muted words too: built apart, they took the dark set's colour in a light window), and
// the password field masks what is typed with small bullets, not the style's large dots.
TEST_F(LoginUiTest, ThePageTakesItsWindowsThemeAndMasksThePasswordWithBullets)
{
    for (const IdeColors* colors : { &IdeColors::light(), &IdeColors::dark() }) {
        SCOPED_TRACE(colors->is_dark ? "dark" : "light");
        QWidget root;
        apply_theme(root, *colors);
        auto* page = new LoginPage(*api, *session, std::nullopt, &root);
        root.resize(900, 1200);
        root.show();
        QApplication::processEvents();
        const auto* links = page->findChild<WrapLabel*>(QStringLiteral("legal-links"));
        ASSERT_NE(links, nullptr);
        EXPECT_TRUE(links->text().contains(colors->text_muted.name()))
            << links->text().toStdString();
        QLineEdit* password = field(*page, "password");
        password->setText(QStringLiteral("s3cret"));
        EXPECT_EQ(password->displayText(), QString(6, QChar(0x2022)));
    }
}

} // namespace
} // namespace zrv::ui
