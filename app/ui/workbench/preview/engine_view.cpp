#include "app/ui/workbench/preview/engine_view.h"

#include "app/ui/workbench/preview/phone_status_bar.h"

#include "app/core/preview/console_line.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/preview/preview_net.h"
#include "app/engine_client/mini_program_controller.h"
#include "app/l10n/l10n.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"
#include "toolkit/messenger.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zrv::ui::preview {

namespace core = zrv::preview;
using app::t;

namespace {

constexpr int kRetryMs = 600;
constexpr int kReadyWaitMs = 4000;
constexpr int kDrainMs = 700;
const QString kOneEngine = QStringLiteral("同一进程同时只能有一个小程序");

// Engine lifetimes across views: teardowns still running and the starts waiting for them.
struct Teardowns {
    int pending { 0 };
    std::vector<std::function<void()>> waiters;
};

Teardowns& teardowns()
{
    static Teardowns state;
    return state;
}

int s_retries = 0;

void after_teardowns(std::function<void()> run)
{
    if (teardowns().pending == 0) return run();
    teardowns().waiters.push_back(std::move(run));
}

void teardown_done()
{
    Teardowns& state = teardowns();
    if (state.pending > 0) --state.pending;
    if (state.pending > 0) return;
    auto waiters = std::move(state.waiters);
    state.waiters.clear();
    for (auto& run : waiters)
        run();
}

QString event_text(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString) return value.toString();
    if (value.typeId() == QMetaType::QVariantMap)
        return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(value.toMap()))
                                     .toJson(QJsonDocument::Compact));
    return value.toString();
}

} // namespace

// ControllerProgram.

ControllerProgram::ControllerProgram(client::MiniProgramController& controller, QObject* parent)
    : core::PreviewProgram(parent)
    , m_controller(&controller)
{
    connect(&controller, &client::MiniProgramController::page_changed, this,
        &core::PreviewProgram::page_changed);
}

std::optional<QString> ControllerProgram::route() const
{
    if (!m_controller || !m_controller->page()) return std::nullopt;
    return m_controller->page()->route;
}

int ControllerProgram::page_depth() const
{
    return m_controller && m_controller->page() ? m_controller->page()->depth : 0;
}

void ControllerProgram::back(std::function<void(bool)> done)
{
    if (!m_controller) return done(false);
    m_controller->back([done](client::EngineResult<bool> r) { done(r.is_ok() && r.value()); });
}

void ControllerProgram::lifecycle(int what)
{
    if (m_controller) m_controller->lifecycle(what);
}

void ControllerProgram::eval(const QString& code, std::function<void(Result<QString>)> done)
{
    if (!m_controller) return done(QString());
    m_controller->debug_eval(code, [done](client::EngineResult<QString> r) {
        if (r.is_ok()) return done(r.value());
        // The tools read the message; a failure without one is known by its code.
        const client::EngineError& e = r.error();
        done(Error::make(
            ErrorKind::Internal, (e.message.isEmpty() ? e.code : e.message).toStdString()));
    });
}

void ControllerProgram::capture(const QString& path, std::function<void(bool)> done)
{
    if (!m_controller) return done(false);
    m_controller->capture_frame(
        path, [done](client::EngineResult<bool> r) { done(r.is_ok() && r.value()); });
}

void ControllerProgram::pointer(int phase, double x, double y)
{
    if (m_controller) m_controller->pointer(phase, x, y);
}

void ControllerProgram::send_text(const QString& text)
{
    if (m_controller) m_controller->send_text(text);
}

void ControllerProgram::send_key(const QString& name)
{
    if (m_controller) m_controller->send_key(name);
}

// EngineView.

