/*
 * Runs a mini game in the native game host and shows its frames in a widget. After a zero-delay
 * timer and the answers to earlier "dispose" calls, start() has the hub prepare the folder,
 * create() asks the host for the game, and created() builds the screen from the reply. Touches,
 * lifecycle changes and ad replies go out through send(), while the host's events come in through
 * on_call(). Since the channel has one handler for all views, a static pointer records which view
 * owns it. Nearly every step is asynchronous, so callbacks hold a guarded pointer to the view, and
 * the startup and install steps also check m_disposed.
 */
#include "app/ui/workbench/preview/game_view.h"

#include "app/ui/workbench/preview/game_ad_layer.h"
#include "app/ui/workbench/preview/plugin_dialog.h"

#include "app/core/preview/console_line.h"
#include "app/core/preview/game_ads.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"
#include "toolkit/method_channel.h"
#include "toolkit/texture_view.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zrv::ui::preview {

namespace core = zrv::preview;
using app::t;

namespace {

// Shared by the view and the surface, so the backdrop stays the same when the stack switches
// pages.
const QColor kDark(0x10, 0x10, 0x14);

// "dispose" calls sent by game views and not answered yet, and the starts waiting for them.
struct Disposals {
    int pending { 0 };
    std::vector<std::function<void()>> waiters;
};

// One state for the whole process, because a new view has to wait for the "dispose" calls of other
// views.
Disposals& disposals()
{
    static Disposals state;
    return state;
}

// Runs at once when nothing is pending; otherwise the start is kept until disposal_done() brings
// the count to zero. A waiter can outlive the view that queued it, so it must guard its own
// pointers.
void after_disposals(std::function<void()> run)
{
    if (disposals().pending == 0) return run();
    disposals().waiters.push_back(std::move(run));
}

void disposal_done()
{
    Disposals& state = disposals();
    // With two calls open, the first answer takes the count from 2 to 1 and returns; the second
    // takes it to 0 and lets the waiters run.
    if (state.pending > 0) --state.pending;
    if (state.pending > 0) return;
    // The list is moved out before the loop, so a waiter that queues another one does not change
    // the vector being walked.
    auto waiters = std::move(state.waiters);
    state.waiters.clear();
    for (auto& run : waiters)
        run();
}

// The view whose handler answers the game host's calls now.
QPointer<GameView> s_handler_owner;

// Made anew for each use; the handler that create() sets through one such object is cleared by
// dispose() through another.
toolkit::MethodChannel channel_of(toolkit::Messenger& messenger)
{
    return toolkit::MethodChannel(
        messenger, QString::fromLatin1(kGameChannel), toolkit::ChannelSide::Ui);
}

QString json_text(const QVariantMap& map)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

// Gives one text form for the shapes a value can arrive in: a string as it is, a map as compact
// JSON, bytes read as UTF-8. Other values use Qt's own conversion, so the number 3 becomes "3" and
// an invalid value becomes empty text.
QString entry_text(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString) return value.toString();
    if (value.typeId() == QMetaType::QVariantMap) return json_text(value.toMap());
    if (value.typeId() == QMetaType::QByteArray) return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

// A platform error as the start reports it: its message, else its code.
QString answer_failure(const toolkit::MethodAnswer& answer)
{
    using Kind = toolkit::MethodAnswer::Kind;
    // Both kinds mean that nobody on the other side took the call, so the user is told that the
    // engine is not included.
    if (answer.kind == Kind::NoHandler || answer.kind == Kind::NotImplemented)
        return t("这个版本里没有打进小游戏引擎");
    return answer.message.isEmpty() ? answer.code : answer.message;
}

// Refuses NaN and infinity as well as values that are not numbers, so callers can scale or cast
// the result. Numeric text such as "12.5" is accepted.
std::optional<double> number(const QVariant& value)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The game's frames; the pointer pressed over them reaches the game as touches.
class GameSurface final : public toolkit::TextureView {
public:
    using Touch = std::function<void(int phase, QPointF at)>;

