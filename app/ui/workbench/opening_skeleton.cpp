#include "app/ui/workbench/opening_skeleton.h"

#include "app/l10n/l10n.h"
#include "app/ui/chrome/chrome.h"
#include "app/ui/kit/blocks.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/workbench_layout.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <initializer_list>

namespace zrv::ui::workbench {

using app::t;

ProgressLine::ProgressLine(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(2);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProgressLine::set_running(bool running)
{
    if (m_running == running) return;
    m_running = running;
    if (!running && m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    } else if (running && isVisible() && !m_timer) {
        m_timer = startTimer(16);
    }
    update();
}

void ProgressLine::showEvent(QShowEvent*)
{
    if (m_running && !m_timer) m_timer = startTimer(16);
}

void ProgressLine::hideEvent(QHideEvent*)
{
    if (m_timer) killTimer(m_timer);
    m_timer = 0;
}

void ProgressLine::timerEvent(QTimerEvent*)
{
    m_phase = (m_phase + 1) % 120;
    update();
}

void ProgressLine::paintEvent(QPaintEvent*)
{
    if (!m_running) return;
    QPainter p(this);
    const int span = std::max(1, width() / 3);
    const int x = (width() + span) * m_phase / 120 - span;
    p.fillRect(QRect(x, 0, span, height()), IdeTheme::ide(this).accent);
}

// The static outline and the centre block, painted.
class OpeningSkeleton::Body final : public QWidget {
public:
    explicit Body(OpeningSkeleton& owner)
        : QWidget(&owner)
        , m_owner(owner)
    {
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The error state's empty-state view fills the body.
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->setGeometry(rect());
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const IdeColors& c = IdeTheme::ide(this);
        p.fillRect(rect(), c.bg);
        const QColor bar = with_alpha(c.text, c.is_dark ? 0.07 : 0.06);
        auto lines = [&](int x, int y, std::initializer_list<int> widths, int gap) {
            p.setPen(Qt::NoPen);
            p.setBrush(bar);
            for (int w : widths) {
                p.drawRoundedRect(QRectF(x, y, w, 9), 4, 4);
                y += 9 + gap;
            }
        };
        switch (m_owner.form()) {
        case Form::Error:
            return;
        case Form::Center:
            return center(p, rect());
        case Form::Ide: {
            p.fillRect(QRect(0, 0, kActivityWidth, height()), c.panel);
            p.setPen(Qt::NoPen);
            p.setBrush(bar);
            for (int i = 0; i < 3; ++i)
                p.drawRect(QRect(14, 14 + i * 38, 20, 20));
            p.fillRect(QRect(kActivityWidth, 0, 240, height()), c.panel);
            p.fillRect(QRect(kActivityWidth + 239, 0, 1, height()), c.border);
            lines(kActivityWidth + 16, 16, { 90, 140, 120, 150, 110, 130, 80, 140 }, 16);
            lines(kActivityWidth + 240 + 28, 22,
                { 220, 340, 280, 420, 300, 180, 360, 260, 320, 200 }, 14);
            return;
        }
        case Form::Agent: {
            p.fillRect(QRect(0, 0, kSidebarWidth, height()), c.panel);
            p.fillRect(QRect(kSidebarWidth - 1, 0, 1, height()), c.border);
            lines(16, 16, { 200, 120, 160, 140, 90, 150, 130 }, 18);
            const int phone_x = width() - 360;
            center(p, QRect(kSidebarWidth, 0, phone_x - kSidebarWidth, height()));
            p.fillRect(QRect(phone_x, 0, 1, height()), c.border);
            const QRectF phone(phone_x + (360 - 240) / 2.0, (height() - 480) / 2.0, 240, 480);
            p.setPen(QPen(c.is_dark ? QColor(0x3A3F47) : QColor(0x1D2129), 4));
            p.setBrush(c.is_dark ? QColor(0x26282C) : QColor(0xF6F7F9));
            p.drawRoundedRect(phone.adjusted(2, 2, -2, -2), 32, 32);
            return;
        }
        }
    }

private:
    void center(QPainter& p, const QRect& area)
    {
        const IdeColors& c = IdeTheme::ide(this);
        QFont font = this->font();
        font.setPixelSize(13);
        const QString text = t("正在打开「{name}」…", { { "name", m_owner.m_name } });
        const int block = 20 + 14 + QFontMetrics(font).height();
        const int top = area.top() + (area.height() - block) / 2;
        p.setPen(QPen(c.accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(area.center().x() - 10, top, 20, 20), 90 * 16, -270 * 16);
        p.setFont(font);
        p.setPen(c.text_muted);
        p.drawText(QRect(area.left(), top + 34, area.width(), QFontMetrics(font).height()),
            Qt::AlignHCenter | Qt::AlignTop, text);
    }

    OpeningSkeleton& m_owner;
};

OpeningSkeleton::OpeningSkeleton(QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new IdeAppBar(QString());
    m_progress = new ProgressLine;
    m_body = new Body(*this);
    column->addWidget(m_bar);
    column->addWidget(m_progress);
    column->addWidget(m_body, 1);
}

void OpeningSkeleton::set_state(const QString& name, bool agent,
    const std::optional<QString>& error, std::function<void()> on_retry)
{
    m_name = name;
    m_agent = agent;
    m_error_text = error;
    m_on_retry = std::move(on_retry);
    refresh();
}

OpeningSkeleton::Form OpeningSkeleton::form() const
{
    if (m_error_text) return Form::Error;
    if (m_body->width() < 900) return Form::Center;
    return m_agent ? Form::Agent : Form::Ide;
}

void OpeningSkeleton::refresh()
{
    m_bar->set_title(m_name);
    m_progress->set_running(!m_error_text);
    if (m_error) {
        m_error->deleteLater();
        m_error = nullptr;
        m_retry = nullptr;
    }
    if (m_error_text) {
        auto* retry = new Btn(t("重试"));
        retry->set_icon(Icon::Refresh);
        retry->set_tap([this] {
            if (m_on_retry) m_on_retry();
        });
        m_retry = retry;
        m_error = new EmptyState(Icon::Error, t("项目没打开"), *m_error_text, retry, m_body);
        m_error->setGeometry(m_body->rect());
        m_error->show();
    }
    m_body->update();
}

} // namespace zrv::ui::workbench
