#include "app/ui/workbench/preview/web_preview.h"

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/project/workspace.h"
#include "app/engine_client/mini_program_controller.h"
#include "app/engine_client/mini_program_view.h"
#include "app/engine_client/mini_web_view_box.h"
#include "app/engine_client/native_view_layer.h"
#include "app/l10n/l10n.h"
#include "plugin/zorvane_engine_plugin.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/cloud_fake/project_versions.h"
#include "tests/support/net_peers/http_peer.h"
#include "tests/support/qt_app.h"
#include "toolkit/plugin_registry.h"

#include <gtest/gtest.h>

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>
#include <set>

#include <unistd.h>

namespace {

using zrv::client::MiniProgramController;
using zrv::client::MiniWebViewBox;
using zrv::test::HttpPeer;
using zrv::testing::spin_until;

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

// Qt WebEngine reads these once, before the application object exists. Chromium's sandbox
// cannot run as root, so only a run as root (a CI container) turns it off; without a GPU the
// pages are composited in software; the fake service's certificate is the tests' own.
const bool kWebEnginePrepared = [] {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --ignore-certificate-errors");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

QVariant run_js(QWebEnginePage& page, const QString& code)
{
    std::optional<QVariant> result;
    page.runJavaScript(code, [&](const QVariant& v) { result = v; });
    spin_until([&] { return result.has_value(); }, 10000);
    return result.value_or(QVariant());
}

// A mini program on the real engine in a window, with the IDE's native-view builder.
class WebViewBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kWebEnginePrepared);
        zrv::testing::qt_app();
        QStandardPaths::setTestModeEnabled(true);
        registry = std::make_unique<zrv::toolkit::PluginRegistry>(nullptr);
        zrv::plugin::ZorvaneEnginePlugin::register_plugin(
            registry->registrar_for(u8("ZorvaneEnginePlugin")));
        MiniProgramController::Options options;
        options.app_dir = u8(ZRV_FIXTURES_DIR "/apps/") + app;
        options.route = route;
        options.data_dir = data.path();
        controller = std::make_unique<MiniProgramController>(registry->messenger(), options);
        window = std::make_unique<QWidget>();
        view = new zrv::client::MiniProgramView(
            *controller, registry->textures(), zrv::client::ide_native_view_builder(),
            [this](const zrv::client::EngineError& e) { errors << e.text(); }, window.get());
        view->set_phone({ 375, 812 }, 1);
        window->resize(view->size());
        window->show();
        ASSERT_TRUE(spin_until(
            [&] {
                return (controller->page() && controller->page()->depth == 1) || !errors.isEmpty();
            },
            30000))
            << errors.join(u8("; ")).toStdString();
        ASSERT_TRUE(errors.isEmpty()) << errors.join(u8("; ")).toStdString();
    }
    void TearDown() override
    {
        window.reset();
        if (controller) controller->dispose();
        spin_until([] { return false; }, 200);
        controller.reset();
        registry.reset();
    }

    QString eval(const QString& code)
    {
        std::optional<QString> out;
        controller->debug_eval(code, [&](zrv::client::EngineResult<QString> r) {
            out = r ? r.value() : QStringLiteral("error: ") + r.error().text();
        });
        spin_until([&] { return out.has_value(); }, 10000);
        return out.value_or(QString());
    }
    QString page_log() { return eval(u8("JSON.stringify(getApp().log)")); }
    QStringList log_lines()
    {
        QStringList out;
        for (const QJsonValue& v : QJsonDocument::fromJson(page_log().toUtf8()).array())
            out << v.toString();
        return out;
    }
    // Opens the web-view page on `address` and waits for its box.
    MiniWebViewBox* open_web(const QString& address)
    {
        eval(u8("wx.navigateTo({url: '/pages/web/index?u=' + encodeURIComponent(%1)})")
                 .arg(js_string(address)));
        MiniWebViewBox* box = nullptr;
        spin_until([&] { return (box = window->findChild<MiniWebViewBox*>()) != nullptr; }, 20000);
        return box;
    }
    static QString js_string(const QString& text)
    {
        QString out = u8("'");
        for (QChar c : text) {
            if (c == u'\'' || c == u'\\') out += u'\\';
            out += c;
        }
        return out + u8("'");
    }

    // The fixture app and the page it starts on.
    QString app = u8("web_view_bridge");
    QString route = u8("pages/home/index");
    QTemporaryDir data;
    std::unique_ptr<zrv::toolkit::PluginRegistry> registry;
    std::unique_ptr<MiniProgramController> controller;
    std::unique_ptr<QWidget> window;
    zrv::client::MiniProgramView* view = nullptr;
    QStringList errors;
};

