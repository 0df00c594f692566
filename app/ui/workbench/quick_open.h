#pragma once

#include "app/core/project/project.h"
#include "app/ui/dialogs/dialogs.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace zrv::project {
class ProjectWorkspace;
}

namespace zrv::ui::workbench {

inline constexpr int kQuickOpenMax = 60;

// The files quick open lists for a query, best first, at most 60: for a blank query the open
// tabs (last first) and then every other path in order; otherwise the paths fuzzy_score
// matches, by score and then by path.
[[nodiscard]] QStringList quick_matches(
    const project::FileMap& files, const QStringList& tabs, const QString& query);

class QuickOpenList;

// The quick-open dialog over the window: a query field and the matching files, chosen with
// the arrow keys and Enter or a click. Emits done once with the chosen path, or with nothing
// when dismissed. Deletes itself once closed. UI thread only.
class QuickOpen final : public ModalOverlay {
    Q_OBJECT
public:
    QuickOpen(QWidget* parent, project::ProjectWorkspace& workspace);

    [[nodiscard]] QLineEdit* field() const { return m_field; }
    [[nodiscard]] const QStringList& matches() const { return m_matches; }
    [[nodiscard]] int selected() const { return m_selected; }
    void choose(int index);
    // Centred across, at a fifth of the free height from the top.
    void place();

signals:
    void done(std::optional<QString> path);

protected:
    void on_dismiss() override { finish(std::nullopt); }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void finish(std::optional<QString> path);

    project::ProjectWorkspace& m_workspace;
    QLineEdit* m_field;
    QScrollArea* m_scroll;
    QuickOpenList* m_list;
    QLabel* m_empty;
    QStringList m_matches;
    int m_selected { 0 };
    bool m_finished { false };
};

// Shows quick open over the window of `context`; done gets the chosen path or nothing.
QuickOpen* show_quick_open(QWidget* context, project::ProjectWorkspace& workspace,
    std::function<void(std::optional<QString>)> done);

} // namespace zrv::ui::workbench
