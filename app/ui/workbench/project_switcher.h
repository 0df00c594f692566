#pragma once

#include "app/core/project/project.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QColor;
class QMenu;

namespace zrv::project {
class RecentProjects;
class Workspace;
} // namespace zrv::project

namespace zrv::ui::workbench {

class BenchDialogs;

// The recent projects the switcher offers: the list's first 12 other than the open one (a
// missing id counts as the empty one).
[[nodiscard]] std::vector<project::Project> switcher_listed(
    const std::vector<project::Project>& recent, const QString& open_id);

// The toast after an export: none when cancelled; an error; or the file's name.
struct ExportToast {
    QString message;
    bool error { false };
    // The written file, revealed by the toast's action.
    std::optional<QString> path;
};
[[nodiscard]] std::optional<ExportToast> export_toast(
    const std::optional<QString>& path, const std::optional<QString>& error);

// The project entries at the top of the switcher's menu: the open project (checked, not
// choosable), then each listed one with its kind's icon and size; choosing one calls pick.
void add_project_entries(QMenu& menu, const QString& open_name,
    const std::vector<project::Project>& listed,
    const std::function<void(const project::Project&)>& pick, const QColor& icon_color);

// The title bar's project button: the open project's name with a menu of recent projects
// and of create, import, export and back-to-all actions. Picks hand a project to on_switch.
// UI thread only.
class ProjectSwitcher final : public QWidget {
    Q_OBJECT
public:
    struct Deps {
        project::Workspace* workspace { nullptr };
        project::RecentProjects* recent { nullptr };
        BenchDialogs* dialogs { nullptr };
        std::function<void(const project::Project&)> on_switch;
        std::function<void()> on_back;
    };

    explicit ProjectSwitcher(Deps deps, QWidget* parent = nullptr);

    // Runs a menu choice: a project, or "new", "game", "folder", "zip", "export", "home".
    void pick(const std::optional<project::Project>& project, const QString& action = {});
    [[nodiscard]] std::vector<project::Project> listed() const;
    void open_menu();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    Deps m_deps;
};

} // namespace zrv::ui::workbench
