// The home page on a real X server, signed in to the fake service. Against reviewed pictures:
// the empty start row, the project cards with their thumbnails, the new-project dialog and the
// import dialog mid-way, in the light and dark themes, in Chinese and English. The fake's
// clock is fixed, so the cards' dates never move. Compared with a stated tolerance (font
// rasterisation, the text cursor's blink); ZRV_UPDATE_GOLDENS=1 rewrites the pictures. Then
// the flows themselves: a project from the tab-bar template, a folder and a ZIP imported with
// their progress on screen.
#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/net/session.h"
#include "app/core/project/file_pickers.h"
#include "app/core/project/project_cache.h"
#include "app/core/project/project_services.h"
#include "app/core/project/zip_export.h"
#include "app/l10n/l10n.h"
#include "app/ui/home/home_page.h"
#include "app/ui/home/home_screen.h"
#include "app/ui/home/project_card.h"
#include "app/ui/home/project_dialogs.h"
#include "app/ui/shell/root_view.h"

#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/qt_app.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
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

// Pickers that answer with what the test set.
class TestPickers final : public project::FilePickers {
public:
    void pick_folder(Picked done) override { done(folder); }
    void pick_zip(Picked done) override { done(zip); }
    void pick_save(const QString&, Picked done) override { done(std::nullopt); }
    std::optional<QString> folder, zip;
};

// A thumbnail in one plain colour, easy to find again in a shot of the card.
const QColor kThumbColour(0xd0, 0x30, 0x90);

bool near_thumb_colour(QRgb pixel)
{
    return std::abs(qRed(pixel) - kThumbColour.red()) < 24
        && std::abs(qGreen(pixel) - kThumbColour.green()) < 24
        && std::abs(qBlue(pixel) - kThumbColour.blue()) < 24;
}

// One X server, application, fake service and signed-in session for the whole suite: Qt
// connects to a display once per process.
class HomeOnScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_x = new zrv::testing::XServer;
        if (!s_x->start()) return;
        s_dir = new QTemporaryDir;
        // The project cache and preferences live in this suite's own folders.
        qputenv("XDG_DATA_HOME", s_dir->filePath(u8("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", s_dir->filePath(u8("config")).toLocal8Bit());
        zrv::testing::qt_app();
        // The pointer stays off the window, so no card shows its hover look.
        QCursor::setPos(1279, 859);
        app::PrefStore::set_path(s_dir->filePath(u8("prefs.ini")));
        app::Prefs::instance().init(app::PrefStore::path());
        app::L10n::instance().init(QLocale(u8("zh_CN")));

        s_fake = new CloudFake;
        if (!s_fake->start()) return;
        s_fake->add_user(u8("home@example.com"), u8("secret-pass"), u8("Home"));
        cloud::Api::Config config;
        config.base = s_fake->base();
        config.site = QUrl(u8("https://site.example"));
        config.extra_ca = CloudFake::test_ca();
        s_api = new cloud::Api(config);
        bool ready = false;
        s_api->init(std::make_unique<cloud::MemoryCredentialStore>(), {}, [&] { ready = true; });
        if (!spin_until([&] { return ready; })) return;
        s_session = new cloud::Session(*s_api);
        bool signed_in = false;
        s_session->login(u8("home@example.com"), u8("secret-pass"), nullptr,
            [&](cloud::ApiVoid r) { signed_in = r.is_ok(); });
        s_ready = spin_until([&] { return signed_in; });
    }
    static void TearDownTestSuite()
    {
        app::PrefStore::set_path({});
        // The services and session stay with the application; the server goes last.
        delete s_fake;
        delete s_x;
    }
    void SetUp() override
    {
        if (!s_ready) GTEST_SKIP() << "Xvfb or the fake service could not start";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    static QString uid() { return s_fake->user_id(u8("home@example.com")); }

    // The home screen in a theme and language: the IDE's own (desktop pickers) or a page
    // whose pickers the test answers.
    static std::unique_ptr<RootView> show(
        const char* theme, const char* lang, const std::shared_ptr<TestPickers>& pickers)
    {
        auto& prefs = app::Prefs::instance();
        auto& l10n = app::L10n::instance();
        l10n.choose(QString::fromLatin1(lang));
        prefs.set_theme(QLatin1String(theme) == QLatin1String("dark") ? app::ThemeMode::Dark
                                                                      : app::ThemeMode::Light);
        auto root = std::make_unique<RootView>(prefs, l10n, nullptr, [pickers](RootView& r) {
            r.set_screen_factory(GateScreen::Home, [pickers](RootView&) -> QWidget* {
                if (!pickers) return make_home_screen(*s_api, *s_session);
                return new HomePage(project::ProjectServices::ensure(*s_api, *s_session), pickers);
            });
            r.set_session_state(true, true, true);
        });
        root->resize(1200, 820);
        root->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(root.get()));
        return root;
    }

    static HomePage* page_showing(RootView& root, const char* content)
    {
        HomePage* page = nullptr;
        const bool shown = spin_until([&] {
            page = root.findChild<HomePage*>();
            return page && page->content_kind() == QLatin1String(content) && !page->busy();
        });
        // The spare rows, the fades and the last paints settle.
        spin_until([] { return false; }, 400);
        return shown ? page : nullptr;
    }

    // Holds the shot against the reviewed picture of that name (or rewrites it).
    static void check_shot(RootView& root, const QString& name)
    {
        const QImage shot = root.grab().toImage();
        if (qEnvironmentVariableIsSet("ZRV_UPDATE_GOLDENS")) {
            ASSERT_TRUE(shot.save(screens_dir() + name));
            return;
        }
        const QImage want(screens_dir() + name);
        ASSERT_FALSE(want.isNull()) << "missing " << name.toStdString();
        EXPECT_LE(different_share(shot, want), kMaxDifferent) << name.toStdString();
    }

    // Seeds the account with a project per kind of card and gives each a thumbnail, as the
    // preview leaves them in the cache.
    static void seed()
    {
        const struct {
            const char* name;
            const char* template_id;
        } seeds[] = { { "记账本", "blank" }, { "Weather", "tabbar" }, { "接星星", "game-stars" },
            { "Todo list", "list-detail" }, { "打卡小助手", "blank" }, { "Snake", "game-blank" } };
        auto& services = project::ProjectServices::ensure(*s_api, *s_session);
        const QString folder = services.cache().thumbs_dir();
        ASSERT_TRUE(QDir().mkpath(folder));
        QImage thumb(360, 640, QImage::Format_RGB32);
        thumb.fill(kThumbColour);
        for (const auto& s : seeds) {
            const QString id
                = s_fake->projects().add(uid(), u8(s.name), QString::fromLatin1(s.template_id), {});
            ASSERT_TRUE(thumb.save(folder + u'/' + id + QStringLiteral(".jpg"), "JPEG", 90));
        }
    }

    static inline zrv::testing::XServer* s_x = nullptr;
    static inline QTemporaryDir* s_dir = nullptr;
    static inline CloudFake* s_fake = nullptr;
    static inline cloud::Api* s_api = nullptr;
    static inline cloud::Session* s_session = nullptr;
    static inline bool s_ready = false;
};

