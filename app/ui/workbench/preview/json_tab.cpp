/*
 * Runs a script in the preview at intervals and shows its latest answer in a debug tab. The timer
 * calls poll(), the evaluator answers into take(), and changed() makes the tab's refresh() choose
 * between placeholder and content. Showing the tab starts the polling and hiding it stops it,
 * though an evaluation already under way still delivers its answer.
 */
#include "app/ui/workbench/preview/json_tab.h"

#include "app/ui/workbench/preview/json_or_text.h"

#include "app/l10n/l10n.h"
#include "app/ui/kit/blocks.h"
#include "app/ui/theme/ide_colors.h"

#include <QLabel>
#include <QStackedLayout>

namespace zrv::ui::preview {

using app::t;

TabPoller::TabPoller(PreviewDebugHub& hub, QString script, QObject* parent)
    : QObject(parent)
    , m_hub(&hub)
    , m_script(std::move(script))
{
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
}

void TabPoller::start()
{
    // A repeated start keeps the running timer's rhythm. The direct poll() spares the tab a wait
    // of one interval before its first value.
    if (m_timer.isActive()) return;
    m_timer.start();
    poll();
}

void TabPoller::stop()
{
    m_timer.stop();
}

void TabPoller::poll()
{
    if (m_in_flight) return;
    PreviewEvaluator* target = m_hub && m_hub->ready() ? m_hub->evaluator() : nullptr;
    if (!target) {
        const QString none = t("还没有在跑的页面");
        // Signals only on the first poll that finds no preview; later ones find the value gone and
        // the message already set.
        if (m_value || m_message != none) {
            m_value.reset();
            m_message = none;
            emit changed();
        }
        return;
    }
    // Set before eval(), because an evaluator may answer before eval() returns. Setting it
    // afterwards would undo the reset in take() and block later polls.
    m_in_flight = true;
    // The answer can arrive after the tab and its poller are deleted; the guarded pointer then
    // drops it.
    QPointer<TabPoller> self(this);
    target->eval(m_script, [self](EvalResult result) {
        if (self) self->take(std::move(result));
    });
}

void TabPoller::poll_after_change()
{
    if (m_in_flight)
        m_again = true;
    else
        poll();
}

void TabPoller::take(EvalResult result)
{
    m_in_flight = false;
    if (result.is_error()) {
        // An error leaves the last value in place, so a tab that has one goes on showing it. An
        // unchanged answer sends no signal, which spares the view a rebuild at each tick.
        if (m_message != result.error().message) {
            m_message = result.error().message;
            emit changed();
        }
    } else if (m_value != result.value() || m_message) {
        m_value = result.value();
        m_message.reset();
        emit changed();
    }
    // This answer may predate a change made meanwhile: ask again.
    if (m_again) {
        // Cleared before poll(), so one request leads to one extra evaluation, however many
        // changes were reported meanwhile.
        m_again = false;
        poll();
    }
}

JsonTab::JsonTab(
    PreviewDebugHub& hub, const QString& script, const QString& empty_text, QWidget* parent)
    : QWidget(parent)
    , m_poller(hub, script)
    , m_empty_text(empty_text)
{
    m_stack = new QStackedLayout(this);
    m_placeholder = new QLabel(this);
    m_placeholder->setAlignment(Qt::AlignCenter);
    QFont f = m_placeholder->font();
    f.setPixelSize(12);
    m_placeholder->setFont(f);
    set_text_color(*m_placeholder, IdeTheme::ide(this).text_muted);
    m_content = new JsonOrText(QString(), empty_text, this);
    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_content);
    connect(&m_poller, &TabPoller::changed, this, [this] { refresh(); });
    refresh();
}

std::optional<QString> JsonTab::placeholder() const
{
    if (m_poller.value()) return std::nullopt;
    return m_placeholder->text();
}

void JsonTab::refresh()
{
    if (!m_poller.value()) {
        // The dots stand in until the first answer or message arrives.
        m_placeholder->setText(m_poller.message().value_or(QStringLiteral("…")));
        m_stack->setCurrentWidget(m_placeholder);
        return;
    }
    m_content->set_text(*m_poller.value());
    m_stack->setCurrentWidget(m_content);
}

void JsonTab::showEvent(QShowEvent* e)
{
    m_poller.start();
    QWidget::showEvent(e);
}

void JsonTab::hideEvent(QHideEvent* e)
{
    m_poller.stop();
    QWidget::hideEvent(e);
}

} // namespace zrv::ui::preview
