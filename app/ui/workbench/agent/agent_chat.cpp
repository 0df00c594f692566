/*
 * Builds the chat with the agent: a header, a stack with the loading, failure, welcome and message
 * pages, an approval card, and a composer with its controls. State lives in the agent and in the
 * page. Agent::changed leads to rebuild(), which picks the page, reuses message bubbles whose
 * signature is unchanged and refreshes the approval card. In the other direction, send_composer()
 * checks the message, gathers attachments, references and project context, and hands them to the
 * agent. The draft text belongs to the page, so edits travel both ways between it and the
 * composer.
 */
#include "app/ui/workbench/agent/agent_chat.h"

#include "app/core/agent/agent.h"
#include "app/core/app/prefs.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/dates.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/blocks.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/agent/ai_attachments.h"
#include "app/ui/workbench/agent/attach_controls.h"
#include "app/ui/workbench/agent/markdown_view.h"
#include "app/ui/workbench/workbench_agent.h"
#include "app/ui/workbench/workbench_page.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace zrv::ui::workbench {

using agent::ChatMsg;
using agent::ChatMsgPtr;
using app::t;

// The input box of the chat: Enter sends (Shift+Enter breaks the line) unless the user chose
// to send with Ctrl+Enter.
class ChatComposer final : public QPlainTextEdit {
public:
    // The callback does the sending; this class only decides which key triggers it. Attachments
    // may be null, and then a paste is the plain text paste of the base class.
    ChatComposer(std::function<void()> send, AiAttachments* attachments)
        : m_send(std::move(send))
        , m_attachments(attachments)
    {
        setObjectName(QStringLiteral("ai-composer"));
        setPlaceholderText(t("说说要做什么，Enter 发送"));
        // Tab moves on to the next control and is not typed into the prompt.
        setTabChangesFocus(true);
        // Three lines high: the messages keep the room, a longer prompt scrolls.
        setFixedHeight(QFontMetrics(font()).lineSpacing() * 3 + 14);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Files and images on the clipboard are attached; only text goes into the input.
        if (m_attachments && event->matches(QKeySequence::Paste)) {
            // The whole paste is handed over, so the base class must not see the key as well, or
            // text would go in twice.
            paste_into(this, *this, *m_attachments);
            return;
        }
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // A key held down sends once: its repeats fall through to the editor as ordinary Enter
        // presses.
        if (enter && !event->isAutoRepeat()) {
            const bool with_mod = event->modifiers() & Qt::ControlModifier;
            const bool shift = event->modifiers() & Qt::ShiftModifier;
            // Read on each press, so a changed preference applies without rebuilding the chat.
            const bool mod_sends = app::Prefs::instance().send_key() == QLatin1String("mod");
            // With "mod", Ctrl+Enter sends and a plain Enter goes to the editor. Otherwise only a
            // plain Enter sends, and Enter with Shift or Ctrl goes to the editor. Returning
            // without the base call keeps a line break out of the composer.
            if ((mod_sends && with_mod) || (!mod_sends && !shift && !with_mod)) {
                m_send();
                return;
            }
        }
        QPlainTextEdit::keyPressEvent(event);
    }

private:
    std::function<void()> m_send;
    QPointer<AiAttachments> m_attachments;
};

