/*
 * Shows a QR sign-in ticket as a code with a cover, a caption and a status line, and draws the
 * small ring that counts down to the next code. The widgets are made once in build(); after that,
 * ticket changes, language or palette changes and a new page error go through
 * update_from_ticket(), which derives texts, colours and visibility afresh from the ticket's
 * state. The first paint or a timer, whichever comes first, leads to start_ticket(), while the
 * refresh button starts the ticket again directly. The ring counts nothing itself: its fill
 * follows from the rotation time and the clock, and its timer only asks for redraws.
 */
#include "app/ui/login/qr_login_panel.h"
#include "app/ui/login/login_constants.h"
#include "app/ui/login/qr_ring.h"
#include "app/ui/login/qr_view.h"

#include "app/ui/kit/blocks.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/wrap_label.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"

#include "app/core/net/api.h"
#include "app/l10n/l10n.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace zrv::ui {

using app::t;
using cloud::QrState;

namespace {

// The latest the first code is asked for when the panel is not painted.
constexpr int kLatestStartMs = 250;

// Texts on the cover stand on the white code card, so they are dark in both themes.
const QColor kCoverInk(0x11, 0x18, 0x27);
const QColor kConfirmGreen(0x16, 0xA3, 0x4A);

} // namespace

namespace {

// Steps of the countdown arc per period: about a third of a pixel of arc each at the ring's
// size, so it still moves smoothly while redrawing a dozen times a second, not sixty.
constexpr int kRingSteps = 120;

} // namespace

QrRingView::QrRingView(QWidget* parent)
    : QWidget(parent)
    , m_frames(new QTimer(this))
{
    setFixedSize(14, 14);
    // A coarse timer may fire a little early or late, which does no harm here: each paint takes
    // the fill from the clock, so tick errors do not add up.
    m_frames->setTimerType(Qt::CoarseTimer);
    connect(m_frames, &QTimer::timeout, this, [this] {
        // Asked for before the stop below, so the last redraw still happens and shows the arc at
        // zero instead of a leftover sliver.
        update();
        // Once empty, the ring waits for the next code.
        if (value() <= 0) m_frames->stop();
    });
}

// Restarts the redraws that stopped when the previous countdown ran out. The extra update() shows
// the new fill at once, since the timer's first tick is a whole interval away and does not come at
// all if the ring is hidden or already empty.
void QrRingView::set_rotation(const QDateTime& rotate_at, qint64 period_ms)
{
    m_rotate_at = rotate_at;
    m_period_ms = period_ms;
    schedule();
    update();
}

double QrRingView::value() const
{
    return qr_ring_value(m_rotate_at, m_period_ms, QDateTime::currentDateTime());
}

int QrRingView::frame_interval() const
{
    // A stopped QTimer still reports its last interval, hence the check for an active one.
    return m_frames->isActive() ? m_frames->interval() : 0;
}

