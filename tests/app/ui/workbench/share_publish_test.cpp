/*
 * Exercises the share and publish dialogs against an in-process fake of the cloud service, after
 * table tests of the pure helpers that read addresses and prices and build category lists and
 * banners. The dialog tests share a fixture that signs in to the fake, opens one project in a
 * workspace and shows a window for dialogs and toasts. A test drives a dialog through its methods
 * or key and mouse events, spins the event loop until a state is reached, then compares the
 * dialog, the clipboard and the requests the fake recorded. Order matters: a project must be open
 * before a dialog, a preview hub or a shares path is made. Expected texts are Chinese, so the
 * language is set before they are compared.
 */
#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/preview/preview_driver.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/workbench/publish_dialog.h"
#include "app/ui/workbench/share_dialog.h"

#include "app/core/app/u8.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/fake_market.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/cloud_fake/project_versions.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

namespace zrv::ui::workbench {
namespace {

using cloud::Json;
using cloud_test::CloudFake;
using cloud_test::FakeMarket;
using cloud_test::FakeResponse;
using zrv::testing::spin_until;

TEST(WebAddress, OnlyHttpAndHttpsWithAHost)
{
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        { "https://svc.example/s/abc", true },
        { "HTTP://svc.example", true },
        { "http://svc.example/market/#/item/a%2Fb", true },
        { "httpx://svc.example", false },
        { "http:/svc.example", false },
        { "http-evil:foo", false },
        { "javascript:alert(1)", false },
        { "file:///etc/passwd", false },
        { "/s/abc", false },
        { "", false },
    };
    // The text is streamed into the failure message because the loop gives each row the same
    // source line.
    for (const auto& c : cases)
        EXPECT_EQ(web_address(u8(c.text)).has_value(), c.ok) << c.text;
}

// Prices are typed in yuan and kept as whole cents. A valid price is zero or lies from 1 to
// 100000000, written in plain ASCII digits with digits on both sides of any point.
TEST(PublishForm, PricesAreReadExactly)
{
    // A third decimal is rounded half up in decimal: "12.345" gives 1235 and "12.344" gives 1234.
    // "1.005" must give 101, yet the nearest double lies just below 1.005, so multiplying by 100
    // and rounding could give 100. Limits apply to the typed value and not to the rounded one:
    // "0.999" would round to 100 cents but is refused. The largest price is 10'000'000'000 cents,
    // which needs 64 bits.
    const struct {
        const char* text;
        std::optional<qint64> cents;
    } cases[] = {
        { "0", 0 },
        { "0.00", 0 },
        { " 1 ", 100 },
        { "12.34", 1234 },
        { "12.345", 1235 },
        { "12.344", 1234 },
        { "1.005", 101 },
        { "100000000", 10'000'000'000 },
        { "0.5", std::nullopt },
        { "0.999", std::nullopt },
        { "-1", std::nullopt },
        { "abc", std::nullopt },
        { "", std::nullopt },
        { "nan", std::nullopt },
        { "inf", std::nullopt },
        { "0x10", std::nullopt },
        { "1e3", std::nullopt },
        { "1000000000", std::nullopt },
        { "100000000.01", std::nullopt },
        { "1.", std::nullopt },
        { ".5", std::nullopt },
        { "１２", std::nullopt },
        { "1e300", std::nullopt },
    };
    // The comparison is between optionals, so a refused text must give nullopt; a zero would count
    // as a valid free price.
    for (const auto& c : cases)
        EXPECT_EQ(price_cents(u8(c.text)), c.cents) << c.text;
    // Stored cents are written back so that they read as the same cents.
    for (const qint64 cents : { 0, 100, 1200, 1250, 1234, 1205, 99'999 }) {
        // 1205 covers a zero in the tenths place, which has to survive the trip, and 1250 covers a
        // trailing zero, which may be dropped.
        SCOPED_TRACE(cents);
        if (cents >= 100 || cents == 0) {
            EXPECT_EQ(price_cents(price_text(cents)), cents);
        }
    }
    // The text carries no needless decimals: 1200 cents is "12" and 1250 is "12.5", not "12.50".
    EXPECT_EQ(price_text(1200), u8("12"));
    EXPECT_EQ(price_text(0), u8("0"));
    EXPECT_EQ(price_text(1250), u8("12.5"));
}

// Games and other projects have separate category lists that both end in the same catch-all entry.
// The banner half checks which part of a listing record decides the tone and the text.
TEST(PublishForm, CategoriesAndBanners)
{
    // The whole list is compared, so order counts too; the first entry is the one a new game gets
    // preselected in the publish dialog.
    EXPECT_EQ(
        allowed_categories(true), (QStringList { u8("休闲小游戏"), u8("益智小游戏"), u8("其他") }));
    EXPECT_EQ(allowed_categories(false).size(), 10);
    EXPECT_FALSE(allowed_categories(false).contains(u8("休闲小游戏")));
    EXPECT_EQ(allowed_categories(false).back(), u8("其他"));

    // The banner texts below are the Chinese ones, so the language has to be set before
    // listing_banner is called.
    app::L10n::instance().init(QLocale(u8("zh_CN")));
    using Tone = ListingBanner::Tone;
    // Each record goes through MyListing::of, so the rows cover the reading of the raw JSON as
    // well as the choice of banner.
    auto listing = [](Json record) { return project::MyListing::of(record); };
    // A review outranks the status: the first row is live at version 2 but has version 3 pending,
    // so it shows as pending and names 3. A rejection takes the reason inside the review ("图糊")
    // and falls back to the record's own ("旧") when the review has none. A review that is not an
    // object is ignored, which leaves the status to decide.
    const struct {
        const char* name;
        Json record;
        Tone tone;
        const char* text;
    } cases[] = {
        { "draft review",
            { { "v", 2 }, { "status", "live" },
                { "review", { { "pending", { { "draft", true }, { "version", 3 } } } } } },
            Tone::Pending, "第 3 版在审核中：通过前市场里还是上一版" },
        { "first review",
            { { "status", "pending" }, { "review", { { "pending", { { "version", 1 } } } } } },
            Tone::Pending, "审核中：平台通过后上架" },
        { "rejected",
            { { "reason", "旧" }, { "review", { { "rejected", { { "reason", "图糊" } } } } } },
            Tone::Rejected, "被退回：图糊（改好后再提交）" },
        { "rejected without reason",
            { { "reason", "旧" }, { "review", { { "rejected", Json::object() } } } },
            Tone::Rejected, "被退回：旧（改好后再提交）" },
        { "live", { { "v", 4 }, { "status", "live" } }, Tone::Live,
            "已上架 · 第 4 版：再提交就是新版本，审核通过后替换" },
        { "down with reason", { { "status", "down" }, { "reason", "侵权" } }, Tone::Down,
            "已下架：侵权" },
        { "down", { { "status", "down" } }, Tone::Down, "已下架" },
        { "review not an object", { { "status", "down" }, { "review", "x" } }, Tone::Down,
            "已下架" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ListingBanner b = listing_banner(listing(c.record));
        EXPECT_EQ(b.tone, c.tone);
        EXPECT_EQ(b.text, u8(c.text));
    }
}

// A capture source that writes a plain picture.
class PictureDriver final : public zrv::preview::PreviewDriver {
public:
    // Answers at once with an empty string, so nothing that waits on a script is held up.
    void eval(const QString&, std::function<void(Result<QString>)> done) override
    {
        done(QString());
    }
    void capture(const QString& path, std::function<void(bool)> done) override
    {
        // Counted when asked for, not when answered, so a capture still held is already in the
        // count.
        ++captures;
        // The picture is written only when this runs, so while it is held neither the file nor the
        // answer exists. There is one slot: a second capture before release() would replace the
        // first, whose callback would then not be called.
        held = [path, done = std::move(done)] {
            QImage image(360, 640, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            done(image.save(path, "PNG"));
        };
        // Without hold the answer comes before capture() returns, so callers see a synchronous
        // callback.
        if (!hold) release();
    }
    bool runs_game() const override { return true; }
    void pointer(int, double, double) override { }
    // Writes the held capture and answers it.
    void release()
    {
        // The slot is emptied before the callback runs, so a callback that starts another capture
        // can fill it again without losing it. With nothing held, release() does nothing.
        if (auto answer = std::exchange(held, nullptr)) answer();
    }
    int captures { 0 };
    // Captures wait for release() while set.
    bool hold { false };
    std::function<void()> held;
};

// A signed-in fake with one project open in a workspace, in a window with a message area.
class DialogTest : public ::testing::Test {
public:
    // Qt comes first because widgets need the application object. The preference path is set
    // before Prefs is initialised, so that tests use a file in their own temporary directory. The
    // user must exist before the signed-in api is made.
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
        window = std::make_unique<QWidget>();
        window->resize(1000, 800);
        toasts = new ToastHost(*window);
        window->show();
    }
    // Goes from users to what they use: the hub and the dialogs in the window were built on a
    // reference to the workspace, so both must be gone before it is.
    void TearDown() override
    {
        hub.reset();
        window.reset();
        workspace.reset();
        // A condition that is never true turns spin_until into a plain wait that runs the event
        // loop, here so that work queued during destruction is finished while the fixture still
        // exists.
        spin_until([] { return false; }, 10);
        app::PrefStore::set_path({});
    }
    // Adds a project to the fake and builds the workspace from the stored record and files, so
    // both sides start equal and nothing is unsaved. The name of the first file, game.json or
    // app.json, is what tells the kinds apart. Calling it again replaces id and the workspace, so
    // a hub or dialog on the old workspace has to be destroyed first.
    void open_project(bool game = false)
    {
        const char* kind = game ? "game.json" : "app.json";
        id = fake.projects().add(uid, u8("小店"), u8("blank"),
            { { u8(kind), { false, "{}" } }, { u8("a.js"), { false, "a\n" } } });
        project::FileMap files;
        for (const auto& [path, file] : fake.projects().find(uid, id)->files)
            files[path] = project::FileData::of_text(QString::fromUtf8(file.bytes));
        project::ProjectWorkspace::Options o;
        o.api = api.get();
        workspace = std::make_unique<project::ProjectWorkspace>(
            project::Project(fake.projects().find(uid, id)->record), files, o);
    }
    // The project's preview hub with a running program that can be shot.
    zrv::preview::PreviewHub* running_hub()
    {
        // Needs an open project, since the hub takes a reference to the workspace. The fixture
        // owns the hub and the returned pointer is only lent: it dies with the next call, a reset
        // or TearDown.
        zrv::preview::PreviewHub::Options o;
        o.root = dir.filePath(u8("preview"));
        hub = std::make_unique<zrv::preview::PreviewHub>(*workspace, o);
        // The hub gets the address of a fixture member. The driver is declared before the hub, so
        // it also outlives it when members are destroyed in reverse order.
        hub->set_game_view(&driver);
        return hub.get();
    }
    int requests(const QByteArray& method, const QString& path) const
    {
        // Both method and path must match exactly, so a DELETE on one share below the shares path
        // is not counted as a request to the list.
        int n = 0;
        for (const auto& r : fake.requests())
            if (r.method == method && r.path == path) ++n;
        return n;
    }
    // Built on each call because id changes with every open_project().
    QString shares_path() const { return u8("/api/projects/") + id + u8("/shares"); }
    // A reference into the fake's own store: what a test assigns here is what the next list
    // request returns.
    std::vector<Json>& fake_shares() { return fake.projects().find(uid, id)->history->shares; }

    QTemporaryDir dir;
    CloudFake fake;
    QString uid;
    QString id;
    std::unique_ptr<cloud::Api> api;
    std::unique_ptr<project::ProjectWorkspace> workspace;
    std::unique_ptr<QWidget> window;
    ToastHost* toasts { nullptr };
    PictureDriver driver;
    std::unique_ptr<zrv::preview::PreviewHub> hub;
    // Filled by the open hook that tests pass to a dialog, so that addresses are recorded and no
    // browser is started.
    std::vector<QUrl> opened;
};

// The service never gives a password back, as its list only says whether there is one. The dialog
// that made the link is therefore the one place where address and password can be copied together.
TEST_F(DialogTest, ShareCopiesThePasswordOnlyWhileItsDialogIsOpen)
{
    open_project();
    auto* d = show_share_dialog(
        window.get(), *workspace, { [this](const QUrl& u) { opened.push_back(u); } });
    ASSERT_TRUE(spin_until([&] { return d->links().has_value(); }));
    EXPECT_EQ(d->list_text(), u8("还没有分享链接"));
    EXPECT_EQ(d->days(), 7);

    // Blanks are no password: the address alone, no secret mark.
    d->password_field()->setText(u8("   "));
    d->make();
    ASSERT_TRUE(spin_until([&] { return !d->busy() && d->rows().size() == 1; }));
    // The newest request is a GET because the dialog fetches the list again after creating; the
    // new row comes from that answer.
    EXPECT_EQ(fake.requests_to(shares_path()).back().method, "GET");
    // Searches backwards for the latest creation, since the list request that follows it is last
    // on this path. A null Json means none was sent.
    const auto post = [&] {
        for (auto it = fake.requests().rbegin(); it != fake.requests().rend(); ++it)
            if (it->method == "POST" && it->path == shares_path()) return it->json();
        return Json();
    };
    EXPECT_EQ(post()["password"], "");
    EXPECT_EQ(post()["days"], 7);
    const project::ShareLink first = d->rows()[0]->link();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), first.full);
    EXPECT_TRUE(first.full.startsWith(fake.base().toString(QUrl::StripTrailingSlash) + u8("/s/")));
    // The hint asks clipboard managers not to keep the text. It belongs only on copies that
    // contain a password, as an address alone is no secret.
    EXPECT_FALSE(
        QGuiApplication::clipboard()->mimeData()->hasFormat(u8("x-kde-passwordManagerHint")));
    EXPECT_EQ(toasts->message(), u8("链接已复制"));

    // A password, forever.
    d->set_days(0);
    d->password_field()->setText(u8(" p "));
    // Return in the password field creates the link just as make() does. The typed " p " must
    // arrive as "p", and zero days stands for a link that does not expire.
    QTest::keyClick(d->password_field(), Qt::Key_Return);
    ASSERT_TRUE(spin_until([&] { return !d->busy() && d->rows().size() == 2; }));
    EXPECT_EQ(post()["days"], 0);
    EXPECT_EQ(post()["password"], "p");
    EXPECT_TRUE(d->password_field()->text().isEmpty());
    ShareRow* fresh = d->rows()[1];
    EXPECT_TRUE(fresh->fresh());
    EXPECT_EQ(fresh->state_text(), u8("永久有效"));
    EXPECT_EQ(fresh->pass_text(), u8("有密码"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), fresh->link().full + u8("  密码：p"));
    EXPECT_EQ(
        QGuiApplication::clipboard()->mimeData()->data(u8("x-kde-passwordManagerHint")), "secret");
    d->close();
    // Lets the closing finish before the dialog is opened a second time.
    spin_until([] { return false; }, 20);

    auto* again = show_share_dialog(window.get(), *workspace);
    ASSERT_TRUE(spin_until([&] { return again->rows().size() == 2; }));
    // The row is the same link, but this dialog did not make it and does not know the password, so
    // copy() yields the address alone.
    EXPECT_FALSE(again->rows()[1]->fresh());
    again->copy(again->rows()[1]->link());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), again->rows()[1]->link().full);
    again->close();
}

