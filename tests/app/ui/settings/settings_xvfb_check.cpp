// Tried as a new user would, in a real X server: signed in against the fake service, settings
// opened from the home page's top bar, the language and the theme switched and switched back.
// Every switch must show at once and survive a restart of the preferences.

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/net/session.h"
#include "app/l10n/l10n.h"
#include "app/ui/chrome/chrome.h"
#include "app/ui/home/home_page.h"
#include "app/ui/home/home_screen.h"
#include "app/ui/settings/settings_page.h"
#include "app/ui/shell/root_view.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/ide_colors.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/qt_app.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

namespace zrv::settings {
namespace {

using cloud_test::CloudFake;
using zrv::testing::spin_until;

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

QWidget* find_named(QWidget* root, const QString& name)
{
    for (auto* w : root->findChildren<QWidget*>(name))
        if (w->isVisible()) return w;
    return nullptr;
}

bool shows_text(QWidget* root, const QString& text)
{
    for (auto* l : root->findChildren<QLabel*>())
        if (l->isVisible() && l->text() == text) return true;
    return false;
}

// Picks an option of a choice tile the way a user does: focus it and choose by keyboard.
void choose(QWidget* root, const QString& key, const QString& value)
{
    QComboBox* box = nullptr;
    spin_until([&] {
        return (box = qobject_cast<QComboBox*>(find_named(root, QStringLiteral("choice-") + key)))
            != nullptr;
    });
    ASSERT_NE(box, nullptr) << key.toStdString();
    const int index = box->findData(value);
    ASSERT_GE(index, 0) << value.toStdString();
    box->setFocus();
    box->setCurrentIndex(index);
    emit box->activated(index);
}

TEST(SettingsOnScreen, LanguageAndThemeSwitchAtOnceAndSurviveARestart)
{
    zrv::testing::XServer x;
    if (!x.start()) GTEST_SKIP() << "Xvfb could not start";
    zrv::testing::qt_app();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));

    QTemporaryDir dir;
    app::PrefStore::set_path(dir.filePath(u8("prefs.ini")));
    auto& prefs = app::Prefs::instance();
    prefs.init(app::PrefStore::path());
    auto& l10n = app::L10n::instance();
    l10n.init(QLocale(u8("zh_CN")));
    l10n.choose(QStringLiteral("zh"));
    prefs.set_theme(app::ThemeMode::Dark);

    CloudFake fake;
    ASSERT_TRUE(fake.start());
    fake.add_user(u8("new@example.com"), u8("secret-pass"), u8("New"));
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
    session.login(u8("new@example.com"), u8("secret-pass"), nullptr,
        [&](cloud::ApiVoid r) { signed_in = r.is_ok(); });
    ASSERT_TRUE(spin_until([&] { return signed_in; }));

    ui::RootView root(prefs, l10n, nullptr, [&](ui::RootView& r) {
        r.set_screen_factory(ui::GateScreen::Home,
            [&](ui::RootView&) { return ui::home::make_home_screen(api, session); });
        r.set_session_state(true, true, true);
    });
    root.resize(1200, 820);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));

    // Settings from the home page's top bar.
    QWidget* open = nullptr;
    ASSERT_TRUE(spin_until(
        [&] { return (open = find_named(&root, QStringLiteral("open-settings"))) != nullptr; }));
    QTest::mouseClick(open, Qt::LeftButton);
    SettingsPage* page = nullptr;
    ASSERT_TRUE(
        spin_until([&] { return (page = root.findChild<SettingsPage*>()) && page->isVisible(); }));
    spin_until([] { return false; }, 100);

    const auto shot = [&] {
        QImage image = root.grab().toImage();
        return image;
    };
    const auto background = [&](const QImage& image) {
        // A point of the page's own background, right of the cards column.
        return image.pixelColor(image.width() - 6, image.height() - 6);
    };

    const QImage dark_zh = shot();
    EXPECT_EQ(background(dark_zh), ui::colors_for(app::ThemeMode::Dark).bg);
    EXPECT_TRUE(shows_text(page, u8("设置")));
    EXPECT_TRUE(shows_text(page, u8("字号")));

    choose(page, QStringLiteral("language"), QStringLiteral("en"));
    ASSERT_TRUE(spin_until([&] { return shows_text(page, QStringLiteral("Font size")); }));
    EXPECT_TRUE(shows_text(page, QStringLiteral("Settings")));
    EXPECT_FALSE(shows_text(page, u8("字号")));
    EXPECT_EQ(page->search_box()->placeholderText(), QStringLiteral("Search settings"));
    const QImage dark_en = shot();
    EXPECT_NE(dark_en, dark_zh);

    choose(page, QStringLiteral("theme"), QStringLiteral("light"));
    // The new theme is in place at once, under the old look fading out.
    ASSERT_TRUE(
        spin_until([&] { return !root.findChild<QWidget*>(QStringLiteral("theme-fade")); }));
    const QImage light_en = shot();
    EXPECT_EQ(background(light_en), ui::colors_for(app::ThemeMode::Light).bg);
    EXPECT_NE(ui::colors_for(app::ThemeMode::Light).bg, ui::colors_for(app::ThemeMode::Dark).bg);

    // A restart reads the same choices back.
    prefs.flush();
    prefs.init(app::PrefStore::path());
    l10n.init(QLocale(u8("zh_CN")));
    EXPECT_EQ(prefs.theme_mode(), app::ThemeMode::Light);
    EXPECT_EQ(l10n.lang(), QStringLiteral("en"));

    // Searches give the rows they should, in the light theme and English.
    page->set_search(u8("font 大小"));
    EXPECT_EQ(page->shown_sections(), QStringList { "editor" });
    page->set_search(QStringLiteral("cache"));
    EXPECT_EQ(page->shown_sections(), QStringList { "storage" });
    page->set_search(QStringLiteral("xyz"));
    EXPECT_TRUE(page->shown_sections().isEmpty());
    EXPECT_EQ(page->heading(), QStringLiteral("No results for \"xyz\""));
    page->set_search(QString());

    // And back: Chinese and dark.
    choose(page, QStringLiteral("language"), QStringLiteral("zh"));
    ASSERT_TRUE(spin_until([&] { return shows_text(page, u8("字号")); }));
    choose(page, QStringLiteral("theme"), QStringLiteral("dark"));
    // The new theme is in place at once, under the old look fading out.
    ASSERT_TRUE(
        spin_until([&] { return !root.findChild<QWidget*>(QStringLiteral("theme-fade")); }));
    const QImage back = shot();
    EXPECT_EQ(background(back), ui::colors_for(app::ThemeMode::Dark).bg);
    EXPECT_TRUE(shows_text(page, u8("设置")));
    const QString shots = qEnvironmentVariable("ZORV_SETTINGS_SHOTS");
    if (!shots.isEmpty()) {
        dark_zh.save(shots + QStringLiteral("/dark_zh.png"));
        dark_en.save(shots + QStringLiteral("/dark_en.png"));
        light_en.save(shots + QStringLiteral("/light_en.png"));
        back.save(shots + QStringLiteral("/back.png"));
    }
    app::PrefStore::set_path({});
}

} // namespace
} // namespace zrv::settings
