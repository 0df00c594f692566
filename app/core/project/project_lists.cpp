/*
 * Keeps two lists per user: the groups and pins that arrange projects, and the projects in display
 * order. Both classes compare the current user with the one their data belongs to and start over
 * when it differs, so one user's data is not carried into the other's view. The arrangement is
 * written to the store at once on each change and uploaded later by a timer, while an answer from
 * the service replaces it as a whole. The project list has no local copy and is filled by merging
 * what the service returns. Overlapping fetches share one request, whose end runs the waiting
 * callbacks.
 */
#include "app/core/project/project_lists.h"

#include "app/core/app/prefs.h"
#include "app/core/net/api.h"
#include "app/core/net/user.h"

#include <QDateTime>

#include <algorithm>
#include <map>

namespace zrv::project {

namespace {

constexpr std::chrono::milliseconds kFoldersTimeout { 25'000 };

// Anything but an array, a missing value included, gives an empty list, so a damaged document
// loses entries instead of failing.
QStringList texts_of(const Json& list)
{
    QStringList out;
    if (!list.is_array()) return out;
    for (const Json& item : list)
        out << json_as_text(item);
    return out;
}

Json json_list(const QStringList& list)
{
    Json out = Json::array();
    for (const QString& item : list)
        out.push_back(to_std(item));
    return out;
}

} // namespace

Json ProjectGroup::to_json() const
{
    Json out = Json::object();
    out["id"] = to_std(id);
    out["name"] = to_std(name);
    out["projects"] = json_list(projects);
    // Written only when set; reading treats a missing field as open.
    if (closed) out["closed"] = true;
    return out;
}

ProjectGroup ProjectGroup::of(const Json& json)
{
    ProjectGroup group;
    group.id = cloud::json_text(json, "id");
    group.name = cloud::json_text(json, "name");
    if (json.is_object() && json.contains("projects")) group.projects = texts_of(json["projects"]);
    // Only a JSON boolean true closes the group; a number 1 or the text "true" leaves it open.
    group.closed = json.is_object() && json.contains("closed") && json["closed"] == true;
    return group;
}

RawStore RawStore::prefs()
{
    return RawStore { [](const QString& key) { return app::Prefs::instance().raw(key); },
        [](const QString& key, const QString& text) {
            app::Prefs::instance().set_raw(key, text);
        } };
}

ProjectFolders::ProjectFolders(
    cloud::Api* api, RawStore store, std::function<std::optional<QString>()> user, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_store(std::move(store))
    , m_user(std::move(user))
{
    // Single shot, and each change starts it again, so a burst of changes ends in one upload after
    // the last of them.
    m_save_timer.setSingleShot(true);
    connect(&m_save_timer, &QTimer::timeout, this, [this] {
        // The document is built when the timer fires, so it holds the state of that moment. The
        // answer is ignored.
        if (m_api) m_api->put(QStringLiteral("/api/me/folders"), document(), this, [](auto) {});
    });
}

QString ProjectFolders::key() const
{
    const std::optional<QString> user = m_user ? m_user() : std::nullopt;
    return QStringLiteral("folders:") + user.value_or(QString());
}

// Replaces the whole arrangement, for stored text and service answers alike. Clearing comes first,
// so a document that isn't an object leaves no groups and no pins.
void ProjectFolders::take(const Json& document)
{
    m_groups.clear();
    m_pinned.clear();
    if (!document.is_object()) return;
    if (document.contains("groups") && document["groups"].is_array())
        for (const Json& entry : document["groups"])
            m_groups.push_back(ProjectGroup::of(entry));
    if (document.contains("pinned")) m_pinned = texts_of(document["pinned"]);
}

// The outer optional of m_uid says whether a user was ever looked up, the inner one whether there
// was a user. The first call therefore reads the store even when nobody is signed in.
void ProjectFolders::check_user()
{
    const std::optional<QString> user = m_user ? m_user() : std::nullopt;
    if (m_uid && *m_uid == user) return;
    m_uid = user;
    const std::string text = to_std(m_store.read ? m_store.read(key()) : QString());
    // Exceptions are off: malformed text parses to a discarded value, which take() treats as an
    // empty arrangement.
    take(Json::parse(text, nullptr, false));
}

Json ProjectFolders::document() const
{
    Json groups = Json::array();
    for (const ProjectGroup& group : m_groups)
        groups.push_back(group.to_json());
    return Json { { "groups", std::move(groups) }, { "pinned", json_list(m_pinned) } };
}

void ProjectFolders::load(std::function<void()> done)
{
    check_user();
    m_loading.push_back(std::move(done));
    // Only the first caller starts a request; later ones wait in m_loading for the same answer.
    // Without an API the callbacks run before load() returns.
    if (m_loading.size() > 1 || !m_api) {
        if (!m_api) {
            auto waiting = std::move(m_loading);
            for (auto& d : waiting)
                if (d) d();
        }
        return;
    }
    const std::optional<QString> asked_for = m_uid ? *m_uid : std::nullopt;
    m_api->get(
        QStringLiteral("/api/me/folders"), this,
        [this, asked_for](auto answer) {
            // An answer for another user, or one that would overwrite a change waiting for its
            // upload, is dropped.
            const std::optional<QString> user = m_user ? m_user() : std::nullopt;
            if (answer.is_ok() && answer.value().is_object() && !m_save_timer.isActive()
                && user == asked_for && m_uid && *m_uid == user) {
                take(answer.value());
                if (m_store.write) m_store.write(key(), to_qt(document().dump()));
                Q_EMIT changed();
            }
            // The list is emptied before the callbacks run, so one that calls load() again starts
            // a new fetch and doesn't grow the list being walked.
            auto waiting = std::move(m_loading);
            m_loading.clear();
            for (auto& d : waiting)
                if (d) d();
        },
        kFoldersTimeout);
}

// Last step of every edit. The store is written before the signal, so listeners already find the
// new state saved, and the upload wait starts over.
void ProjectFolders::changed_step()
{
    if (m_store.write) m_store.write(key(), to_qt(document().dump()));
    Q_EMIT changed();
    m_save_timer.start(m_upload_delay_ms);
}

void ProjectFolders::pin(const QString& project_id, bool on)
{
    check_user();
    // Removing first keeps a project from being listed twice; pinning it again moves it to the
    // front.
    m_pinned.removeOne(project_id);
    if (on) m_pinned.prepend(project_id);
    changed_step();
}

// The pointer leads into m_groups and must not be kept across a change to the groups.
const ProjectGroup* ProjectFolders::group_of(const QString& project_id) const
{
    for (const ProjectGroup& group : m_groups)
        if (group.projects.contains(project_id)) return &group;
    return nullptr;
}

// Called before a project is put in a group, so that it sits in one group at most. Saving is left
// to the caller.
void ProjectFolders::detach(const QString& project_id)
{
    for (ProjectGroup& group : m_groups)
        group.projects.removeOne(project_id);
}

ProjectGroup ProjectFolders::create(const QString& name, const std::optional<QString>& project_id)
{
    check_user();
    ProjectGroup group { new_id(), name.trimmed(), {}, false };
    if (project_id) {
        detach(*project_id);
        group.projects << *project_id;
    }
    m_groups.push_back(group);
    changed_step();
    return group;
}

void ProjectFolders::rename(const QString& group_id, const QString& name)
{
    for (ProjectGroup& group : m_groups) {
        if (group.id != group_id) continue;
        group.name = name.trimmed();
        changed_step();
        return;
    }
}

// The group's projects are not deleted; they just no longer belong to a group.
void ProjectFolders::remove(const QString& group_id)
{
    std::erase_if(m_groups, [&](const ProjectGroup& g) { return g.id == group_id; });
    changed_step();
}

void ProjectFolders::toggle(const QString& group_id)
{
    for (ProjectGroup& group : m_groups) {
        if (group.id != group_id) continue;
        group.closed = !group.closed;
        changed_step();
        return;
    }
}

// Without a group id the project is only taken out of its group. Otherwise it goes to the front of
// the target.
void ProjectFolders::move(const QString& project_id, const std::optional<QString>& group_id)
{
    check_user();
    detach(project_id);
    if (group_id) {
        for (ProjectGroup& group : m_groups) {
            if (group.id != *group_id) continue;
            group.projects.prepend(project_id);
            break;
        }
    }
    changed_step();
}

QString ProjectFolders::new_id()
{
    quint64 micros = static_cast<quint64>(QDateTime::currentMSecsSinceEpoch()) * 1000;
    QString digits = QString::number(micros, 36);
    // Has an effect only from 36^10 microseconds (about 3.66e15, some 116 years after 1970); below
    // that the number has ten digits or fewer.
    if (digits.size() > 10) digits = digits.right(10);
    return QStringLiteral("g") + digits;
}

RecentProjects::RecentProjects(
    cloud::Api* api, std::function<std::optional<QString>()> user, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_user(std::move(user))
{
}

void RecentProjects::check_user()
{
    const std::optional<QString> user = m_user ? m_user() : std::nullopt;
    if (m_uid && *m_uid == user) return;
    m_uid = user;
    m_list.clear();
    m_loaded = false;
}

// Example: old A, B, C and new C, D, A give D, A, C. D is unknown and goes first, A and C keep
// their old order with records from the new list, and B is dropped.
std::vector<Project> RecentProjects::merge(
    const std::vector<Project>& old_list, const std::vector<Project>& new_list)
{
    if (old_list.empty()) return new_list;
    std::map<QString, const Project*> fresh;
    for (const Project& p : new_list)
        fresh[p.id()] = &p;
    std::map<QString, bool> seen;
    for (const Project& p : old_list)
        seen[p.id()] = true;
    std::vector<Project> out;
    for (const Project& p : new_list)
        if (!seen.count(p.id())) out.push_back(p);
    for (const Project& p : old_list) {
        auto it = fresh.find(p.id());
        if (it != fresh.end()) out.push_back(*it->second);
    }
    return out;
}

// done runs after success, failure or a dropped answer alike, so a caller must look at loaded() or
// the list to learn the outcome.
void RecentProjects::refresh(std::function<void()> done)
{
    check_user();
    m_refreshing.push_back(std::move(done));
    if (m_refreshing.size() > 1) return;
    const std::optional<QString> asked_for = m_uid ? *m_uid : std::nullopt;
    auto finish = [this] {
        auto waiting = std::move(m_refreshing);
        m_refreshing.clear();
        for (auto& d : waiting)
            if (d) d();
    };
    if (!m_api) return finish();
    Projects(*m_api).list(
        this, [this, asked_for, finish](ServiceResult<std::vector<Project>> result) {
            const std::optional<QString> user = m_user ? m_user() : std::nullopt;
            // seed() switches to the current user by itself, so without this comparison an answer
            // fetched for the previous user would fill the new user's list.
            if (result.is_ok() && user == asked_for) seed(result.value());
            finish();
        });
}

void RecentProjects::seed(const std::vector<Project>& projects)
{
    check_user();
    m_list = merge(m_list, projects);
    m_loaded = true;
    Q_EMIT changed();
}

// A project already listed keeps its place and its record, and no signal is sent.
void RecentProjects::touch(const Project& project)
{
    const QString id = project.id();
    if (std::any_of(m_list.begin(), m_list.end(), [&](const Project& p) { return p.id() == id; }))
        return;
    m_list.insert(m_list.begin(), project);
    Q_EMIT changed();
}

// Gives up the order merge() preserves; later merges then keep the sorted one.
void RecentProjects::resort()
{
    check_user();
    sort_by_updated(m_list);
}

void RecentProjects::removed(const QString& project_id)
{
    std::erase_if(m_list, [&](const Project& p) { return p.id() == project_id; });
    Q_EMIT changed();
}

// Replaces the whole record in place, not just the name; an unknown project is not added.
void RecentProjects::renamed(const Project& project)
{
    for (Project& p : m_list)
        if (p.id() == project.id()) p = project;
    Q_EMIT changed();
}

} // namespace zrv::project
