#pragma once

#include "app/core/project/project.h"
#include "app/core/project/project_paths.h"
#include "app/core/project/project_search.h"

#include <QChar>
#include <QColor>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QScrollArea;

namespace zrv::project {
class ProjectWorkspace;
}

namespace zrv::ui {
struct IdeColors;
}

namespace zrv::ui::workbench {

// Glyphs of the tree, the tabs and the quick-open list (Material Icons code points).
namespace glyph {
inline constexpr char16_t kFile = 0xe873;
inline constexpr char16_t kFolder = 0xe2c7;
inline constexpr char16_t kFolderOpen = 0xe2c8;
inline constexpr char16_t kChevronDown = 0xe5cf;
inline constexpr char16_t kChevronRight = 0xe5cc;
inline constexpr char16_t kNewPage = 0xe89c;
inline constexpr char16_t kNewFile = 0xe24d;
inline constexpr char16_t kNewFolder = 0xe2cc;
inline constexpr char16_t kUpload = 0xe2c6;
inline constexpr char16_t kCollapseAll = 0xe5d6;
inline constexpr char16_t kDocker = 0xe532;
inline constexpr char16_t kConfig = 0xe8b8;
inline constexpr char16_t kMarkup = 0xe86f;
inline constexpr char16_t kStyle = 0xe40a;
inline constexpr char16_t kJson = 0xe8d2;
inline constexpr char16_t kMarkdown = 0xe262;
inline constexpr char16_t kShell = 0xe869;
inline constexpr char16_t kSql = 0xe1db;
inline constexpr char16_t kImage = 0xe3f4;
inline constexpr char16_t kSearch = 0xe8b6;
inline constexpr char16_t kQuickOpen = 0xe880;
} // namespace glyph

// A file's mark: a glyph, or letters in a badge, in one colour.
struct FileIcon {
    QChar glyph; // null for a badge
    QString letters;
    QColor color;

    bool operator==(const FileIcon&) const = default;
};

// The mark of a file by its name, or the closed folder for a folder.
[[nodiscard]] FileIcon file_icon(const QString& name, bool is_dir, const IdeColors& colors);
// Draws a mark centred in a box `size` wide and high at `at`.
void paint_file_icon(QPainter& painter, QPointF at, const FileIcon& icon, double size = 15);

// The new-file and rename check: an error text for a bad or taken path, none when it may be
// used. A path equal to `except` is never taken.
[[nodiscard]] std::optional<QString> check_new_path(const project::FileMap& files,
    const QString& typed, const std::optional<QString>& except = std::nullopt);

// The new-folder check, on the path with its trailing "/" removed.
[[nodiscard]] std::optional<QString> check_new_folder(
    const project::FileMap& files, const QString& typed);

// The folder rows lead to under a pointer `y` pixels down the tree view (header included) with
// the list scrolled by `scroll`: a folder row gives itself, a file row its folder, anywhere
// else the top level ("").
[[nodiscard]] QString dir_at(
    const std::vector<const project::TreeNode*>& rows, double y, double scroll);

// The collapsed set after collapsing `root` ("" collapses everything): the root and every
// folder inside it that holds files.
void collapse_into(QSet<QString>& collapsed, const project::FileMap& files, const QString& root);

class TreeRows;

// The explorer of the open project: its folders and files from the workspace, the current
// file and unsaved files marked, the flows that add, rename, move, remove and copy files, and
// files added from the computer by the picker or dropped on a folder. Keeps only view state:
// collapsed folders, scroll position and the folder under a drag. UI thread only.
class FileTree final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 35;
    static constexpr int kRowHeight = 24;

    struct Deps {
        // After a file was opened or created from the tree.
        std::function<void()> on_opened;
        // The system file picker: answers the chosen local files, an empty list when none,
        // or an error text. QFileDialog when unset.
        std::function<void(std::function<void(QStringList files, std::optional<QString> error)>)>
            pick_files;
    };

    FileTree(project::ProjectWorkspace& workspace, Deps deps, QWidget* parent = nullptr);
    ~FileTree() override;

    // Expands every folder that holds the path.
    void reveal(const QString& path);
    void collapse(const QString& root);
    void new_file(const QString& folder = {});
    void new_folder(const QString& folder = {});
    void new_page(const QString& folder, bool component = false);
    void rename(const QString& path, bool is_dir);
    void remove(const QString& path, bool is_dir);
    void copy_path(const QString& path);
    void upload(const QString& folder = {});
    // Adds local files to a folder: sizes are checked before anything is read, and reading
    // happens off the UI thread.
    void upload_local(const QString& folder, const QStringList& local_files);

    [[nodiscard]] const QSet<QString>& collapsed() const { return m_collapsed; }
    [[nodiscard]] const std::vector<const project::TreeNode*>& visible_rows() const
    {
        return m_rows;
    }
    [[nodiscard]] const std::optional<QString>& drop_dir() const { return m_drop_dir; }
    // The paths the tree lists, one space between each (the on-screen tests' probe).
    Q_INVOKABLE QString probe_text() const { return m_paths.join(u' '); }
    // How many times the tree was rebuilt from the path list.
    [[nodiscard]] int tree_builds() const { return m_tree_builds; }
    [[nodiscard]] QScrollArea* scroll_area() const { return m_scroll; }
    [[nodiscard]] TreeRows* rows_view() const { return m_rows_view; }
    // The menu entries for a row (none: outside the rows), as (value, label, danger);
    // dividers are empty values.
    struct MenuItem {
        QString value;
        QString label;
        bool danger { false };
    };
    [[nodiscard]] std::vector<MenuItem> menu_items(const project::TreeNode* node) const;
    void run_menu(const project::TreeNode* node, const QString& value);
    void open_menu(const project::TreeNode* node, QPoint global);
    void activate(const project::TreeNode* node);

protected:
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void refresh();
    void relist();
    void place_hint();
    [[nodiscard]] double scroll_offset() const;
    [[nodiscard]] QWidget* host() const;
    void expand_to(const QString& path);
    void toast(const QString& text, bool error = false);

    QPointer<project::ProjectWorkspace> m_workspace;
    Deps m_deps;
    QStringList m_paths;
    std::unique_ptr<project::TreeNode> m_root;
    std::vector<const project::TreeNode*> m_rows;
    QSet<QString> m_collapsed;
    std::optional<QString> m_drop_dir;
    int m_tree_builds { 0 };
    QScrollArea* m_scroll;
    TreeRows* m_rows_view;
    QWidget* m_hint;
    QWidget* m_title;
};

} // namespace zrv::ui::workbench
