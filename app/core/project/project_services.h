#pragma once

#include <QObject>

#include <memory>
#include <optional>

namespace zrv::cloud {
class Api;
class Session;
} // namespace zrv::cloud

namespace zrv::project {

class ProjectCache;
class ProjectFolders;
class ProjectPool;
class ProjectPrefetch;
class ProjectThumbs;
class RecentProjects;

// The process-wide project services of the home page and the workbench, made together over
// the cloud client and the login session and following its user: disk cache, pool,
// thumbnails, prefetch, recent projects and folders. Made on first use and owned by the login
// session; UI thread only.
class ProjectServices final : public QObject {
    Q_OBJECT
public:
    ProjectServices(cloud::Api& api, cloud::Session& session, QString cache_root, QObject* parent = nullptr);
    ~ProjectServices() override;

    // The shared instance, made with the default cache root when there is none yet.
    static ProjectServices& ensure(cloud::Api& api, cloud::Session& session);
    [[nodiscard]] static ProjectServices* instance();

    [[nodiscard]] cloud::Api& api() { return m_api; }
    [[nodiscard]] cloud::Session& session() { return m_session; }
    [[nodiscard]] ProjectCache& cache() { return *m_cache; }
    [[nodiscard]] ProjectPool& pool() { return *m_pool; }
    [[nodiscard]] ProjectThumbs& thumbs() { return *m_thumbs; }
    [[nodiscard]] ProjectPrefetch& prefetch() { return *m_prefetch; }
    [[nodiscard]] RecentProjects& recent() { return *m_recent; }
    [[nodiscard]] ProjectFolders& folders() { return *m_folders; }
    // The signed-in user's id; none when nobody is signed in.
    [[nodiscard]] std::optional<QString> user_id() const;

private:
    cloud::Api& m_api;
    cloud::Session& m_session;
    std::unique_ptr<ProjectCache> m_cache;
    std::unique_ptr<ProjectPool> m_pool;
    std::unique_ptr<ProjectThumbs> m_thumbs;
    std::unique_ptr<ProjectPrefetch> m_prefetch;
    std::unique_ptr<RecentProjects> m_recent;
    std::unique_ptr<ProjectFolders> m_folders;
};

} // namespace zrv::project