namespace {

// The text can be selected with the mouse, so messages, commands and errors can be copied. Header
// labels pass wrap = false to stay on one line.
QLabel* text_label(const QString& text, int size, int weight = 400, bool wrap = true)
{
    auto* label = new QLabel(text);
    label->setFont(ui_font(size, weight));
    label->setWordWrap(wrap);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void set_color(QWidget* widget, QColor color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// Secondary text: marked, so a change of theme gives it the new set's muted colour.
constexpr const char* kMutedText = "agent-muted-text";

// The mark is what apply_colors() searches for; a label coloured through set_color() alone keeps
// its colour when the theme changes.
void set_muted(QWidget* widget, const IdeColors& colors)
{
    widget->setProperty(kMutedText, true);
    set_color(widget, colors.text_muted);
}

// Takes a bubble out of the view at once; it is freed once the event that may be running in
// it has returned.
void drop(QWidget* widget)
{
    // Callers pass the live bubble without checking whether there is one.
    if (!widget) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

// Risk is tested before location, so a risky write outside the project gets the risk wording. Any
// kind other than command, write and mcp is worded as reading a file outside the project.
QString approval_title(const agent::Approval& approval)
{
    if (approval.kind == QLatin1String("command"))
        return approval.risky ? t("AI 认为这条命令有风险，请确认") : t("AI 想在这台电脑上运行命令");
    if (approval.kind == QLatin1String("write")) {
        if (approval.risky) return t("AI 认为这次写文件有风险，请确认");
        return approval.outside ? t("AI 想写项目外面的文件") : t("AI 想写项目文件夹里的文件");
    }
    if (approval.kind == QLatin1String("mcp")) return t("AI 想调用本机的外部工具");
    return t("AI 想读项目外面的文件");
}

} // namespace

QString secs_text(qint64 ms)
{
    // Below ten seconds one decimal is shown, and at least 0.1: 40 ms gives "0.1", 1234 ms gives
    // "1.2".
    if (ms < 10000)
        return t("{n} 秒",
            { { "n",
                QString::number(double(std::clamp<qint64>(ms, 100, 9999)) / 1000.0, 'f', 1) } });
    // Whole seconds, rounded to the nearest: 10499 ms gives 10 and 10500 ms gives 11.
    if (ms < 60000) return t("{n} 秒", { { "n", QString::number((ms + 500) / 1000) } });
    // Minutes and seconds are both cut, not rounded: 125900 ms is 2 minutes and 5900 / 1000 = 5
    // seconds.
    return t("{m} 分 {s} 秒",
        { { "m", QString::number(ms / 60000) }, { "s", QString::number(ms % 60000 / 1000) } });
}

AgentChat::AgentChat(agent::Agent& agent, project::ProjectWorkspace& workspace, WorkbenchPage* page,
    Width width, QWidget* parent)
    : QWidget(parent)
    , m_agent(&agent)
    , m_workspace(&workspace)
    , m_page(page)
    , m_width(width)
{
    // The two layouts differ by object name, and further down by ground colour, header buttons and
    // the hint under the composer.
    setObjectName(width == Width::Wide ? QStringLiteral("agent-view") : QStringLiteral("ai-panel"));
    // Made before it joins the window: the colours are read again once it is under the themed
    // root (apply_colors).
    const IdeColors& c = IdeTheme::ide(this);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QWidget;
    header->setFixedHeight(44);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 8, 0);
    if (width == Width::Wide && page) {
        auto* side = new IconBtn(Icon::Menu, t("对话与项目列表"));
        // The button holds a guarded pointer to the page, so a tap after the page has gone does
        // nothing.
        side->set_tap([page = QPointer<WorkbenchPage>(page)] {
            if (page) page->toggle_agent_side();
        });
        row->addWidget(side);
    }
    m_title = text_label(QString(), 14, 600, false);
    m_title->setObjectName(QStringLiteral("agent-title"));
    row->addWidget(m_title, 1);
    m_busy = text_label(t("AI 正在做…"), 12, 400, false);
    m_busy->setObjectName(QStringLiteral("agent-busy"));
    set_muted(m_busy, c);
    row->addWidget(m_busy);
    m_threads = new IconBtn(Icon::ChevronDown, t("切换对话"));
    m_threads->setObjectName(QStringLiteral("agent-threads"));
    m_threads->set_tap([this] { thread_menu(); });
    row->addWidget(m_threads);
    m_new = new IconBtn(Icon::Add, t("新对话"));
    m_new->setObjectName(QStringLiteral("agent-new"));
    row->addWidget(m_new);
    if (width == Width::Narrow && page) {
        auto* close = new IconBtn(Icon::Close, t("关闭"));
        close->set_tap([page = QPointer<WorkbenchPage>(page)] {
            if (page) page->close_ai();
        });
        row->addWidget(close);
    }
    column->addWidget(header);

    // Body.
    m_body = new QStackedWidget;
    m_loading = new QLabel(t("加载中…"));
    static_cast<QLabel*>(m_loading)->setAlignment(Qt::AlignCenter);
    m_body->addWidget(m_loading);
    auto* retry = new Btn(t("重试"));
    retry->set_icon(Icon::Refresh);
    retry->setObjectName(QStringLiteral("agent-retry-load"));
    QPointer<agent::Agent> guard(&agent);
    // Loads again with the model from the preferences as it is at the time of the tap.
    retry->set_tap([guard] {
        if (guard) guard->load(app::Prefs::instance().model());
    });
    m_failure = new QWidget;
    auto* failure_column = new QVBoxLayout(m_failure);
    failure_column->addStretch(1);
    auto* failure_title = text_label(t("AI 没连上"), 16, 600);
    failure_title->setAlignment(Qt::AlignCenter);
    failure_column->addWidget(failure_title);
    m_failure_text = text_label(QString(), 13);
    m_failure_text->setObjectName(QStringLiteral("agent-failure"));
    m_failure_text->setAlignment(Qt::AlignCenter);
    failure_column->addWidget(m_failure_text);
    failure_column->addWidget(retry, 0, Qt::AlignHCenter);
    failure_column->addStretch(1);
    m_body->addWidget(m_failure);
    // Built before the composer exists. The suggestion cards use m_composer, but only when they
    // are tapped.
    m_welcome = welcome();
    m_body->addWidget(m_welcome);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("agent-messages"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget;
    m_list_layout = new QVBoxLayout(m_list);
    m_list_layout->setContentsMargins(16, 8, 16, 8);
    m_list_layout->setSpacing(10);
    // This stretch has to stay the last item: it pushes short conversations to the top, and
    // rebuild_messages() inserts before it and never removes it.
    m_list_layout->addStretch(1);
    m_scroll->setWidget(m_list);
    m_body->addWidget(m_scroll);
    column->addWidget(m_body, 1);

    // The approval card and the composer.
    m_approval = new QFrame;
    m_approval->setObjectName(QStringLiteral("approval-card"));
    m_approval->hide();
    column->addWidget(m_approval);

    auto* bottom = new QWidget;
    auto* bottom_column = new QVBoxLayout(bottom);
    bottom_column->setContentsMargins(12, 6, 12, 10);
    auto* controls = new QHBoxLayout;
    auto* mode = new QComboBox;
    mode->setObjectName(QStringLiteral("ai-mode"));
    mode->addItem(t("Agent"), QStringLiteral("agent"));
    mode->addItem(t("方案"), QStringLiteral("plan"));
    mode->addItem(t("对话"), QStringLiteral("chat"));
    // findData() gives -1 for a mode that is not listed, and max() turns that into the first
    // entry. The index is set before the connection below, so the initial choice is not sent back
    // to the agent as a change.
    mode->setCurrentIndex(std::max(0, mode->findData(agent.mode())));
    connect(mode, &QComboBox::currentIndexChanged, this, [this, mode](int) {
        if (m_agent) m_agent->set_mode(mode->currentData().toString());
    });
    controls->addWidget(mode);
    auto* models = new QComboBox;
    models->setObjectName(QStringLiteral("ai-model"));
    // activated is emitted when the user picks an entry and not when code changes the index, so
    // refilling the list in sync_controls does not set a model.
    connect(models, &QComboBox::activated, this, [this, models](int) {
        if (m_agent) m_agent->set_model(models->currentData().toString());
    });
    controls->addWidget(models);
    controls->addStretch(1);
    auto* stop = new Btn(t("停下"));
    stop->setObjectName(QStringLiteral("ai-stop"));
    stop->set_icon(Icon::Stop);
    stop->set_tap([guard] {
        if (guard) guard->stop();
    });
    controls->addWidget(stop);
    auto* send = new Btn(t("发送"));
    send->setObjectName(QStringLiteral("ai-send"));
    send->set_kind(BtnKind::Primary);
    send->set_tap([this] { send_composer(); });
    controls->addWidget(send);
    m_composer
        = new ChatComposer([this] { send_composer(); }, page ? &page->attachments() : nullptr);
    // Without a page there is no tray, no attach button and no shared draft; the chat then sends
    // plain text.
    if (page) {
        auto* tray = new AttachTray(page->attachments(), &page->ai_draft(),
            [this] { return m_agent && m_agent->mode() == QLatin1String("agent"); });
        // The save toggle follows the mode; drawn after the change, not inside it.
        connect(&agent, &agent::Agent::changed, tray, &AttachTray::rebuild, Qt::QueuedConnection);
        bottom_column->addWidget(tray);
        // Index 0 puts the button in front of the mode box, which was added earlier.
        controls->insertWidget(0, new AttachButton(page->attachments()));
        // The window's actions that hand work to the AI move the keyboard here.
        connect(&page->ai_draft(), &AiDraft::focus_changed, m_composer, [this] {
            // Two chats can listen to the same draft, one per layout; only the visible one may
            // take the keyboard.
            if (m_composer->isVisible()) {
                m_composer->setFocus();
                m_composer->moveCursor(QTextCursor::End);
            }
        });
    }
    bottom_column->addWidget(m_composer);
    bottom_column->addLayout(controls);
    if (width == Width::Wide) {
        auto* note = text_label(t("AI 会直接改项目文件，每一轮都存成版本、能一键撤销"), 11);
        set_muted(note, c);
        bottom_column->addWidget(note);
    }
    column->addWidget(bottom);

    // The composer's text is the window's, shared with the other layout's chat.
    if (page) {
        // Filled before textChanged is connected, so the first fill is not reported back to the
        // page as an edit.
        m_composer->setPlainText(page->composer());
        connect(page, &WorkbenchPage::composer_changed, this, [this](const QString& text) {
            // Ends the round trip: typing calls set_composer(), and when the page reports that
            // same text back there is nothing to do. Without this test the text would be set again
            // and the cursor would jump to the end while typing.
            if (m_composer->toPlainText() == text) return;
            m_composer->setPlainText(text);
            m_composer->moveCursor(QTextCursor::End);
            m_composer->setFocus();
        });
        connect(m_composer, &QPlainTextEdit::textChanged, this, [this] {
            if (m_page) m_page->set_composer(m_composer->toPlainText());
        });
    }

    // Brings the buttons and the model list in line with the agent. It is kept as a lambda because
    // the controls it touches are local to the constructor, and it runs both on each change and
    // once at the end of construction.
    auto sync_controls = [this, stop, send, models] {
        if (!m_agent) return;
        const bool busy = m_agent->busy();
        stop->setVisible(busy);
        send->setEnabled(!busy);
        // Signals are blocked so that emptying and refilling the box does not look like a series
        // of choices.
        models->blockSignals(true);
        models->clear();
        for (const agent::AiModel& model : m_agent->models())
            models->addItem(model.name(), model.id());
        models->setCurrentIndex(std::max(0, models->findData(m_agent->model())));
        // An empty list hides the box instead of showing a blank one.
        models->setVisible(!m_agent->models().empty());
        models->blockSignals(false);
    };
    connect(&agent, &agent::Agent::changed, this, [this, sync_controls] {
        rebuild();
        sync_controls();
    });
    m_new->set_tap([guard] {
        // Checked again at the tap, although rebuild_header() already disables the button while
        // the agent is busy.
        if (guard && !guard->busy()) guard->new_thread();
    });
    // A change of the project redraws the header here; the welcome page listens to the workspace
    // on its own.
    connect(&workspace, &project::ProjectWorkspace::changed, this, [this] { rebuild_header(); });
    // No signal has arrived yet, so the present state is drawn once by hand. The colours come last
    // because apply_colors() reaches only children that already exist.
    rebuild();
    sync_controls();
    apply_colors();
}

void AgentChat::apply_colors()
{
    const IdeColors& c = IdeTheme::ide(this);
    // The brightness identifies the set, since there is one set for each; equal brightness means
    // nothing to recolour.
    if (m_colors_dark == c.is_dark) return;
    // Set first: the palette change below comes back here.
    m_colors_dark = c.is_dark;
    QPalette bg = palette();
    // The wide chat takes the main background, the narrow one the panel colour.
    bg.setColor(QPalette::Window, m_width == Width::Wide ? c.bg : c.panel);
    setPalette(bg);
    for (QWidget* widget : findChildren<QWidget*>())
        if (widget->property(kMutedText).toBool()) set_color(widget, c.text_muted);
}

void AgentChat::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A change of parent counts because the chat is built outside the themed window: joining it
    // can change which root IdeTheme::ide() finds.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::ParentChange)
        apply_colors();
}

AgentChat::~AgentChat() = default;

void AgentChat::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A parent change is reported to the moved widget and not to its descendants, so if an
    // ancestor was moved into the window, this is where the new set is noticed.
    apply_colors();
    // The chat-first layout is there to type into: its composer takes the keys unless the
    // user is already typing somewhere else.
    if (m_width == Width::Wide)
        QTimer::singleShot(0, this, [this] {
            // Runs after the show event has finished, so the visibility has to be tested again.
            // Another focused QPlainTextEdit keeps the keys; any other focused widget gives them
            // up.
            QWidget* focused = QApplication::focusWidget();
            if (isVisible() && (!focused || !qobject_cast<QPlainTextEdit*>(focused)))
                m_composer->setFocus();
        });
}

// Sends what the composer, the tray and the draft hold. The checks that refuse a message return
// before take() and clear(), so a refused message stays as the user left it.
void AgentChat::send_composer()
{
    if (!m_agent || !m_workspace) return;
    const QString text = m_composer->toPlainText();
    AiAttachments* attachments = m_page ? &m_page->attachments() : nullptr;
    AiDraft* draft = m_page ? &m_page->ai_draft() : nullptr;
    // Attachments or references alone are enough to send, even with an empty text.
    const bool extras
        = (attachments && !attachments->is_empty()) || (draft && !draft->refs().empty());
    if (text.trimmed().isEmpty() && !extras) return;
    // The send button is disabled while the agent is busy, but the Enter key in the composer gets
    // here without it.
    if (m_agent->busy()) {
        toast(this, t("AI 还在回上一条，等它做完或先停下"), std::nullopt, true);
        return;
    }
    if (m_agent->model().isEmpty()) {
        toast(this, t("还没有可用的模型"), std::nullopt, true);
        return;
    }
    // The id is resolved to its list entry because the vision test below needs it; an id that is
    // not in the list ends the call without sending.
    const agent::AiModel* model = nullptr;
    for (const agent::AiModel& entry : m_agent->models())
        if (entry.id() == m_agent->model()) model = &entry;
    if (!model) return;
    // A model that cannot see would get the pictures unread: the message waits, untouched,
    // for another model or for the pictures to go.
    if (attachments && attachments->has_images() && !model->vision()) {
        // The first model that can see is named in the hint; without one the user is asked to
        // remove the pictures.
        const agent::AiModel* seeing = nullptr;
        for (const agent::AiModel& entry : m_agent->models())
            if (!seeing && entry.vision()) seeing = &entry;
        toast(this,
            seeing ? t("「{m}」看不了图：换成「{v}」再发",
                { { "m", model->name() }, { "v", seeing->name() } })
                   : t("「{m}」看不了图：去掉图片再发", { { "m", model->name() } }),
            std::nullopt, true);
        return;
    }
    agent::SendOptions options;
    // Two texts are kept apart: full is what the model gets, text is what the user typed.
    QString full = text;
    if (attachments) {
        // The callback tells take() whether a path is already in the project's files. It holds a
        // guarded pointer and answers no once the workspace has gone.
        QPointer<project::ProjectWorkspace> workspace = m_workspace;
        AiAttachments::Taken taken = attachments->take(
            m_agent->mode() == QLatin1String("agent"), [workspace](const QString& path) {
                return workspace && workspace->files().count(path) > 0;
            });
        // The images go into the project first, so the prompt's paths exist when it runs.
        for (const auto& [path, bytes] : taken.saved)
            m_workspace->put_bytes(path, bytes);
        full += taken.text;
        options.atts = std::move(taken.shown);
        options.images = std::move(taken.images);
    }
    // The references are listed as attachments for the bubble before take() turns the draft into
    // prompt text.
    if (draft) {
        for (const AiRef& ref : draft->refs())
            options.atts.push_back(
                agent::Attachment { { QStringLiteral("kind"), QStringLiteral("ref") },
                    { QStringLiteral("name"), ref.name } });
        full += draft->take();
    }
    // Set only when something was appended. bubble() prefers shown over the content, so the user
    // sees the typed words and not the added attachment text.
    if (full != text) options.shown = text;
    // Collected after the pictures were put into the project, so the context is read from a
    // workspace that already has them.
    options.context = m_workspace->context_for_ai(std::nullopt);
    // Emptied before send(), so redraws caused by the new message find the composer already clear.
    m_composer->clear();
    if (m_page) m_page->set_composer(QString());
    // From here the agent reports progress through its changed signal, and rebuild() draws it.
    m_agent->send(full, std::move(options));
    // The newest message is at the bottom.
    QTimer::singleShot(0, this, [this] {
        m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
    });
}

void AgentChat::rebuild()
{
    // The flag stops a nested call, should a step below cause another change while the page is
    // being redrawn.
    if (!m_agent || m_rebuilding) return;
    m_rebuilding = true;
    rebuild_header();
    agent::Agent& agent = *m_agent;
    // The order matters: an unfinished load hides everything else, an error takes over the page
    // only when there are no models at all, and the welcome page needs both an empty history and
    // no running answer. An error with models present leaves the conversation visible.
    if (!agent.loaded()) {
        m_body->setCurrentWidget(m_loading);
    } else if (agent.error() && agent.models().empty()) {
        m_failure_text->setText(*agent.error());
        m_body->setCurrentWidget(m_failure);
    } else if (agent.history().empty() && !agent.live()) {
        m_body->setCurrentWidget(m_welcome);
    } else {
        rebuild_messages();
        m_body->setCurrentWidget(m_scroll);
    }
    // Refreshed whichever page is shown, because the card sits outside the stack.
    rebuild_approval();
    m_rebuilding = false;
}

void AgentChat::rebuild_header()
{
    if (!m_agent) return;
    // Stays empty when the current thread is not in the list or has no title; the fallback below
    // then depends on whether there are messages and on the layout.
    QString title;
    for (const agent::ThreadMeta& meta : m_agent->threads())
        if (meta.id == m_agent->thread_id()) title = meta.title;
    const bool has_messages = !m_agent->history().empty() || m_agent->live();
    if (title.isEmpty())
        title = has_messages ? (m_width == Width::Wide ? t("对话") : t("AI 助手")) : t("新对话");
    m_title->setText(title);
    m_busy->setVisible(m_agent->busy());
    m_new->setEnabled(!m_agent->busy());
    m_threads->setVisible(!m_agent->threads().empty());
}

void AgentChat::rebuild_messages()
{
    agent::Agent& agent = *m_agent;
    std::vector<ChatMsgPtr> messages = agent.history();
    // The running answer goes after the history, so it is drawn last.
    if (ChatMsgPtr live = agent.live()) messages.push_back(live);
    const bool busy = agent.busy();
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    // Measured before the layout changes. Within 4 pixels of the end counts as the end: with a
    // maximum of 1000, a value of 996 follows new text, while 995 leaves the reader in place.
    const bool at_end = bar->value() >= bar->maximum() - 4;

    // Take every item out, then put back the cached or new bubbles in order.
    while (m_list_layout->count() > 1) {
        QLayoutItem* item = m_list_layout->takeAt(0);
        if (QWidget* widget = item->widget()) widget->hide();
        delete item;
    }
    // Collects the finished bubbles of this pass and becomes the cache for the next one.
    std::map<const ChatMsg*, Cached> kept;
    bool live_kept = false;
    for (size_t i = 0; i < messages.size(); ++i) {
        const ChatMsgPtr& msg = messages[i];
        const bool live = msg == agent.live();
        const bool last = i + 1 == messages.size();
        QWidget* widget = nullptr;
        if (live) {
            QStringList rows;
            for (const agent::Row& row : msg->proc)
                rows << row.join(QChar(0x1F));
            // Describes the structure of the running answer: fields joined by 0x1F, rows by 0x1E,
            // then 0x1D and two flags. An answer without content that is the last message ends in
            // "01". The length of the content is left out on purpose, so growing text does not
            // force a new bubble, but the first character does, because bubble() adds the content
            // view only for non-empty content.
            const QString signature = rows.join(QChar(0x1E)) + QChar(0x1D)
                + (msg->content.isEmpty() ? u'0' : u'1') + (last ? u'1' : u'0');
            // The message is compared through a weak pointer, so a new message that happens to
            // reuse the address of a freed one is not taken for it.
            if (m_live && m_live_msg.lock() == msg && m_live_signature == signature) {
                // Only the text grew: the bubble's Markdown view redraws its changed end.
                if (auto* content
                    = m_live->findChild<MarkdownView*>(QStringLiteral("bubble-content")))
                    content->set_source(msg->content);
                widget = m_live;
            } else {
                // The structure changed, so the old bubble is replaced as a whole.
                drop(m_live);
                widget = bubble(msg, true, last);
                m_live = widget;
                m_live_msg = msg;
                m_live_signature = signature;
            }
            live_kept = true;
        } else {
            // Whatever changes the look of a finished bubble has to be in here, or the cached one
            // stays on screen. Busy and last belong to it because they decide which action buttons
            // exist. The content counts by its length, which avoids comparing long texts on each
            // change.
            const QString signature = QStringLiteral("%1|%2|%3|%4|%5")
                                          .arg(msg->content.size())
                                          .arg(msg->reverted)
                                          .arg(msg->seq.value_or(-1))
                                          .arg(busy)
                                          .arg(last);
            auto it = m_bubbles.find(msg.get());
            if (it != m_bubbles.end() && it->second.signature == signature && it->second.widget) {
                widget = it->second.widget;
            } else {
                widget = bubble(msg, false, last);
            }
            kept[msg.get()] = Cached { signature, widget };
        }
        // Inserts just before the stretch: with only the stretch left the index is 0, for the next
        // bubble 1, and so on.
        m_list_layout->insertWidget(m_list_layout->count() - 1, widget);
        // Reused bubbles were hidden when they were taken out above.
        widget->show();
    }
    // Bubbles of messages that are gone, or rebuilt, go too.
    for (auto& [key, cached] : m_bubbles) {
        auto it = kept.find(key);
        // A bubble whose widget was carried over into kept must survive; one that was replaced
        // under the same key is dropped.
        if (cached.widget && (it == kept.end() || it->second.widget != cached.widget))
            drop(cached.widget);
    }
    m_bubbles = std::move(kept);
    // When no answer is running, its bubble goes. A finished answer comes back through the history
    // branch, as a new bubble with action buttons.
    if (!live_kept) {
        drop(m_live);
        m_live_msg.reset();
    }
    // The new maximum is known only after the layout has run, so the scrolling waits for the event
    // loop. A reader who had scrolled up is not moved.
    if (at_end)
        QTimer::singleShot(0, this, [this] {
            m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
        });
}

// Makes a bubble without a parent; inserting it into the list gives it one. A user message gets
// its text and attachment names, an answer gets its steps, its content and, once finished, its
// actions.
QWidget* AgentChat::bubble(const ChatMsgPtr& msg, bool live, bool last)
{
    const IdeColors& c = IdeTheme::ide(this);
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(4);
    if (msg->user()) {
        frame->setObjectName(QStringLiteral("bubble-user"));
        // Prefers the words the user typed over the full prompt, which may carry attachment text.
        auto* text = text_label(msg->shown.value_or(msg->content), 13);
        text->setObjectName(QStringLiteral("bubble-content"));
        column->addWidget(text);
        for (const agent::Attachment& att : msg->atts) {
            auto* chip = text_label(QStringLiteral("📎 ") + att.value(QStringLiteral("name")), 11);
            set_muted(chip, c);
            column->addWidget(chip);
        }
        return frame;
    }
    frame->setObjectName(live ? QStringLiteral("bubble-live") : QStringLiteral("bubble-assistant"));
    for (const agent::Row& row : msg->proc) {
        // The first field tells the kind of step and the others depend on it; a kind not listed
        // below draws nothing.
        const QString kind = row.value(0);
        if (kind == QLatin1String("say")) {
            auto* say = new MarkdownView(row.value(1));
            say->setObjectName(QStringLiteral("bubble-say"));
            column->addWidget(say);
        } else if (kind == QLatin1String("think")) {
            auto* think = text_label(row.value(1), 12);
            think->setObjectName(QStringLiteral("bubble-think"));
            set_muted(think, c);
            column->addWidget(think);
        } else if (kind == QLatin1String("chip") && row.value(1) == QLatin1String("f")) {
            auto* open = new Btn(row.value(2));
            open->setObjectName(QStringLiteral("file-chip"));
            open->set_kind(BtnKind::Ghost);
            open->set_small(true);
            open->set_icon(Icon::Edit);
            // Field 2 is the caption and field 3 the path that the tap opens. The path is copied,
            // so the tap does not depend on the row.
            const QString path = row.value(3);
            open->set_tap([page = m_page, workspace = m_workspace, path] {
                if (page) page->open_in_ide(path);
            });
            column->addWidget(open, 0, Qt::AlignLeft);
        } else if (kind == QLatin1String("chip")) {
            auto* chip
                = text_label(row.value(1) == QLatin1String("d") ? row.value(2) : row.value(2), 12);
            chip->setObjectName(row.value(1) == QLatin1String("d") ? QStringLiteral("file-chip")
                                                                   : QStringLiteral("tool-chip"));
            chip->setFont(ui_font(12));
            set_muted(chip, c);
            column->addWidget(chip);
        }
    }
    if (!msg->content.isEmpty()) {
        auto* content = new MarkdownView(msg->content);
        // rebuild_messages() finds the view by this name to feed it growing text; renaming it on
        // one side stops the live updates.
        content->setObjectName(QStringLiteral("bubble-content"));
        column->addWidget(content);
    }
    // A running answer gets no actions, as they act on a finished message.
    if (live) return frame;
    const bool busy = m_agent && m_agent->busy();
    auto* actions = new QHBoxLayout;
    // Only an answer with a version number can be undone, and not while the agent works.
    if (msg->seq && !busy) {
        auto* revert_btn = new Btn(msg->reverted ? t("已撤销") : t("撤销这次修改"));
        revert_btn->setObjectName(QStringLiteral("bubble-revert"));
        revert_btn->set_kind(BtnKind::Ghost);
        revert_btn->set_small(true);
        // After an undo the button remains as a label without an action. The captured shared
        // pointer keeps the message alive as long as the button.
        if (!msg->reverted) revert_btn->set_tap([this, msg] { revert(msg); });
        actions->addWidget(revert_btn);
    }
    QPointer<agent::Agent> guard = m_agent;
    // The helper refers to the local row by reference and is used only inside this call; the taps
    // it stores carry their own copies.
    auto add_action = [&](const char* name, const QString& label, std::function<void()> tap) {
        auto* btn = new Btn(label);
        btn->setObjectName(QString::fromLatin1(name));
        btn->set_small(true);
        btn->set_tap(std::move(tap));
        actions->addWidget(btn);
    };
    // The follow-up buttons belong to the newest message alone: continuing or retrying an older
    // one would not match the state of the conversation.
    if (last && !busy && msg->plan)
        add_action("bubble-implement", t("按方案开始做"), [guard] {
            if (guard)
                guard->send(t("按上面的方案开始实现，做完用预览自测一遍。"),
                    { QStringLiteral("agent"), QString(), {}, false, {}, std::nullopt });
        });
    if (last && !busy && msg->hit_limit())
        add_action("bubble-continue", t("继续"), [guard] {
            if (guard)
                guard->send(
                    t("继续"), { QStringLiteral("agent"), QString(), {}, false, {}, std::nullopt });
        });
    if (last && !busy && msg->failed)
        add_action("bubble-retry", t("重试"), [guard, workspace = m_workspace] {
            // The context is collected at the tap, so a retry sees the project as it is then.
            if (guard && workspace) guard->retry(workspace->context_for_ai(std::nullopt));
        });
    if (msg->ms) {
        auto* time = text_label(t("用时 {t}", { { "t", secs_text(*msg->ms) } }), 11);
        time->setObjectName(QStringLiteral("bubble-time"));
        set_muted(time, c);
        actions->addWidget(time);
    }
    actions->addStretch(1);
    column->addLayout(actions);
    return frame;
}

// Builds the page once; its texts are filled by the refresh step below, which also runs on each
// change of the agent or the workspace.
QWidget* AgentChat::welcome()
{
    const IdeColors& c = IdeTheme::ide(this);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("agent-welcome"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->addStretch(1);
    auto* title = text_label(QString(), m_width == Width::Wide ? 22 : 16, 700);
    title->setObjectName(QStringLiteral("agent-welcome-title"));
    column->addWidget(title);
    auto* subtitle = text_label(QString(), 13);
    set_muted(subtitle, c);
    column->addWidget(subtitle);
    auto* cards = new QVBoxLayout;
    cards->setSpacing(10);
    column->addLayout(cards);
    column->addStretch(2);
    auto refresh = [this, title, subtitle, cards] {
        if (!m_workspace || !m_agent) return;
        title->setText(
            t("要在「{name}」里做什么？", { { "name", m_workspace->project().name() } }));
        // Either file marks the project as an app, which selects the wording about the phone
        // preview. Missing models take priority over both wordings.
        const bool has_app = m_workspace->has_file(QStringLiteral("app.json"))
            || m_workspace->has_file(QStringLiteral("game.json"));
        // clang-format off
        const QString no_models = t("还没有可用的模型：管理员在后台配好 AI 模型之后才能发");
        const QString for_apps = t("说一句话，AI 先弄懂你要什么，再改代码；右边的手机实时跑给你看，不满意接着说。");
        const QString for_documents = t("说一句话，AI 先弄懂你要什么再动手：写文档、做表格和 PPT、分析数据、操作网站、跑脚本。做出来的文件在右边「产物」里，不满意接着说。");
        // clang-format on
        subtitle->setText(m_agent->models().empty() ? no_models
                : has_app                           ? for_apps
                                                    : for_documents);
        // The texts above are renewed each time, the cards are made once. They fit the project's
        // kind at that moment and are not replaced later.
        if (cards->count() > 0) return;
        for (const Starter& starter : starter_prompts(project_kind(*m_workspace))) {
            auto* card = new Btn(starter.title);
            card->setObjectName(QStringLiteral("agent-suggestion"));
            card->set_icon(starter.icon);
            card->setToolTip(starter.prompt);
            const QString prompt = starter.prompt;
            card->set_tap([this, prompt] {
                // A card only fills the composer, so the user can edit the prompt before sending
                // it.
                m_composer->setPlainText(prompt);
                m_composer->moveCursor(QTextCursor::End);
                m_composer->setFocus();
            });
            cards->addWidget(card, 0, Qt::AlignLeft);
        }
    };
    refresh();
    // With the page as context object, both connections end together with the labels that the
    // lambda writes to.
    connect(m_agent, &agent::Agent::changed, page, refresh);
    connect(m_workspace, &project::ProjectWorkspace::changed, page, refresh);
    return page;
}

void AgentChat::rebuild_approval()
{
    const agent::Approval* pending = m_agent ? m_agent->pending() : nullptr;
    // The number of asks is part of the signature, so a second request with the same text still
    // counts as new. An empty signature means that nothing is pending.
    const QString signature = pending ? pending->kind + u'\n' + pending->target + u'\n'
            + pending->dir + u'\n' + pending->why + QString::number(m_agent->current().asks.size())
                                      : QString();
    // The agent reports many changes while it writes; without this test the buttons would be
    // replaced again and again while the user aims at them.
    if (signature == m_approval_sig) return;
    m_approval_sig = signature;
    qDeleteAll(m_approval->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    // A widget accepts a new layout only when it has none, so the old one has to go before the
    // column below is made.
    delete m_approval->layout();
    if (!pending) {
        m_approval->hide();
        return;
    }
    const QColor amber(0xD0, 0x8A, 0x0E);
    // The id selector limits the border to the card; a plain rule would be inherited by its labels
    // and buttons.
    m_approval->setStyleSheet(
        QStringLiteral("#approval-card { border: 1px solid %1; border-radius: 8px; }")
            .arg(amber.name()));
    auto* column = new QVBoxLayout(m_approval);
    column->setContentsMargins(12, 10, 12, 10);
    auto* title = text_label(approval_title(*pending), 13, 700);
    title->setObjectName(QStringLiteral("approval-title"));
    set_color(title, amber);
    column->addWidget(title);
    if (!pending->why.trimmed().isEmpty())
        column->addWidget(text_label(pending->why.trimmed(), 12));
    // The "$ " is added for display only.
    auto* target = text_label(pending->kind == QLatin1String("command")
            ? QStringLiteral("$ ") + pending->target
            : pending->target,
        12);
    target->setObjectName(QStringLiteral("approval-target"));
    target->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    column->addWidget(target);
    if (!pending->dir.isEmpty()) {
        auto* dir = text_label(t("目录：{d}", { { "d", pending->dir } }), 11);
        set_muted(dir, IdeTheme::ide(this));
        column->addWidget(dir);
    }
    auto* buttons = new QHBoxLayout;
    QPointer<agent::Agent> guard = m_agent;
    // Makes one answer button and returns it, so the caller can add an icon. The decision is
    // copied into a QString that the tap passes to answer() unchanged.
    auto add = [&](const char* name, const QString& label, BtnKind kind, const char* decision) {
        auto* btn = new Btn(label);
        btn->setObjectName(QString::fromLatin1(name));
        btn->set_kind(kind);
        const QString answer = QString::fromLatin1(decision);
        btn->set_tap([guard, answer] {
            if (guard) guard->answer(answer);
        });
        buttons->addWidget(btn);
        return btn;
    };
    add("approve-once", t("允许"), BtnKind::Primary, "once")->set_icon(Icon::Success);
    add("approve-all", t("这条对话都允许"), BtnKind::Secondary, "all");
    add("approve-deny", t("拒绝"), BtnKind::Ghost, "deny");
    buttons->addStretch(1);
    column->addLayout(buttons);
    m_approval->show();
}

// Lists the conversations below the header button, with the current one checked.
void AgentChat::thread_menu()
{
    if (!m_agent || m_agent->threads().empty()) return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("agent-thread-menu"));
    // popup() returns at once, so the menu has to live on the heap and frees itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setMinimumWidth(240);
    menu->setMaximumWidth(320);
    QPointer<agent::Agent> guard = m_agent;
    for (const agent::ThreadMeta& meta : m_agent->threads()) {
        const QString title = meta.title.isEmpty() ? t("（没有标题）") : meta.title;
        const QString when = ago(meta.updated);
        // The age is appended only when ago() has something to say.
        QAction* action
            = menu->addAction(when.isEmpty() ? title : title + QStringLiteral("  ·  ") + when);
        action->setCheckable(true);
        action->setChecked(meta.id == m_agent->thread_id());
        // The id is copied for the tap, which runs after this loop and its reference have ended.
        const QString id = meta.id;
        connect(action, &QAction::triggered, this, [guard, id] {
            if (guard) guard->open_thread(id);
        });
    }
    menu->popup(m_threads->mapToGlobal(QPoint(0, m_threads->height())));
}

// Undoes the version an answer was saved as, in two steps that both finish later: the
// confirmation, then the agent's work. A message without a version number has nothing to undo.
void AgentChat::revert(const ChatMsgPtr& msg)
{
    if (!msg->seq) return;
    const QString seq = QString::number(*msg->seq);
    QPointer<AgentChat> self(this);
    // clang-format off
    const QString body = t("把版本 #{seq} 改过的文件恢复成改之前（新增的文件会删掉）。撤销本身也会记成一个版本，还能再改回来。", { { "seq", seq } });
    // clang-format on
    confirm(this, t("撤销 AI 这次修改"), body, t("撤销"), false, [self, msg, seq](bool yes) {
        // The chat or the agent may have gone while the question was open, so both are tested
        // again. The lambda holds the message itself, which keeps it alive until the answer.
        if (!yes || !self || !self->m_agent) return;
        self->m_agent->revert(msg, [self, seq](std::optional<QString> failure) {
            if (!self) return;
            // A value is the reason for a failure; an empty optional means that the undo worked.
            if (failure) return toast(self, *failure, std::nullopt, true);
            toast(self, t("已撤销版本 #{seq}", { { "seq", seq } }));
        });
    });
}

} // namespace zrv::ui::workbench
