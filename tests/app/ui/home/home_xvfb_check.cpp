// The home page on a real X server, signed in to the fake service, against reviewed pictures:
// with project cards and with the empty start row, in the light and dark themes, in Chinese
// and English. The fake's clock is fixed, so the cards' dates never move. Compared with a
// stated tolerance (font rasterisation, the text cursor's blink); ZRV_UPDATE_GOLDENS=1
// rewrites the pictures.
#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/net/session.h"
#include "app/l10n/l10n.h"
#include "app/ui/home/home_page.h"
#include "app/ui/home/home_screen.h"
#include "app/ui/shell/root_view.h"

#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/qt_app.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace zrv::ui::home {
namespace {

using cloud_test::CloudFake;
using zrv::testing::spin_until;

// A pixel differs when a channel moves by more than this; at most kMaxDifferent of them may.
constexpr int kChannelTolerance = 24;
constexpr double kMaxDifferent = 0.003;

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

QString screens_dir()
{
    return QStringLiteral(ZRV_FIXTURES_DIR "/home/screens/");
}

double different_share(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return 1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 different = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int d = std::max(
                { std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                    std::abs(qBlue(p[col]) - qBlue(q[col])) });
            if (d > kChannelTolerance) ++different;
        }
    }
    return static_cast<double>(different) / (static_cast<double>(x.width()) * x.height());
}

TEST(HomeOnScreen, MatchesTheReviewedPictures)
{
    zrv::testing::XServer x;
    if (!x.start()) GTEST_SKIP() << "Xvfb could not start";
    // The project cache and preferences live in this test's own folders.
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.filePath(u8("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath(u8("config")).toLocal8Bit());
    zrv::testing::qt_app();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // The pointer stays off the window, so no card shows its hover look.
    QCursor::setPos(1279, 859);

    app::PrefStore::set_path(dir.filePath(u8("prefs.ini")));
    auto& prefs = app::Prefs::instance();
    prefs.init(app::PrefStore::path());
    auto& l10n = app::L10n::instance();
    l10n.init(QLocale(u8("zh_CN")));

    CloudFake fake;
    ASSERT_TRUE(fake.start());
    fake.add_user(u8("home@example.com"), u8("secret-pass"), u8("Home"));
    const QString uid = fake.user_id(u8("home@example.com"));
    cloud::Api::Config config;
    config.base = fake.base();
    config.site = QUrl(u8("https://site.example"));
    config.extra_ca = CloudFake::test_ca();
    cloud::Api api(config);
    bool ready = false;
    api.init(std::make_unique<cloud::MemoryCredentialStore>(), {}, [&] { ready = true; });
    ASSERT_TRUE(spin_until([&] { return ready; }));
    cloud::Session session(api);
    bool signed_in = false;
    session.login(u8("home@example.com"), u8("secret-pass"), nullptr,
        [&](cloud::ApiVoid r) { signed_in = r.is_ok(); });
    ASSERT_TRUE(spin_until([&] { return signed_in; }));

    const auto check = [&](const char* content, const char* theme, const char* lang) {
        SCOPED_TRACE(std::string(content) + " " + theme + " " + lang);
        l10n.choose(QString::fromLatin1(lang));
        prefs.set_theme(QLatin1String(theme) == QLatin1String("dark") ? app::ThemeMode::Dark
                                                                      : app::ThemeMode::Light);
        RootView root(prefs, l10n, nullptr, [&](RootView& r) {
            r.set_screen_factory(
                GateScreen::Home, [&](RootView&) { return make_home_screen(api, session); });
            r.set_session_state(true, true, true);
        });
        root.resize(1200, 820);
        root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
        HomePage* page = nullptr;
        ASSERT_TRUE(spin_until([&] {
            page = root.findChild<HomePage*>();
            return page && page->content_kind() == QLatin1String(content) && !page->busy();
        }));
        // The spare rows, the fades and the last paints settle.
        spin_until([] { return false; }, 400);
        const QImage shot = root.grab().toImage();
        const QString name = QStringLiteral("home.%1.%2.%3.png").arg(content, theme, lang);
        if (qEnvironmentVariableIsSet("ZRV_UPDATE_GOLDENS")) {
            ASSERT_TRUE(shot.save(screens_dir() + name));
            return;
        }
        const QImage want(screens_dir() + name);
        ASSERT_FALSE(want.isNull()) << "missing " << name.toStdString();
        EXPECT_LE(different_share(shot, want), kMaxDifferent) << name.toStdString();
    };

    for (const char* theme : { "light", "dark" })
        for (const char* lang : { "zh", "en" })
            check("start", theme, lang);

    const struct {
        const char* name;
        const char* template_id;
    } seeds[] = { { "记账本", "blank" }, { "Weather", "tabbar" }, { "接星星", "game-stars" },
        { "Todo list", "list-detail" }, { "打卡小助手", "blank" }, { "Snake", "game-blank" } };
    for (const auto& seed : seeds)
        fake.projects().add(uid, u8(seed.name), QString::fromLatin1(seed.template_id), {});
    for (const char* theme : { "light", "dark" })
        for (const char* lang : { "zh", "en" })
            check("grid", theme, lang);
    app::PrefStore::set_path({});
}

} // namespace
} // namespace zrv::ui::home