const char* kBridgePage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>桥测试</title></head><body>
<a id="tel" href="tel:10086" style="display:block;height:120px;background:#eee">电话</a>
<script>
  window.envSeen = null;
  wx.miniProgram.getEnv(function (r) { window.envSeen = r.miniprogram; });
  WeixinJSBridge.invoke('invokeMiniProgramAPI', { name: 'openSetting', arg: {} },
    function (r) { window.unsupported = r.err_msg; });
</script></body></html>)";

TEST_F(WebViewBoxTest, PageTalksToTheMiniProgramThroughTheBridge)
{
    HttpPeer server;
    server.route("/page.html",
        { 200, kBridgePage, { "Content-Type: text/html; charset=utf-8" }, std::nullopt, 0 });
    const QString address = QString::fromStdString(server.url("/page.html"));
    MiniWebViewBox* box = open_web(address);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->objectName().left(3), u8("wv:"));
    ASSERT_TRUE(spin_until([&] { return page_log().contains(u8("load ")); }, 30000))
        << page_log().toStdString();
    EXPECT_TRUE(log_lines().contains(u8("load {\"src\":\"") + address + u8("\"}")))
        << page_log().toStdString();
    EXPECT_EQ(controller->page()->depth, 2);

    // getEnv is answered in the page; an API the bridge does not serve fails with its name.
    QWebEnginePage& page = *box->page();
    EXPECT_EQ(run_js(page, u8("window.envSeen")), QVariant(true));
    ASSERT_TRUE(spin_until(
        [&] { return run_js(page, u8("window.unsupported || ''")).toString() != QString(); },
        10000));
    EXPECT_EQ(run_js(page, u8("window.unsupported")).toString(), u8("openSetting:fail 不支持"));

    // A phone link asks before going to the desktop, and the box stays on its page.
    // A real click: the browser hands a scheme to the desktop only on a user's gesture.
    const QVariantList at = run_js(page,
        u8("(function () { var r = document.getElementById('tel').getBoundingClientRect();"
           " return [r.left + r.width / 2, r.top + r.height / 2]; })()"))
                                .toList();
    ASSERT_EQ(at.size(), 2);
    QWidget* surface = box->focusProxy() ? box->focusProxy() : box;
    QTest::mouseClick(
        surface, Qt::LeftButton, {}, QPoint(int(at[0].toDouble()), int(at[1].toDouble())));
    QMessageBox* ask = nullptr;
    ASSERT_TRUE(spin_until([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == u8("webAskDesktop") && w->isVisible())
                ask = qobject_cast<QMessageBox*>(w);
        return ask != nullptr;
    }));
    EXPECT_TRUE(ask->text().contains(u8("tel:10086")));
    ask->reject();
    EXPECT_EQ(box->url().toString(), address);

    // Messages wait for the page to be left and arrive as one, before the page goes back.
    run_js(page,
        u8("wx.miniProgram.postMessage({data: {n: 1}});"
           "wx.miniProgram.postMessage({data: {n: 2}});"
           "wx.miniProgram.navigateBack();"));
    ASSERT_TRUE(
        spin_until([&] { return controller->page() && controller->page()->depth == 1; }, 20000));
    const QStringList log = log_lines();
    EXPECT_EQ(log.filter(u8("message ")).size(), 1) << page_log().toStdString();
    EXPECT_TRUE(log.contains(u8(R"(message {"data":[{"n":1},{"n":2}]})")))
        << page_log().toStdString();
    EXPECT_TRUE(spin_until([&] { return window->findChild<MiniWebViewBox*>() == nullptr; }));
}

