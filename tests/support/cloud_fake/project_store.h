#pragma once

#include "tests/support/cloud_fake/cloud_fake.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zrv::cloud_test {

struct FakeHistory;

// The fake service's projects, per user: records, files, import origins, folder documents.
// Answers the project routes of the cloud service for a signed-in user. Test thread only.
class FakeProjectStore {
public:
    struct File {
        bool bin { false };
        QByteArray bytes;
    };
    struct Project {
        Json record = Json::object();
        std::map<QString, File> files;
        // Versions and share links (project_versions.h); a new project starts with its
        // "init" version.
        std::shared_ptr<FakeHistory> history;
    };

    // Answers a request under /api/projects, /api/me/folders or /api/chats for the user (by
    // the user record's id); none for other paths.
    std::optional<FakeResponse> handle(const FakeRequest& request, const Json& user);

    // Adds a project for the user id; returns its id.
    QString add(const QString& user_id, const QString& name, const QString& template_id,
        const std::map<QString, File>& files);
    [[nodiscard]] Project* find(const QString& user_id, const QString& id);
    // The share object with this token, whoever's project it is; null when there is none.
    [[nodiscard]] Json* find_share(const QString& token);
    // Applies file changes (none: delete) as one version of the source, as the AI or the
    // autosave history would; returns its number.
    qint64 record_version(const QString& user_id, const QString& id, const QString& source,
        const QString& message, const std::map<QString, std::optional<File>>& changes);
    [[nodiscard]] std::vector<QString> ids(const QString& user_id) const;
    [[nodiscard]] static QString hash(const QByteArray& bytes);
    [[nodiscard]] static QByteArray etag(const Project& project);

private:
    struct UserData {
        std::map<QString, Project> projects; // by id
        std::vector<QString> order; // creation order
        std::map<QString, QString> origins; // import origin → project id
        Json folders = Json::object();
    };

    void touch(Project& project);
    static Json file_json(const QString& path, const File& file);
    static std::optional<File> file_of(const Json& record);

    std::map<QString, UserData> m_users;
    int m_next_id { 1 };
    qint64 m_clock { 0 };
};

} // namespace zrv::cloud_test
