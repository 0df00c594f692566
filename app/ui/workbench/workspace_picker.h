#pragma once

#include "app/core/project/project.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QColor;
class QMenu;

namespace zrv::project {
class ProjectPool;
class RecentProjects;
class Workspace;
} // namespace zrv::project

namespace zrv::ui::workbench {

class BenchDialogs;

// A path for display: the home folder at its start becomes "~", but only where the home
// folder ends at a "/" or at the path's end.
[[nodiscard]] QString short_path(const QString& path, const QString& home);
// The home folder for display: HOME, else USERPROFILE, else empty.
[[nodiscard]] QString display_home();

// One entry of the picker's menu.
struct PickerEntry {
    QString value; // "p:<id>", "new", "reveal", "pick"
    QString label;
    bool current { false };
    bool game { false };
};

struct PickerInput {
    std::vector<project::Project> recent;
    project::Project open;
    // Whether the pool holds this project open with its agent replying.
    std::function<bool(const QString& id)> ai_busy;
    bool local_tools { true };
    bool path_known { false };
};

[[nodiscard]] std::vector<PickerEntry> picker_entries(const PickerInput& input);

// The picker's menu of the entries: separators before the actions, the kind's icon (a check
// for the open project) beside each label; choosing one calls choose with its value.
void fill_picker_menu(QMenu& menu, const std::vector<PickerEntry>& entries,
    const std::function<void(const QString&)>& choose, const QColor& icon_color);

// Whether a chosen folder may hold the project's local copy.
enum class FolderCheck { Use, Confirm, Refuse };
// The home folder and "/" are refused; a folder with other content is confirmed first,
// unless it only holds an earlier copy of the project (its top-level names all belong to
// the project).
[[nodiscard]] FolderCheck check_folder(
    const QString& folder, const QString& home, const QStringList& project_tops);

// The chip above the agent's composer naming the open project and its local folder, with a
// menu to switch, create, open the folder or pick another. UI thread only.
class WorkspacePicker final : public QWidget {
    Q_OBJECT
public:
    struct Deps {
        project::Workspace* workspace { nullptr };
        project::RecentProjects* recent { nullptr };
        project::ProjectPool* pool { nullptr };
        BenchDialogs* dialogs { nullptr };
        std::function<void(const project::Project&)> on_switch;
        std::function<std::optional<QString>()> mirror_path;
    };

    explicit WorkspacePicker(Deps deps, QWidget* parent = nullptr);

    [[nodiscard]] const std::optional<QString>& path() const { return m_path; }
    [[nodiscard]] std::vector<PickerEntry> entries() const;
    // Runs a menu choice.
    void choose(const QString& value);
    void open_menu(QPoint global);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void refresh_folder();
    void use_folder(const QString& folder);

    Deps m_deps;
    std::optional<QString> m_path;
};

} // namespace zrv::ui::workbench
