#pragma once

#include "app/core/project/project_search.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QThreadPool;

namespace zrv::project {
class ProjectWorkspace;
}

namespace zrv::ui::workbench {

// Where the query shows in an excerpt, as (start, length) in the excerpt itself; none when it
// does not occur there (then the excerpt is shown plainly).
[[nodiscard]] std::optional<std::pair<int, int>> mark_range(
    const QString& excerpt, const QString& query);

// A hit's key: "path:line:col".
[[nodiscard]] QString hit_key(const project::SearchHit& hit);

// "{n} 处，{f} 个文件", or "没有找到" without hits.
[[nodiscard]] QString search_summary(const std::vector<project::SearchHit>& hits);

class SearchHits;

// The project-wide text search of the side bar: every line of the project's text files that
// holds the typed text, grouped by file, the match marked; a click opens the file there. Each
// change of the query searches a snapshot of the files on a worker; a newer query supersedes
// an older one, whose hits are never shown. UI thread only.
class SearchPanel final : public QWidget {
    Q_OBJECT
public:
    // Opens the file and selects (line from 1, column from 0, length).
    using Jump = std::function<void(const QString& path, int line, int col, int length)>;

    SearchPanel(project::ProjectWorkspace& workspace, Jump jump, QWidget* parent = nullptr);
    ~SearchPanel() override;

    // Searches for the field's trimmed text.
    void run();
    void pick(const project::SearchHit& hit);

    [[nodiscard]] QLineEdit* field() const { return m_field; }
    [[nodiscard]] const std::vector<project::SearchHit>& hits() const { return m_hits; }
    [[nodiscard]] const QString& shown_query() const { return m_shown_query; }
    [[nodiscard]] const std::optional<QString>& picked() const { return m_picked; }
    [[nodiscard]] QLabel* summary() const { return m_summary; }
    [[nodiscard]] SearchHits* list() const { return m_list; }
    // No search is under way.
    [[nodiscard]] bool idle() const { return m_running == 0; }

signals:
    // The hits of a query are shown.
    void searched();

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void show_hits(QString query, std::vector<project::SearchHit> hits);

    QPointer<project::ProjectWorkspace> m_workspace;
    Jump m_jump;
    QLineEdit* m_field;
    QLabel* m_mark;
    QLabel* m_summary;
    QScrollArea* m_scroll;
    SearchHits* m_list;
    std::vector<project::SearchHit> m_hits;
    QString m_shown_query;
    std::optional<QString> m_picked;
    // The query the newest search was started for; older searches stop and drop their hits.
    std::shared_ptr<std::atomic<quint64>> m_generation;
    int m_running { 0 };
    std::unique_ptr<QThreadPool> m_pool;
};

} // namespace zrv::ui::workbench