    GameSurface(
        toolkit::TextureRegistry& registry, toolkit::TextureId id, Touch touch, QWidget* parent)
        : toolkit::TextureView(registry, id, parent)
        , m_touch(std::move(touch))
    {
        setObjectName(QStringLiteral("game-surface"));
        // Stretching makes the frame fill the widget, so a pointer position maps to the game by
        // the scale alone, with no letterbox offset.
        set_fit(toolkit::TextureFit::Stretch);
        QPalette dark = palette();
        dark.setColor(QPalette::Window, kDark);
        setPalette(dark);
    }

protected:
    // Phases are 0 for press, 1 for move, 2 for release and 3 for a press cut short by hiding.
    // Positions are passed on in widget pixels; the callback converts them.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton) return;
        m_pressed = true;
        m_touch(0, e->position());
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // Hovering sends nothing: only a pressed pointer is a finger.
        if (m_pressed) m_touch(1, e->position());
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // A release without a recorded press is dropped, so the game gets no end for a touch that
        // it never saw begin.
        if (e->button() != Qt::LeftButton || !m_pressed) return;
        m_pressed = false;
        m_touch(2, e->position());
    }
    // A hidden widget may not get the release, so the touch is ended here; otherwise the game
    // would keep a finger down. The position sent is 0, 0.
    void hideEvent(QHideEvent*) override
    {
        if (!m_pressed) return;
        m_pressed = false;
        m_touch(3, QPointF());
    }

private:
    Touch m_touch;
    bool m_pressed { false };
};

// The capsule the IDE draws over the game where the engine reports its menu button; the
// pointer goes through to the game, whose engine handles the capsule itself.
class Capsule final : public QWidget {
public:
    explicit Capsule(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("game-capsule"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // All sizes follow from the widget's rectangle. For 87 × 32 the inset shape is 86 × 31, with
    // the divider at x 43.5, the dots centred on x 22 and the ring on x 65.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = r.height() / 2;
        p.setPen(QPen(QColor(255, 255, 255, 90), 1));
        p.setBrush(QColor(0, 0, 0, 90));
        p.drawRoundedRect(r, radius, radius);
        const double mid = r.center().x();
        p.setPen(QPen(QColor(255, 255, 255, 80), 1));
        p.drawLine(QPointF(mid, r.top() + r.height() * 0.25),
            QPointF(mid, r.bottom() - r.height() * 0.25));
        // Left half: the menu's three dots; right half: the close ring.
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        const double cy = r.center().y();
        const double left_c = (r.left() + mid) / 2;
        // The lower limit of 1.5 keeps the dots visible on small previews; at height 31 the radius
        // is 2.17. The middle dot is drawn 1.3 times as tall.
        const double dot = std::max(1.5, r.height() * 0.07);
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(QPointF(left_c + i * dot * 3.2, cy), dot, i == 0 ? dot * 1.3 : dot);
        const double right_c = (mid + r.right()) / 2;
        const double ring = r.height() * 0.24;
        p.setPen(QPen(Qt::white, std::max(1.5, r.height() * 0.06)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(right_c, cy), ring, ring);
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(right_c, cy), ring * 0.35, ring * 0.35);
    }
};

} // namespace

