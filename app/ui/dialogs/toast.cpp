/*
 * Shows one short message at a time near the bottom of a window's content, with a status icon and
 * perhaps a clickable action, until a timer or a newer message takes it away. toast() finds the
 * host in the context's window by object name and hands it the message; show_toast() stores it,
 * sizes the widget to fit and starts the timer. place(), action_rect() and paintEvent() repeat the
 * same spacing numbers, so these have to change together.
 */
#include "app/ui/dialogs/toast.h"

#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace zrv::ui {

namespace {
constexpr int kWidth = 440;
constexpr char kHostName[] = "tobrin-toast-host";
}

int toast_duration_ms(bool error, bool has_action)
{
    if (error) return 4000;
    return has_action ? 4500 : 2200;
}

ToastHost::ToastHost(QWidget& window_content)
    : QWidget(&window_content)
    , m_content(window_content)
{
    setObjectName(QString::fromLatin1(kHostName));
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ToastHost::dismiss);
    // The host is positioned by hand, so it must hear of the content's resizes to stay at the
    // bottom centre.
    window_content.installEventFilter(this);
}

ToastHost* ToastHost::find(const QWidget* context)
{
    if (!context) return nullptr;
    const QWidget* window = context->window();
    return window->findChild<ToastHost*>(QString::fromLatin1(kHostName));
}

void ToastHost::show_toast(const QString& message, std::optional<ToastAction> action, bool error)
{
    // The old toast, and its action, go at once.
    dismiss();
    m_message = message;
    m_action = std::move(action);
    m_error = error;
    // Measures m_message and m_action, so both must be set before this.
    place();
    show();
    raise();
    m_timer.start(toast_duration_ms(error, m_action.has_value()));
}

void ToastHost::dismiss()
{
    m_timer.stop();
    m_action.reset();
    hide();
}

void ToastHost::run_action()
{
    if (!m_action) return;
    // Copied out because dismiss() destroys the stored action. Running it after dismiss() also
    // lets the action show a toast of its own without having it hidden again.
    auto run = m_action->run;
    dismiss();
    if (run) run();
}

void ToastHost::place()
{
    const int width = std::min(kWidth, std::max(120, m_content.width() - 32));
    const QFont font = ui_font(13);
    // Takes off two 14 px margins, the 16 px icon and the 10 px gap after it: a 440 px toast
    // leaves 386 px for text, less the action's width if there is one. paintEvent() arrives at the
    // same width.
    const int text_width = width - 28 - 16 - 10
        - (m_action ? QFontMetrics(ui_font(13, 600)).horizontalAdvance(m_action->label) + 16 : 0);
    const QRect text = QFontMetrics(font).boundingRect(
        QRect(0, 0, std::max(40, text_width), 1000), Qt::TextWordWrap, m_message);
    const int height = std::max(40, text.height() + 20);
    setGeometry((m_content.width() - width) / 2, m_content.height() - height - 16, width, height);
}

QRect ToastHost::action_rect() const
{
    if (!m_action) return {};
    const int w = QFontMetrics(ui_font(13, 600)).horizontalAdvance(m_action->label) + 16;
    // The label has 8 px of padding on both sides, and the rect reaches 8 px into the right
    // margin, so the label itself ends 14 px from the edge.
    return { width() - 14 - w + 8, 0, w, height() };
}

void ToastHost::paintEvent(QPaintEvent*)
{
    const IdeColors& c = IdeTheme::ide(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 2, 0, 0), 8, 8);
    p.setBrush(QColor(c.is_dark ? "#2D2D2D" : "#2B2B2B"));
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -2), 8, 8);

    int x = 14;
    p.setFont(icon_font(16));
    p.setPen(QColor(m_error ? "#FF7B72" : "#56D364"));
    p.drawText(QRect(x, 0, 16, height() - 2), Qt::AlignCenter,
        icon_text(m_error ? Icon::Error : Icon::Success));
    x += 16 + 10;
    const QRect action = action_rect();
    const int right = m_action ? action.left() - 8 : width() - 14;
    p.setFont(ui_font(13));
    p.setPen(Qt::white);
    p.drawText(QRect(x, 0, right - x, height() - 2),
        Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, m_message);
    if (m_action) {
        p.setFont(ui_font(13, 600));
        p.setPen(QColor("#6CB6FF"));
        p.drawText(action.adjusted(0, 0, 0, -2), Qt::AlignCenter, m_action->label);
    }
}

void ToastHost::mousePressEvent(QMouseEvent* e)
{
    if (m_action && action_rect().contains(e->position().toPoint())) run_action();
}

bool ToastHost::eventFilter(QObject* watched, QEvent* e)
{
    // A hidden host can wait, since show_toast() places it again.
    if (watched == &m_content && e->type() == QEvent::Resize && isVisible()) place();
    return QWidget::eventFilter(watched, e);
}

void toast(
    const QWidget* context, const QString& message, std::optional<ToastAction> action, bool error)
{
    if (ToastHost* host = ToastHost::find(context))
        host->show_toast(message, std::move(action), error);
}

} // namespace zrv::ui
