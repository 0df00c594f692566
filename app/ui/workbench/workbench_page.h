#pragma once

#include "app/core/net/api_error.h"
#include "app/core/project/project_pool.h"
#include "app/ui/workbench/bench_dialogs.h"
#include "app/ui/workbench/workbench_actions.h"
#include "app/ui/workbench/workbench_layout.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zrv::project {
class ProjectWorkspace;
class RecentProjects;
} // namespace zrv::project

namespace zrv::ui::workbench {

class ActivityBar;
class AiAttachments;
class AiDraft;
class BenchDialogs;
class EditorControllers;
class OpeningSkeleton;
class ProgressLine;
class Recorder;
class Sash;
class SizeValue;
class TitleBar;
class WorkbenchPage;

// What a pane of an adopted project is built over.
struct PaneContext {
    project::ProjectWorkspace* workspace { nullptr };
    project::SessionPtr session;
    WorkbenchPage* page { nullptr };
    // The project's editor controllers, shared by the editor and the status bar.
    EditorControllers* editors { nullptr };
};

// Builds one pane of an adopted project. Panes of later parts (preview, debug panel, AI
// panel, agent view, sidebar, outputs, versions, terminals, file tree, search, status) come
// through it; the default gives each its own empty state, and the editor a plain text
// editor over the current file.
using PaneFactory = std::function<QWidget*(Pane pane, const PaneContext& context)>;
[[nodiscard]] QWidget* default_pane(Pane pane, const PaneContext& context);

// The project window: loads the project's session from the pool behind an opening skeleton,
// builds its panes once and arranges them for the mode and the window width, binds the keys,
// saves on going inactive and before quitting, switches projects in place and gives every
// session back. UI thread only.
class WorkbenchPage final : public QWidget {
    Q_OBJECT
public:
    using Track = std::function<void(const QString& name, const cloud::Json& params)>;

    struct Options {
        project::ProjectPool* pool { nullptr };
        project::RecentProjects* recent { nullptr };
        BenchDialogs* dialogs { nullptr };
        Recorder* recorder { nullptr };
        PaneFactory panes;
        // Publish, share and device debugging, where this build has them.
        ActionTargets targets;
        // "agent" or "ide"; none: the stored workbench mode.
        std::optional<QString> mode;
        std::optional<QString> idea;
        std::optional<QString> idea_mode;
        // Leaves the page (the navigator pops it).
        std::function<void()> on_back;
        // Whether this build has the AI assistant. No build has it yet: until it lands, the
        // controls that hand work to it (the AI panel, "让 AI 修", "AI 测", the editor's
        // ask-AI commands) are left out and agent mode says the assistant is missing.
        bool assistant { false };
        // Usage metrics; the shared metrics when unset.
        Track track;
    };

    WorkbenchPage(const project::Project& project, Options options, QWidget* parent = nullptr);
    ~WorkbenchPage() override;

    // Takes ownership of the dialogs given in the options.
    void keep_dialogs(std::unique_ptr<BenchDialogs> dialogs) { m_own_dialogs = std::move(dialogs); }

    // (Re)loads the project: the skeleton's retry.
    void load();
    // Shows another project in this window.
    void switch_to(const project::Project& project);

    [[nodiscard]] bool ready() const { return m_workspace != nullptr; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] const project::SessionPtr& session() const { return m_session; }
    [[nodiscard]] project::ProjectWorkspace* workspace() const { return m_workspace; }
    [[nodiscard]] const project::Project& project() const { return m_project; }
    [[nodiscard]] const std::optional<project::Project>& switching() const { return m_switching; }
    [[nodiscard]] const LayoutState& state() const { return m_state; }
    [[nodiscard]] const Options& options() const { return m_options; }
    [[nodiscard]] bool assistant_available() const { return m_options.assistant; }
    [[nodiscard]] bool preview_on_screen() const { return m_shown; }
    [[nodiscard]] OpeningSkeleton* skeleton() const { return m_skeleton; }
    [[nodiscard]] TitleBar* title_bar() const { return m_title; }
    [[nodiscard]] ActivityBar* activity_bar() const { return m_activity; }
    // The widget placed for a pane; the same object for as long as the project is shown.
    [[nodiscard]] QWidget* pane(Pane pane) const;
    [[nodiscard]] Sash* sash(Pane which) const;
    [[nodiscard]] SizeValue& size_of(Pane which) const;