// Builds the spinner and failure pages only; the game's own page is added in build_screen() after
// the host has replied. The spinner is added first and so is the page shown until then.
GameView::GameView(core::PreviewHub& hub, EngineViewDeps deps, QWidget* parent)
    : QWidget(parent)
    , m_hub(&hub)
    , m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("game-view"));
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, kDark);
    dark.setColor(QPalette::WindowText, Qt::white);
    setPalette(dark);

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QLabel(t("正在启动…"), this);
    spinner->setObjectName(QStringLiteral("game-spinner"));
    spinner->setAlignment(Qt::AlignCenter);
    m_spinner = spinner;
    m_stack->addWidget(spinner);

    m_failure_panel = new QWidget(this);
    auto* column = new QVBoxLayout(m_failure_panel);
    column->addStretch();
    auto* icon = new QLabel(icon_text(Icon::Error), m_failure_panel);
    icon->setFont(icon_font(32));
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("color: %1").arg(IdeTheme::ide(this).danger.name()));
    m_failure_text = new QLabel(m_failure_panel);
    m_failure_text->setObjectName(QStringLiteral("game-failure"));
    m_failure_text->setWordWrap(true);
    m_failure_text->setAlignment(Qt::AlignCenter);
    m_failure_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* retry = new Btn(t("重试"), m_failure_panel);
    retry->setObjectName(QStringLiteral("game-retry"));
    retry->set_tap([this] {
        // Retry goes through the hub and does not call start() on this view.
        if (m_hub) m_hub->reload();
    });
    column->addWidget(icon);
    column->addWidget(m_failure_text);
    column->addWidget(retry, 0, Qt::AlignCenter);
    column->addStretch();
    m_stack->addWidget(m_failure_panel);

    // Start once the view is in place and the previous game is gone on the native side.
    QPointer<GameView> self(this);
    // The zero delay lets the constructor and its caller finish first. The view is checked again
    // inside the waiter, since it can be destroyed while other views' "dispose" calls are still
    // open.
    QTimer::singleShot(0, this, [self] {
        if (self)
            after_disposals([self] {
                if (self) self->start();
            });
    });
}

// An earlier explicit dispose() makes this call do nothing.
GameView::~GameView()
{
    dispose();
}

// Counts the calls of all game views, not just of one.
bool GameView::dispose_pending()
{
    return disposals().pending > 0;
}

// Widget pixels per logical phone pixel, taken from the width and used for both axes: a 300-pixel
// view of a 375-pixel phone gives 0.8. The fallback of 1.0 keeps the result above zero, as touch
// positions are divided by it.
double GameView::scale() const
{
    const int phone = m_hub ? m_hub->phone().width() : 0;
    if (phone <= 0 || width() <= 0) return 1.0;
    return double(width()) / phone;
}

QVariantMap GameView::safe_area() const
{
    const bool landscape = m_hub && m_hub->landscape();
    const auto insets = [](int top, int right, int bottom, int left) {
        return QVariantMap { { QStringLiteral("top"), top }, { QStringLiteral("right"), right },
            { QStringLiteral("bottom"), bottom }, { QStringLiteral("left"), left } };
    };
    // Portrait keeps 44 free at the top and 34 at the bottom; landscape keeps 44 at either side
    // and 21 at the bottom.
    return landscape ? insets(0, 44, 21, 44) : insets(44, 0, 34, 0);
}

// Looked up once per view and then cached, so plugins added to the project later do not change
// this view's answer. Without a hub an empty list is cached.
const std::vector<core::GamePlugin>& GameView::missing()
{
    if (!m_missing)
        m_missing
            = m_hub ? core::missing_plugins(m_hub->workspace()) : std::vector<core::GamePlugin> {};
    return *m_missing;
}

// Needs both the flag set by library_done() and a cached list with entries; it reads the cache
// directly and never starts the lookup itself.
bool GameView::banner_shown() const
{
    return m_banner && m_missing && !m_missing->empty();
}

// Created on first use and owned by this view as its parent. The three callbacks answer a game's
// call by id, raise an event in the game and write to the console; each checks the view first,
// because the model may call them later.
core::GameAds& GameView::ads()
{
    if (!m_ads) {
        QPointer<GameView> self(this);
        m_ads = new core::GameAds(
            [self](qint64 id, bool ok, const QVariantMap& result) {
                if (self)
                    self->send(QStringLiteral("hostReply"),
                        { { QStringLiteral("id"), id }, { QStringLiteral("ok"), ok },
                            { QStringLiteral("json"), json_text(result) } });
            },
            [self](const QString& name, const QVariantMap& payload) {
                if (self)
                    self->send(QStringLiteral("dispatchEvent"),
                        { { QStringLiteral("name"), name },
                            { QStringLiteral("json"), json_text(payload) } });
            },
            [self](const QString& text) {
                if (self && self->m_hub)
                    self->m_hub->log(core::ConsoleLine { QStringLiteral("info"), text, {} }, false);
            },
            this);
    }
    return *m_ads;
}

