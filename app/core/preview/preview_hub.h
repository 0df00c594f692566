#pragma once

#include "app/core/preview/console_line.h"
#include "app/core/preview/preview_driver.h"
#include "app/core/preview/preview_net.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace zrv::project {
class ProjectWorkspace;
}

namespace zrv::preview {

enum class PreviewKind { Native, Web, Game };

// "PreviewKind.native", "PreviewKind.web", "PreviewKind.game".
[[nodiscard]] QString kind_name(PreviewKind kind);

// The live preview state of one open project: when the preview is rebuilt, the pre-reload
// check, the preview folder, the console and network log, orientation and readiness, and the
// driver the tools use. Made by the project window for its workspace, which must outlive it;
// the newest hub is the live hub of the process. UI thread only.
class PreviewHub : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConsoleLines = 1000;

    struct Options {
        // Where preview folders live; preview_root() when empty.
        QString root;
        // The project's own folder, named in the preview folder when the id cannot be.
        QString project_folder;
        int settle_ms { 1000 };
        int net_attach_ms { 200 };
        int net_poll_ms { 1200 };
    };

    PreviewHub(project::ProjectWorkspace& workspace, Options options, QObject* parent = nullptr);
    ~PreviewHub() override;

    // The newest hub not yet disposed; none without one.
    [[nodiscard]] static PreviewHub* live();

    [[nodiscard]] project::ProjectWorkspace& workspace() const { return m_workspace; }
    [[nodiscard]] PreviewKind kind() const { return m_kind; }
    [[nodiscard]] QString project_id() const;

    // Rebuilding.
    void reload();
    void home();
    void back();
    [[nodiscard]] bool can_go_back() const;
    [[nodiscard]] int generation() const { return m_generation; }
    [[nodiscard]] int prepared_generation() const { return m_prepared; }
    [[nodiscard]] bool reload_pending() const { return m_reload_pending; }
    [[nodiscard]] bool settle_armed() const { return m_settle.isActive(); }
    // The project's custom start page ("" for none); setting it reloads from there.
    [[nodiscard]] QString compile_route() const;
    void set_compile_route(const QString& route);
    [[nodiscard]] std::optional<QString> start_route() const;
    [[nodiscard]] std::optional<QString> resume_route() const;
    [[nodiscard]] const std::optional<QString>& last_route() const { return m_last_route; }

    // Console.
    void log(ConsoleLine line, bool of_preview = true);
    void clear();
    void dismiss_error();
    [[nodiscard]] const QList<ConsoleLine>& console() const { return m_console; }
    [[nodiscard]] const std::optional<ConsoleLine>& last_error() const { return m_last_error; }
    [[nodiscard]] int error_count() const { return m_error_count; }
    [[nodiscard]] int console_revision() const { return m_console_rev; }
    [[nodiscard]] const std::optional<QString>& error_text() const { return m_error_text; }
    void set_error_text(std::optional<QString> text);
    [[nodiscard]] PreviewNet& net() { return m_net; }

    // The running program.
    void mark_ready();
    [[nodiscard]] bool ready() const { return m_ready; }
    // When the preview last became ready; none before that.
    [[nodiscard]] const std::optional<QDateTime>& ready_at() const { return m_ready_at; }
    void set_controller(PreviewProgram* program);
    [[nodiscard]] PreviewProgram* controller() const { return m_program; }
    // The running mini-game view registers its driver here while it lives.
    void set_game_view(PreviewDriver* game);
    [[nodiscard]] PreviewDriver* game_view() const { return m_game; }
    [[nodiscard]] PreviewDriver* driver() const;
    void drive();
    void undrive();
    [[nodiscard]] bool driven() const { return m_driven; }
    [[nodiscard]] int page_revision() const { return m_page_rev; }

    // Writes the project's current files into its preview folder and answers the folder, or
    // the write's failure.
    void prepare_dir(std::function<void(Result<QString>)> done);
    [[nodiscard]] QString preview_dir() const;
    // Writes a workspace into its preview folder ahead of opening it; failures are ignored.
    static void prewarm(project::ProjectWorkspace& workspace, const Options& options);

    // Phone.
    [[nodiscard]] bool landscape() const;
    void set_landscape(bool landscape);
    [[nodiscard]] QSize phone() const;
    [[nodiscard]] int status_bar() const { return landscape() ? 20 : 44; }
    [[nodiscard]] bool visible() const { return m_visible; }
    void set_visible(bool visible);

    // The project window's open time and first-open flag, used once for the ready metric. A
    // hub that is already ready has nothing left to time, so it keeps no open time then.
    void set_opened(QDateTime at, bool first);
    [[nodiscard]] const std::optional<QDateTime>& opened_at() const { return m_opened_at; }
    [[nodiscard]] bool first_open() const { return m_first_open; }

    // The web preview's link to the project's share page: unless renewing, the stored share
    // once the service has confirmed it in this hub (a share it reports deleted or expired is
    // dropped), else a new 30-day share. Answers the link, none on failure; share_error()
    // then says why. The token is kept in the owner-only preference file and never logged.
    void share_url(bool renew, std::function<void(std::optional<QString>)> done);
    [[nodiscard]] const std::optional<QString>& share_link() const { return m_share_link; }
    [[nodiscard]] const std::optional<QString>& share_error() const { return m_share_error; }

    void release();
    [[nodiscard]] bool released() const { return m_released; }
    void dispose();
    [[nodiscard]] bool disposed() const { return m_disposed; }

Q_SIGNALS:
    // A reload went through, or the hub was released.
    void changed();
    void console_changed();
    void page_changed();
    void ready_changed(bool ready);
    void orientation_changed(bool landscape);
    void driven_changed(bool driven);
    void visible_changed(bool visible);
    void share_changed();

private:
    void settle();
    void on_saved();
    void on_page();
    [[nodiscard]] std::optional<QString> page_route_if_present(const QString& route) const;

    project::ProjectWorkspace& m_workspace;
    Options m_options;
    PreviewKind m_kind;
    mutable std::optional<bool> m_landscape;
    std::optional<QString> m_error_text;
    std::optional<QDateTime> m_ready_at;
    bool m_ready { false };
    PreviewDriver* m_game { nullptr };
    bool m_driven { false };
    QList<ConsoleLine> m_console;
    std::optional<ConsoleLine> m_last_error;
    int m_error_count { 0 };
    int m_console_rev { 0 };
    PreviewNet m_net;
    bool m_visible { true };
    bool m_reload_pending { false };
    int m_generation { 0 };
    int m_prepared { -1 };
    QPointer<PreviewProgram> m_program;
    std::optional<QString> m_last_route;
    int m_page_rev { 0 };
    QTimer m_settle;
    bool m_disposed { false };
    bool m_released { false };
    std::optional<QDateTime> m_opened_at;
    bool m_first_open { true };
    std::optional<QString> m_last_compile_error;
    int m_saves { 0 };
    std::optional<QString> m_share_link;
    std::optional<QString> m_share_error;
    bool m_share_verified { false };
};

} // namespace zrv::preview