EngineView::EngineView(
    core::PreviewHub& hub, std::optional<QString> start_route, EngineViewDeps deps, QWidget* parent)
    : QWidget(parent)
    , m_hub(&hub)
    , m_start_route(std::move(start_route))
    , m_deps(std::move(deps))
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    // The view lies on the phone's white screen whatever the IDE's theme: its texts take the
    // light set's colours, as the dark set's light text would vanish there.
    QPalette on_screen = palette();
    on_screen.setColor(QPalette::WindowText, IdeColors::light().text);
    on_screen.setColor(QPalette::Text, IdeColors::light().text);

    auto* spinner = new QLabel(t("正在启动…"), this);
    spinner->setObjectName(QStringLiteral("engine-starting"));
    spinner->setAlignment(Qt::AlignCenter);
    spinner->setPalette(on_screen);
    m_stack->addWidget(spinner);

    m_failure_panel = new QWidget(this);
    m_failure_panel->setPalette(on_screen);
    auto* column = new QVBoxLayout(m_failure_panel);
    column->addStretch();
    auto* icon = new QLabel(icon_text(Icon::Error), m_failure_panel);
    icon->setFont(icon_font(32));
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("color: %1").arg(IdeTheme::ide(this).danger.name()));
    auto* title = new QLabel(t("小程序没跑起来"), m_failure_panel);
    title->setObjectName(QStringLiteral("engine-failure-title"));
    // Set on the label itself: under the application's style sheet a label does not take
    // the colours its parent was given.
    title->setPalette(on_screen);
    title->setAlignment(Qt::AlignCenter);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    m_failure_text = new QLabel(m_failure_panel);
    m_failure_text->setObjectName(QStringLiteral("engine-failure"));
    m_failure_text->setWordWrap(true);
    m_failure_text->setAlignment(Qt::AlignCenter);
    m_failure_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette muted = on_screen;
    muted.setColor(QPalette::WindowText, IdeColors::light().text_muted);
    m_failure_text->setPalette(muted);
    auto* retry = new Btn(t("重试"), m_failure_panel);
    retry->setObjectName(QStringLiteral("engine-retry"));
    retry->set_tap([this] {
        if (m_hub) m_hub->reload();
    });
    column->addWidget(icon);
    column->addWidget(title);
    column->addWidget(m_failure_text);
    column->addWidget(retry, 0, Qt::AlignCenter);
    column->addStretch();
    m_stack->addWidget(m_failure_panel);

    m_drain.setInterval(kDrainMs);
    connect(&m_drain, &QTimer::timeout, this, &EngineView::drain_console);

    // Start once the view is in place, after any engine of an earlier view is gone.
    QPointer<EngineView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            after_teardowns([self] {
                if (self) self->start();
            });
    });
}

EngineView::~EngineView()
{
    teardown();
}

int EngineView::retries()
{
    return s_retries;
}
bool EngineView::teardown_pending()
{
    return teardowns().pending > 0;
}

void EngineView::start()
{
    if (m_disposed || !m_hub) return;
    QPointer<EngineView> self(this);
    m_hub->prepare_dir([self](Result<QString> folder) {
        if (!self || self->m_disposed) return;
        if (folder.is_error()) return self->fail(QString::fromStdString(folder.error().message));
        self->create(folder.value());
    });
}

void EngineView::create(const QString& folder)
{
    if (!m_deps.messenger) return fail(t("这个版本里没有打进原生引擎"));
    const int status_bar = m_hub->status_bar();
    // The controller outlives the view (its teardown waits for the engine); the application
    // owns it meanwhile, so one whose engine has not answered when the IDE quits goes with the
    // application instead of staying behind.
    auto* controller = new client::MiniProgramController(*m_deps.messenger, folder,
        m_start_route.value_or(QString()),
        QVariantMap { { QStringLiteral("statusBarHeight"), status_bar } },
        QCoreApplication::instance());
    m_controller = controller;
    m_program = new ControllerProgram(*controller, controller);

    connect(
        controller, &client::MiniProgramController::texture_id_changed, this, [this, status_bar] {
            if (!m_controller || !m_controller->texture_id() || m_ready_done) return;
            complete_ready();
            s_retries = 0;
            m_controller->set_safe_area(client::MiniInsets { double(status_bar), 0, 0, 0 });
        });
    connect(controller, &client::MiniProgramController::log, this, [this](const QString& text) {
        m_native_log = true;
        m_drain.stop();
        // A line the hook already delivered (its drain answered before this line's event).
        if (!m_drained.isEmpty()) {
            if (m_drained.front() == text) {
                m_drained.pop_front();
                return;
            }
            m_drained.clear();
        }
        if (m_hub) m_hub->log(core::parse_engine_line(text));
    });
    connect(controller, &client::MiniProgramController::engine_event, this,
        &EngineView::on_engine_event);

    m_hub->set_controller(m_program);

    // The screen: the surface filling it and the phone's status bar over its top edge.
    m_screen = new QWidget(this);
    auto* layout = new QStackedLayout(m_screen);
    layout->setStackingMode(QStackedLayout::StackAll);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar_host = new QWidget(m_screen);
    bar_host->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* bar_column = new QVBoxLayout(bar_host);
    bar_column->setContentsMargins(0, 0, 0, 0);
    bar_column->addWidget(
        new PhoneStatusBar(*controller, status_bar, m_deps.scale ? m_deps.scale() : 1.0, bar_host));
    bar_column->addStretch();
    layout->addWidget(bar_host);
    if (m_deps.make_surface) {
        QPointer<EngineView> self(this);
        QWidget* surface = m_deps.make_surface(
            *controller, QSizeF(m_hub->phone()), m_deps.scale,
            [self](const QString& error) {
                if (!self) return;
                if (self->m_hub) {
                    auto retext = [error] {
                        return t("原生引擎启动失败：{e}", { { "e", error } });
                    };
                    core::ConsoleLine line { QStringLiteral("error"), retext(), std::nullopt };
                    line.retext = retext;
                    self->m_hub->log(std::move(line));
                }
                self->fail(error);
            },
            m_screen);
        if (surface) {
            layout->addWidget(surface);
            m_view_built = true;
        }
    }
    // Keep the status bar on top of the surface.
    bar_host->raise();
    m_stack->addWidget(m_screen);
    m_stack->setCurrentWidget(m_screen);
}

