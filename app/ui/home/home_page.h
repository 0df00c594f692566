#pragma once

#include "app/core/project/project.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace zrv::project {
class FilePickers;
class ProjectServices;
} // namespace zrv::project

namespace zrv::ui {
class Seg;
}

namespace zrv::ui::home {

class IdeaComposer;
class ImportDialog;
class NewProjectDialog;
class ProjectGrid;

// The projects the header and grid show for a query and a kind tab ("all", "app", "game").
[[nodiscard]] std::vector<project::Project> shown_projects(
    const std::vector<project::Project>& projects, const QString& query, const QString& tab);
// The same as positions in `projects`, without copying any project.
[[nodiscard]] std::vector<size_t> shown_indices(
    const std::vector<project::Project>& projects, const QString& query, const QString& tab);
// Each project's latest chat: the first listed per "projectId".
[[nodiscard]] QHash<QString, project::Json> latest_chats(const std::vector<project::Json>& chats);

// The screen a signed-in user works from: the idea composer, the project cards, new projects
// from templates, imports, renames and deletes, and opening a project. Shows the cached list
// at once and then the service's. Rebuilt by the root view; the lists live in the project
// services. UI thread only.
class HomePage : public QWidget {
    Q_OBJECT
public:
    HomePage(project::ProjectServices& services, std::shared_ptr<project::FilePickers> pickers,
        QWidget* parent = nullptr);
    ~HomePage() override;

    void load(std::function<void()> done = {});
    void open_project(const project::Project& project, const QString& mode = {},
        const QString& idea = {}, const QString& idea_mode = {});
    void create(const QString& kind);
    void import_it(bool zip);
    void start_idea(const QString& idea, const QString& kind, const QString& idea_mode);
    void open_chat(const project::Project& project, const project::Json& chat);
    void menu(const project::Project& project, QPoint global);
    void rename(const project::Project& project);
    void remove(const project::Project& project);

    void set_query(const QString& query);
    void set_tab(const QString& tab);

    [[nodiscard]] const std::optional<std::vector<project::Project>>& projects() const
    {
        return m_projects;
    }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QString count_text() const;
    [[nodiscard]] bool tabs_shown() const;
    [[nodiscard]] bool search_shown() const;
    [[nodiscard]] ProjectGrid* grid() const { return m_grid; }
    [[nodiscard]] IdeaComposer* composer() const { return m_composer; }
    [[nodiscard]] QLineEdit* search_field() const { return m_search; }
    [[nodiscard]] QPointer<ImportDialog> import_dialog() const { return m_import_dialog; }
    [[nodiscard]] QPointer<NewProjectDialog> new_project_dialog() const { return m_new_dialog; }
    // Which content the page shows: "spinner", "error", "start", "grid" or "none-found".
    [[nodiscard]] QString content_kind() const { return m_content_kind; }
    [[nodiscard]] QScrollArea* scroll_area() const { return m_scroll; }
    // Whether the search field has a line of its own (a header narrower than 640 pixels).
    [[nodiscard]] bool narrow_header() const;

Q_SIGNALS:
    // A project was opened in the workbench (tests, the Xvfb run).
    void opened(const zrv::project::Project& project);
    void loaded();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject*, QEvent*) override;

private:
    // The what's-new dialog after an upgrade and the update bar for an offer.
    void start_updates();
    static constexpr int kUpdateCheckDelayMs = 2000;
    QPointer<QWidget> m_update_bar;

    void build_top_bar(QVBoxLayout& column);
    void rebuild();
    void rebuild_header();
    void rebuild_content();
    // The busy and waiting projects as "id" and "id?", comma-separated, in list order.
    [[nodiscard]] QString pool_signature() const;
    void on_pool();
    void reopen(const std::vector<project::Project>& list);
    void after_created(const project::Project& project);
    // The load the page starts itself once its first frame is painted.
    void first_load();
    // The longest that load waits for the first frame.
    static constexpr int kFirstLoadLatest = 100;
    [[nodiscard]] bool filtered() const;
    QWidget* make_cell(int index);

    project::ProjectServices& m_services;
    std::shared_ptr<project::FilePickers> m_pickers;
    std::optional<std::vector<project::Project>> m_projects;
    // Positions in m_projects: a new list either rebuilds them or equals the old one.
    std::vector<size_t> m_shown;
    std::optional<QString> m_error;
    QString m_query;
    QString m_tab = QStringLiteral("all");
    std::vector<project::Json> m_chats;
    QHash<QString, project::Json> m_latest;
    bool m_busy = false;
    bool m_reopened = false;
    bool m_first_load_pending = false;
    QString m_pool_sig;
    quint64 m_load_serial = 0;
    QSet<QString> m_warmed;
    QString m_content_kind;
    int m_wheel_pull = 0;
    bool m_overshoot_fired = false;

    QStackedWidget* m_body;
    QWidget* m_waiting;
    QScrollArea* m_scroll;
    QWidget* m_column_widget;
    QVBoxLayout* m_column;
    IdeaComposer* m_composer;
    QWidget* m_header;
    QHBoxLayout* m_header_row = nullptr;
    QHBoxLayout* m_search_row = nullptr;
    bool m_narrow_header = false;
    QWidget* m_hero = nullptr;
    QLabel* m_count;
    Seg* m_tabs;
    QLineEdit* m_search;
    QWidget* m_clear;
    QWidget* m_content = nullptr;
    QHBoxLayout* m_content_wrap = nullptr;
    ProjectGrid* m_grid = nullptr;
    QPointer<ImportDialog> m_import_dialog;
    QPointer<NewProjectDialog> m_new_dialog;
};

// The home grid: cells at most 264 wide and 236 high, 16 apart, at most 1120 wide; only the
// cells of rows in view exist as widgets. UI thread only.
class ProjectGrid : public QWidget {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*(int index)>;

    ProjectGrid(int count, Factory factory, QScrollArea& scroll, QWidget* parent = nullptr);

    [[nodiscard]] int columns() const { return m_columns; }
    [[nodiscard]] int built_cells() const { return static_cast<int>(m_cells.size()); }
    [[nodiscard]] QWidget* cell(int index) const;
    // Builds the cells of the rows in view and drops the others.
    void sync();
    // Builds every visible cell anew (thumbnails, busy marks).
    void refresh();
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return { 1120, heightForWidth(1120) }; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    enum class Spare { Now, Later };
    // The longest the spare rows wait for the frame of the rows in view.
    static constexpr int kSpareRowsLatest = 100;
    [[nodiscard]] QRect cell_rect(int index) const;
    void sync_rows(Spare);
    void make_cells(int first, int last);
    void make_spare_rows();

    int m_count;
    Factory m_factory;
    QScrollArea& m_scroll;
    int m_columns = 1;
    double m_cell_width = 264;
    std::map<int, QWidget*> m_cells;
    bool m_spare_pending = false;
};

} // namespace zrv::ui::home