void GameView::start()
{
    if (m_disposed || !m_hub) return;
    QPointer<GameView> self(this);
    // Preparing the folder may finish after the view is gone or disposed, and then the result is
    // dropped. An error ends on the failure page with the message as it came.
    m_hub->prepare_dir([self](Result<QString> folder) {
        if (!self || self->m_disposed) return;
        if (folder.is_error()) return self->fail(QString::fromStdString(folder.error().message));
        self->create(folder.value());
    });
}

void GameView::create(const QString& dir)
{
    const double dpr = devicePixelRatioF();
    const QString data_dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/preview-data");
    QDir().mkpath(data_dir);
    if (m_disposed || !m_hub) return;

    // Sent to the host as JSON text inside the "create" arguments. "hostApis" lists the calls the
    // ads model offers to answer; they come back as "hostCall" events in on_event().
    m_options = {
        { QStringLiteral("appId"), QStringLiteral("zem-") + m_hub->project_id() },
        { QStringLiteral("systemInfo"),
            QVariantMap { { QStringLiteral("statusBarHeight"), m_hub->landscape() ? 0 : 44 } } },
        { QStringLiteral("safeArea"), safe_area() },
        { QStringLiteral("hostApis"), QVariant(core::GameAds::apis()) },
    };
    // Registered before the engine is asked for anything; dispose() takes the registration back.
    m_hub->set_game_view(this);
    // The game's start does not depend on the user's answer. If the answer comes before the screen
    // exists, place() returns early and build_screen() calls it again later.
    if (!missing().empty()) from_library();

    if (!m_deps.messenger) return fail(t("这个版本里没有打进小游戏引擎"));
    QPointer<GameView> self(this);
    // Installed before "create" is sent, so events raised while the game starts already have a
    // receiver. It replaces the handler of any earlier view.
    channel_of(*m_deps.messenger)
        .set_method_call_handler([self](const toolkit::MethodCall& call, toolkit::MethodResult r) {
            if (self) self->on_call(call);
            // Answered even when the view is gone, so the host's call does not stay open.
            r.success();
        });
    // Lets an older view see in its dispose() that the handler is no longer its own.
    s_handler_owner = this;
    m_handler_installed = true;

    const QSize phone = m_hub->phone();
    const QVariantMap args {
        { QStringLiteral("dir"), dir },
        { QStringLiteral("dataDir"), data_dir },
        { QStringLiteral("width"), phone.width() },
        { QStringLiteral("height"), phone.height() },
        { QStringLiteral("dpr"), dpr },
        { QStringLiteral("options"), json_text(m_options) },
    };
    channel_of(*m_deps.messenger)
        .invoke_method(QStringLiteral("create"), args, [self](const toolkit::MethodAnswer& answer) {
            // A late reply to a disposed view must not build a screen.
            if (!self || self->m_disposed) return;
            if (answer.kind != toolkit::MethodAnswer::Kind::Success)
                return self->fail(answer_failure(answer));
            self->created(answer.value.toMap());
        });
}

void GameView::created(const QVariantMap& reply)
{
    bool ok = false;
    const qint64 id = reply.value(QStringLiteral("textureId")).toLongLong(&ok);
    // Without a usable id there is no texture: build_screen() then shows a waiting label, and
    // set_background() sends nothing.
    m_texture_id = ok ? std::optional<qint64>(id) : std::nullopt;
    const QVariantList menu = reply.value(QStringLiteral("menu")).toList();
    // The four numbers are left, top, width and height in logical pixels. An entry that is not a
    // number counts as 0, and a width of 0 or less means that no capsule is drawn.
    if (menu.size() == 4) {
        const double left = number(menu[0]).value_or(0);
        const double top = number(menu[1]).value_or(0);
        const double w = number(menu[2]).value_or(0);
        const double h = number(menu[3]).value_or(0);
        if (w > 0) m_capsule = QRectF(left, top, w, h);
    }
    // The screen is in place before the hub hears that the preview is ready.
    build_screen();
    if (m_hub) m_hub->mark_ready();
}

