#include "app/ui/login/cloud_startup.h"
#include "app/ui/login/login_page.h"
#include "app/ui/home/home_screen.h"

#include "app/ui/shell/root_view.h"

#include "app/core/app/pref_store.h"
#include "app/core/metrics/metrics.h"
#include "app/core/metrics/settings_key_value_store.h"
#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/net/net_constants.h"
#include "app/core/net/session.h"
#include "app/l10n/l10n.h"

#include "engine/base/log.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMainWindow>
#include <QPointer>
#include <QSettings>
#include <QSslConfiguration>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <exception>
#include <mutex>

#include <cstdio>
#include <execinfo.h>

namespace zrv::ui {

namespace {

constexpr int kClientInitWaitMs = 5'000;
// The latest the session check waits for the first frame.
constexpr int kSessionCheckLatestMs = 1'000;

// Loads the TLS library and its configuration on a pool thread, once per process: the
// first https request would otherwise do it on the UI thread while the first frame waits.
// The request that needs it first simply waits for it under Qt's own lock.
void warm_up_tls()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QThreadPool::globalInstance()->start(
            [] { (void)QSslConfiguration::defaultConfiguration(); });
    });
}

QString stack_text()
{
    void* frames[64];
    const int count = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, count);
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(symbols ? QString::fromLocal8Bit(symbols[i]) : QStringLiteral("?"));
    free(symbols);
    return lines.join(u'\n');
}

QPointer<metrics::Metrics> s_metrics;
QtMessageHandler s_previous_handler = nullptr;
std::terminate_handler s_previous_terminate = nullptr;
thread_local bool t_in_hook = false;

// Records one crash on the UI thread; a crash elsewhere is handed over to it.
void record_crash(const QString& message, const QString& stack, bool dying)
{
    metrics::Metrics* m = s_metrics;
    if (!m) return;
    if (QThread::currentThread() == m->thread()) {
        m->crash(message, stack);
        // The process may end right after this hook: keep the report on disk.
        if (dying) m->persist();
        return;
    }
    QMetaObject::invokeMethod(
        m, [m, message, stack] { m->crash(message, stack); }, Qt::QueuedConnection);
}

void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (s_previous_handler)
        s_previous_handler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
    if ((type != QtCriticalMsg && type != QtFatalMsg) || t_in_hook) return;
    t_in_hook = true;
    record_crash(message, stack_text(), type == QtFatalMsg);
    t_in_hook = false;
}

void on_terminate()
{
    if (!t_in_hook) {
        t_in_hook = true;
        QString message = QStringLiteral("未捕获的异常");
        if (std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& e) {
                message = QString::fromLocal8Bit(e.what());
            } catch (...) {
            }
        }
        record_crash(message, stack_text(), true);
        t_in_hook = false;
    }
    if (s_previous_terminate) s_previous_terminate();
    std::abort();
}

class LifecycleWatch : public QObject {
public:
    LifecycleWatch(QMainWindow& window, metrics::Metrics& metrics)
        : QObject(&window)
        , m_window(window)
        , m_metrics(&metrics)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != &m_window || !m_metrics) return false;
        switch (e->type()) {
        case QEvent::WindowStateChange:
            set_away(m_window.isMinimized(), metrics::AppLifecycle::Paused);
            break;
        case QEvent::Hide:
            set_away(true, metrics::AppLifecycle::Hidden);
            break;
        case QEvent::Show:
            set_away(m_window.isMinimized(), metrics::AppLifecycle::Paused);
            break;
        default:
            break;
        }
        return false;
    }

private:
    void set_away(bool away, metrics::AppLifecycle how)
    {
        if (away == m_away) return;
        m_away = away;
        m_metrics->did_change_app_lifecycle_state(away ? how : metrics::AppLifecycle::Resumed);
    }

    QMainWindow& m_window;
    QPointer<metrics::Metrics> m_metrics;
    bool m_away { false };
};

} // namespace

void install_crash_hooks(metrics::Metrics& metrics)
{
    s_metrics = &metrics;
    if (!s_previous_handler) s_previous_handler = qInstallMessageHandler(on_qt_message);
    if (!s_previous_terminate) s_previous_terminate = std::set_terminate(on_terminate);
}