TEST_F(WebViewBoxTest, LocalFilesLoadOnlyFromThePreviewFolder)
{
    // A package page loads without its query and fragment.
    MiniWebViewBox* box = open_web(u8("/pages/web/inside.html?x=1#top"));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(spin_until([&] { return page_log().contains(u8("load ")); }, 30000))
        << page_log().toStdString();
    const QString inside = QUrl::fromLocalFile(
        QFileInfo(u8(ZRV_FIXTURES_DIR "/apps/web_view_bridge/pages/web/inside.html"))
            .canonicalFilePath())
                               .toString();
    EXPECT_EQ(box->url().toString(), inside);

    // The page cannot step out of the folder; a later navigation shows it stayed put.
    QWebEnginePage& page = *box->page();
    run_js(page, u8("location.href = 'file:///etc/hostname'"));
    run_js(page, u8("location.hash = 'after'"));
    ASSERT_TRUE(spin_until([&] { return box->url().fragment() == u8("after"); }, 10000));
    for (const QWebEngineHistoryItem& item : page.history()->items())
        EXPECT_NE(item.url().toLocalFile(), u8("/etc/hostname"));
    EXPECT_EQ(box->url().toLocalFile(), QUrl(inside).toLocalFile());

    // A component whose source is a file outside the folder gets an error and loads nothing.
    eval(u8("wx.navigateBack()"));
    ASSERT_TRUE(spin_until([&] { return window->findChild<MiniWebViewBox*>() == nullptr; }));
    MiniWebViewBox* outside = open_web(u8("/etc/hostname"));
    ASSERT_NE(outside, nullptr);
    ASSERT_TRUE(spin_until([&] { return page_log().contains(u8("error ")); }, 20000))
        << page_log().toStdString();
    EXPECT_TRUE(log_lines().contains(u8("error 只能打开预览目录里的文件")))
        << page_log().toStdString();
    EXPECT_TRUE(outside->url().isEmpty() || outside->url().scheme() == u8("about"))
        << outside->url().toString().toStdString();

    // Under a modal's veil the box takes no input and shows only what the engine leaves.
    eval(u8("wx.showModal({title: '确认', content: '网页下面'})"));
    const QString key = outside->view_key();
    auto shown = [&]() -> std::optional<zrv::client::MiniNativeView> {
        for (const auto& v : controller->native_views())
            if (v.key == key) return v;
        return std::nullopt;
    };
    ASSERT_TRUE(spin_until([&] { return shown() && shown()->mask > 0; }, 20000));
    EXPECT_TRUE(outside->testAttribute(Qt::WA_TransparentForMouseEvents));
    if (const auto region = zrv::client::occlusion_region(*shown(), 1))
        EXPECT_EQ(outside->mask(), *region);
    else
        EXPECT_TRUE(outside->mask().isEmpty());
}

// A web-view in the flow of a page that scrolls, under a fixed header and beside a fixed
// button: the box moves with the page between the engine's reports and always shows only
// what the engine leaves of it.
class ScrollingWebViewTest : public WebViewBoxTest {
protected:
    ScrollingWebViewTest()
    {
        app = u8("web_view_scroll");
        route = u8("pages/index/index");
    }
};

