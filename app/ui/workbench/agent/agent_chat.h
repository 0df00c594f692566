#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace zrv::agent {
class Agent;
struct ChatMsg;
} // namespace zrv::agent

namespace zrv::project {
class ProjectWorkspace;
}

namespace zrv::ui {
class Btn;
class IconBtn;
} // namespace zrv::ui

namespace zrv::ui::workbench {

class WorkbenchPage;
class ChatComposer;

// The chat with the project's agent, shared by the wide agent view and the narrow AI panel:
// a header with the thread's title and its controls, the body (loading, the connection
// failure, the welcome page or the messages with their process rows and tool chips), the
// card of a tool call waiting for consent, and the composer, whose text the window shares
// between both layouts. Rebuilds when the agent changes; finished bubbles are kept. UI thread
// only.
// How long a turn took, for ms milliseconds: under ten seconds with one decimal (at least
// "0.1 秒"), then whole seconds, from a minute on minutes and seconds.
[[nodiscard]] QString secs_text(qint64 ms);

class AgentChat final : public QWidget {
    Q_OBJECT
public:
    enum class Width { Wide, Narrow };

    AgentChat(agent::Agent& agent, project::ProjectWorkspace& workspace, WorkbenchPage* page,
        Width width, QWidget* parent = nullptr);
    ~AgentChat() override;

    // Sends what the composer holds, as the send button does.
    void send_composer();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The colours of the theme the chat is shown in: its background and secondary texts.
    void apply_colors();

    void rebuild();
    void rebuild_header();
    void rebuild_messages();
    void rebuild_approval();
    [[nodiscard]] QWidget* bubble(const std::shared_ptr<agent::ChatMsg>& msg, bool live, bool last);
    [[nodiscard]] QWidget* welcome();
    void revert(const std::shared_ptr<agent::ChatMsg>& msg);
    // The thread switcher's menu below its button.
    void thread_menu();

    QPointer<agent::Agent> m_agent;
    QPointer<project::ProjectWorkspace> m_workspace;
    QPointer<WorkbenchPage> m_page;
    Width m_width;
    QLabel* m_title { nullptr };
    QLabel* m_busy { nullptr };
    IconBtn* m_new { nullptr };
    IconBtn* m_threads { nullptr };
    QStackedWidget* m_body { nullptr };
    QWidget* m_loading { nullptr };
    QWidget* m_failure { nullptr };
    QLabel* m_failure_text { nullptr };
    QWidget* m_welcome { nullptr };
    QScrollArea* m_scroll { nullptr };
    QWidget* m_list { nullptr };
    QVBoxLayout* m_list_layout { nullptr };
    QWidget* m_approval { nullptr };
    ChatComposer* m_composer { nullptr };
    struct Cached {
        QString signature;
        QPointer<QWidget> widget;
    };
    std::map<const agent::ChatMsg*, Cached> m_bubbles;
    QPointer<QWidget> m_live;
    // What the live bubble was built for besides its text: the reply and its process rows.
    // While they stay, a streamed text only updates the bubble's Markdown view.
    std::weak_ptr<agent::ChatMsg> m_live_msg;
    QString m_live_signature;
    QString m_approval_sig;
    bool m_rebuilding { false };
    // Whether the colours last applied were the dark set.
    std::optional<bool> m_colors_dark;
};

} // namespace zrv::ui::workbench