// The service decides whether a link has expired; the local clock may be wrong. Both links carry
// the same expiry time in the past, so only the flag can make their rows differ.
TEST_F(DialogTest, ShareRowsTrustTheExpiredFlag)
{
    open_project();
    // One day in milliseconds: 24 * 60 * 60 * 1000 = 86'400'000.
    const qint64 past = QDateTime::currentMSecsSinceEpoch() - 86'400'000;
    fake_shares() = {
        { { "token", "a" }, { "url", "/s/a" }, { "expires", past }, { "expired", false },
            { "views", 3 }, { "created", "2024-06-05T09:07:00" } },
        { { "token", "b" }, { "url", "https://elsewhere.example/s/b" }, { "expires", past },
            { "expired", true }, { "hasPass", true } },
    };
    auto* d = show_share_dialog(
        window.get(), *workspace, { [this](const QUrl& u) { opened.push_back(u); } });
    ASSERT_TRUE(spin_until([&] { return d->rows().size() == 2; }));
    ShareRow* live = d->rows()[0];
    ShareRow* expired = d->rows()[1];
    EXPECT_FALSE(live->dimmed());
    // The row still prints the service's time, though it has passed by the local clock.
    EXPECT_EQ(
        live->state_text(), u8("%1 过期").arg(share_when(QDateTime::fromMSecsSinceEpoch(past))));
    EXPECT_EQ(live->views_text(), u8("看过 3 次 · 06-05 09:07 生成"));
    EXPECT_TRUE(expired->dimmed());
    EXPECT_EQ(expired->state_text(), u8("已过期"));
    // An absolute address is kept as it is, while the relative "/s/a" of the other row is
    // completed with the service's base address, as the opened URL below shows.
    EXPECT_EQ(expired->link().full, u8("https://elsewhere.example/s/b"));
    QTest::mouseClick(live->open_button(), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), fake.base().toString(QUrl::StripTrailingSlash) + u8("/s/a"));
    d->close();
}