TEST_F(ScrollingWebViewTest, TheMaskIsTheClipMinusTheHolesWhileThePageScrolls)
{
    HttpPeer server;
    server.route("/green.html",
        { 200, "<!doctype html><html><body style=\"margin:0;background:#00ff00\"></body></html>",
            { "Content-Type: text/html; charset=utf-8" }, std::nullopt, 0 });
    eval(u8("getCurrentPages()[0].setData({src: %1}), 1")
             .arg(js_string(QString::fromStdString(server.url("/green.html")))));
    MiniWebViewBox* box = nullptr;
    ASSERT_TRUE(
        spin_until([&] { return (box = window->findChild<MiniWebViewBox*>()) != nullptr; }, 20000));
    ASSERT_TRUE(spin_until([&] { return page_log().contains(u8("load ")); }, 30000))
        << page_log().toStdString();
    const QString key = box->view_key();
    zrv::client::NativeViewLayer& layer = view->native_layer();

    // What the layer should show of the box now: the engine's last report moved by the
    // layer's own extrapolation of the scroll since.
    struct Sample {
        QRectF clip;
        int holes = 0;
        bool moving = false;
    };
    std::vector<Sample> samples;
    int mismatches = 0;
    QString first_mismatch;
    auto check = [&] {
        const auto& motion = controller->motion();
        for (const auto& v : controller->native_views()) {
            if (v.key != key) continue;
            const zrv::client::MiniNativeView placed
                = v.shifted(layer.shift(), motion ? motion->area : std::nullopt);
            const std::optional<QRegion> want = zrv::client::occlusion_region(placed, 1);
            const bool shown = !want || !want->isEmpty();
            const QRegion expected = want && !want->isEmpty() ? *want : QRegion();
            if (box->isVisibleTo(window.get()) != shown || box->mask() != expected) {
                if (mismatches++ == 0) {
                    QDebug(&first_mismatch)
                        << "box" << box->geometry() << "mask" << box->mask() << "want" << expected
                        << "shown" << shown << "shift" << layer.shift();
                }
            }
            samples.push_back(
                { placed.clip, int(placed.holes.size()), motion && motion->velocity != 0 });
        }
    };
    check();
    ASSERT_EQ(samples.size(), 1u);
    // At rest at the top the fixed button punches a hole into the box.
    EXPECT_EQ(samples[0].holes, 1);
    EXPECT_EQ(mismatches, 0) << first_mismatch.toStdString();

    // The page scrolls by 300 over half a second: looked at after every report and every few
    // milliseconds between them.
    QTimer poll;
    poll.setInterval(3);
    QObject::connect(&poll, &QTimer::timeout, check);
    QObject::connect(
        controller.get(), &MiniProgramController::native_views_changed, window.get(), check);
    poll.start();
    eval(u8("wx.pageScrollTo({scrollTop: 300, duration: 500}), 1"));
    ASSERT_TRUE(spin_until(
        [&] {
            const auto& m = controller->motion();
            return m && std::abs(m->scroll - 300) < 0.01 && m->velocity == 0 && !layer.ticking();
        },
        20000))
        << "scroll " << (controller->motion() ? controller->motion()->scroll : -1) << " velocity "
        << (controller->motion() ? controller->motion()->velocity : -1) << " ticking "
        << layer.ticking() << ", " << samples.size() << " looks; " << page_log().toStdString();
    spin_until([] { return false; }, 100);
    poll.stop();
    QObject::disconnect(
        controller.get(), &MiniProgramController::native_views_changed, window.get(), nullptr);
    check();

    EXPECT_EQ(mismatches, 0) << first_mismatch.toStdString() << " (" << mismatches << " of "
                             << samples.size() << " looks)";
    const int moving = int(
        std::count_if(samples.begin(), samples.end(), [](const Sample& s) { return s.moving; }));
    EXPECT_GE(moving, 5) << samples.size() << " looks";
    std::set<std::pair<qreal, qreal>> clips;
    for (const Sample& s : samples)
        clips.insert({ s.clip.top(), s.clip.height() });
    EXPECT_GE(clips.size(), 4u);
    // Scrolled under the header: cut at the header's lower edge, the button passed.
    const Sample& last = samples.back();
    const QRectF area = controller->motion()->area.value_or(QRectF());
    const QRectF placed = [&] {
        for (const auto& v : controller->native_views())
            if (v.key == key) return v.rect;
        return QRectF();
    }();
    EXPECT_EQ(last.holes, 0);
    EXPECT_NEAR(last.clip.top(), area.top() + 40, 0.01);
    EXPECT_NEAR(last.clip.bottom(), placed.bottom(), 0.01);
    EXPECT_GT(last.clip.height(), 1);
    EXPECT_TRUE(std::any_of(
        samples.begin(), samples.end(), [](const Sample& s) { return s.moving && s.holes == 1; }));

    // On screen: the page shows green below the header only; the header keeps its colour.
    spin_until([] { return false; }, 300);
    const QImage screen = window->screen()->grabWindow(window->winId()).toImage();
    const QPoint origin = view->mapTo(window.get(), QPoint(0, 0));
    auto at = [&](int x, qreal y) {
        return QColor(screen.pixel(origin + QPoint(x, int(std::floor(y)))));
    };
    const qreal below = (last.clip.top() + last.clip.bottom()) / 2;
    const qreal under = area.top() + 20;
    EXPECT_EQ(at(100, below), QColor(0, 255, 0)) << at(100, below).name().toStdString();
    EXPECT_EQ(at(100, under), QColor(0x33, 0x44, 0x55)) << at(100, under).name().toStdString();
}

