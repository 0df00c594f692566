/*
 * Draws the simulated ads over a game from the state the ads model holds. A change of that model
 * or a resize leads to rebuild(), which throws the placeholders away and makes them again, but
 * keeps the full-screen panel as long as the same ad is on. The panel runs its own one-second
 * timer, and each tick rewrites the chip and the main button. Taps go the other way: the panel
 * only calls close() on the model, and it leaves the screen when a later rebuild() finds another
 * ad or none showing.
 */
#include "app/ui/workbench/preview/game_ad_layer.h"

#include "app/core/preview/game_ads.h"
#include "app/l10n/l10n.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace zrv::ui::preview {

using app::t;
namespace core = zrv::preview;

namespace {

// Only the upper bound for tick(); the start value is m_n's initializer in the header, so a longer
// countdown needs both changed. With m_n starting at 10 and 5 here, the first tick would jump to
// 5.
constexpr int kCountdown = 5;

// A grey box where a banner-like ad would be; the pointer goes through to the game.
class BannerStub final : public QWidget {
public:
    explicit BannerStub(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("game-ad-stub"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0xBD, 0xBD, 0xBD), 1));
        p.setBrush(QColor(0xEE, 0xEE, 0xEE));
        // Inset by half a pixel so the one-pixel outline lies inside the widget and is not cut at
        // its edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setPen(QColor(0x75, 0x75, 0x75));
        QFont f = font();
        f.setPixelSize(12);
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter, t("广告位（预览模拟）"));
    }
};

} // namespace

// The first rebuild() picks up ads that were already showing before the connection was made.
GameAdLayer::GameAdLayer(core::GameAds& ads, std::function<double()> scale, QWidget* parent)
    : QWidget(parent)
    , m_ads(&ads)
    , m_scale(std::move(scale))
{
    setObjectName(QStringLiteral("game-ad-layer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&ads, &core::GameAds::changed, this, &GameAdLayer::rebuild);
    rebuild();
}

// Skips placeholders whose widget has been destroyed, so the list can be shorter than m_stubs.
QList<QWidget*> GameAdLayer::stubs() const
{
    QList<QWidget*> out;
    for (const auto& stub : m_stubs)
        if (stub) out << stub;
    return out;
}

void GameAdLayer::rebuild()
{
    // The guarded pointers turn null when a widget dies elsewhere, and deleting null does nothing.
    for (auto& stub : m_stubs)
        delete stub.data();
    m_stubs.clear();
    if (!m_ads) return;
    const double s = m_scale ? m_scale() : 1.0;
    // Rectangles come in the game's logical pixels. At scale 0.5 a placeholder at x 20, 300 wide,
    // is put at x 10, 150 wide.
    for (const auto& [id, r] : m_ads->placeholders()) {
        auto* stub = new BannerStub(this);
        stub->setGeometry(QRectF(r.x() * s, r.y() * s, r.width() * s, r.height() * s).toRect());
        stub->show();
        m_stubs << stub;
    }
    const auto& showing = m_ads->showing();
    // Keyed by the context id: a new show starts a fresh countdown.
    const QString key
        = showing ? showing->kind + QLatin1Char('\n') + showing->context_id : QString();
    // An unchanged key leaves the panel alone, so a placeholder change with 3 seconds left does
    // not restart the count. With nothing showing the key is empty and the panel is removed.
    if (key != m_full_key || !showing) {
        delete m_full.data();
        m_full = nullptr;
        m_full_key = key;
        if (showing) {
            m_full = new FullAd(*m_ads, showing->rewarded(), this);
            m_full->setGeometry(rect());
            m_full->show();
        }
    }
    // Placeholders made above are newer siblings and would otherwise cover a panel that was kept.
    if (m_full) m_full->raise();
    // The attribute also shuts out the children, so it has to be off for the panel's buttons to
    // get clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_full);
}

void GameAdLayer::resizeEvent(QResizeEvent*)
{
    rebuild();
    // A kept panel still has its old size, as rebuild() sets the geometry only on a new one.
    if (m_full) m_full->setGeometry(rect());
}

FullAd::FullAd(core::GameAds& ads, bool rewarded, QWidget* parent)
    : QWidget(parent)
    , m_ads(&ads)
    , m_rewarded(rewarded)
{
    setObjectName(QStringLiteral("game-full-ad"));
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(0x12, 0x12, 0x12));
    dark.setColor(QPalette::WindowText, Qt::white);
    setPalette(dark);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 28);
    auto* top = new QHBoxLayout;
    m_chip = new QLabel(this);
    m_chip->setObjectName(QStringLiteral("game-ad-countdown"));
    m_chip->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.16); border-radius: 10px; "
                                         "padding: 2px 10px; color: white"));
    top->addWidget(m_chip);
    top->addStretch();
    auto* mark = new QLabel(t("预览模拟"), this);
    mark->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.6)"));
    top->addWidget(mark);
    column->addLayout(top);
    column->addStretch();

    auto* icon = new QLabel(icon_text(m_rewarded ? Icon::Play : Icon::Info), this);
    icon->setFont(icon_font(40));
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("color: white"));
    column->addWidget(icon);
    auto* title = new QLabel(m_rewarded ? t("激励视频广告") : t("插屏广告"), this);
    title->setObjectName(QStringLiteral("game-ad-title"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPixelSize(18);
    title->setFont(bold);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    // clang-format off
    auto* note = new QLabel(
        t("预览里不放真广告，真机上由微信播放。这里用来走通「看完给奖励」的流程。"), this);
    // clang-format on
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    note->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.7)"));
    column->addWidget(note);
    column->addStretch();

    m_primary = new Btn(QString(), this);
    m_primary->setObjectName(QStringLiteral("game-ad-primary"));
    m_primary->set_kind(BtnKind::Primary);
    m_primary->set_expand(true);
    column->addWidget(m_primary);
    if (m_rewarded) {
        auto* leave = new Btn(t("中途关闭（不给奖励）"), this);
        leave->setObjectName(QStringLiteral("game-ad-leave"));
        leave->set_kind(BtnKind::Ghost);
        leave->set_expand(true);
        // The tap holds a guarded pointer to the model, so it does nothing once the model is gone.
        QPointer<core::GameAds> model = m_ads;
        leave->set_tap([model] {
            if (model) model->close(false);
        });
        column->addWidget(leave);
    }

    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &FullAd::tick);
    m_timer.start();
    refresh();
}

// Five ticks take the count from 5 to 0; the timer stops there, and the clamp keeps a direct call
// from going below zero.
void FullAd::tick()
{
    m_n = std::clamp(m_n - 1, 0, kCountdown);
    if (m_n == 0) m_timer.stop();
    refresh();
}

void FullAd::refresh()
{
    m_chip->setText(m_n > 0 ? t("{n} 秒", { { "n", QString::number(m_n) } }) : t("已可领取"));
    QPointer<core::GameAds> model = m_ads;
    const auto close = [model] {
        if (model) model->close(true);
    };
    // An interstitial can be closed at any count. A rewarded ad has an empty tap until zero, so
    // close(true) cannot be reached early.
    if (!m_rewarded) {
        m_primary->set_label(t("关闭广告"));
        m_primary->set_tap(close);
    } else if (m_n > 0) {
        m_primary->set_label(t("看完 {n} 秒后可领取", { { "n", QString::number(m_n) } }));
        m_primary->set_tap({});
    } else {
        m_primary->set_label(t("看完了，领取奖励"));
        m_primary->set_tap(close);
    }
}

} // namespace zrv::ui::preview
