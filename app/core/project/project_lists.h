#pragma once

#include "app/core/project/projects.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

namespace zrv::cloud {
class Api;
}

namespace zrv::project {

// One named group of projects in the sidebar.
struct ProjectGroup {
    QString id;
    QString name;
    QStringList projects;
    bool closed { false };

    [[nodiscard]] Json to_json() const;
    [[nodiscard]] static ProjectGroup of(const Json& json);
};

// Where per-user documents are kept (the preference store's raw texts).
struct RawStore {
    std::function<QString(const QString& key)> read;
    std::function<void(const QString& key, const QString& text)> write;

    // The shared preference store.
    [[nodiscard]] static RawStore prefs();
};

// The user's arrangement of projects: named groups and pinned projects, kept per user in the
// preference store and synced with the service 600 ms after the last change. UI thread only.
class ProjectFolders final : public QObject {
    Q_OBJECT
public:
    ProjectFolders(cloud::Api* api, RawStore store, std::function<std::optional<QString>()> user,
        QObject* parent = nullptr);

    [[nodiscard]] const std::vector<ProjectGroup>& groups() const { return m_groups; }
    [[nodiscard]] const QStringList& pinned() const { return m_pinned; }

    // Switches to the current user's stored arrangement, then fetches the service's (one
    // fetch at a time); done runs when it finished.
    void load(std::function<void()> done = {});
    [[nodiscard]] bool is_pinned(const QString& project_id) const
    {
        return m_pinned.contains(project_id);
    }
    void pin(const QString& project_id, bool on);
    [[nodiscard]] const ProjectGroup* group_of(const QString& project_id) const;
    ProjectGroup create(
        const QString& name, const std::optional<QString>& project_id = std::nullopt);
    void rename(const QString& group_id, const QString& name);
    void remove(const QString& group_id);
    void toggle(const QString& group_id);
    void move(const QString& project_id, const std::optional<QString>& group_id);

    [[nodiscard]] Json document() const;
    // "g" and the last 10 base-36 digits of the time in microseconds.
    [[nodiscard]] static QString new_id();
    void set_upload_delay_ms(int ms) { m_upload_delay_ms = ms; }

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] QString key() const;
    void check_user();
    void take(const Json& document);
    void detach(const QString& project_id);
    void changed_step();

    cloud::Api* m_api;
    RawStore m_store;
    std::function<std::optional<QString>()> m_user;
    std::vector<ProjectGroup> m_groups;
    QStringList m_pinned;
    std::optional<std::optional<QString>> m_uid;
    std::vector<std::function<void()>> m_loading;
    QTimer m_save_timer;
    int m_upload_delay_ms { 600 };
};

// The user's projects in the order the lists show them: the service's list merged in without
// reshuffling what the user already sees. UI thread only.
class RecentProjects final : public QObject {
    Q_OBJECT
public:
    RecentProjects(
        cloud::Api* api, std::function<std::optional<QString>()> user, QObject* parent = nullptr);

    [[nodiscard]] const std::vector<Project>& list() const { return m_list; }
    [[nodiscard]] bool loaded() const { return m_loaded; }

    void refresh(std::function<void()> done = {});
    void seed(const std::vector<Project>& projects);
    void touch(const Project& project);
    void resort();
    void removed(const QString& project_id);
    void renamed(const Project& project);

    // New projects first in the new order, then the old ones in their places with fresh
    // records; projects gone from the new list are dropped.
    [[nodiscard]] static std::vector<Project> merge(
        const std::vector<Project>& old_list, const std::vector<Project>& new_list);

Q_SIGNALS:
    void changed();

private:
    void check_user();

    cloud::Api* m_api;
    std::function<std::optional<QString>()> m_user;
    std::vector<Project> m_list;
    std::optional<std::optional<QString>> m_uid;
    bool m_loaded { false };
    std::vector<std::function<void()>> m_refreshing;
};

} // namespace zrv::project