    // State changes the bars, panes and keys ask for.
    void on_side(SideView view);
    void toggle_ai();
    void close_ai();
    void set_pane(int pane);
    void set_mode(bool agent);
    void set_preview_open(bool open);
    void set_console_open(bool open);
    // Shows the project's terminals: in the editor layout of a window at least 720 pixels
    // wide, opens the debug panel and switches it to its terminal tab; otherwise nothing.
    void reveal_terminal();
    void toggle_side();
    void toggle_agent_side();
    void set_agent_drawer(bool open);
    void close_drawer();
    void save();
    // The title bar's run: saves, waits for the writes, reloads the preview and shows it.
    void run();
    // The status bar's error count: the preview below 720 px, else the console opens or closes.
    void show_errors();
    void open_in_ide(const QString& path);
    // The palette key: the command palette for the current file in the IDE layout.
    void palette();
    // Opens a file in the editor and, a frame later, selects `len` characters from the
    // 0-based column of the 1-based line.
    void jump(const QString& path, int line, int column, int len = 0);
    // The editor controllers of the project shown; none before one is adopted.
    [[nodiscard]] EditorControllers* editors() const;
    // The quick-open dialog; the chosen file opens in the IDE layout.
    void quick_open();
    // Shows the file tree, opens the file and expands the folders that hold it.
    void reveal(const QString& path);
    // The record control: starts or stops the recorder, reporting failures as toasts.
    void record();
    // Fills the composer of the AI with a prepared prompt and shows it.
    void fix(const QString& text, const QString& stack);
    // Adds a prepared prompt to the composer of the AI on a line of its own and shows it.
    void draft(const QString& prompt);
    // Prepares the prompt that has the AI test the page the preview shows (none before it has
    // shown one).
    void ai_test(const std::optional<QString>& route);
    // The publish and share dialogs and real-device debugging, over the open project.
    void publish();
    void share();
    void device();
    [[nodiscard]] QString composer() const { return m_composer; }
    // What goes with the next prompt besides its text: attached files and code references.
    [[nodiscard]] AiAttachments& attachments() const { return *m_attachments; }
    [[nodiscard]] AiDraft& ai_draft() const { return *m_draft; }
    void set_composer(const QString& text);

    // Flushes the open workspace and then every open project: the quit hook.
    void flush_for_quit(std::function<void()> done);

Q_SIGNALS:
    void adopted();
    void load_failed();
    void composer_changed(const QString& text);
    // A switch to another project started or ended.
    void switching_changed();

protected:
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent*) override;

private:
    friend struct SwitchRun;
    // The panes of one session: the editor and the status bar, which the others lean on, built
    // at once; the rest made when the layout first places them or once the first frame is up,
    // so that opening a project waits only for what its first frame shows.
    struct Parts {
        std::map<Pane, QPointer<QWidget>> built;
        std::vector<Pane> later;
        PaneContext context;
    };
    void adopt(const project::SessionPtr& session);
    // Builds the session's first panes; none and nothing kept when one cannot be built.
    [[nodiscard]] std::optional<Parts> build_parts(
        const project::SessionPtr& session, project::ProjectWorkspace& workspace);
    // Makes `parts` the page's panes; those left for later are built after the next frame.
    void take_parts(Parts parts);
    // Builds one pane left for later, if it still is.
    QWidget* build_later(Pane which);
    void build_all_later();
    bool swap(const project::SessionPtr& session);
    void fail_load(const QString& text);
    void finish_switch();
    static void drop_parts(std::map<Pane, QPointer<QWidget>>& parts);
    void install_editor_actions(EditorControllers& editors);
    void drop_session(const project::SessionPtr& session);
    void relayout();
    void sync_shown();
    void save_layout();
    void track(const QString& name, const cloud::Json& params);
    void bind_keys();
    void run_switch();
    void after_next_frame(std::function<void()> fn);
    void refresh_bars();
    void show_ai();

    project::Project m_project;
    Options m_options;
    std::unique_ptr<BenchDialogs> m_own_dialogs;
    std::unique_ptr<Recorder> m_own_recorder;
    LayoutState m_state;
    project::SessionPtr m_session;
    project::ProjectWorkspace* m_workspace { nullptr };
    std::optional<QString> m_error;
    std::optional<project::Project> m_switching;
    QElapsedTimer m_opened_at;
    QString m_composer;
    AiAttachments* m_attachments { nullptr };
    AiDraft* m_draft { nullptr };
    bool m_shown { true };
    int m_quit_hook { 0 };

    OpeningSkeleton* m_skeleton { nullptr };
    QWidget* m_body { nullptr };
    QWidget* m_top { nullptr };
    TitleBar* m_title { nullptr };
    ProgressLine* m_switch_line { nullptr };
    ActivityBar* m_activity { nullptr };
    QWidget* m_divider { nullptr };
    QWidget* m_scrim { nullptr };
    QWidget* m_sidebar_divider { nullptr };
    std::map<Pane, QPointer<QWidget>> m_parts;
    // The current session's panes still to build, and what they are built from.
    std::vector<Pane> m_later;
    std::optional<PaneContext> m_later_context;
    std::map<Pane, Sash*> m_sashes;
    std::map<Pane, SizeValue*> m_sizes;
};

} // namespace zrv::ui::workbench