// The web preview over the fake service.
class WebPreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kWebEnginePrepared);
        zrv::testing::qt_app();
        zrv::app::PrefStore::set_path(dir.filePath(u8("prefs.ini")));
        zrv::app::Prefs::instance().init();
        zrv::app::L10n::instance().init(QLocale(u8("zh_CN")));
        ASSERT_TRUE(fake.start());
        fake.add_user(u8("ann@example.com"), u8("password1"), u8("Ann"));
        uid = fake.user_id(u8("ann@example.com"));
        api = zrv::cloud_test::signed_in_api(fake, u8("ann@example.com"));
        ASSERT_TRUE(api);
        id = fake.projects().add(uid, u8("网页"), u8("blank"),
            { { u8("app.json"), { false, "{\"pages\":[\"pages/index/index\"]}" } } });
        zrv::project::ProjectWorkspace::Options o;
        o.api = api.get();
        workspace = std::make_unique<zrv::project::ProjectWorkspace>(
            zrv::project::Project(fake.projects().find(uid, id)->record), zrv::project::FileMap {},
            o);
        zrv::preview::PreviewHub::Options ho;
        ho.root = dir.filePath(u8("preview"));
        hub = std::make_unique<zrv::preview::PreviewHub>(*workspace, ho);
        window = std::make_unique<QWidget>();
        window->resize(400, 800);
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        hub.reset();
        workspace.reset();
        spin_until([] { return false; }, 50);
        zrv::app::PrefStore::set_path({});
    }

    zrv::ui::preview::WebPreview* open()
    {
        auto* preview = new zrv::ui::preview::WebPreview(*hub, window.get());
        preview->resize(window->size());
        preview->show();
        return preview;
    }
    int share_posts() const
    {
        int n = 0;
        for (const auto& r : fake.requests())
            n += r.method == "POST" && r.path.endsWith(u8("/shares"));
        return n;
    }
    std::vector<zrv::cloud_test::Json>& shares()
    {
        return fake.projects().find(uid, id)->history->shares;
    }
    std::string state(zrv::ui::preview::WebPreview& p)
    {
        QString out = u8("text: ") + p.shown_text().value_or(u8("-")) + u8("; url: ")
            + (p.web_view() ? p.web_view()->url().toString() : u8("-")) + u8("; console:");
        for (const auto& line : hub->console())
            out += u8(" [") + line.level + u8("] ") + line.text;
        return out.toStdString() + "; shares: " + std::to_string(shares().size());
    }
    static bool shows(zrv::ui::preview::WebPreview& p, const QString& token)
    {
        return p.web_view() && p.web_view()->url().path() == u8("/s/") + token
            && p.web_view()->title() == u8("分享的项目");
    }

    QTemporaryDir dir;
    zrv::cloud_test::CloudFake fake;
    QString uid;
    QString id;
    std::unique_ptr<zrv::cloud::Api> api;
    std::unique_ptr<zrv::project::ProjectWorkspace> workspace;
    std::unique_ptr<zrv::preview::PreviewHub> hub;
    std::unique_ptr<QWidget> window;
};

