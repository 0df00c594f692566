/*
 * Builds the project services as one set around a single user lookup and publishes the set through
 * a static pointer. Construction follows the dependencies: the cache first, then the pool and
 * thumbnails that use it, then the prefetch that needs both pool and cache. Members are destroyed
 * in reverse order, so the cache outlives them all.
 */
#include "app/core/project/project_services.h"

#include "app/core/app/prefs.h"
#include "app/core/net/api.h"
#include "app/core/net/session.h"
#include "app/core/project/project_cache.h"
#include "app/core/project/project_lists.h"
#include "app/core/project/project_pool.h"
#include "app/core/project/project_prefetch.h"
#include "app/core/project/project_thumbs.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace zrv::project {

namespace {
ProjectServices* s_services = nullptr;
} // namespace

ProjectServices::ProjectServices(
    cloud::Api& api, cloud::Session& session, QString cache_root, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_session(session)
{
    auto user = [this] { return user_id(); };
    m_cache = std::make_unique<ProjectCache>(std::move(cache_root), user);
    // No agent factory is set here, so acquire() reports an error until set_make_agent() supplies
    // one.
    ProjectPool::Deps deps;
    deps.api = &api;
    deps.cache = m_cache.get();
    deps.user = user;
    deps.preferred_model = [] { return app::Prefs::instance().model(); };
    deps.autosave_ms = [] { return app::Prefs::instance().auto_save_ms(); };
    m_pool = std::make_unique<ProjectPool>(deps);
    // Shared with the lambda, which keeps the clock running as long as the thumbnails hold it.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    ProjectCache* cache = m_cache.get();
    m_thumbs = std::make_unique<ProjectThumbs>(ProjectThumbs::Deps {
        [cache] { return cache->thumbs_dir(); }, user, [clock] { return clock->elapsed(); } });
    ProjectThumbs* thumbs = m_thumbs.get();
    m_cache->set_on_drop([thumbs](const QString& id) { thumbs->drop(id); });
    m_prefetch = std::make_unique<ProjectPrefetch>(*m_pool, *m_cache, user);
    m_recent = std::make_unique<RecentProjects>(&api, user);
    m_folders = std::make_unique<ProjectFolders>(&api, RawStore::prefs(), user);
    // The pool has to be told of a user change; prefetch and thumbnails compare the user id
    // themselves when scheduling or loading.
    connect(&session, &cloud::Session::changed, this, [this] { m_pool->on_user_changed(); });
    s_services = this;
}

ProjectServices::~ProjectServices()
{
    if (s_services == this) s_services = nullptr;
}

ProjectServices* ProjectServices::instance()
{
    return s_services;
}

ProjectServices& ProjectServices::ensure(cloud::Api& api, cloud::Session& session)
{
    if (s_services && &s_services->m_api == &api && &s_services->m_session == &session)
        return *s_services;
    // A different client or session replaces the whole set, so references obtained from the
    // earlier one end here. The destructor clears the static pointer and the constructor sets it
    // again.
    delete s_services;
    // Owned by the login session, so the services never outlive the client they call.
    auto* services = new ProjectServices(
        api, session, ProjectCache::default_root(api.base_url(QString())), &session);
    return *services;
}

std::optional<QString> ProjectServices::user_id() const
{
    const auto& user = m_session.user();
    if (!user) return std::nullopt;
    return user->id();
}

} // namespace zrv::project