// Covers three ways in which a request must not go out or must not lose input: a second creation
// during the first, a deletion that was not confirmed, and a creation the service refuses.
TEST_F(DialogTest, ShareSendsNothingWhileBusyOrWhenDeleteIsCancelled)
{
    open_project();
    auto* d = show_share_dialog(window.get(), *workspace);
    ASSERT_TRUE(spin_until([&] { return d->links().has_value(); }));
    fake.hold_next("POST", shares_path());
    d->make();
    // Waiting until the request has reached the fake makes sure the dialog is really in
    // mid-creation when the next two attempts are made.
    ASSERT_TRUE(spin_until([&] { return fake.held_count("POST", shares_path()) == 1; }));
    QTest::keyClick(d->password_field(), Qt::Key_Return);
    d->make();
    fake.release_held("POST", shares_path());
    ASSERT_TRUE(spin_until([&] { return !d->busy() && d->rows().size() == 1; }));
    EXPECT_EQ(requests("POST", shares_path()), 1);

    const project::ShareLink link = d->rows()[0]->link();
    const QString one = shares_path() + u8("/") + link.token;
    d->drop(link);
    ASSERT_TRUE(d->question());
    d->question()->answer(false);
    // A short wait gives a wrongly sent DELETE time to arrive; checking at once would pass even if
    // one were on its way.
    spin_until([] { return false; }, 30);
    EXPECT_EQ(requests("DELETE", one), 0);
    d->drop(link);
    ASSERT_TRUE(d->question());
    d->question()->answer(true);
    // Rows are rebuilt after the list changes, so both are awaited. links() must hold an empty
    // list, which is different from having no list yet.
    ASSERT_TRUE(
        spin_until([&] { return d->rows().isEmpty() && d->links() && d->links()->empty(); }));
    EXPECT_EQ(requests("DELETE", one), 1);

    // A failed creation keeps the password and says why.
    fake.queue("POST", shares_path(), FakeResponse::json({ { "error", "太多了" } }, 429));
    d->password_field()->setText(u8("keep"));
    d->make();
    ASSERT_TRUE(spin_until([&] { return !d->busy(); }));
    EXPECT_EQ(d->error(), u8("太多了"));
    EXPECT_EQ(d->password_field()->text(), u8("keep"));
    d->close();
}