void GameView::build_screen()
{
    m_screen = new QWidget(this);
    m_screen->setObjectName(QStringLiteral("game-screen"));
    QPointer<GameView> self(this);
    if (m_texture_id && m_deps.textures) {
        m_surface = new GameSurface(
            *m_deps.textures, toolkit::TextureId(*m_texture_id),
            [self](int phase, QPointF at) {
                if (!self) return;
                // Turns widget pixels into the game's logical ones: at scale 0.8 a press at x 120
                // is sent as 150.
                const double s = self->scale();
                self->send(QStringLiteral("touch"),
                    { { QStringLiteral("phase"), phase }, { QStringLiteral("id"), 1 },
                        { QStringLiteral("x"), at.x() / s }, { QStringLiteral("y"), at.y() / s } });
            },
            m_screen);
    } else {
        auto* waiting = new QLabel(t("正在启动…"), m_screen);
        waiting->setAlignment(Qt::AlignCenter);
        m_surface = waiting;
    }
    // Made after the surface and so stacked above it. The scale is passed as a function because it
    // changes with each resize.
    m_layer = new GameAdLayer(
        ads(), [self] { return self ? self->scale() : 1.0; }, m_screen);
    if (m_capsule) m_capsule_view = new Capsule(m_screen);
    m_stack->addWidget(m_screen);
    m_stack->setCurrentWidget(m_screen);
    // Needed here as well as on resize: it gives the new children their geometry and shows the
    // capsule and banner.
    place();
}

// Lays out everything over the game and can be called at any time; before the screen exists it
// does nothing. The capsule is raised first and the banner second, so both lie above the ad layer
// and the banner is topmost.
void GameView::place()
{
    if (!m_screen) return;
    const QRect all(QPoint(0, 0), size());
    m_screen->setGeometry(all);
    if (m_surface) m_surface->setGeometry(all);
    if (m_layer) m_layer->setGeometry(all);
    const double s = scale();
    if (m_capsule_view && m_capsule) {
        // Rounds outwards so no edge is cut off: x 281 and width 87 at scale 0.8 span 224.8 to
        // 294.4, and the widget covers 224 to 295.
        const QRectF& c = *m_capsule;
        m_capsule_view->setGeometry(
            QRectF(c.x() * s, c.y() * s, c.width() * s, c.height() * s).toAlignedRect());
        m_capsule_view->show();
        m_capsule_view->raise();
    }
    if (banner_shown()) {
        if (!m_banner_view && m_hub) m_banner_view = new PluginBanner(*m_hub, *m_missing, m_screen);
        // The banner sits 8 logical pixels below the capsule, or below 44 when there is none: 52
        // at scale 0.8 is 41.6, rounded to 42.
        const double top = (m_capsule ? m_capsule->bottom() : 44.0) + 8.0;
        const int y = int(std::lround(top * s));
        m_banner_view->setGeometry(0, y, width(), m_banner_view->heightForWidth(width()));
        m_banner_view->show();
        m_banner_view->raise();
    }
}

void GameView::resizeEvent(QResizeEvent*)
{
    place();
}

// Ends a failed start: the hub and the panel get the bare reason, while the console line gets it
// inside a translated sentence.
void GameView::fail(const QString& text)
{
    m_error = text;
    if (m_hub) {
        m_hub->set_error_text(text);
        auto retext = [text] { return t("小游戏启动失败：{e}", { { "e", text } }); };
        core::ConsoleLine line { QStringLiteral("error"), retext(), std::nullopt };
        // The line keeps the function that built it, so its sentence can be translated again; the
        // reason inside stays as it was.
        line.retext = retext;
        m_hub->log(std::move(line));
    }
    m_failure_text->setText(text);
    m_stack->setCurrentWidget(m_failure_panel);
}

