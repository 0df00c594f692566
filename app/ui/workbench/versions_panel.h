#pragma once

#include "app/core/project/versions.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/diff_dialog.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace zrv::project {
class ProjectWorkspace;
class WorkspaceTimers;
} // namespace zrv::project

namespace zrv::ui {
class Btn;
class IconBtn;
} // namespace zrv::ui

namespace zrv::ui::workbench {

class VersionsDiffSource;

// The label and colour of a version's source ("ai", "user", "commit", "auto", "revert",
// "init"; anything else shows as it is, muted).
struct SourceLabel {
    QString text;
    QColor color;
};
[[nodiscard]] SourceLabel source_label(const QString& source, const IdeColors& colors);
// The label and colour of a change kind: "新增", "删除", else "修改".
[[nodiscard]] SourceLabel change_label(const QString& kind, const IdeColors& colors);

// One changed file of the panel: icon, name (struck through when deleted), folder and kind.
// A click opens its diff. Owned by the panel.
class ChangeRow final : public QWidget {
    Q_OBJECT
public:
    ChangeRow(qint64 seq, const project::VChange& change, int indent, QWidget* parent = nullptr);

    [[nodiscard]] qint64 seq() const { return m_seq; }
    [[nodiscard]] const project::VChange& change() const { return m_change; }
    [[nodiscard]] QString name_text() const;
    [[nodiscard]] QString folder_text() const;
    [[nodiscard]] QString kind_text() const;
    [[nodiscard]] bool struck() const;
    void click();

Q_SIGNALS:
    void clicked(qint64 seq, const QString& path);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    qint64 m_seq;
    project::VChange m_change;
    int m_indent;
    QLabel* m_name;
    QLabel* m_folder;
    QLabel* m_kind;
    bool m_hovered { false };
};

// The side bar's versions view: the uncommitted changes with a box to commit them as a
// named version, and the history, each version expandable to its changed files and undoable;
// a changed file opens its diff. Loads only while it is on screen, again 800 ms after the
// last save while shown; refreshes never overlap. Owned by the side stack; UI thread only.
class VersionsPanel final : public QWidget {
    Q_OBJECT
public:
    struct Deps {
        // The clock of the save debounce; Qt timers when empty.
        std::shared_ptr<project::WorkspaceTimers> timers;
    };
    static constexpr int kDebounceMs = 800;

    VersionsPanel(project::ProjectWorkspace& workspace, Deps deps = {}, QWidget* parent = nullptr);
    ~VersionsPanel() override;

    void refresh();
    void commit_now(const QString& message);
    void undo(const project::Version& version);
    void show_diff(qint64 seq, const QString& path);
    // Expands or collapses a version; expanding an undoable one prefetches its diffs.
    void toggle(qint64 seq);

    [[nodiscard]] project::Versions* versions() const { return m_versions; }
    [[nodiscard]] const std::optional<project::VersionList>& list() const { return m_list; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] bool committing() const { return m_committing; }
    [[nodiscard]] bool shown() const { return m_visible; }
    [[nodiscard]] const QSet<qint64>& expanded() const { return m_expanded; }
    [[nodiscard]] QString heading_text() const;
    // The line under the first heading before a list is loaded ("读取中…" or the error).
    [[nodiscard]] QString status_text() const;
    [[nodiscard]] QPlainTextEdit* message_field() const { return m_field; }
    // The commit box is shown (else "没有未提交的改动").
    [[nodiscard]] bool commit_box_shown() const;
    [[nodiscard]] Btn* commit_button() const { return m_commit; }
    [[nodiscard]] IconBtn* refresh_button() const { return m_refresh; }
    [[nodiscard]] QList<ChangeRow*> change_rows(qint64 seq) const;
    // The undo button of an expanded version; none when it shows none.
    [[nodiscard]] Btn* undo_button(qint64 seq) const;
    [[nodiscard]] ConfirmDialog* question() const { return m_question; }
    [[nodiscard]] DiffDialog* last_diff() const { return m_diff; }
    [[nodiscard]] int loads() const { return m_loads; }

Q_SIGNALS:
    // A load, commit or undo finished (whatever its outcome).
    void settled();

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject*, QEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void set_visible(bool visible);
    void fit_field();
    void on_saved();
    project::Versions& ensure_versions();
    void rebuild();
    void update_heading();
    [[nodiscard]] QWidget* version_entry(const project::Version& version);
    [[nodiscard]] QString flush_error() const;

    QPointer<project::ProjectWorkspace> m_workspace;
    Deps m_deps;
    QPointer<project::Versions> m_versions;
    std::unique_ptr<VersionsDiffSource> m_source;
    std::optional<project::VersionList> m_list;
    std::optional<QString> m_error;
    bool m_loading { false };
    bool m_committing { false };
    bool m_visible { false };
    bool m_again { false };
    QSet<qint64> m_expanded;
    std::optional<quint64> m_debounce;
    int m_loads { 0 };

    QLabel* m_heading;
    QWidget* m_spinner;
    IconBtn* m_refresh;
    QLabel* m_status;
    QLabel* m_error_label;
    QWidget* m_box;
    QPlainTextEdit* m_field;
    Btn* m_commit;
    QLabel* m_clean;
    QWidget* m_working;
    QLabel* m_history;
    QLabel* m_none;
    QWidget* m_entries;
    QPointer<ConfirmDialog> m_question;
    QPointer<DiffDialog> m_diff;
};

} // namespace zrv::ui::workbench