// Each request of both dialogs held by the service (the capture by the preview) while the
// dialog closes, then answered while the closed dialog still exists and once it is gone:
// nothing follows (no toast, clipboard, metric, shot or further request).
TEST_F(DialogTest, ClosedDialogsIgnoreEveryHeldAnswer)
{
    std::vector<QString> tracked;
    // Returns fresh hooks for each dialog; they record opened addresses and metric names where the
    // loop below can check that none appeared.
    const auto deps = [&] {
        PublishDialog::Deps d;
        d.open = [this](const QUrl& u) { opened.push_back(u); };
        d.track = [&tracked](const QString& name, const Json&) { tracked.push_back(name); };
        return d;
    };
    // A share dialog with its list in.
    const auto share = [this] {
        auto* d = show_share_dialog(window.get(), *workspace);
        EXPECT_TRUE(spin_until([&] { return d->links().has_value(); }));
        return d;
    };
    // A publish dialog with its form filled, ready to submit.
    const auto publish = [&](zrv::preview::PreviewHub* h) {
        // Title and price are already filled in by the dialog, so category and consent are all
        // that submit() still needs. The wait also covers the first shot attempt, which ends even
        // without a hub.
        auto* d = show_publish_dialog(window.get(), *workspace, h, deps());
        EXPECT_TRUE(spin_until([&] { return d->info() && !d->shooting(); }));
        d->set_category(u8("其他"));
        d->set_agreed(true);
        return d;
    };
    const QString listings = u8("/api/market/listings");
    // Captured by reference below, because each listed case adds a new listing after the table has
    // been built.
    QString listing;
    const struct {
        const char* name;
        bool listed;
        // Empty for the preview's capture.
        QByteArray method;
        // A function and not a string, since id and listing are known only once the case has
        // opened its project.
        std::function<QString()> path;
        // Holds the request (before or after opening, as its turn needs) and opens the dialog.
        std::function<ModalOverlay*(const std::function<void()>& hold)> open;
    } cases[] = {
        { "share list", false, "GET", [this] { return shares_path(); },
            [&](const auto& hold) {
                // The list is requested as soon as the dialog opens, so the hold has to be in
                // place before that.
                hold();
                return show_share_dialog(window.get(), *workspace);
            } },
        { "save before sharing", false, "PUT",
            [this] { return u8("/api/projects/") + id + u8("/files"); },
            [&](const auto& hold) {
                auto* d = share();
                // The edit leaves the workspace unsaved, so make() has to save first and the held
                // request is the PUT of the files, not the creation.
                workspace->edit(u8("a.js"), u8("b\n"));
                hold();
                d->make();
                return d;
            } },
        { "share creation", false, "POST", [this] { return shares_path(); },
            [&](const auto& hold) {
                auto* d = share();
                d->password_field()->setText(u8("p"));
                hold();
                d->make();
                return d;
            } },
        { "list after creation", false, "GET", [this] { return shares_path(); },
            [&](const auto& hold) {
                auto* d = share();
                d->password_field()->setText(u8("p"));
                // Set after share() has received its first list; held any earlier, the opening GET
                // would be caught instead of the one that follows the creation.
                hold();
                d->make();
                return d;
            } },
        { "share deletion", false, "DELETE", [this] { return shares_path() + u8("/a"); },
            [&](const auto& hold) {
                fake_shares() = { { { "token", "a" }, { "url", "/s/a" } } };
                auto* d = share();
                // Rows show a turn after the list is in.
                EXPECT_TRUE(spin_until([&] { return d->rows().size() == 1; }));
                hold();
                // The guards keep a failed expectation from turning into a crash on a missing row
                // or question.
                if (d->rows().size() == 1) d->drop(d->rows()[0]->link());
                if (d->question()) d->question()->answer(true);
                return d;
            } },
        { "market", false, "GET", [] { return u8("/api/market/me"); },
            [&](const auto& hold) {
                hold();
                return show_publish_dialog(window.get(), *workspace, running_hub(), deps());
            } },
        { "agreements", false, "GET", [] { return u8("/api/market/agreements"); },
            [&](const auto& hold) {
                hold();
                return show_publish_dialog(window.get(), *workspace, running_hub(), deps());
            } },
        { "listing", true, "GET", [&] { return u8("/api/market/") + listing; },
            [&](const auto& hold) {
                hold();
                return show_publish_dialog(window.get(), *workspace, running_hub(), deps());
            } },
        { "first shot", false, {}, nullptr,
            [&](const auto& hold) {
                // Does nothing for a capture: the driver was already told to hold by the loop,
                // before the dialog opened.
                hold();
                return show_publish_dialog(window.get(), *workspace, running_hub(), deps());
            } },
        { "save before submitting", true, "PUT",
            [this] { return u8("/api/projects/") + id + u8("/files"); },
            [&](const auto& hold) {
                // No hub is passed, so no capture can mix with the request under test.
                auto* d = publish(nullptr);
                workspace->edit(u8("a.js"), u8("b\n"));
                hold();
                d->submit();
                return d;
            } },
        { "new listing", false, "POST", [&] { return listings; },
            [&](const auto& hold) {
                auto* d = publish(nullptr);
                hold();
                d->submit();
                return d;
            } },
        { "new version", true, "PUT", [&] { return listings + u8("/") + listing; },
            [&](const auto& hold) {
                auto* d = publish(nullptr);
                hold();
                d->submit();
                return d;
            } },
    };
    // Each case runs twice because the risks differ: a closed dialog that still exists could act
    // on the answer, while a deleted one could be reached through a dangling pointer in the
    // callback.
    for (const bool gone : { false, true }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(
                std::string(c.name) + (gone ? ", answered once gone" : ", answered while closed"));
            // The hub refers to the workspace that open_project() is about to replace, so it goes
            // first.
            hub.reset();
            open_project();
            if (c.listed)
                listing
                    = fake.market().add(uid, id, { { "title", "店" } }, FakeMarket::Review::Live);
            const QString path = c.path ? c.path() : QString();
            driver.hold = c.method.isEmpty();
            const auto hold = [&] {
                if (!c.method.isEmpty()) fake.hold_next(c.method, path);
            };
            // True once the request or capture is really waiting, which proves that the case
            // reached the step it is named after.
            const auto held = [&] {
                return c.method.isEmpty() ? bool(driver.held)
                                          : fake.held_count(c.method, path) == 1;
            };
            // A known text, so that any copy made by the late answer shows up as a change.
            QGuiApplication::clipboard()->setText(u8("before"));
            tracked.clear();
            ModalOverlay* d = c.open(hold);
            ASSERT_TRUE(d);
            ASSERT_TRUE(spin_until(held));
            // Lets unrelated requests and toasts settle, so that the values noted next change only
            // if the held answer causes it.
            spin_until([] { return false; }, 20);
            // Compared with itself later and not with an empty text, as a publish dialog without a
            // preview has already shown a toast by now.
            const QString shown = toasts->message();
            const int captures = driver.captures;
            QPointer<ModalOverlay> dialog(d);
            // Kept after closing until the answer is in, or deleted before it.
            d->setAttribute(Qt::WA_DeleteOnClose, gone);
            d->close();
            // Deletion on close is a deferred event. Sending it here destroys the dialog now,
            // before the answer is released and not at some later turn of the loop.
            if (gone) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_EQ(dialog.isNull(), gone);
            // Counted after closing and before the release, so any follow-up, such as the creation
            // after a held save, would raise it.
            const size_t sent = fake.requests().size();
            if (c.method.isEmpty())
                driver.release();
            else
                fake.release_held(c.method, path);
            spin_until([] { return false; }, 150);
            EXPECT_EQ(toasts->message(), shown);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), u8("before"));
            EXPECT_EQ(fake.requests().size(), sent);
            EXPECT_EQ(driver.captures, captures);
            EXPECT_TRUE(tracked.empty());
            EXPECT_TRUE(opened.empty());
            // Frees the dialog that was kept; for one already gone the QPointer is null and
            // deleting null does nothing.
            delete dialog.data();
            // A save whose answer was held belongs to the workspace and still has to finish after
            // its dialog is gone. The next case replaces the workspace, so it must be idle by
            // then.
            EXPECT_TRUE(
                spin_until([&] { return !workspace->has_pending() && !workspace->in_flight(); }));
        }
    }
    driver.hold = false;
}