void GameView::on_call(const toolkit::MethodCall& call)
{
    // Other methods are ignored, as is everything that arrives after dispose().
    if (m_disposed || call.method != QLatin1String("events")) return;
    const QVariantList entries = call.arguments.toList();
    for (const QVariant& entry : entries) {
        const QJsonDocument doc = QJsonDocument::fromJson(entry_text(entry).toUtf8());
        // An entry that does not parse to an object is skipped, and the entries after it are still
        // handled.
        if (!doc.isObject()) continue;
        on_event(doc.object().toVariantMap());
        // Handling one event can dispose the view; the rest of the batch must then be dropped.
        if (m_disposed) return;
    }
}

void GameView::on_event(const QVariantMap& event)
{
    const QString type = event.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("hostCall")) {
        // The ads model gets each call first and returns true for those it took; the rest are
        // refused below.
        if (ads().handle(event)) return;
        const auto raw = number(event.value(QStringLiteral("id")));
        // A missing or non-numeric id becomes 0. The limits of ±9e18 lie inside the 64-bit range,
        // so the cast is defined even for huge values; 7.9 becomes 7.
        const qint64 id = raw ? qint64(std::trunc(std::clamp(*raw, -9e18, 9e18))) : 0;
        const QString api = event.value(QStringLiteral("api")).toString();
        // The refusal gives the game an answer to its call: for an api named "login" the text is
        // "login:fail not supported in preview".
        send(QStringLiteral("hostReply"),
            { { QStringLiteral("id"), id }, { QStringLiteral("ok"), false },
                { QStringLiteral("json"),
                    json_text({ { QStringLiteral("errMsg"),
                        api + QStringLiteral(":fail not supported in preview") } }) } });
        return;
    }
    // Checked only here, since host calls are answered without the hub. Event types other than
    // "log" and "error" are ignored.
    if (!m_hub) return;
    if (type == QLatin1String("log")) {
        const QString text = event.value(QStringLiteral("text")).toString();
        // The pair \r\n is tried first, so it counts as one break. Each non-empty line is parsed
        // on its own and becomes its own console entry.
        for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
            if (line.isEmpty()) continue;
            m_hub->log(core::parse_engine_line(line));
        }
        return;
    }
    if (type == QLatin1String("error")) {
        // Takes the most specific text there is: the message, else the kind, else the whole event
        // as JSON.
        QString text;
        if (event.contains(QStringLiteral("message")))
            text = entry_text(event.value(QStringLiteral("message")));
        else if (event.contains(QStringLiteral("kind")))
            text = entry_text(event.value(QStringLiteral("kind")));
        else
            text = json_text(event);
        m_hub->log(core::ConsoleLine { QStringLiteral("error"), text, std::nullopt });
    }
}

void GameView::from_library()
{
    if (!m_hub) return;
    // Copied, because the callbacks below keep the list for longer than this call.
    const std::vector<core::GamePlugin> wanted = missing();
    QPointer<GameView> self(this);
    // Asking the service to write plugin code into the project happens only once the user
    // agreed; declining counts as nothing installed.
    ask_plugin_install(this, wanted, [self, wanted](bool yes) {
        // The dialog can be answered after the view was disposed or the hub went away.
        if (!self || self->m_disposed || !self->m_hub) return;
        if (!yes) return self->library_done(wanted, QStringList());
        core::install_from_library(
            self->m_hub->workspace(), wanted, self, [self, wanted](Result<QStringList> installed) {
                // A failed install is passed on as an empty list and so ends in the same banner as
                // declining.
                if (self)
                    self->library_done(
                        wanted, installed.is_ok() ? installed.value() : QStringList());
            });
    });
}