void QrRingView::schedule()
{
    if (!isVisible() || value() <= 0) {
        m_frames->stop();
        return;
    }
    // A period below 1 ms counts as 10 s. For 10 000 ms the division gives 83 ms between redraws;
    // the clamp keeps periods under 1 920 ms at 16 ms and those of 120 000 ms or more at one
    // second.
    const qint64 period = m_period_ms < 1 ? 10'000 : m_period_ms;
    m_frames->start(static_cast<int>(std::clamp<qint64>(period / kRingSteps, 16, 1'000)));
}

void QrRingView::showEvent(QShowEvent*)
{
    // A rotation set while the ring was hidden was stored without starting the timer, so the
    // redraws have to begin here.
    schedule();
}

void QrRingView::hideEvent(QHideEvent*)
{
    m_frames->stop();
}

void QrRingView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const IdeColors& colors = IdeTheme::ide(this);
    // The pen is 2 wide and reaches 1 pixel beyond the box on each side. With an inset of 1.5 the
    // 14 pixel widget gets an 11 pixel box, and the stroke ends half a pixel inside the edge, so
    // it is not cut off.
    const QRectF box(1.5, 1.5, width() - 3.0, height() - 3.0);
    p.setPen(QPen(with_alpha(colors.accent, 0.2), 2));
    p.drawEllipse(box);
    p.setPen(QPen(colors.accent, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree, from three o'clock and counter-clockwise. The
    // arc therefore starts at twelve o'clock, and a value of 0.5 spans 2880 units, the left half
    // of the ring.
    p.drawArc(box, 90 * 16, qRound(value() * 360 * 16));
}

QrLoginPanel::QrLoginPanel(cloud::Api& api, cloud::Session& session, QWidget* parent)
    : QrLoginPanel(api, session, cloud::QrLoginTicket::Timing {}, parent)
{
}

QrLoginPanel::QrLoginPanel(
    cloud::Api& api, cloud::Session& session, cloud::QrLoginTicket::Timing timing, QWidget* parent)
    : QWidget(parent)
    , m_api(api)
    , m_ticket(new cloud::QrLoginTicket(api, session, timing, this))
{
    setObjectName(QStringLiteral("qr-panel"));
    // Must come before the first update_from_ticket(), which writes to the labels and the cover
    // without checking for null.
    build();
    connect(m_ticket, &cloud::QrLoginTicket::changed, this, [this] { update_from_ticket(); });
    update_from_ticket();
    // The first request (and the network set-up it brings) waits until the page has been
    // painted: the spinner shows meanwhile either way.
    // A panel that is never painted (a hidden window) starts a little later all the same.
    QTimer::singleShot(kLatestStartMs, this, [this] { start_ticket(); });
}

void QrLoginPanel::start_ticket()
{
    if (m_started) return;
    // Set before the wait for the client, not once the ticket runs: a paint or the timer arriving
    // during that wait would otherwise ask for a second start.
    m_started = true;
    // Its first request would otherwise load the TLS library here, on the UI thread.
    m_api.when_ready_to_send(this, [this] { m_ticket->start(); });
}

// The start is queued so that it runs from the event loop after this paint has returned. Several
// paints may queue it before the first call runs; m_started turns the later ones into no-ops.
void QrLoginPanel::paintEvent(QPaintEvent*)
{
    if (!m_started)
        QMetaObject::invokeMethod(
            this, [this] { start_ticket(); }, Qt::QueuedConnection);
}

QrLoginPanel::~QrLoginPanel()
{
    // The ticket is a child object that the base class destructor deletes later, so it still
    // exists here, and so do the panel's own members.
    m_ticket->dispose();
}

void QrLoginPanel::refresh()
{
    // Goes past start_ticket(), whose m_started guard would make every call after the first do
    // nothing.
    m_ticket->start();
}

// The status line depends on this text as well as on the ticket, so it is worked out again: a
// ticket error hidden as a repeat comes back once the form's error changes or is cleared.
void QrLoginPanel::set_page_error(const std::optional<QString>& error)
{
    if (error == m_page_error) return;
    m_page_error = error;
    update_from_ticket();
}

// Leaves the texts empty: update_from_ticket() fills them in, which lets a language change replace
// them without rebuilding the widgets.
void QrLoginPanel::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);

    m_title = new WrapLabel;
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(ui_font(15, 600));
    column->addWidget(m_title);

    // The code with its cover laid over it. The containers are made inside their parents, so
    // the style is handed down once instead of again with every level a subtree is moved up.
    auto* stack = new QWidget(this);
    auto* grid = new QGridLayout(stack);
    grid->setContentsMargins(0, 0, 0, 0);
    m_code = new QrView(kQrViewSize);
    auto* mark = new BrandMark(kQrViewSize * 0.2 - 5);
    m_code->set_center_mark(mark);
    grid->addWidget(m_code, 0, 0, Qt::AlignCenter);

    // Shares grid cell 0,0 with the code. Later siblings are stacked on top, so the cover has to
    // join the parent after the code, or the code would hide it.
    m_cover = new QWidget(stack);
    auto* cover = new QVBoxLayout(m_cover);
    cover->setAlignment(Qt::AlignCenter);
    cover->setSpacing(8);
    m_cover_avatar = new QLabel;
    m_cover_avatar->setFixedSize(44, 44);
    m_cover_avatar->setAlignment(Qt::AlignCenter);
    m_cover_avatar->setFont(ui_font(18, 600));
    m_cover_icon = new QLabel;
    m_cover_icon->setAlignment(Qt::AlignCenter);
    m_cover_icon->setFont(icon_font(36));
    m_cover_text = new QLabel;
    m_cover_text->setAlignment(Qt::AlignCenter);
    m_cover_text->setFont(ui_font(13, 600));
    m_refresh = new Btn;
    m_refresh->set_kind(BtnKind::Secondary);
    m_refresh->set_small(true);
    m_refresh->set_icon(Icon::Refresh);
    m_refresh->set_tap([this] { refresh(); });
    cover->addWidget(m_cover_avatar, 0, Qt::AlignCenter);
    cover->addWidget(m_cover_icon, 0, Qt::AlignCenter);
    cover->addWidget(m_cover_text, 0, Qt::AlignCenter);
    cover->addWidget(m_refresh, 0, Qt::AlignCenter);
    grid->addWidget(m_cover, 0, 0, Qt::AlignCenter);
    column->addWidget(stack, 0, Qt::AlignCenter);

    auto* caption_row = new QHBoxLayout;
    caption_row->setSpacing(6);
    caption_row->addStretch(1);
    m_ring = new QrRingView;
    m_caption = new WrapLabel;
    m_caption->setFont(ui_font(11));
    m_caption->setAlignment(Qt::AlignCenter);
    caption_row->addWidget(m_ring);
    caption_row->addWidget(m_caption);
    caption_row->addStretch(1);
    column->addLayout(caption_row);

    m_status = new WrapLabel;
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setFont(ui_font(12));
    column->addWidget(m_status);

    m_account = new QLabel;
    m_account->setAlignment(Qt::AlignCenter);
    m_account->setFont(ui_font(12));
    column->addWidget(m_account);
    column->addStretch(1);
}

QString QrLoginPanel::status_text() const
{
    return m_status->text();
}

QString QrLoginPanel::cover_text() const
{
    // The label keeps its last text when the cover goes away, so the cover's visibility decides.
    // isVisibleTo() leaves the panel's own visibility out, which gives the same answer in a window
    // that is not shown.
    return m_cover->isVisibleTo(this) ? m_cover_text->text() : QString();
}

bool QrLoginPanel::ring_shown() const
{
    return m_ring->isVisibleTo(this);
}

bool QrLoginPanel::refresh_shown() const
{
    return m_cover->isVisibleTo(this) && m_refresh->isVisibleTo(this);
}

bool QrLoginPanel::account_shown() const
{
    return m_account->isVisibleTo(this);
}

void QrLoginPanel::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // Translated texts and theme colours are handed to the labels as finished values, so both
    // events need them looked up again.
    if (e->type() == QEvent::LanguageChange || e->type() == QEvent::PaletteChange)
        update_from_ticket();
}

void QrLoginPanel::update_from_ticket()
{
    const cloud::QrLoginTicket& ticket = *m_ticket;
    const IdeColors& colors = IdeTheme::ide(this);
    const QrState state = ticket.state();

    m_title->setText(t("用Tobrin App 扫码登录"));
    m_code->set_modules(ticket.modules());
    // Dims the code in the same states that put a cover over it: scanned, confirmed and the three
    // failed ones.
    m_code->set_dim(state != QrState::Loading && state != QrState::Pending);

    // The cover over the code.
    const bool failed
        = state == QrState::Rejected || state == QrState::Expired || state == QrState::Error;
    m_cover->setVisible(state == QrState::Scanned || state == QrState::Confirmed || failed);
    m_cover_avatar->setVisible(state == QrState::Scanned);
    m_cover_icon->setVisible(state == QrState::Confirmed);
    m_refresh->setVisible(failed);
    m_refresh->set_label(t("刷新"));
    if (state == QrState::Scanned) {
        m_cover_avatar->setText(
            ticket.initial().isEmpty() ? QStringLiteral("?") : ticket.initial());
        // The radius of 22 is half the 44 pixel side fixed in build(), which makes the background
        // a circle; change the two together.
        m_cover_avatar->setStyleSheet(
            QStringLiteral("QLabel { background: %1; color: white; border-radius: 22px; }")
                .arg(colors.accent.name()));
        m_cover_text->setText(t("已扫码"));
    } else if (state == QrState::Confirmed) {
        m_cover_icon->setText(icon_text(Icon::Success));
        set_text_color(*m_cover_icon, kConfirmGreen);
        m_cover_text->setText(t("登录成功"));
    } else if (state == QrState::Rejected) {
        m_cover_text->setText(t("已取消"));
    } else if (state == QrState::Expired) {
        m_cover_text->setText(t("已过期"));
    } else if (state == QrState::Error) {
        m_cover_text->setText(t("出错了"));
    }
    set_text_color(*m_cover_text, kCoverInk);

    // The countdown and the caption.
    const bool ring = state == QrState::Pending && ticket.rotate_at().has_value();
    // A pending ticket may have no rotation time yet; the ring then stays hidden, and the
    // dereference below is not reached.
    m_ring->setVisible(ring);
    if (ring) m_ring->set_rotation(*ticket.rotate_at(), ticket.period_ms());
    m_caption->setText(t("Tobrin专属动态码 · 每 10 秒更新，截图无效"));
    set_text_color(*m_caption, colors.text_muted);

    QString status;
    switch (state) {
    case QrState::Loading:
        status = t("正在生成二维码…");
        break;
    case QrState::Pending:
        status = t("手机打开Tobrin App：我的 → 扫码登录电脑");
        break;
    case QrState::Scanned:
        status = t("已扫码，请在手机上确认");
        break;
    case QrState::Confirmed:
        status = t("登录成功");
        break;
    case QrState::Rejected:
        status = t("已在手机上取消登录");
        break;
    case QrState::Expired:
        status = t("二维码已过期，点刷新再扫");
        break;
    case QrState::Error:
        // A missing and an empty error both fall back to the general text, so the ticket's error
        // is dereferenced only when it holds one. The comparison with the page's error comes after
        // the fallback and so covers the general text too.
        status = ticket.error().value_or(QString()).isEmpty() ? t("出错了") : *ticket.error();
        // The form beside says the same already (one unreachable service, one message).
        if (status == m_page_error) status.clear();
        break;
    }
    m_status->setText(status);
    // An expired code counts as failed for the cover and the refresh button, yet its status keeps
    // the normal text colour.
    const bool red = state == QrState::Rejected || state == QrState::Error;
    set_text_color(*m_status, red ? colors.danger : colors.text);

    // Without a name the line is hidden instead of showing a label with nothing after it.
    const bool account = state == QrState::Scanned && !ticket.name().isEmpty();
    m_account->setVisible(account);
    if (account) m_account->setText(t("登录账号：{name}", { { "name", ticket.name() } }));
    set_text_color(*m_account, colors.text_muted);
}

} // namespace zrv::ui
