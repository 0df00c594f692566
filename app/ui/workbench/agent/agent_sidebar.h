#pragma once

#include "app/core/agent/chat_msg.h"
#include "app/core/project/project.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace zrv::agent {
class Agent;
}

namespace zrv::cloud {
class Api;
}

namespace zrv::project {
class ProjectFolders;
class ProjectPool;
class ProjectWorkspace;
class RecentProjects;
struct ProjectGroup;
} // namespace zrv::project

namespace zrv::ui::workbench {

class WorkbenchPage;

// The left column of the agent layout: the user's projects (pinned, groups, the rest), each
// unfolding into its chat threads, a search over projects and chats, new chats, and jumps to
// any chat of any project, switching the window's project when needed. Lives while the
// window shows the agent layout; follows the window's project. UI thread only.
class AgentSidebar final : public QWidget {
    Q_OBJECT
public:
    // What the sidebar works with; the services may be missing (a window without them).
    struct Deps {
        project::ProjectPool* pool { nullptr };
        project::RecentProjects* recent { nullptr };
        project::ProjectFolders* folders { nullptr };
        cloud::Api* api { nullptr };
        std::function<void(const project::Project&)> on_switch;
        std::function<std::optional<project::Project>()> switching;
        std::function<void()> on_all_projects;
        std::function<void()> on_settings;
        std::function<void()> on_extensions;
        std::function<void()> on_feedback;
        std::function<void()> on_picked;
    };

    AgentSidebar(agent::Agent& agent, project::ProjectWorkspace& workspace, Deps deps,
        QWidget* parent = nullptr);
    ~AgentSidebar() override;

    // The open project's id.
    [[nodiscard]] QString here() const;
    [[nodiscard]] const QStringList& open_ids() const { return m_open; }
    // A project's chats: the open one's from its agent, others from an open session or the
    // service; none until fetched.
    [[nodiscard]] const std::vector<agent::ThreadMeta>* chats_of(const QString& project_id) const;
    void ensure_chats(const QString& project_id);
    void open_chat(const project::Project& project, const std::optional<QString>& thread_id,
        bool fresh = false);
    void toggle_open(const project::Project& project);
    void set_query(const QString& text);
    // The window now shows another project.
    void follow(agent::Agent& agent, project::ProjectWorkspace& workspace);
    void rebuild_now();

    // Texts of the rows shown, top to bottom (the row titles), for checks.
    [[nodiscard]] QStringList row_titles() const;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The colours of the theme the sidebar is shown in; the rows follow on the next rebuild.
    void apply_colors();
    void schedule();
    void search_all();
    void warm_top();
    void save_open();
    [[nodiscard]] bool listed() const;
    [[nodiscard]] QString selected_id() const;
    [[nodiscard]] agent::Agent* agent_of(const QString& project_id) const;

    void add_title(QVBoxLayout& list, const QString& text, QWidget* trailing = nullptr);
    void add_project_tree(QVBoxLayout& list, const project::Project& project, int indent);
    void add_chat_row(QVBoxLayout& list, const project::Project& project,
        const agent::ThreadMeta& meta, int indent);
    void add_group_row(QVBoxLayout& list, const project::ProjectGroup& group, int count);
    void add_results(QVBoxLayout& list);

    void project_menu(const project::Project& project, QPoint at);
    void chat_menu(const project::Project& project, const agent::ThreadMeta& meta, QPoint at);
    void group_menu(const project::ProjectGroup& group, QPoint at);
    void new_group(const std::optional<QString>& with_project);
    void delete_chat(const project::Project& project, const agent::ThreadMeta& meta);
    void patch_chat(const project::Project& project, const agent::ThreadMeta& meta,
        std::optional<bool> pinned, std::optional<QString> title);

    QPointer<agent::Agent> m_agent;
    QPointer<project::ProjectWorkspace> m_workspace;
    Deps m_deps;
    QStringList m_open;
    std::map<QString, std::vector<agent::ThreadMeta>> m_chats;
    QSet<QString> m_loading;
    enum class Fetch { No, Fetching, Done };
    Fetch m_all_state { Fetch::No };
    std::vector<std::pair<QString, agent::ThreadMeta>> m_all_chats;
    QString m_query;
    bool m_warmed { false };
    QTimer m_warm_timer;
    QTimer m_soon;
    QLineEdit* m_search { nullptr };
    QAction* m_search_glyph { nullptr };
    QWidget* m_divider { nullptr };
    QLabel* m_mode_label { nullptr };
    // Whether the colours last applied were the dark set.
    std::optional<bool> m_colors_dark;
    QWidget* m_new_chat { nullptr };
    QScrollArea* m_scroll { nullptr };
    QWidget* m_list { nullptr };
};

} // namespace zrv::ui::workbench