void GameView::library_done(const std::vector<core::GamePlugin>& wanted, const QStringList& names)
{
    if (m_disposed || !m_hub) return;
    // One installed plugin is enough for a reload, even if others are still missing; no banner is
    // shown in that case.
    if (!names.isEmpty()) {
        const QString joined = names.join(QStringLiteral("、"));
        m_hub->log(core::ConsoleLine { QStringLiteral("info"),
                       t("已从平台插件库装上 {names}", { { "names", joined } }), {} },
            false);
        m_hub->reload();
        return;
    }
    QStringList missing_names;
    for (const auto& p : wanted)
        missing_names << p.name;
    // Set before place(), which creates the banner only when banner_shown() is true.
    m_banner = true;
    // clang-format off
    m_hub->log(core::ConsoleLine { QStringLiteral("warn"),
        t("game.json 用了插件 {names}，项目里没有：点预览上方的「导入插件」放进 __plugin__/",
            { { "names", missing_names.join(QStringLiteral("、")) } }),
        {} });
    // clang-format on
    place();
}

void GameView::send(const QString& method, QVariantMap args)
{
    if (!m_deps.messenger) return;
    // Failures of these calls change nothing here.
    channel_of(*m_deps.messenger).invoke_method(method, std::move(args));
}

// Does nothing until the host has returned a texture, and nothing after dispose().
void GameView::set_background(bool background)
{
    if (!m_texture_id || m_disposed) return;
    send(QStringLiteral("lifecycle"), { { QStringLiteral("background"), background } });
}

// Takes positions in the game's logical pixels and sends them unscaled, unlike the surface's
// touches. Both use touch id 1, so the game sees them as the same finger.
void GameView::pointer(int phase, double x, double y)
{
    send(QStringLiteral("touch"),
        { { QStringLiteral("phase"), phase }, { QStringLiteral("id"), 1 },
            { QStringLiteral("x"), x }, { QStringLiteral("y"), y } });
}

// Without a messenger or after dispose() the caller gets a successful empty text at once, not an
// error. A null answer also gives empty text; only a failed call gives an error.
void GameView::eval(const QString& code, std::function<void(Result<QString>)> done)
{
    if (!m_deps.messenger || m_disposed) return done(QString());
    channel_of(*m_deps.messenger)
        .invoke_method(QStringLiteral("eval"), QVariantMap { { QStringLiteral("code"), code } },
            [done](const toolkit::MethodAnswer& answer) {
                if (answer.kind != toolkit::MethodAnswer::Kind::Success)
                    return done(
                        Error::make(ErrorKind::Internal, answer_failure(answer).toStdString()));
                done(answer.value.isNull() || !answer.value.isValid() ? QString()
                                                                      : answer.value.toString());
            });
}

// Reports true only if the call succeeded and the host itself answered true.
void GameView::capture(const QString& path, std::function<void(bool)> done)
{
    if (!m_deps.messenger || m_disposed) return done(false);
    channel_of(*m_deps.messenger)
        .invoke_method(QStringLiteral("dumpFrame"),
            QVariantMap { { QStringLiteral("path"), path } },
            [done](const toolkit::MethodAnswer& answer) {
                done(answer.kind == toolkit::MethodAnswer::Kind::Success && answer.value.toBool());
            });
}

void GameView::dispose()
{
    if (m_disposed) return;
    // Set before anything else, so that a call back into this view from the steps below finds it
    // disposed.
    m_disposed = true;
    if (m_ads) m_ads->dispose();
    // Cleared only while the hub still points here; a newer view may have registered itself
    // already.
    if (m_hub && m_hub->game_view() == this) m_hub->set_game_view(nullptr);
    if (!m_deps.messenger) return;
    // The handler is removed only if this view owns it or no living view does. Otherwise a newer
    // game would stop receiving its events.
    if (m_handler_installed && (s_handler_owner == this || !s_handler_owner)) {
        channel_of(*m_deps.messenger).set_method_call_handler({});
        s_handler_owner = nullptr;
    }
    // Counted before the call is sent, so that even an immediate answer finds its entry. "dispose"
    // is sent even if no game was created.
    ++disposals().pending;
    // The answer captures nothing, as the view may be destroyed by then. Every kind of answer
    // counts, failures too, so waiting starts are not held up by a host that refuses the call.
    channel_of(*m_deps.messenger)
        .invoke_method(
            QStringLiteral("dispose"), {}, [](const toolkit::MethodAnswer&) { disposal_done(); });
}

} // namespace zrv::ui::preview
