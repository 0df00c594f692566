#pragma once

#include "app/core/agent/chat_msg.h"
#include "app/core/agent/client_tools.h"
#include "app/core/project/agent.h"
#include "app/core/project/workspace.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zrv::cloud {
class Api;
class SseStream;
struct SseEvent;
} // namespace zrv::cloud

namespace zrv::preview {
class PreviewCtl;
class PreviewHub;
} // namespace zrv::preview

namespace zrv::agent {

class ChatCache;

// One entry of the model list.
struct AiModel {
    Json json = Json::object();

    [[nodiscard]] QString id() const;
    [[nodiscard]] QString name() const;
    [[nodiscard]] QStringList think_levels() const;
    [[nodiscard]] bool vision() const;
};

// How one message is sent: the mode (none: the agent's), the project context for the model,
// what was attached, whether the turn starts fresh, the images and the text shown in the
// bubble when it differs from what the model gets.
struct SendOptions {
    std::optional<QString> mode;
    QString context;
    std::vector<Attachment> atts;
    bool fresh { false };
    QStringList images;
    std::optional<QString> shown;
};

// A tool call waiting for the user, and where its decision goes.
struct PendingAsk {
    Approval approval;
    std::function<void(bool)> decided;
};

struct Turn;

// The state of one chat thread of an agent: its finished messages, the reply being streamed,
// the approvals waiting, and its client tools. Made on first use, kept until deleted.
struct ChatThread {
    QString id;
    std::vector<ChatMsgPtr> messages;
    bool loaded { false };
    ChatMsgPtr reply;
    std::shared_ptr<Turn> turn;
    bool stopped { false };
    // Approvals in the order they were asked; the first one is shown.
    std::deque<PendingAsk> asks;
    bool allow_all { false };
    QStringList images;
    std::optional<QString> last_mode;
    std::unique_ptr<ClientTools> tools;
    // Goes up with every change of the messages, so a history that was asked for before a
    // change never replaces it.
    quint64 changes { 0 };

    [[nodiscard]] const Approval* pending() const
    {
        return asks.empty() ? nullptr : &asks.front().approval;
    }
};

// The AI agent of one open project: its chat threads and their history on the service and in
// the disk cache, the model list, and the streamed turns with their tool runs and approvals.
// Made with its workspace by the project pool and disposed with it; UI thread only.
class Agent final : public QObject, public project::Agent {
    Q_OBJECT
public:
    struct Deps {
        cloud::Api* api { nullptr };
        // The signed-in user's chat cache folder; empty: no cache.
        std::function<QString()> chats_dir;
        // Where the local tools and the terminal side of a turn work.
        std::function<ToolPlaces()> places;
        // Records a usage event.
        std::function<void(const QString&, const Json&)> track;
        // Local MCP servers: started for a folder before an agent turn, their tool specs and
        // rule text, and their calls. All optional.
        std::function<void(const QString& folder, std::function<void()> ready)> mcp_ensure;
        std::function<Json()> mcp_specs;
        std::function<QString()> mcp_rule;
        std::function<void(const QString&, const Json&, ToolDone)> mcp_call;
        std::function<bool(const QString&)> mcp_read_only;
    };

    Agent(project::ProjectWorkspace& workspace, Deps deps, QObject* parent = nullptr);
    ~Agent() override;

    // project::Agent
    bool any_busy() const override;
    bool is_waiting() const override;
    bool models_loaded() const override { return m_models_loaded; }
    void load(const QString& model) override;
    void set_on_change(std::function<void()> changed) override { m_on_change = std::move(changed); }
    void dispose() override;
    // Loads once, for the first view that shows the agent.
    void ensure_loaded(const QString& model);

    [[nodiscard]] project::ProjectWorkspace* workspace() const { return m_workspace; }
    [[nodiscard]] QString project_id() const;

    // The current thread.
    [[nodiscard]] const QString& thread_id() const { return m_thread; }
    [[nodiscard]] ChatThread& current() { return of(m_thread); }
    [[nodiscard]] const std::vector<ChatMsgPtr>& history() { return current().messages; }
    [[nodiscard]] ChatMsgPtr live() { return current().reply; }
    [[nodiscard]] bool busy() { return current().reply != nullptr; }
    [[nodiscard]] bool loaded() { return current().loaded; }
    [[nodiscard]] const Approval* pending() { return current().pending(); }
    [[nodiscard]] bool is_busy(const QString& id) const;
    [[nodiscard]] bool is_waiting_in(const QString& id) const;

