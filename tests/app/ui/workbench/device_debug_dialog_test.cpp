/*
 * Runs the device debug dialog inside a real workbench window, against a fake cloud service and a
 * simulated phone. The phone gets its connection details by reading the QR code off the rendered
 * dialog, then talks to the session directly over the LAN road or through the service over the
 * relay road. The dialog, the toolbar buttons and the tests look at one DeviceDebug session per
 * workspace, so a change made by the phone shows up in all of them. A test that wants its own
 * session options must make that session before the dialog opens. State that arrives through the
 * event loop is awaited with spin_until, often with refresh_now in the condition to bring the
 * labels up to date.
 */
#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/net/api.h"
#include "app/core/preview/device_debug.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/project/project_pool.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/login/qr_view.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/workbench/preview/device_debug_dialog.h"
#include "app/ui/workbench/preview/floating_preview.h"
#include "app/ui/workbench/preview/preview_controls.h"
#include "app/ui/workbench/preview/preview_host.h"
#include "app/ui/workbench/workbench_entry.h"
#include "app/ui/workbench/workbench_page.h"

#include "app/core/app/u8.h"
#include "tests/app/ui/golden_shot.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/debug_sessions.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/device_client/device_client.h"
#include "tests/support/qt_app.h"
#include "toolkit/messenger.h"
#include "toolkit/texture_registry.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