// A project without a listing gets its first shot on opening, without being asked. That one plus
// four more rounds make five, and calls beyond the limit must not reach the driver.
TEST_F(DialogTest, PublishShootsANewProjectAndLimitsShotsToFive)
{
    open_project(true);
    auto* d = show_publish_dialog(window.get(), *workspace, running_hub());
    ASSERT_TRUE(spin_until([&] { return d->info() && !d->shooting() && d->shots().size() == 1; }));
    EXPECT_EQ(driver.captures, 1);
    // The driver writes a PNG, so the JPEG data URL shows that the dialog encodes the picture
    // again.
    EXPECT_TRUE(d->shots()[0].startsWith(u8("data:image/jpeg;base64,")));
    EXPECT_EQ(d->category(), u8("休闲小游戏"));
    EXPECT_EQ(d->title_field()->text(), u8("小店"));
    EXPECT_EQ(d->price_field()->text(), u8("0"));
    EXPECT_TRUE(d->banner_text().isEmpty());
    while (d->shots().size() < 5) {
        const auto before = d->shots().size();
        d->shoot();
        // Each round must add exactly one shot; if the second call counted, the list would grow by
        // two and the capture total below would be off.
        d->shoot(); // ignored while one is being taken
        ASSERT_TRUE(spin_until([&] { return !d->shooting() && d->shots().size() == before + 1; }));
    }
    EXPECT_FALSE(d->add_tile_shown());
    d->shoot();
    EXPECT_FALSE(d->shooting());
    // Removing any shot frees a place, so the tile for adding one returns.
    d->remove_shot(0);
    EXPECT_TRUE(d->add_tile_shown());
    EXPECT_EQ(driver.captures, 5);
    d->close();
}