void watch_window_lifecycle(QMainWindow& window, metrics::Metrics& metrics)
{
    new LifecycleWatch(window, metrics);
}

CloudStartup::CloudStartup(QObject* parent)
    : CloudStartup(cloud::Api::Config::from_build(), parent)
{
}

CloudStartup::CloudStartup(cloud::Api::Config config, QObject* parent)
    : QObject(parent)
    , m_api(new cloud::Api(std::move(config), this))
    , m_session(new cloud::Session(*m_api, this))
    , m_metrics(new metrics::Metrics(*m_api, this))
{
    m_api->set_translate([](const QString& text) { return app::t(text); });
}

CloudStartup::~CloudStartup() = default;

void CloudStartup::init_client()
{
    init_client(cloud::make_system_credential_store());
}

void CloudStartup::init_client(std::unique_ptr<cloud::CredentialStore> store)
{
    warm_up_tls();
    m_settings = app::PrefStore::open();
    QSettings* settings = m_settings.get();
    const QString key = QString::fromLatin1(cloud::kCookieKey);
    cloud::LegacyCookie legacy {
        [settings, key] { return settings->value(key).toString(); },
        [settings, key] {
            settings->remove(key);
            settings->sync();
        },
    };
    QEventLoop loop;
    bool done = false;
    m_api->init(std::move(store), std::move(legacy), [&] {
        done = true;
        loop.quit();
    });
    if (!done) {
        QTimer::singleShot(kClientInitWaitMs, &loop, &QEventLoop::quit);
        loop.exec();
        if (!done)
            ZRV_LOG("cloud", "系统密钥库 {} ms 内没有回应，先不带登录状态启动", kClientInitWaitMs);
    }
}

void CloudStartup::attach(RootView& root, QMainWindow& window, QElapsedTimer launch)
{
    m_root = &root;

    m_metrics_store = std::make_unique<metrics::SettingsKeyValueStore>(app::PrefStore::open());
    m_metrics->init(*m_metrics_store);
    install_crash_hooks(*m_metrics);
    connect(
        &root, &RootView::first_frame, this,
        [this, launch] {
            m_metrics->track(
                QStringLiteral("open"), cloud::Json { { "launchMs", launch.elapsed() } });
        },
        Qt::SingleShotConnection);

    // The gate decides before the screens are handed over, so a start with a stored login
    // goes straight to the splash and never builds a sign-in page it would not show.
    update_gate();
    cloud::Api* api = m_api;
    cloud::Session* session = m_session;
    root.set_screen_factory(GateScreen::Login,
        [api, session](RootView&) { return new LoginPage(*api, *session, session->load_error()); });
    root.set_screen_factory(
        GateScreen::Home, [api, session](RootView&) { return home::make_home_screen(*api, *session); });
    connect(m_session, &cloud::Session::changed, this, &CloudStartup::update_gate);
    connect(m_api, &cloud::Api::cookie_changed, this, &CloudStartup::update_gate);
    update_gate();

    watch_window_lifecycle(window, *m_metrics);
    // Nothing recorded in the last second before quitting is lost to the save debounce.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        m_metrics->persist();
        if (m_metrics_store) m_metrics_store->sync();
    });
    // TODO: stop the local MCP servers on quit once the MCP host exists.

    // The session check goes out once the first frame is up: the splash or the sign-in page
    // shows meanwhile either way, and the first request's network set-up no longer holds
    // that frame back. A window that never paints (started hidden) still gets its check.
    connect(&root, &RootView::first_frame, this, &CloudStartup::start_session_check,
        Qt::SingleShotConnection);
    QTimer::singleShot(kSessionCheckLatestMs, this, &CloudStartup::start_session_check);
}

void CloudStartup::start_session_check()
{
    if (m_session_check_started) return;
    m_session_check_started = true;
    m_session->load();
}

void CloudStartup::update_gate()
{
    if (m_root)
        m_root->set_session_state(
            m_session->loaded(), !m_api->cookie().isEmpty(), m_session->user().has_value());
}

} // namespace zrv::ui