// A small project folder to import.
void write_fixture(const QString& root)
{
    QDir().mkpath(root + QStringLiteral("/pages/index"));
    for (const auto& [path, text] :
        { std::pair { "app.json", R"({"pages":["pages/index/index"]})" },
            std::pair { "pages/index/index.wxml", "<view>你好</view>" },
            std::pair { "pages/index/index.js", "Page({})" } }) {
        QFile file(root + u'/' + QString::fromLatin1(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
}

// The suite's order matters: the start row needs the empty account, the rest the seeds.
TEST_F(HomeOnScreen, MatchesTheReviewedPictures)
{
    for (const char* theme : { "light", "dark" })
        for (const char* lang : { "zh", "en" }) {
            SCOPED_TRACE(std::string(theme) + " " + lang);
            auto root = show(theme, lang, nullptr);
            ASSERT_NE(page_showing(*root, "start"), nullptr);
            check_shot(*root, QStringLiteral("home.start.%1.%2.png").arg(theme, lang));
        }

    seed();
    QTemporaryDir source;
    write_fixture(source.filePath(u8("小店")));
    auto pickers = std::make_shared<TestPickers>();
    pickers->folder = source.filePath(u8("小店"));
    int held = 0;
    for (const char* theme : { "light", "dark" })
        for (const char* lang : { "zh", "en" }) {
            SCOPED_TRACE(std::string(theme) + " " + lang);
            auto root = show(theme, lang, pickers);
            HomePage* page = page_showing(*root, "grid");
            ASSERT_NE(page, nullptr);
            check_shot(*root, QStringLiteral("home.grid.%1.%2.png").arg(theme, lang));

            page->create(u8("app"));
            QPointer<NewProjectDialog> made = page->new_project_dialog();
            ASSERT_NE(made, nullptr);
            spin_until([] { return false; }, 400);
            check_shot(*root, QStringLiteral("home.new.%1.%2.png").arg(theme, lang));
            made->cancel();
            ASSERT_TRUE(spin_until([&] { return !made || !made->isVisible(); }));

            // The import waits at the project's creation with its files read and counted; the
            // held request is never answered, and its dialog goes with the view.
            s_fake->hold_next("POST", u8("/api/projects"));
            page->import_it(false);
            QPointer<ImportDialog> importing = page->import_dialog();
            ASSERT_NE(importing, nullptr);
            ++held;
            ASSERT_TRUE(spin_until(
                [&] { return s_fake->held_count("POST", u8("/api/projects")) == held; }));
            spin_until([] { return false; }, 400);
            check_shot(*root, QStringLiteral("home.import.%1.%2.png").arg(theme, lang));
        }
}

TEST_F(HomeOnScreen, ListsCreatesAndImportsWithProgress)
{
    seed();
    auto pickers = std::make_shared<TestPickers>();
    auto root = show("light", "zh", pickers);
    HomePage* page = page_showing(*root, "grid");
    ASSERT_NE(page, nullptr);
    ASSERT_GE(page->projects()->size(), 6u);

    // Every seeded card shows its thumbnail, not the drawn placeholder.
    const auto thumbs = page->grid()->findChildren<PhoneThumb*>();
    ASSERT_GE(thumbs.size(), 6);
    // Thumbnails decode off the UI thread: a loaded machine gets more time.
    ASSERT_TRUE(spin_until(
        [&] {
            return std::all_of(
                thumbs.begin(), thumbs.end(), [](PhoneThumb* t) { return t->has_image(); });
        },
        20000));
    for (PhoneThumb* thumb : thumbs) {
        const QImage shot
            = static_cast<QWidget*>(thumb->parent())->grab(thumb->geometry()).toImage();
        qint64 coloured = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                coloured += near_thumb_colour(shot.pixel(x, y));
        EXPECT_GT(coloured, qint64(shot.width()) * shot.height() / 10);
    }

    // A new project from the tab-bar template opens in the project window.
    std::optional<project::Project> opened;
    QObject::connect(page, &HomePage::opened, page, [&](const project::Project& p) { opened = p; });
    page->create(u8("app"));
    QPointer<NewProjectDialog> made = page->new_project_dialog();
    ASSERT_NE(made, nullptr);
    made->name_field()->setText(u8("标签页"));
    made->select_template(u8("tabbar"));
    made->submit();
    ASSERT_TRUE(spin_until([&] { return opened.has_value(); }, 10'000));
    EXPECT_EQ(opened->template_id(), u8("tabbar"));
    EXPECT_EQ(
        s_fake->projects().find(uid(), opened->id())->files.count(u8("pages/mine/mine.js")), 1u);

    // A folder and a ZIP of the same project: each dialog shows its stages in order on screen,
    // and the project opens.
    QTemporaryDir source;
    write_fixture(source.filePath(u8("小店")));
    project::FileMap files;
    for (const char* path : { "app.json", "pages/index/index.wxml", "pages/index/index.js" }) {
        QFile file(source.filePath(u8("小店/") + QString::fromLatin1(path)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        files[QString::fromLatin1(path)]
            = project::FileData::of_text(QString::fromUtf8(file.readAll()));
    }
    const std::optional<QByteArray> zip = project::zip_files(files);
    ASSERT_TRUE(zip.has_value());
    {
        QFile file(source.filePath(u8("店铺.zip")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*zip);
    }
    pickers->folder = source.filePath(u8("小店"));
    pickers->zip = source.filePath(u8("店铺.zip"));

    for (const bool from_zip : { false, true }) {
        SCOPED_TRACE(from_zip ? "zip" : "folder");
        // Back to the home page: a fresh view.
        root = show("light", "zh", pickers);
        page = page_showing(*root, "grid");
        ASSERT_NE(page, nullptr);
        opened.reset();
        QObject::connect(
            page, &HomePage::opened, page, [&](const project::Project& p) { opened = p; });
        page->import_it(from_zip);
        QPointer<ImportDialog> dialog = page->import_dialog();
        ASSERT_NE(dialog, nullptr);
        QStringList stages;
        bool always_shown = true;
        QObject::connect(dialog, &ImportDialog::stage_reported, dialog,
            [&, dialog](const QString& stage, double fraction) {
                stages << stage;
                auto* bar = dialog->findChild<QProgressBar*>();
                auto* label = dialog->findChild<QLabel*>(u8("import-stage"));
                always_shown = always_shown && dialog->isVisible() && bar && bar->isVisible()
                    && label && label->isVisible() && fraction >= 0 && fraction <= 1;
            });
        ASSERT_TRUE(spin_until([&] { return opened.has_value(); }, 15'000));
        EXPECT_EQ(opened->name(), from_zip ? u8("店铺") : u8("小店"));
        EXPECT_TRUE(always_shown);
        ASSERT_GE(stages.size(), 3);
        EXPECT_EQ(stages.first(), from_zip ? u8("正在解压「店铺.zip」…") : u8("读取文件 3 / 3"));
        EXPECT_TRUE(stages.contains(u8("读好了 3 个文件")));
        EXPECT_EQ(stages.last(), u8("建版本基线、打开项目…"));
        EXPECT_EQ(s_fake->projects().find(uid(), opened->id())->files.size(), 3u);
    }
}

} // namespace
} // namespace zrv::ui::home