void EngineView::on_engine_event(const QVariantMap& event)
{
    if (!m_hub) return;
    const QString type = event.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("error") || type == QLatin1String("crash")) {
        const QVariant message = event.value(QStringLiteral("message"));
        core::ConsoleLine line { QStringLiteral("error"),
            message.isValid() ? event_text(message) : event_text(event), std::nullopt };
        const QString stack = event.value(QStringLiteral("stack")).toString();
        if (!stack.isEmpty()) line.stack = stack;
        m_hub->log(std::move(line));
    } else if (type == QLatin1String("page") || type == QLatin1String("app")) {
        m_hub->mark_ready();
        if (!m_hooked) {
            m_hooked = true;
            start_console_hook();
        }
    }
}

void EngineView::complete_ready()
{
    if (m_ready_done) return;
    m_ready_done = true;
}

// The console hook: only for engines that do not forward their console themselves.
void EngineView::start_console_hook()
{
    if (m_native_log || !m_controller) return;
    QPointer<EngineView> self(this);
    QPointer<client::MiniProgramController> controller = m_controller;
    m_controller->debug_eval(
        core::console_hook_script(), [self, controller](client::EngineResult<QString> r) {
            if (!self || self->m_disposed || r.is_error() || self->m_controller != controller)
                return;
            if (!self->m_native_log) self->m_drain.start();
        });
}

void EngineView::drain_console()
{
    if (m_disposed || m_native_log || !m_controller) return m_drain.stop();
    QPointer<EngineView> self(this);
    QPointer<client::MiniProgramController> controller = m_controller;
    m_controller->debug_eval(
        core::console_drain_call(), [self, controller](client::EngineResult<QString> r) {
            if (!self || self->m_disposed || self->m_native_log || self->m_controller != controller
                || r.is_error() || !self->m_hub)
                return;
            for (const QString& text : core::parse_drain(r.value())) {
                self->m_drained.push_back(text);
                self->m_hub->log(core::parse_engine_line(text));
            }
            // Engines that never forward their console keep only the newest lines to compare.
            while (self->m_drained.size() > 256)
                self->m_drained.pop_front();
        });
}

void EngineView::fail(const QString& text)
{
    complete_ready();
    if (text.contains(kOneEngine) && s_retries < 2 && !m_disposed) {
        ++s_retries;
        QPointer<core::PreviewHub> hub = m_hub;
        QTimer::singleShot(kRetryMs, hub, [hub] {
            if (hub) hub->reload();
        });
        return;
    }
    const QString cleaned = client::clean_engine_error(text);
    if (m_hub) m_hub->set_error_text(cleaned);
    m_failure = cleaned;
    show_failure();
}

void EngineView::show_failure()
{
    m_failure_text->setText(*m_failure);
    m_stack->setCurrentWidget(m_failure_panel);
}

void EngineView::teardown()
{
    if (m_disposed) return;
    m_disposed = true;
    m_drain.stop();
    QPointer<client::MiniProgramController> controller = m_controller;
    m_controller.clear();
    if (controller) disconnect(controller, nullptr, this, nullptr);
    if (m_hub && m_program && m_hub->controller() == m_program) m_hub->set_controller(nullptr);
    if (!controller) return;

    // The controller outlives the view until its engine is gone; a view that showed the
    // engine first waits (a bounded time) for its first frame, so a half-made engine is
    // never disposed under its own creation.
    ++teardowns().pending;
    auto finish = std::make_shared<bool>(false);
    auto dispose = [controller, finish] {
        if (*finish) return;
        *finish = true;
        if (!controller) return teardown_done();
        controller->dispose([controller](client::EngineResult<void>) {
            if (controller) controller->deleteLater();
            teardown_done();
        });
    };
    if (!m_view_built || m_ready_done) return dispose();
    // The view is going away: the wait watches the controller's own first frame.
    QObject::connect(controller, &client::MiniProgramController::texture_id_changed, controller,
        [dispose] { dispose(); });
    QTimer::singleShot(kReadyWaitMs, controller, [dispose] { dispose(); });
}

} // namespace zrv::ui::preview
