/*
 * Walks a short queue of projects one at a time: look in the disk cache, download through the pool
 * on a miss, write the result, take the next. Each callback leads back to step() or to stop(), so
 * one chain runs at a time. schedule() replaces the queue under a running chain, and step() reads
 * it afresh.
 */
#include "app/core/project/project_prefetch.h"

#include "app/core/project/project_cache.h"
#include "app/core/project/project_pool.h"

namespace zrv::project {

namespace {
constexpr size_t kConsidered = 6;
constexpr qint64 kMaxBytes = 30 * 1024 * 1024;
} // namespace

ProjectPrefetch::ProjectPrefetch(ProjectPool& pool, ProjectCache& cache,
    std::function<std::optional<QString>()> user, QObject* parent)
    : QObject(parent)
    , m_pool(pool)
    , m_cache(cache)
    , m_user(std::move(user))
{
}

void ProjectPrefetch::schedule(const std::vector<Project>& projects)
{
    const std::optional<QString> user = m_user ? m_user() : std::nullopt;
    // The outer optional is empty until the first schedule; an empty inner one means nobody is
    // signed in.
    if (!m_user_id || *m_user_id != user) {
        m_user_id = user;
        m_tried.clear();
    }
    m_queue.clear();
    for (size_t i = 0; i < std::min(kConsidered, projects.size()); ++i) {
        const Project& p = projects[i];
        auto size = p.json().find("size");
        // A record without a numeric size still qualifies; only a known size above the limit
        // excludes it.
        const bool fits = size == p.json().end() || !size->is_number() || p.size() <= kMaxBytes;
        if (!m_tried.contains(p.id()) && fits) m_queue.push_back(p);
    }
    m_paused = false;
    run();
}

void ProjectPrefetch::run()
{
    if (m_running) return;
    m_running = true;
    step();
}

void ProjectPrefetch::step()
{
    const std::optional<QString> user = m_user ? m_user() : std::nullopt;
    if (m_queue.empty() || m_paused || !m_user_id || *m_user_id != user) return stop();
    const Project project = m_queue.front();
    m_queue.erase(m_queue.begin());
    // Marked before the lookup, so a failed download is not repeated for this user.
    m_tried.insert(project.id());
    m_cache.has(project.id(), this, [this, project, user](bool cached) {
        if (cached) return step();
        m_pool.fetch_full(project.id(), this, [this, user](ServiceResult<FetchedProject> fetched) {
            const std::optional<QString> now = m_user ? m_user() : std::nullopt;
            if (now != user) return stop();
            if (fetched.is_error()) return step();
            m_cache.write_all(fetched.value().project, fetched.value().files, fetched.value().etag,
                this, [this](Result<void>) { step(); });
        });
    });
}

} // namespace zrv::project
