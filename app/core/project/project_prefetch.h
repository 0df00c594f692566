#pragma once

#include "app/core/project/project.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <optional>
#include <vector>

namespace zrv::project {

class ProjectCache;
class ProjectPool;

// Fetches the most recently changed projects of the home list into the disk cache, one after
// another, so opening them needs no download. Per user: a project tried once is not tried
// again until the user changes. UI thread only.
class ProjectPrefetch final : public QObject {
    Q_OBJECT
public:
    ProjectPrefetch(ProjectPool& pool, ProjectCache& cache,
        std::function<std::optional<QString>()> user, QObject* parent = nullptr);

    // The home page's list, newest change first: the first 6 not tried yet and at most 30 MiB.
    void schedule(const std::vector<Project>& projects);
    void pause() { m_paused = true; }
    [[nodiscard]] bool running() const { return m_running; }

private:
    void run();
    void step();
    void stop() { m_running = false; }

    ProjectPool& m_pool;
    ProjectCache& m_cache;
    std::function<std::optional<QString>()> m_user;
    QSet<QString> m_tried;
    std::optional<std::optional<QString>> m_user_id;
    std::vector<Project> m_queue;
    bool m_running { false };
    bool m_paused { false };
};

} // namespace zrv::project