    [[nodiscard]] const std::vector<ThreadMeta>& threads() const { return m_threads; }
    [[nodiscard]] const std::vector<AiModel>& models() const { return m_models; }
    [[nodiscard]] const QString& model() const { return m_model; }
    void set_model(const QString& id);
    [[nodiscard]] const QString& mode() const { return m_mode; }
    void set_mode(const QString& mode);
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    void set_fresh_next(bool fresh) { m_fresh_next = fresh; }
    // A new project's first request: the default thread, and the next agent-mode message
    // marked as the start of the project.
    void start_fresh();
    [[nodiscard]] QString think_for(const QString& model_id) const;

    // Threads.
    void load_threads();
    void new_thread();
    void open_thread(const QString& id);
    void delete_thread(const QString& id);

    // Turns.
    // Runs one turn in the current thread; done once it has ended and been saved.
    void send(const QString& text, SendOptions options = {}, std::function<void()> done = {});
    void stop();
    void retry(const QString& context);
    void revert(const ChatMsgPtr& reply, std::function<void(std::optional<QString>)> done);
    // The user's decision on the current thread's first waiting approval: "once", "all" or
    // "deny".
    void answer(const QString& decision);

    // The preview the project's window shows, which the preview tools drive; none while the
    // window shows another project.
    void attach_preview(preview::PreviewHub* hub);
    [[nodiscard]] preview::PreviewCtl* preview() const { return m_preview.get(); }

    // Starts the history request of a project's stored current thread ahead of opening it;
    // an agent that loads that thread within 30 seconds takes the answer.
    static void prefetch(cloud::Api& api, const QString& project_id);
    // Renames or pins a thread of any project: a displayed list holding it is updated and
    // re-sorted at once (then `changed` runs); the service's answer goes to `done`.
    struct ThreadPatch {
        std::optional<QString> title;
        std::optional<bool> pinned;
    };
    static void patch_thread_of(cloud::Api& api, const QString& project_id,
        const QString& thread_id, std::vector<ThreadMeta>* list,
        const std::function<void()>& changed, ThreadPatch patch,
        std::function<void(std::optional<QString> failure)> done);
    // The same for this agent's own list.
    void patch_thread(const QString& thread_id, ThreadPatch patch,
        std::function<void(std::optional<QString> failure)> done);

    // Forgets the process-wide model list and prefetched histories (tests start clean).
    static void reset_shared_for_tests();

Q_SIGNALS:
    void changed();

private:
    ChatThread& of(const QString& id);
    void notify();
    void soon();
    void fetch_models(const QString& preferred, std::function<void()> done);
    void apply_models(const Json& answer, const QString& preferred);
    void load_history(const QString& id, std::function<void()> done);
    void fill(ChatThread& thread, const std::vector<Json>& messages);
    void save(ChatThread& thread, std::function<void()> done = {});
    [[nodiscard]] QString chat_path(const QString& thread_id) const;
    void ask(const QString& thread_id, const Approval& approval, std::function<void(bool)> decided);
    void resolve_first(ChatThread& thread, const QString& decision);
    void stop_thread(ChatThread& thread);

    // The steps of a turn.
    void start_stream(std::shared_ptr<Turn> turn);
    void on_event(const std::shared_ptr<Turn>& turn, const cloud::SseEvent& event);
    void run_ui(const std::shared_ptr<Turn>& turn, const Json& data);
    void run_preview_tool(
        const QString& name, const Json& args, const std::function<void(const Json&)>& post);
    void end_turn(std::shared_ptr<Turn> turn);

    QPointer<project::ProjectWorkspace> m_workspace;
    Deps m_deps;
    std::unique_ptr<ChatCache> m_cache;
    std::unique_ptr<preview::PreviewCtl> m_preview;
    QString m_thread;
    std::vector<ThreadMeta> m_threads;
    // Threads deleted here: a listing asked for before the delete reached the service still
    // holds them and must not bring them back.
    QSet<QString> m_deleted_threads;
    std::map<QString, std::unique_ptr<ChatThread>> m_chats;
    std::vector<AiModel> m_models;
    bool m_models_loaded { false };
    QString m_model;
    QString m_mode;
    bool m_fresh_next { false };
    std::optional<QString> m_error;
    bool m_disposed { false };
    bool m_load_started { false };
    QTimer m_soon;
    std::function<void()> m_on_change;
};

} // namespace zrv::agent