// Without a hub the automatic first shot fails with a toast, and the dialog stays usable. The
// project is not a game, so no category is preselected either.
TEST_F(DialogTest, PublishWithoutARunningPreviewSaysSo)
{
    open_project();
    auto* d = show_publish_dialog(window.get(), *workspace, nullptr);
    ASSERT_TRUE(spin_until([&] { return d->info().has_value(); }));
    ASSERT_TRUE(spin_until([&] { return !d->shooting(); }));
    EXPECT_TRUE(d->shots().isEmpty());
    EXPECT_TRUE(d->add_tile_shown());
    EXPECT_EQ(toasts->message(), u8("预览还没出画面，截不了：先运行一下"));
    EXPECT_TRUE(d->category().isEmpty());
    d->close();
}

// Checks run in the order title, category, price, consent, and the first failure is the one
// reported.
TEST_F(DialogTest, PublishChecksInOrderAndSendsNothingUntilTheyPass)
{
    open_project();
    auto* d = show_publish_dialog(window.get(), *workspace, nullptr);
    ASSERT_TRUE(spin_until([&] { return d->info() && !d->shooting(); }));
    // Each row passes the checks before its own and often fails later ones too, which pins the
    // order: the first row is wrong in all four fields and reports only the title. The long title
    // has 31 characters, one above the limit.
    const struct {
        const char* name;
        const char* title;
        const char* category;
        const char* price;
        bool agreed;
        const char* error;
    } cases[] = {
        { "blank title and more", "   ", "", "abc", false, "名字 1 到 30 个字" },
        { "long title", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一", "其他",
            "0", true, "名字 1 到 30 个字" },
        { "no category, bad price", "店", "", "0.5", false, "选一个分类" },
        { "bad price", "店", "其他", "nan", false, "价格是 0（免费）或 1 元以上" },
        { "not agreed", "店", "其他", "12.34", false, "请先阅读并同意两份发布协议" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        d->title_field()->setText(u8(c.title));
        d->set_category(u8(c.category));
        d->price_field()->setText(u8(c.price));
        d->set_agreed(c.agreed);
        d->submit();
        EXPECT_EQ(d->error(), u8(c.error));
        // A refused form never becomes busy, so it can be corrected and submitted again at once.
        EXPECT_FALSE(d->busy());
        // The message is scrolled into the form's view, whole.
        auto* form = d->findChild<QScrollArea*>(u8("publishForm"));
        auto* message = d->findChild<QLabel*>(u8("publishError"));
        ASSERT_TRUE(form && message);
        const auto inside = [&] {
            // The label's rectangle is mapped into viewport coordinates, where contains() is true
            // only if all of it is visible. It is polled because layout and scrolling may need a
            // few turns of the loop.
            const QRect at(message->mapTo(form->viewport(), QPoint(0, 0)), message->size());
            return form->viewport()->rect().contains(at);
        };
        EXPECT_TRUE(spin_until(inside, 2'000));
    }
    EXPECT_EQ(requests("POST", u8("/api/market/listings")), 0);

    // A failed save stops the submission with the save's error.
    fake.on("PUT", u8("/api/projects/") + id + u8("/files"), [](const auto&) {
        // Every save now fails, and submit() has to save the edit below first because a submission
        // must not run ahead of unsaved files.
        return FakeResponse::json({ { "error", "磁盘满了" } }, 500);
    });
    workspace->edit(u8("a.js"), u8("unsaved\n"));
    // The other fields keep the values of the last row, which lacked only consent, so the form now
    // passes its checks and the save is the next thing to fail.
    d->set_agreed(true);
    d->submit();
    ASSERT_TRUE(spin_until([&] { return !d->busy(); }));
    ASSERT_TRUE(workspace->save_error());
    EXPECT_EQ(d->error(), *workspace->save_error());
    EXPECT_EQ(requests("POST", u8("/api/market/listings")), 0);
    d->close();
}

// Follows a listed project through an update, first with a service that reviews it and then with
// one that publishes at once.
TEST_F(DialogTest, PublishSubmitsTheFormAndShowsTheOutcome)
{
    open_project(true);
    fake.market().set_agreement_version(2);
    // The signed version equals the current one, so consent is already given: the box stays hidden
    // and submit() works without it being ticked.
    fake.market().set_signed(uid, 2);
    const QString listing = fake.market().add(uid, id,
        { { "title", "旧名" }, { "summary", "一句" }, { "category", "电商购物" },
            { "priceCents", 1250 } },
        FakeMarket::Review::Live);
    auto* d = show_publish_dialog(window.get(), *workspace, running_hub(),
        { [this](const QUrl& u) { opened.push_back(u); } });
    ASSERT_TRUE(spin_until([&] { return d->info().has_value(); }));
    // Gives an automatic shot time to start, so that the zero below means none was asked for.
    spin_until([] { return false; }, 30);
    EXPECT_EQ(driver.captures, 0) << "a listed project is not shot at once";
    EXPECT_EQ(d->banner_text(), u8("已上架 · 第 1 版：再提交就是新版本，审核通过后替换"));
    EXPECT_EQ(d->title_field()->text(), u8("旧名"));
    EXPECT_EQ(d->price_field()->text(), u8("12.5"));
    // Not a game category: shown unchosen, still sent.
    EXPECT_EQ(d->category_box()->currentIndex(), -1);
    // The category is not among those for games, so the box has nothing to select, yet the stored
    // value is kept and sent back unless the user picks another.
    EXPECT_EQ(d->category(), u8("电商购物"));
    EXPECT_TRUE(d->agree_box()->isHidden() || !d->agree_box()->isVisibleTo(d));
    d->notes_field()->setPlainText(u8("  修了 bug  "));
    d->open_market();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded),
        fake.base().toString(QUrl::StripTrailingSlash) + u8("/market/#/item/") + listing);

    d->submit();
    ASSERT_TRUE(spin_until([&] { return d->result().has_value(); }));
    // A project that is already listed is updated by PUT on its own listing, where a new one would
    // be a POST to the collection.
    const auto put = fake.requests_to(u8("/api/market/listings/") + listing).back();
    const Json body = put.json();
    EXPECT_EQ(body["category"], "电商购物");
    // 1250 cents was shown as "12.5" and read back from the field, so the untouched price returns
    // without loss.
    EXPECT_EQ(body["priceCents"], 1250);
    EXPECT_EQ(body["notes"], "修了 bug");
    EXPECT_EQ(body["snapshot"], true);
    // The version agreed to goes along with the submission even though the box was hidden.
    EXPECT_EQ(body["agreements"]["version"], 2);
    EXPECT_EQ(d->result_title(), u8("已提交审核"));
    EXPECT_EQ(d->result_text(),
        u8("新版本审核通过前，市场里还是上一版；结果会写在这里和市场「我发布的」里"));
    d->close();

    // Published at once: the other outcome.
    fake.market().set_auto_live(true);
    // The dialog is opened anew, since the first one had moved on to its result.
    auto* again = show_publish_dialog(window.get(), *workspace, running_hub());
    ASSERT_TRUE(spin_until([&] { return again->info().has_value(); }));
    again->submit();
    ASSERT_TRUE(spin_until([&] { return again->result().has_value(); }));
    EXPECT_EQ(again->result_title(), u8("已发布到市场"));
    EXPECT_EQ(again->result_text(), u8("别人现在就能在市场里看到它"));
    again->close();
}

} // namespace
} // namespace zrv::ui::workbench
