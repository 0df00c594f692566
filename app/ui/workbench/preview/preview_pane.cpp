/*
 * Stacks a toolbar, a hand-placed phone frame, an error bar and an optional console in one column
 * and keeps them in step with the hub. Hub signals, resizes and shows lead to refresh_toolbar()
 * and place_phone(), which read the hub's state afresh and return at once when the hub is gone.
 * The screen inside the frame is borrowed: showing the pane claims it through the ScreenShare,
 * hiding the pane reports it as left, and another holder may take it in between.
 */
#include "app/ui/workbench/preview/preview_pane.h"

#include "app/ui/workbench/preview/console_panel.h"
#include "app/ui/workbench/preview/device_debug_dialog.h"
#include "app/ui/workbench/preview/hub_debug_link.h"
#include "app/ui/workbench/preview/preview_controls.h"
#include "app/ui/workbench/preview/preview_fit.h"
#include "app/ui/workbench/preview/preview_screen.h"

#include "app/core/preview/preview_hub.h"
#include "app/l10n/l10n.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/ide_colors.h"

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
// Added on both sides of the screen, and also the screen's offset inside the frame.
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
    auto* nav = new PreviewNavButtons(hub, toolbar);
    m_route = new QLabel(toolbar);
    m_route->setObjectName(QStringLiteral("preview-route"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    m_route->setFont(mono);
    // An explicit minimum replaces the label's own, which follows its text, so a long route cannot
    // keep the pane from getting narrower.
    m_route->setMinimumWidth(20);
    auto* errors = new PreviewErrorCount(hub, toolbar);
    auto* ai = new IconBtn(Icon::Play, t("AI 测：让 AI 用预览把这个页面测一遍"), toolbar);
    ai->setVisible(bool(m_actions.ai_test));
    if (m_actions.ai_test) ai->set_tap(m_actions.ai_test);
    // With a device session open, a dot tells whether its phone is online.
    auto* device = new DeviceButton(
        m_actions.device ? &device_state_for(hub.workspace()) : nullptr, m_actions.device, toolbar);
    device->setObjectName(QStringLiteral("preview-device"));
    // No tool tip yet: it depends on the orientation, so refresh_toolbar() sets it.
    m_rotate = new IconBtn(Icon::Smartphone, QString(), toolbar);
    m_rotate->setObjectName(QStringLiteral("preview-rotate"));
    // The tap changes the hub only; the button and the frame follow through the
    // orientation_changed connection below.
    m_rotate->set_tap([this] {
        if (m_hub) m_hub->set_landscape(!m_hub->landscape());
    });
    m_console_btn = new IconBtn(Icon::Terminal, QString(), toolbar);
    m_console_btn->set_tap([this] { set_console_open(!console_open()); });
    m_collapse = new IconBtn(Icon::ChevronRight, t("收起预览"), toolbar);
    m_collapse->setObjectName(QStringLiteral("preview-collapse"));
    if (m_actions.collapse) m_collapse->set_tap(m_actions.collapse);
    row->addWidget(nav);
    row->addWidget(m_route, 1);
    row->addWidget(errors);
    row->addWidget(ai);
    row->addWidget(device);
    row->addWidget(m_rotate);
    row->addWidget(m_console_btn);
    row->addWidget(m_collapse);
    column->addWidget(toolbar);

    // Phone area: the frame is placed by hand, centred, at the fitted scale.
    m_phone_area = new QWidget(this);
    m_phone_area->setObjectName(QStringLiteral("preview-phone-area"));
    // The frame is in no layout, so its parent's resizes are caught here to place it again.
    m_phone_area->installEventFilter(this);
    m_bezel = new QWidget(m_phone_area);
    m_bezel->setObjectName(QStringLiteral("preview-bezel"));
    // The selector names the bezel, so the style does not cascade to the screen that becomes its
    // child.
    m_bezel->setStyleSheet(
        QStringLiteral("#preview-bezel { background: #1c1c1e; border-radius: 14px; }"));
    // Nothing is claimed yet. The screen is taken in showEvent(), so building a pane does not pull
    // it out of another holder.
    m_share = &ScreenShare::of(hub, deps);
    // Stretch 3 here against 2 for the console: 500 pixels to share go about 300 to the phone and
    // 200 to the console, size limits aside.
    column->addWidget(m_phone_area, 3);

    std::function<void(const ConsoleLine&)> fix;
    // Stays empty without a fix action instead of wrapping a missing one, since calling an empty
    // std::function throws.
    if (m_actions.fix)
        fix = [this](const ConsoleLine& line) {
            m_actions.fix(line.text, line.stack.value_or(QString()));
        };
    m_error_bar = new PreviewErrorBar(hub, false, std::move(fix), this);
    m_error_bar->setObjectName(QStringLiteral("preview-error-bar"));
    column->addWidget(m_error_bar);

    // Belongs to the pane, not to the console, so one link serves every console opened and closed
    // during the pane's life.
    m_link = new HubDebugLink(hub, this);

    connect(&hub, &core::PreviewHub::page_changed, this, &PreviewPane::refresh_toolbar);
    connect(&hub, &core::PreviewHub::orientation_changed, this, [this] {
        refresh_toolbar();
        place_phone();
    });
    refresh_toolbar();
}

// The QWidget base deletes the remaining children after this body, when the pane's own members are
// already destroyed.
PreviewPane::~PreviewPane()
{
    // The hub outlives the pane: its signals, sent while the engine view below goes, must
    // not reach the half-gone pane. The console reads the link, so it goes before it.
    if (m_hub) disconnect(m_hub, nullptr, this, nullptr);
    delete m_console;
    m_console = nullptr;
}

// Any call counts as a decision, even one that changes nothing: the flag is set before the early
// return, so a later showEvent() leaves the console alone. Closing deletes the panel, so whatever
// it holds itself starts afresh at the next opening.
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
        // The cast relies on the constructor having installed a QVBoxLayout. Appending puts the
        // console below the error bar.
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
    // No program and no route both show as empty text. The route is read from the program each
    // time, never from the label, whose text may already be cut.
    m_route->setText(m_route->fontMetrics().elidedText(
        program && program->route() ? *program->route() : QString(), Qt::ElideRight,
        std::max(0, m_route->width())));
    const bool wide = m_hub->landscape();
    m_rotate->set_active(wide);
    m_rotate->setToolTip(wide ? t("切到竖屏") : t("切到横屏"));
    m_console_btn->set_active(console_open());
    m_console_btn->setToolTip(console_open() ? t("收起控制台") : t("打开控制台"));
    // The width of the whole window decides here, not that of the pane.
    const QWidget* top = window();
    m_collapse->setVisible(top && shows_collapse(top->width()));
}