TEST_F(WebPreviewTest, ShowsTheSharePageAndRenewsAGoneLinkOnce)
{
    // A first preview makes a share, keeps its token owner-only and out of the settings file.
    auto* first = open();
    ASSERT_TRUE(spin_until([&] { return hub->ready(); }, 30000)) << state(*first);
    ASSERT_EQ(shares().size(), 1u);
    const QString t1 = QString::fromStdString(shares()[0]["token"].get<std::string>());
    EXPECT_TRUE(shows(*first, t1));
    EXPECT_EQ(hub->share_link(), api->base_url(u8("/s/") + t1));
    // Something else in the settings file, so it exists to be read.
    zrv::app::Prefs::instance().set_compile_route(id, u8("pages/index/index"));
    zrv::app::Prefs::instance().flush();
    const QString secrets = dir.filePath(u8("tobrin-ide-secrets.ini"));
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    EXPECT_TRUE(QFile::exists(secrets));
    EXPECT_FALSE(QFile::permissions(secrets) & others);
    QFile settings(dir.filePath(u8("prefs.ini")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains(t1.toUtf8()));
    delete first;

    // The share expires: the page answers 410 and the preview makes a new link, once.
    shares()[0]["expired"] = true;
    auto* second = open();
    ASSERT_TRUE(spin_until([&] { return shares().size() == 2u; }, 30000));
    const QString t2 = QString::fromStdString(shares()[1]["token"].get<std::string>());
    ASSERT_TRUE(spin_until([&] { return shows(*second, t2); }, 30000));
    EXPECT_EQ(zrv::app::Prefs::instance().share_token(id), t2);
    EXPECT_EQ(share_posts(), 2);
    delete second;

    // Links that are gone at once are renewed only once per preview.
    shares()[1]["expired"] = true;
    const QString path = u8("/api/projects/") + id + u8("/shares");
    fake.queue("POST", path, zrv::cloud_test::FakeResponse::json({ { "token", "gone1" } }));
    auto* third = open();
    ASSERT_TRUE(spin_until(
        [&] {
            return third->web_view() && third->web_view()->url().path() == u8("/s/gone1")
                && !third->web_view()->page()->isLoading();
        },
        30000));
    // The new link is gone too and is not renewed again: a request sent after its failure is
    // answered while the service has still seen only one post for this preview.
    std::optional<bool> answered;
    api->get(u8("/api/auth/me"), window.get(), [&](auto r) { answered = bool(r); });
    ASSERT_TRUE(spin_until([&] { return answered.has_value(); }, 10000));
    EXPECT_EQ(share_posts(), 3);
}

TEST_F(WebPreviewTest, AServiceFailureShowsItsText)
{
    fake.queue("POST", u8("/api/projects/") + id + u8("/shares"),
        zrv::cloud_test::FakeResponse::json({ { "error", "分享太多了" } }, 429));
    auto* preview = open();
    ASSERT_TRUE(spin_until([&] { return preview->shown_text().has_value(); }, 20000));
    EXPECT_EQ(preview->shown_text(), u8("分享太多了"));
    EXPECT_EQ(preview->web_view(), nullptr);
    EXPECT_EQ(hub->share_error(), u8("分享太多了"));
}

} // namespace

namespace {

// A hub checks a stored share with the service once: gone or expired shares are replaced,
// a failing service keeps the share for the next attempt.
TEST_F(WebPreviewTest, AStoredShareIsCheckedOncePerHub)
{
    const QString record = u8("/api/share/");
    const struct {
        const char* name;
        std::optional<int> status; // the record's answer when scripted
        bool expired;
        bool replaced;
    } cases[] = {
        { "kept", std::nullopt, false, false },
        { "expired", std::nullopt, true, true },
        { "unknown", 404, false, true },
        { "service down", 500, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::optional<QString>> made;
        hub->share_url(true, [&](std::optional<QString> link) { made = link; });
        ASSERT_TRUE(spin_until([&] { return made.has_value(); }, 20000));
        const QString token = *zrv::app::Prefs::instance().share_token(id);
        shares().back()["expired"] = c.expired;
        if (c.status)
            fake.queue("GET", record + token,
                zrv::cloud_test::FakeResponse::json({ { "error", "x" } }, *c.status));

        zrv::preview::PreviewHub::Options ho;
        ho.root = dir.filePath(u8("preview"));
        auto fresh = std::make_unique<zrv::preview::PreviewHub>(*workspace, ho);
        const int posts = share_posts();
        for (int round = 0; round < 2; ++round) {
            std::optional<std::optional<QString>> link;
            fresh->share_url(false, [&](std::optional<QString> l) { link = l; });
            ASSERT_TRUE(spin_until([&] { return link.has_value(); }, 20000));
            ASSERT_TRUE(link->has_value());
            EXPECT_EQ(link->value().endsWith(u8("/s/") + token), !c.replaced);
        }
        EXPECT_EQ(share_posts() - posts, c.replaced ? 1 : 0);
        int checks = 0;
        for (const auto& r : fake.requests())
            checks += r.path == record + token;
        EXPECT_EQ(checks, 1);
    }
}

} // namespace
