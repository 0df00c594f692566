#include "app/main/service_startup.h"
#include "app/main/window_lifecycle.h"

#include "app/ui/chrome/chrome.h"
#include "app/ui/home/home_screen.h"
#include "app/ui/login/login_page.h"
#include "app/ui/shell/root_view.h"

#include "app/core/app/pref_store.h"
#include "app/core/app/updater.h"
#include "app/core/ext/extensions.h"
#include "app/core/ext/mcp_host.h"
#include "app/core/metrics/metrics.h"
#include "app/core/metrics/settings_key_value_store.h"
#include "app/core/net/credential_store.h"
#include "app/core/net/net_constants.h"
#include "app/core/net/session.h"
#include "app/l10n/l10n.h"

#include "engine/base/log.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QSettings>
#include <QTimer>

namespace zrv::app {

namespace {

// The latest the session check waits for the first frame.
constexpr int kSessionCheckLatestMs = 1'000;

// What the wait for the credential store shares with the store's answer: whichever of the
// two comes first runs `done`. Owned jointly, so an answer after the wait writes to live
// memory.
struct ClientInit {
    std::function<void()> done;
    bool finished = false;

    // True for the first caller only.
    bool finish()
    {
        if (finished) return false;
        finished = true;
        if (done) std::exchange(done, nullptr)();
        return true;
    }
};

} // namespace

ServiceStartup::ServiceStartup(QObject* parent)
    : ServiceStartup(cloud::Api::Config::from_build(), parent)
{
}

ServiceStartup::ServiceStartup(cloud::Api::Config config, QObject* parent)
    : QObject(parent)
    , m_api(new cloud::Api(std::move(config), this))
    , m_session(new cloud::Session(*m_api, this))
    , m_metrics(new metrics::Metrics(*m_api, this))
    , m_extensions(new ext::Extensions(*m_api, *m_session, this))
    , m_updater(new app::Updater(*m_api, this))
{
    // The settings' update entries read the real updater from here on.
    app::set_update_source(m_updater);
    m_api->set_translate([](const QString& text) { return t(text); });
}

ServiceStartup::~ServiceStartup()
{
    app::set_update_source(nullptr);
}

void ServiceStartup::init_client(std::function<void()> done)
{
    init_client(cloud::make_system_credential_store(), std::move(done));
}

void ServiceStartup::init_client(std::unique_ptr<cloud::CredentialStore> store,
    std::function<void()> done, std::chrono::milliseconds wait)
{
    m_settings = PrefStore::open();
    QSettings* settings = m_settings.get();
    const QString key = QString::fromLatin1(cloud::kCookieKey);
    // The settings handle belongs to this object; the store's answer may come after it.
    QPointer<ServiceStartup> self(this);
    cloud::LegacyCookie legacy {
        [self, settings, key] { return self ? settings->value(key).toString() : QString(); },
        [self, settings, key] {
            if (!self) return;
            settings->remove(key);
            settings->sync();
        },
    };
    auto state = std::make_shared<ClientInit>();
    state->done = std::move(done);
    QTimer::singleShot(wait, this, [state, wait] {
        if (state->finish())
            ZRV_LOG("cloud", "系统密钥库 {} ms 内没有回应，先不带登录状态启动", wait.count());
    });
    // A store that answers at once still completes on the event loop, as a slow one does.
    m_api->init(std::move(store), std::move(legacy), [self, state] {
        if (!self) return;
        QTimer::singleShot(0, self, [self, state] {
            if (!state->finish()) self->on_late_client_init();
        });
    });
}

void ServiceStartup::init_metrics()
{
    if (m_metrics_store) return;
    m_metrics_store = std::make_unique<metrics::SettingsKeyValueStore>(PrefStore::open());
    m_metrics->init(*m_metrics_store);
}

void ServiceStartup::attach(ui::RootView& root, QMainWindow& window, QElapsedTimer launch)
{
    m_root = &root;

    init_metrics();
    connect(
        &root, &ui::RootView::first_frame, this,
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
    // Each screen is made inside the navigator that shows it: moving a built page under
    // another parent would style every widget of it a second time.
    root.set_screen_factory(ui::GateScreen::Login, [api, session](ui::RootView& root) {
        return new ui::LoginPage(*api, *session, session->load_error(), &root.navigator());
    });
    root.set_screen_factory(ui::GateScreen::Home,
        [api, session](ui::RootView&) { return ui::home::make_home_screen(*api, *session); });
    connect(m_session, &cloud::Session::changed, this, &ServiceStartup::update_gate);
    connect(m_api, &cloud::Api::cookie_changed, this, &ServiceStartup::update_gate);
    update_gate();

    watch_window_lifecycle(window, *m_metrics);
    run_quit_hooks_on_close(window);
    // Nothing recorded in the last second before quitting is lost to the save debounce.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_metrics->persist(); });
    // Local MCP servers end with the IDE, whichever way it goes (closed, quit, or quitting to
    // install an update).
    connect(
        qApp, &QCoreApplication::aboutToQuit, this, [] { ext::McpHost::instance().stop_all(); });

    // The session check goes out once the first frame is up: the splash or the sign-in page
    // shows meanwhile either way, and neither the first request's network set-up nor the
    // TLS library's load (on a pool thread, which would otherwise take a core from the
    // start-up) holds that frame back. Queued, so the frame's other handlers (the launch
    // time's among them) do not wait for them either. A window that never paints (started
    // hidden) still gets its check.
    connect(&root, &ui::RootView::first_frame, this, &ServiceStartup::start_session_check,
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    QTimer::singleShot(kSessionCheckLatestMs, this, &ServiceStartup::start_session_check);
}

void ServiceStartup::start_session_check()
{
    if (m_session_check_asked) return;
    m_session_check_asked = true;
    m_api->when_ready_to_send(this, [this] { send_session_check(); });
}

void ServiceStartup::send_session_check()
{
    m_session_check_started = true;
    m_session_checked_without_cookie = m_api->cookie().isEmpty();
    m_session->load();
}

void ServiceStartup::on_late_client_init()
{
    // The stored session came in after the start-up stopped waiting for the store. If the
    // check already went out without it, check again with it; the later answer decides.
    if (m_session_check_started && m_session_checked_without_cookie && !m_session->user()
        && !m_api->cookie().isEmpty()) {
        m_session_checked_without_cookie = false;
        m_session->load();
    }
}

void ServiceStartup::update_gate()
{
    if (m_root)
        m_root->set_session_state(
            m_session->loaded(), !m_api->cookie().isEmpty(), m_session->user().has_value());
}

} // namespace zrv::app