// Null before the first claim and while another holder has the screen, so callers must check it.
PreviewScreen* PreviewPane::screen() const
{
    return m_share && m_share->held_by(m_bezel) ? m_share->screen() : nullptr;
}

QRect PreviewPane::phone_rect() const
{
    return QRect(m_bezel->mapTo(this, QPoint(0, 0)), m_bezel->size());
}

// Sizes the frame from the phone's size and the fitted scale. If a 390 by 844 phone gets the scale
// 0.5, the screen is 195 by 422 and the frame 207 by 434; a phone area 407 wide then puts the
// frame at x = 100.
void PreviewPane::place_phone()
{
    if (!m_hub) return;
    const QSize phone = m_hub->phone();
    m_scale = phone_scale(QSizeF(m_phone_area->size()), phone);
    const QSize screen(int(phone.width() * m_scale), int(phone.height() * m_scale));
    const QSize frame = screen + QSize(2 * kBezel, 2 * kBezel);
    const QPoint at(
        (m_phone_area->width() - frame.width()) / 2, (m_phone_area->height() - frame.height()) / 2);
    // The frame is placed even while the screen is elsewhere; only the screen's own fit is skipped
    // then.
    m_bezel->setGeometry(QRect(at, frame));
    if (PreviewScreen* shown = this->screen()) {
        shown->move(kBezel, kBezel);
        shown->set_fit(QSizeF(phone), m_scale);
    }
}

bool PreviewPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_phone_area && event->type() == QEvent::Resize) place_phone();
    return QWidget::eventFilter(watched, event);
}

// The phone is not placed here: its area also changes size when the console opens or closes, which
// the event filter sees and this handler does not.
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
    // The running screen comes here from the floating window, if it was there.
    if (m_share) m_share->claim(m_bezel);
    // Must follow the claim, because place_phone() leaves out a screen this pane does not hold.
    place_phone();
    refresh_toolbar();
}

void PreviewPane::hideEvent(QHideEvent*)
{
    // The screen stays the bezel's child and is only marked as not shown. If another holder has
    // claimed it by now, the call does nothing.
    if (m_share) m_share->left(m_bezel);
}

} // namespace zrv::ui::preview