namespace zrv::ui::workbench {
namespace {

using cloud_test::CloudFake;
using device_test::DeviceClient;
using Json = nlohmann::ordered_json;
using Road = DeviceClient::Road;
using preview::DeviceDebugDialog;
using zrv::preview::DeviceDebug;
using zrv::preview::DevLog;
using zrv::testing::spin_until;

// What the dialog's code reads as, by a QR reader looking at the view on screen.
QString scanned(const DeviceDebugDialog& dialog)
{
    const QImage shot = dialog.qr_view()->grab().toImage();
    // A reader needs a blank border around a QR code, so the shot gets 40 white pixels on each
    // side, 80 more in width and in height.
    QImage framed(shot.width() + 80, shot.height() + 80, QImage::Format_RGB32);
    framed.fill(Qt::white);
    // The painter is a temporary and ends with this statement, so painting is finished before the
    // image is read.
    QPainter(&framed).drawImage(40, 40, shot);
    return device_test::read_qr(framed);
}

void click(QWidget* widget)
{
    // The events go straight to the widget, aimed at its centre, without asking which widget lies
    // on top at that point. The widget needs its final size first, which is why opened() waits for
    // the layout.
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    // The last two button arguments differ from the press: the left button caused the event but is
    // no longer held down.
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

// The project window as the IDE makes it, over a project of a signed-in fake.
class DeviceDebugDialogTest : public ::testing::Test {
public:
    void SetUp() override
    {
        zrv::testing::qt_app();
        app::PrefStore::set_path(dir.filePath(u8("prefs.ini")));
        app::Prefs::instance().init();
        app::L10n::instance().init(QLocale(u8("zh_CN")));
        ASSERT_TRUE(fake.start());
        fake.add_user(u8("ann@example.com"), u8("password1"), u8("Ann"));
        uid = fake.user_id(u8("ann@example.com"));
        api = cloud_test::signed_in_api(fake, u8("ann@example.com"));
        ASSERT_TRUE(api);
        project::ProjectPool::Deps deps;
        deps.api = api.get();
        // Runs when the pool asks for the user, and captures this, so the fixture must outlive the
        // pool.
        deps.user = [this] { return std::optional<QString>(uid); };
        pool = std::make_unique<project::ProjectPool>(deps);
        id = fake.projects().add(uid, u8("Shop"), u8("blank"),
            { { u8("app.json"), { false, R"({"pages":["pages/index/index"]})" } },
                { u8("pages/index/index.wxml"), { false, "<view/>" } } });
        ASSERT_TRUE(open_page());
    }
    [[nodiscard]] bool open_page()
    {
        WorkbenchPage::Options o;
        o.pool = pool.get();
        o.mode = u8("ide");
        o.track = [](const QString&, const cloud::Json&) {};
        // The window before goes first: closing it ends the project's device session.
        page.reset();
        // Kept apart from the reset above: in a single reset(make_page(...)) the new window would
        // be built before the old one was deleted, and the two would overlap.
        page.reset(make_page(project::Project(fake.projects().find(uid, id)->record), o));
        page->resize(1200, 800);
        page->show();
        // False when the page is not ready in time, so callers have to assert the result.
        return spin_until([&] { return page->ready(); });
    }
    void TearDown() override
    {
        // The window goes before the pool, which still holds the project's workspace after a
        // window closes.
        page.reset();
        // The condition never holds, so this simply runs the event loop for 20 ms and lets work
        // begun by closing the window proceed before the pool goes.
        spin_until([] { return false; }, 20);
        // The host is set globally but points at this fixture's messenger and textures, so it must
        // be cleared before they are destroyed.
        preview::set_engine_host(nullptr, nullptr);
        pool.reset();
        app::PrefStore::set_path({});
    }

    // The project's session made ahead of the window's device action, on loopback with a
    // quick poll and a clock the test moves.
    DeviceDebug& loopback_session(std::optional<QString> lan = u8("127.0.0.1"))
    {
        project::ProjectWorkspace& ws = *page->workspace();
        DeviceDebug::Options options;
        options.api = api.get();
        options.lan_address = [lan] { return lan; };
        // Listening on loopback without a fixed port keeps runs from depending on the machine's
        // network. A test that needs the port number reads it back from lan_server().
        options.lan.bind = QHostAddress::LocalHost;
        options.lan.first_port = 0;
        options.lan.port_count = 0;
        options.poll_ms = 30;
        options.now = [this] { return QDateTime::currentDateTime().addSecs(offset); };
        // The workspace is passed as the parent and the fixture never deletes the session itself.
        // Call this before opened(), or the window's device action will already have made a
        // session with default options.
        return *new DeviceDebug(ws, preview::hub_for(ws), options, &ws);
    }
    // The dialog on show (a closed one waits for deletion until the loop's next level).
    DeviceDebugDialog* shown() const
    {
        for (auto* dialog : page->findChildren<DeviceDebugDialog*>())
            if (dialog->isVisible()) return dialog;
        return nullptr;
    }
    DeviceDebugDialog* opened()
    {
        page->device();
        DeviceDebugDialog* dialog = nullptr;
        // Keeps the dialog found by the last pass. If none appears in time the result is null, so
        // callers assert it before use.
        spin_until([&] { return (dialog = shown()) != nullptr; });
        // Laid out, so that clicks land on its buttons.
        if (dialog) spin_until([&] { return dialog->again_button()->width() > 0; });
        return dialog;
    }

    QTemporaryDir dir;
    // An engine channel nobody answers: enough for a window to build its preview panes.
    toolkit::Messenger messenger;
    toolkit::TextureRegistry textures;
    CloudFake fake;
    QString uid;
    QString id;
    // Members are destroyed in reverse order: page, pool, api and later the fake service. The pool
    // holds a plain pointer to the api, so the api has to stay declared before it.
    std::unique_ptr<cloud::Api> api;
    std::unique_ptr<project::ProjectPool> pool;
    std::unique_ptr<WorkbenchPage> page;
    // Seconds added to the real clock by the session from loopback_session(). Raising it passes a
    // timeout without waiting for it.
    qint64 offset { 0 };
};

TEST_F(DeviceDebugDialogTest, TheWindowsDeviceActionStartsASessionAndShowsItsCode)
{
    DeviceDebugDialog* dialog = opened();
    ASSERT_TRUE(dialog);
    DeviceDebug& session = preview::device_debug_for(*page->workspace());
    ASSERT_TRUE(session.token());
    ASSERT_TRUE(fake.debug().find(*session.token()));
    EXPECT_EQ(dialog->status_text(), u8("等待手机扫码…"));
    EXPECT_EQ(scanned(*dialog), session.qr_payload());
    // This session uses default options, so whether a LAN address exists depends on the machine.
    // The expected look is therefore computed from the session and not spelled out.
    EXPECT_EQ(dialog->link_chip()->look(), preview::link_chip_look(QString(), session.lan_url()));
    EXPECT_EQ(dialog->empty_text(),
        u8("手机连上后，console、报错、网络请求、页面切换、性能数据都会出现在这里"));
    EXPECT_EQ(dialog->card()->width(), 760);
    EXPECT_EQ(dialog->card()->height(), 680);

    // Closing the dialog leaves the session; opening it again shows the same one.
    const QString token = *session.token();
    dialog->dismiss();
    ASSERT_TRUE(spin_until([&] { return !shown(); }));
    dialog = opened();
    ASSERT_TRUE(dialog);
    // An equal token shows that reopening did not ask the service for a new session.
    EXPECT_EQ(session.token(), token);

    // Ending it closes the dialog and the service's session.
    ASSERT_TRUE(dialog->end_button());
    click(dialog->end_button());
    EXPECT_TRUE(spin_until([&] { return !shown(); }));
    // The session drops its token on this side by the time the dialog is gone, while the service
    // learns of the end through a request, which the next check waits for.
    EXPECT_FALSE(session.token());
    EXPECT_TRUE(spin_until([&] { return fake.debug().find(token)->gone; }));
}

TEST_F(DeviceDebugDialogTest, ClosingTheWindowEndsItsDeviceSession)
{
    ASSERT_TRUE(opened());
    // Taken before the window closes. The pool keeps the workspace, so the pointer stays good
    // after page.reset(), and the token is copied because the session is ended.
    project::ProjectWorkspace* ws = page->workspace();
    const QString token = *preview::device_debug_for(*ws).token();
    page.reset();
    EXPECT_TRUE(spin_until([&] { return fake.debug().find(token)->gone; }));
    // The project stays open in the pool; its next window starts afresh.
    EXPECT_FALSE(preview::device_debug_for(*ws).token());
}

TEST_F(DeviceDebugDialogTest, StatusFollowsThePhoneThroughEveryState)
{
    DeviceDebug& session = loopback_session();
    // The preview toolbar's device button over the same session.
    preview::DeviceButton button(&preview::device_state_for(*page->workspace()), [] {});
    // No session has begun yet, so the button has no dot. It turns grey while a code waits for a
    // phone and green once one is connected.
    EXPECT_EQ(button.dot(), std::nullopt);
    DeviceDebugDialog* dialog = opened();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->status_text(), u8("等待手机扫码…"));
    EXPECT_EQ(button.dot(), QColor(0xFF8B8B8Bu));
    const QString port = QString::number(session.lan_server()->port());
    EXPECT_EQ(dialog->link_chip()->look().text, u8("局域网：127.0.0.1:") + port);
    EXPECT_EQ(dialog->detail_text(), QString());

    // The phone scans the code on screen and talks over the LAN.
    auto phone = DeviceClient::from_payload(scanned(*dialog), CloudFake::test_ca());
    ASSERT_TRUE(phone);
    phone->hello(
        Road::Lan, { { "device", "Mate 60" }, { "platform", "ohos" }, { "appVersion", "2.0" } });
    // This one fetch is what the detail line below counts as 取了 1 次代码.
    phone->files(Road::Lan);
    dialog->refresh_now();
    EXPECT_EQ(dialog->status_text(), u8("已连接：Mate 60（鸿蒙）"));
    EXPECT_EQ(dialog->status_dot(), QColor(0xFF2EA043u));
    EXPECT_EQ(dialog->link_chip()->look().text, u8("局域网直连"));
    EXPECT_EQ(button.dot(), QColor(0xFF2EA043u));
    // The expiry time differs on each run, so the expected text takes it from the session.
    EXPECT_EQ(dialog->detail_text(),
        u8("App 2.0 · 取了 1 次代码 · 会话 ") + preview::device_hms(session.expires())
            + u8(" 过期"));

    // 40 s without the LAN and no relay: disconnected.
    offset = 41;
    // The session's clock now runs 41 s ahead, just past the 40 s limit, and the phone has sent
    // nothing since. The change is noticed in the event loop, so the label is refreshed on each
    // pass.
    ASSERT_TRUE(spin_until([&] {
        dialog->refresh_now();
        return dialog->status_text() == u8("Mate 60 断开了：手机回到 App 会自动重连");
    }));
    EXPECT_NE(dialog->status_dot(), QColor(0xFF2EA043u));
    // The chip returns from the direct link to the address on offer, with the same port as before,
    // so the phone can come back to it.
    EXPECT_EQ(dialog->link_chip()->look().text, u8("局域网：127.0.0.1:") + port);

    // A new code: while the service makes it the view spins.
    fake.hold_next("POST", u8("/api/debug/sessions"));
    // With the answer held back, the state between asking for a code and getting it lasts long
    // enough to be checked.
    click(dialog->again_button());
    // Waits until the request has really reached the service; before that there would be nothing
    // to release.
    ASSERT_TRUE(
        spin_until([&] { return fake.held_count("POST", u8("/api/debug/sessions")) == 1; }));
    dialog->refresh_now();
    EXPECT_EQ(dialog->status_text(), u8("正在生成二维码…"));
    EXPECT_TRUE(dialog->qr_view()->spinning());
    // The button takes no taps while a start is under way, so a second tap cannot ask for another
    // session.
    EXPECT_FALSE(dialog->again_button()->enabled_for_taps());
    fake.release_held("POST", u8("/api/debug/sessions"));
    // Both conditions are needed: the scan below must read the finished code, not one from a start
    // still in progress.
    ASSERT_TRUE(spin_until([&] { return session.token() && !session.starting(); }));
    dialog->refresh_now();
    EXPECT_EQ(dialog->status_text(), u8("等待手机扫码…"));
    EXPECT_EQ(scanned(*dialog), session.qr_payload());

    // The service forgets the session: expired, the code faded, no end button.
    fake.debug().expire(*session.token());
    ASSERT_TRUE(spin_until([&] { return session.expired(); }));
    dialog->refresh_now();
    EXPECT_EQ(dialog->status_text(), u8("调试会话过期了"));
    EXPECT_TRUE(dialog->qr_view()->dim());
    // The code is dimmed but its modules stay, so the view does not go blank on expiry.
    EXPECT_FALSE(dialog->qr_view()->modules().isEmpty());
    EXPECT_EQ(dialog->end_button(), nullptr);
    EXPECT_TRUE(dialog->again_button()->enabled_for_taps());
    EXPECT_EQ(button.dot(), std::nullopt);

    // A start the service refuses shows its message in the error colour.
    fake.queue("POST", u8("/api/debug/sessions"),
        cloud_test::FakeResponse::json({ { "error", "今天开太多了" } }, 429));
    // The queued 429 answers the request this tap sends. Its error text is expected in the status
    // line word for word.
    click(dialog->again_button());
    ASSERT_TRUE(spin_until([&] { return session.error().has_value(); }));
    dialog->refresh_now();
    EXPECT_EQ(dialog->status_text(), u8("今天开太多了"));
    EXPECT_NE(dialog->status_dot(), QColor(0xFF2EA043u));
}

TEST_F(DeviceDebugDialogTest, BothPreviewsDeviceButtonsShowTheSessionsDot)
{
    // SetUp opened its window with no engine host. Preview panes are built along with the window,
    // so the host is set first and the window opened again.
    preview::set_engine_host(&messenger, &textures);
    ASSERT_TRUE(open_page());
    auto* floating = qobject_cast<preview::FloatingPreview*>(page->pane(Pane::Floating));
    ASSERT_TRUE(floating);
    auto* in_window
        = floating->tool_window()->findChild<preview::DeviceButton*>(u8("floating-device"));
    auto* docked
        = page->pane(Pane::Preview)->findChild<preview::DeviceButton*>(u8("preview-device"));
    ASSERT_TRUE(in_window && docked);
    // Reads both buttons together, so a wait on this pair ends only when the two agree on the
    // expected colour.
    const auto dots = [&] { return std::make_pair(in_window->dot(), docked->dot()); };
    const auto both = [](std::optional<QColor> dot) { return std::make_pair(dot, dot); };
    EXPECT_EQ(dots(), both(std::nullopt));

    // Paired and waiting: grey; the phone online through the service: green.
    DeviceDebugDialog* dialog = opened();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dots(), both(QColor(0xFF8B8B8Bu)));
    auto phone = DeviceClient::from_payload(scanned(*dialog), CloudFake::test_ca());
    ASSERT_TRUE(phone);
    phone->hello(Road::Relay, { { "device", "Pixel" } });
    // The session was not made by loopback_session() and so lacks its 30 ms poll, hence the longer
    // limit. No refresh_now is called: the buttons must follow the session by themselves.
    EXPECT_TRUE(spin_until([&] { return dots() == both(QColor(0xFF2EA043u)); }, 10'000));
    // Tapping the floating window's button opens the dialog over the same session.
    dialog->dismiss();
    ASSERT_TRUE(spin_until([&] { return !shown(); }));
    click(in_window);
    EXPECT_TRUE(spin_until([&] { return shown() != nullptr; }));
    // The phone still holds the token from the first scan, so equality shows that the tap opened
    // the dialog without starting a new session.
    EXPECT_EQ(preview::device_debug_for(*page->workspace()).token(), phone->token());
}

// A phone connected through the service with a few logs, in both themes. The code (a new
// token each run) and the session's expiry time are covered before comparing.
TEST_F(DeviceDebugDialogTest, TheDialogMatchesItsGoldens)
{
    // With no LAN address the phone goes through the service, and no port that changes between
    // runs can appear in the picture.
    DeviceDebug& session = loopback_session(std::nullopt);
    for (const auto& theme : zrv::testing::kShotThemes) {
        SCOPED_TRACE(theme.name);
        apply_theme(*page, theme.colors);
        DeviceDebugDialog* dialog = opened();
        ASSERT_TRUE(dialog);
        auto phone = DeviceClient::from_payload(scanned(*dialog), CloudFake::test_ca());
        ASSERT_TRUE(phone);
        phone->hello(Road::Relay,
            { { "device", "Pixel" }, { "platform", "android" }, { "appVersion", "2.0" } });
        // Stamped by the phone at fixed times, so the rows read the same on every run.
        const qint64 ts = QDateTime(QDate(2026, 1, 2), QTime(9, 30, 0)).toMSecsSinceEpoch();
        // The base stamp is built from local time, so the rows read from 09:30:00.000 to
        // 09:30:01.500 in any time zone. The four records differ in level and category, which puts
        // each of those styles into the picture.
        phone->logs(Road::Relay,
            Json::array({ { { "seq", 1 }, { "ts", ts }, { "level", "info" }, { "cat", "lifecycle" },
                              { "text", "onLaunch pages/index/index" } },
                { { "seq", 2 }, { "ts", ts + 250 }, { "level", "log" }, { "cat", "console" },
                    { "text", "cart loaded 3 items" } },
                { { "seq", 3 }, { "ts", ts + 900 }, { "level", "warn" }, { "cat", "network" },
                    { "text", "GET https://api.example.com/cart 1200ms" } },
                { { "seq", 4 }, { "ts", ts + 1500 }, { "level", "error" }, { "cat", "error" },
                    { "text", "TypeError: cannot read property 'price' of undefined" },
                    { "stack", "at onShow (pages/cart/cart.js:12)" } } }));
        // The greeting and the logs are separate requests and may show up at different moments, so
        // the shot waits for both the status and all four rows.
        ASSERT_TRUE(spin_until([&] {
            dialog->refresh_now();
            return dialog->status_text() == u8("已连接：Pixel（安卓）")
                && dialog->rows().size() == 4;
        }));
        zrv::testing::settle();
        QImage shot = zrv::testing::shot_of(*dialog->card());
        {
            // The inner block ends the painter before the image is compared.
            QPainter cover(&shot);
            auto hide = [&](QWidget* widget) {
                // Positions are mapped to the card, since the shot shows the card and not the
                // whole dialog.
                cover.fillRect(QRect(widget->mapTo(dialog->card(), QPoint(0, 0)), widget->size()),
                    Qt::magenta);
            };
            hide(dialog->qr_view());
            // The detail line is found by its text, because the dialog gives out the string and
            // not the label.
            for (QLabel* label : dialog->card()->findChildren<QLabel*>())
                if (label->text() == dialog->detail_text()) hide(label);
        }
        zrv::testing::expect_golden(
            shot, u8("workbench/device_dialog_") + u8(theme.name) + u8(".png"));
        dialog->dismiss();
        ASSERT_TRUE(spin_until([&] { return !shown(); }));
        // The session belongs to the workspace and outlives the dialog. Without stopping it and
        // clearing its logs, the next theme would begin with this phone and its four rows.
        session.stop();
        session.clear_logs();
    }
    apply_theme(*page, ui::IdeColors::light());
}

TEST_F(DeviceDebugDialogTest, WithoutALanTheCodeIsTheServiceLinkAlone)
{
    DeviceDebug& session = loopback_session(std::nullopt);
    DeviceDebugDialog* dialog = opened();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->link_chip()->look().text, u8("没有局域网：只走服务器"));
    // The code holds the session link and nothing else when there is no LAN address to offer, so
    // the phone can use only the relay.
    EXPECT_EQ(scanned(*dialog), *session.session_url());

    // The phone over the relay: connected through the service.
    auto phone = DeviceClient::from_payload(scanned(*dialog), CloudFake::test_ca());
    ASSERT_TRUE(phone);
    phone->hello(Road::Relay, { { "device", "Pixel" }, { "platform", "android" } });
    ASSERT_TRUE(spin_until([&] {
        dialog->refresh_now();
        return dialog->status_text() == u8("已连接：Pixel（安卓）");
    }));
    EXPECT_EQ(dialog->link_chip()->look().text, u8("经服务器"));
}

TEST_F(DeviceDebugDialogTest, TheLogListShowsTheNewestThousandByCategoryAndCopiesAll)
{
    loopback_session();
    DeviceDebugDialog* dialog = opened();
    ASSERT_TRUE(dialog);
    // No CA certificate is given here, as this phone uses the LAN road alone.
    auto phone = DeviceClient::from_payload(scanned(*dialog));
    ASSERT_TRUE(phone);
    phone->hello(Road::Lan, { { "device", "Pixel" } });
    for (int batch = 0; batch < 3; ++batch) {
        Json items = Json::array();
        for (int i = 0; i < 500; ++i) {
            // Numbers run on across the batches from 0 to 1499, for example batch 2 with i = 10
            // gives 1010.
            const int n = batch * 500 + i;
            // Each tenth line is an error, which makes 150 errors and 1350 console lines. The
            // stamps are one millisecond apart, so each line has its own time.
            items.push_back(Json { { "level", n % 10 == 0 ? "error" : "info" },
                { "cat", n % 10 == 0 ? "error" : "console" },
                { "text", "line " + std::to_string(n) }, { "ts", 1700000000000 + n } });
        }
        ASSERT_EQ(phone->logs(Road::Lan, items).status, 200);
    }
    dialog->refresh_now();
    // The tabs count all the records kept, 1500, although the list below shows at most 1000 rows.
    EXPECT_EQ(dialog->tab_texts(),
        (QStringList { u8("全部 1500"), u8("console 1350"), u8("报错 150"), u8("网络 0"),
            u8("生命周期 0"), u8("性能 0"), u8("系统 0") }));
    QList<preview::DeviceLogRow*> rows = dialog->rows();
    ASSERT_EQ(rows.size(), 1000);
    EXPECT_EQ(rows.front()->text(), u8("line 500"));
    EXPECT_EQ(rows.back()->text(), u8("line 1499"));
    EXPECT_TRUE(dialog->at_bottom());

    dialog->set_filter(u8("error"));
    rows = dialog->rows();
    ASSERT_EQ(rows.size(), 150);
    EXPECT_EQ(rows.back()->text(), u8("line 1490"));
    dialog->set_filter(u8("network"));
    EXPECT_TRUE(dialog->rows().isEmpty());
    EXPECT_FALSE(dialog->empty_text().isEmpty());

    // A record with a stack and data expands; one stamped 0 without "at" shows its receipt.
    const QDateTime before = QDateTime::currentDateTime();
    phone->logs(Road::Lan,
        Json::array({ Json { { "level", "warn" }, { "cat", "network" }, { "text", "slow" },
            { "stack", "at a\nat b" }, { "data", { { "ms", 900 } } }, { "ts", 0 } } }));
    dialog->refresh_now();
    rows = dialog->rows();
    // The network filter is still set, so the new record is the only row although 1501 are kept.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0]->expandable());
    click(rows[0]);
    EXPECT_TRUE(rows[0]->expanded());
    // The stack comes first, followed by the data as JSON indented by two spaces.
    EXPECT_EQ(rows[0]->detail(), u8("at a\nat b\n{\n  \"ms\": 900\n}"));
    const DevLog& slow = preview::device_debug_for(*page->workspace()).logs().back();
    // A stamp of 0 taken literally would show a time in 1970. The record carries its time of
    // receipt instead, compared with one millisecond of slack.
    EXPECT_GE(slow.time, before.addMSecs(-1));
    EXPECT_EQ(preview::device_log_when(slow), slow.time.toString(u8("HH:mm:ss.zzz")));

    click(dialog->copy_button());
    // Copying ignores the filter: the list shows one network row, yet the text holds every record.
    const QString copied = QGuiApplication::clipboard()->text();
    const QStringList lines = copied.split(u'\n');
    // 1501 records give a line each, the stack adds two and the data one, and the newline at the
    // end leaves an empty last piece: 1505 in all.
    ASSERT_EQ(lines.size(), 1501 + 3 + 1);
    EXPECT_EQ(lines[0],
        QDateTime::fromMSecsSinceEpoch(1700000000000).toString(u8("HH:mm:ss.zzz"))
            + u8(" ERROR [error] line 0"));
    // INFO is padded to the width of ERROR, so the categories line up.
    EXPECT_EQ(lines[1],
        QDateTime::fromMSecsSinceEpoch(1700000000001).toString(u8("HH:mm:ss.zzz"))
            + u8(" INFO  [console] line 1"));
    EXPECT_EQ(lines.mid(1500, 4),
        (QStringList { preview::device_log_when(slow) + u8(" WARN  [network] slow"), u8("    at a"),
            u8("    at b"), u8("    {\"ms\":900}") }));

    click(dialog->clear_button());
    dialog->refresh_now();
    EXPECT_EQ(dialog->tab_texts().front(), u8("全部 0"));
    // With nothing left to copy, the button loses its tap action.
    EXPECT_FALSE(dialog->copy_button()->has_tap());
}

TEST(DeviceDebugLabels, PlatformsAndTimes)
{
    // This test runs without the fixture, so it sets the language itself; the Chinese labels
    // depend on it.
    app::L10n::instance().init(QLocale(u8("zh_CN")));
    const std::pair<std::optional<QString>, QString> platforms[] = {
        { u8("android"), u8("安卓") },
        { u8("ios"), u8("iOS") },
        { u8("macos"), u8("macOS") },
        { u8("windows"), u8("Windows") },
        { u8("ohos"), u8("鸿蒙") },
        { u8("linux"), u8("linux") },
        { std::nullopt, QString() },
    };
    // A platform with no label of its own, such as linux, keeps its raw name, and a missing one
    // gives an empty string.
    for (const auto& [platform, label] : platforms)
        EXPECT_EQ(preview::device_platform_label(platform), label);
    EXPECT_EQ(preview::device_hms(QDateTime(QDate(2026, 1, 2), QTime(7, 5, 9))), u8("07:05:09"));
}

} // namespace
} // namespace zrv::ui::workbench
