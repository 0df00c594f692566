#include "app/ui/workbench/preview/preview_pane.h"

#include "app/ui/workbench/preview/console_panel.h"
#include "app/ui/workbench/preview/hub_debug_link.h"
#include "app/ui/workbench/preview/preview_fit.h"
#include "app/ui/workbench/preview/preview_screen.h"

#include "app/core/preview/preview_hub.h"
#include "app/l10n/l10n.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/ide_colors.h"
#include "zorvane/src/mini_program_view.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zrv::ui::preview {

namespace core = zrv::preview;
using app::t;

namespace {
constexpr int kToolbarHeight = 40;
constexpr int kBezel = 6;
}

PreviewPane::PreviewPane(core::PreviewHub& hub, Actions actions, terminal::TermHub* term_hub,
    EngineViewDeps deps, QWidget* parent)
    : QWidget(parent)
    , m_hub(&hub)
    , m_actions(std::move(actions))
    , m_term_hub(term_hub)
{
    setObjectName(QStringLiteral("preview-pane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Toolbar.
    auto* toolbar = new QWidget(this);
    toolbar->setFixedHeight(kToolbarHeight);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(2);
    m_back = new IconBtn(Icon::Back, t("返回上一页"), toolbar);
    auto* recompile = new IconBtn(Icon::Refresh, t("重新编译"), toolbar);
    recompile->set_tap([this] {
        if (m_hub) m_hub->reload();
    });
    auto* home = new IconBtn(Icon::Home, t("回到首页"), toolbar);
    home->set_tap([this] {
        if (m_hub) m_hub->home();
    });
    m_route = new QLabel(toolbar);
    m_route->setObjectName(QStringLiteral("preview-route"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    m_route->setFont(mono);
    m_route->setMinimumWidth(20);
    m_errors = new QLabel(toolbar);
    m_errors->setObjectName(QStringLiteral("preview-errors"));
    auto* ai = new IconBtn(Icon::Play, t("AI 测：让 AI 用预览把这个页面测一遍"), toolbar);
    ai->setVisible(bool(m_actions.ai_test));
    if (m_actions.ai_test) ai->set_tap(m_actions.ai_test);
    auto* device = new IconBtn(
        Icon::Smartphone, t("真机调试：用Tobrin App 扫码，在手机上实时跑这个项目"), toolbar);
    device->setVisible(bool(m_actions.device));
    if (m_actions.device) device->set_tap(m_actions.device);
    m_rotate = new IconBtn(Icon::Smartphone, QString(), toolbar);
    m_rotate->setObjectName(QStringLiteral("preview-rotate"));
    m_rotate->set_tap([this] {
        if (m_hub) m_hub->set_landscape(!m_hub->landscape());
    });
    m_console_btn = new IconBtn(Icon::Terminal, QString(), toolbar);
    m_console_btn->set_tap([this] { set_console_open(!console_open()); });
    m_collapse = new IconBtn(Icon::ChevronRight, t("收起预览"), toolbar);
    m_collapse->setObjectName(QStringLiteral("preview-collapse"));
    if (m_actions.collapse) m_collapse->set_tap(m_actions.collapse);
    row->addWidget(m_back);
    row->addWidget(recompile);
    row->addWidget(home);
    row->addWidget(m_route, 1);
    row->addWidget(m_errors);
    row->addWidget(ai);
    row->addWidget(device);
    row->addWidget(m_rotate);
    row->addWidget(m_console_btn);
    row->addWidget(m_collapse);
    column->addWidget(toolbar);

    // Phone area: the frame is placed by hand, centred, at the fitted scale.
    m_phone_area = new QWidget(this);
    m_phone_area->setObjectName(QStringLiteral("preview-phone-area"));
    m_phone_area->installEventFilter(this);
    m_bezel = new QWidget(m_phone_area);
    m_bezel->setObjectName(QStringLiteral("preview-bezel"));
    m_bezel->setStyleSheet(
        QStringLiteral("#preview-bezel { background: #1c1c1e; border-radius: 14px; }"));
    // Surfaces read the scale when they measure, so a refit reaches the running engine.
    EngineViewDeps screen_deps = std::move(deps);
    QPointer<PreviewPane> self(this);
    screen_deps.scale = [self] { return self ? self->m_scale : 1.0; };
    m_screen = new PreviewScreen(hub, screen_deps, m_bezel);
    column->addWidget(m_phone_area, 3);

    // Error bar.
    m_error_bar = new QWidget(this);
    m_error_bar->setObjectName(QStringLiteral("preview-error-bar"));
    auto* bar = new QHBoxLayout(m_error_bar);
    bar->setContentsMargins(8, 4, 8, 4);
    m_error_text = new QLabel(m_error_bar);
    m_error_text->setWordWrap(true);
    m_error_text->setMaximumHeight(4 * m_error_text->fontMetrics().lineSpacing() + 4);
    auto* fix = new Btn(t("让 AI 修"), m_error_bar);
    fix->set_small(true);
    fix->setVisible(bool(m_actions.fix));
    fix->set_tap([this] {
        if (m_hub && m_hub->last_error() && m_actions.fix)
            m_actions.fix(
                m_hub->last_error()->text, m_hub->last_error()->stack.value_or(QString()));
    });
    auto* dismiss = new Btn(t("关闭"), m_error_bar);
    dismiss->set_small(true);
    dismiss->set_kind(BtnKind::Ghost);
    dismiss->set_tap([this] {
        if (m_hub) m_hub->dismiss_error();
    });
    bar->addWidget(m_error_text, 1);
    bar->addWidget(fix);
    bar->addWidget(dismiss);
    column->addWidget(m_error_bar);

    m_link = new HubDebugLink(hub, this);

    connect(&hub, &core::PreviewHub::page_changed, this, &PreviewPane::refresh_toolbar);
    connect(&hub, &core::PreviewHub::orientation_changed, this, [this] {
        refresh_toolbar();
        place_phone();
    });
    connect(&hub, &core::PreviewHub::console_changed, this, [this] {
        refresh_toolbar();
        refresh_error();
    });
    refresh_toolbar();
    refresh_error();
}

PreviewPane::~PreviewPane()
{
    // The hub outlives the pane: its signals, sent while the engine view below goes, must
    // not reach the half-gone pane. The console reads the link, so it goes before it.
    if (m_hub) disconnect(m_hub, nullptr, this, nullptr);
    delete m_console;
    m_console = nullptr;
}

void PreviewPane::set_console_open(bool open)
{
    m_console_decided = true;
    if (open == console_open()) return;
    if (open) {
        m_console = new ConsolePanel(
            *m_link, m_term_hub,
            [this](const ConsoleLine& line) {
                if (m_actions.fix) m_actions.fix(line.text, line.stack.value_or(QString()));
            },
            [this] { set_console_open(false); }, this);
        static_cast<QVBoxLayout*>(layout())->addWidget(m_console, 2);
    } else {
        delete m_console;
        m_console = nullptr;
    }
    refresh_toolbar();
}

void PreviewPane::refresh_toolbar()
{
    if (!m_hub) return;
    core::PreviewProgram* program = m_hub->controller();
    m_route->setText(m_route->fontMetrics().elidedText(
        program && program->route() ? *program->route() : QString(), Qt::ElideRight,
        std::max(0, m_route->width())));
    if (m_hub->can_go_back())
        m_back->set_tap([this] {
            if (m_hub) m_hub->back();
        });
    else
        m_back->set_tap({});
    const int errors = m_hub->error_count();
    m_errors->setText(
        errors > 0 ? t("{n} 个错误", { { "n", QString::number(errors) } }) : QString());
    m_errors->setVisible(errors > 0);
    const bool wide = m_hub->landscape();
    m_rotate->set_active(wide);
    m_rotate->setToolTip(wide ? t("切到竖屏") : t("切到横屏"));
    m_console_btn->set_active(console_open());
    m_console_btn->setToolTip(console_open() ? t("收起控制台") : t("打开控制台"));
    const QWidget* top = window();
    m_collapse->setVisible(top && shows_collapse(top->width()));
}

void PreviewPane::refresh_error()
{
    const bool shown = m_hub && m_hub->last_error();
    m_error_bar->setVisible(shown);
    if (shown) m_error_text->setText(m_hub->last_error()->text);
}

QRect PreviewPane::phone_rect() const
{
    return QRect(m_bezel->mapTo(this, QPoint(0, 0)), m_bezel->size());
}

void PreviewPane::place_phone()
{
    if (!m_hub) return;
    const QSize phone = m_hub->phone();
    m_scale = phone_scale(QSizeF(m_phone_area->size()), phone);
    const QSize screen(int(phone.width() * m_scale), int(phone.height() * m_scale));
    const QSize frame = screen + QSize(2 * kBezel, 2 * kBezel);
    const QPoint at(
        (m_phone_area->width() - frame.width()) / 2, (m_phone_area->height() - frame.height()) / 2);
    m_bezel->setGeometry(QRect(at, frame));
    m_screen->setGeometry(QRect(QPoint(kBezel, kBezel), screen));
    // The running view renders at the new zoom without restarting the engine.
    for (auto* view : m_screen->findChildren<client::MiniProgramView*>())
        view->set_phone(QSizeF(phone), m_scale);
}

bool PreviewPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_phone_area && event->type() == QEvent::Resize) place_phone();
    return QWidget::eventFilter(watched, event);
}

void PreviewPane::resizeEvent(QResizeEvent*)
{
    refresh_toolbar();
}

void PreviewPane::showEvent(QShowEvent*)
{
    // The console starts open in a tall, narrow window, once.
    if (!m_console_decided) {
        m_console_decided = true;
        if (const QWidget* top = window())
            set_console_open(console_starts_open(QSizeF(top->size())));
    }
    m_screen->set_panel_shown(true);
    refresh_toolbar();
}

void PreviewPane::hideEvent(QHideEvent*)
{
    m_screen->set_panel_shown(false);
}

} // namespace zrv::ui::preview
