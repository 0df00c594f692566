#include "app/ui/settings/feedback.h"
#include "app/ui/settings/feedback_dialogs.h"

#include "app/core/app/pref_store.h"
#include "app/core/app/u8.h"
#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/net/session.h"
#include "app/l10n/l10n.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

namespace zrv::settings {
namespace {

using cloud_test::CloudFake;
using cloud_test::FakeResponse;
using zrv::testing::spin_until;

TEST(FeedbackDiagnostics, CarryNoSecretsAndKeepTheirShape)
{
    DiagnosticsInput in;
    in.os = QStringLiteral("linux Debian GNU/Linux 12 (bookworm)");
    in.locale = QStringLiteral("zh_Hans_CN");
    EXPECT_TRUE(diagnostics(in).contains(u8("没有打开项目")));
    EXPECT_FALSE(diagnostics(in).contains(u8("预览：")));

    PreviewState preview;
    preview.project_name = QStringLiteral("Shop");
    preview.project_id = QStringLiteral("p1");
    preview.kind = QStringLiteral("native");
    preview.start_error = QStringLiteral("login failed: token=tok-start-999");
    for (int i = 0; i < 45; ++i)
        preview.console.emplace_back(QStringLiteral("log"), QStringLiteral("line %1").arg(i));
    preview.console.emplace_back(QStringLiteral("warn"), QString(500, QLatin1Char('y')));
    const char* secrets[][2] = {
        { "fetch ok token=abc123SECRET&x=1", "abc123SECRET" },
        { "Cookie: ide_session=COOKIEVAL42", "COOKIEVAL42" },
        { "{\"password\":\"hunter2pw\"}", "hunter2pw" },
        { "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.payload.sig", "eyJhbGciOiJIUzI1NiJ9" },
        { "set api_key=KEY-777 done", "KEY-777" },
        { "sessionid: SID-555", "SID-555" },
        // Names that carry a secret word inside a longer name.
        { "wx.login session_id=SESS-1234", "SESS-1234" },
        { "{\"secret_key\": \"SK-9876\"}", "SK-9876" },
        { "GET /cb?access_token=AT-4321&ok=1", "AT-4321" },
        { "db password = pw-plain-22", "pw-plain-22" },
        { "refresh_token_v2: RT-0042", "RT-0042" },
    };
    for (const auto& [line, secret] : secrets)
        preview.console.emplace_back(QStringLiteral("log"), u8(line));
    in.preview = preview;
    const QString text = diagnostics(in);
    for (const auto& [line, secret] : secrets)
        EXPECT_FALSE(text.contains(u8(secret))) << line;
    EXPECT_FALSE(text.contains(QStringLiteral("tok-start-999")));
    EXPECT_TRUE(text.contains(QStringLiteral("fetch ok token=")));
    EXPECT_TRUE(text.contains(u8("项目：Shop（0 个文件，小程序，p1）")));
    // The last 30 console lines only, each at most 300 characters.
    EXPECT_FALSE(text.contains(QStringLiteral("] line 26\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("] line 27\n")));
    EXPECT_TRUE(text.contains(
        QStringLiteral("[warn] ") + QString(293, QLatin1Char('y')) + QLatin1Char('\n')));
    EXPECT_FALSE(text.contains(QString(294, QLatin1Char('y'))));
}

QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(FeedbackImages, ShrinkToTheLongerSideAndDropWhatCannotBeRead)
{
    zrv::testing::qt_app();
    const QStringList urls = shrink_all(
        { png(4000, 3000), png(1000, 4000), png(800, 600), QByteArray("not an image") });
    ASSERT_EQ(urls.size(), 3);
    const QSize expected[] = { { 1600, 1200 }, { 400, 1600 }, { 800, 600 } };
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(urls[i].startsWith(QStringLiteral("data:image/jpeg;base64,")));
        const QImage image
            = QImage::fromData(QByteArray::fromBase64(urls[i].mid(23).toLatin1()), "JPEG");
        EXPECT_EQ(image.size(), expected[i]) << i;
    }
}

TEST(FeedbackTickets, ReadWithDefaults)
{
    const auto ticket = MyTicket::of(cloud::Json { { "text", "hi" }, { "reply", 3 } });
    EXPECT_EQ(ticket.status, QStringLiteral("new"));
    EXPECT_EQ(ticket.reply, QStringLiteral("3"));
    EXPECT_FALSE(ticket.created);
    EXPECT_EQ(ticket_status(QStringLiteral("new")).first, u8("待处理"));
    EXPECT_EQ(ticket_status(QStringLiteral("weird")).first, QStringLiteral("weird"));
    EXPECT_EQ(feedback_reason_key(u8("报错 / 崩溃")), QStringLiteral("bug"));
    EXPECT_EQ(feedback_reason_key(u8("别的")), QStringLiteral("other"));
    const auto body
        = feedback_body({ {}, false, QString(), u8("其他"), {}, u8("  hello there  ") }, {}, {});
    EXPECT_EQ(body["page"], "Tobrin IDE");
    EXPECT_EQ(body["text"], "hello there");
    EXPECT_EQ(body["source"], "ide-linux");
}

class FeedbackRoundTrip : public ::testing::Test {
public:
    void SetUp() override
    {
        zrv::testing::qt_app();
        app::PrefStore::set_path(dir.filePath(u8("prefs.ini")));
        app::L10n::instance().init(QLocale(u8("zh_CN")));
        ASSERT_TRUE(fake.start());
        fake.add_user(u8("ann@example.com"), u8("password1"), u8("Ann"));
        auto store = std::make_unique<cloud::MemoryCredentialStore>();
        store->write(u8("cookie"), u8("ide_session=") + fake.issue_session(u8("ann@example.com")));
        cloud::Api::Config config;
        config.base = fake.base();
        config.site = QUrl(u8("https://site.example"));
        config.extra_ca = CloudFake::test_ca();
        api = std::make_unique<cloud::Api>(config);
        bool done = false;
        api->init(std::move(store), {}, [&] { done = true; });
        ASSERT_TRUE(spin_until([&] { return done; }));
        session = std::make_unique<cloud::Session>(*api);
        session->load();
        ASSERT_TRUE(spin_until([&] { return session->user().has_value(); }));
        host = std::make_unique<QWidget>();
        host->resize(900, 800);
        host->show();
    }
    void TearDown() override { app::PrefStore::set_path({}); }

    QTemporaryDir dir;
    CloudFake fake;
    std::unique_ptr<cloud::Api> api;
    std::unique_ptr<cloud::Session> session;
    std::unique_ptr<QWidget> host;
};

TEST_F(FeedbackRoundTrip, TicketCreatedListedAndAFailedPostKeepsTheText)
{
    auto* dialog = new FeedbackDialog(host.get(), *api, *session, png(300, 200), u8("设置"));
    EXPECT_EQ(dialog->contact_field()->text(), u8("ann@example.com"));
    EXPECT_EQ(dialog->image_count(), 1);

    // Images: at most three, the screenshot note only while the screenshot is among them.
    auto* note_dialog = new FeedbackDialog(host.get(), *api, *session, png(30, 20), u8("首页"));
    note_dialog->add_images({ png(10, 10), png(11, 11), png(12, 12), png(13, 13), png(14, 14) });
    EXPECT_EQ(note_dialog->image_count(), 3);
    spin_until([] { return false; }, 20);
    EXPECT_EQ(note_dialog->findChild<QWidget*>(QStringLiteral("add-image")), nullptr);
    note_dialog->remove_image(0);
    spin_until([] { return false; }, 20);
    EXPECT_NE(note_dialog->findChild<QWidget*>(QStringLiteral("add-image")), nullptr);
    note_dialog->close_with(false);

    // Too short: nothing is sent.
    dialog->text_field()->setPlainText(u8(" 四个字了 "));
    EXPECT_FALSE(dialog->submit());
    EXPECT_EQ(dialog->error_text(), u8("说具体一点（至少 5 个字）"));

    // The service fails: the dialog stays with everything typed.
    fake.queue("POST", u8("/api/feedback"), FakeResponse::json({ { "error", "服务忙" } }, 500));
    dialog->set_reason(u8("报错 / 崩溃"));
    dialog->text_field()->setPlainText(u8("预览白屏了，点运行没反应"));
    ASSERT_TRUE(dialog->submit());
    ASSERT_TRUE(spin_until([&] { return !dialog->sending(); }, 10000));
    EXPECT_EQ(dialog->error_text(), u8("服务忙"));
    EXPECT_EQ(dialog->text_field()->toPlainText(), u8("预览白屏了，点运行没反应"));

    // Again, successfully.
    bool submitted = false;
    QObject::connect(dialog, &FeedbackDialog::finished, [&](bool ok) { submitted = ok; });
    ASSERT_TRUE(dialog->submit());
    ASSERT_TRUE(spin_until([&] { return submitted; }, 10000));
    ASSERT_EQ(fake.feedback_posts().size(), 1u);
    const auto& body = fake.feedback_posts().front();
    EXPECT_EQ(body["reason"], "报错 / 崩溃");
    EXPECT_EQ(body["page"], "设置");
    EXPECT_EQ(body["shots"].size(), 1u);
    const QString logs = QString::fromStdString(body["logs"].get<std::string>());
    EXPECT_TRUE(logs.startsWith(QStringLiteral("Tobrin IDE 1.0.1+3")));
    EXPECT_FALSE(logs.contains(api->cookie().section(QLatin1Char('='), 1)));

    std::optional<std::vector<MyTicket>> tickets;
    load_my_tickets(*api, nullptr, [&](cloud::ApiResult<std::vector<MyTicket>> answer) {
        ASSERT_TRUE(answer.is_ok());
        tickets = answer.value();
    });
    ASSERT_TRUE(spin_until([&] { return tickets.has_value(); }));
    ASSERT_EQ(tickets->size(), 1u);
    EXPECT_EQ(tickets->front().text, u8("预览白屏了，点运行没反应"));
    EXPECT_EQ(tickets->front().status, QStringLiteral("new"));
    EXPECT_TRUE(tickets->front().created.has_value());

    auto* mine = new MyFeedbackDialog(host.get(), *api);
    ASSERT_TRUE(spin_until([&] { return mine->body_text().contains(u8("预览白屏了")); }));
}

} // namespace
} // namespace zrv::settings
