#pragma once

#include "app/core/net/api_error.h"
#include "app/core/project/project.h"

#include <QObject>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace zrv::cloud {
class Api;
}

namespace zrv::project {

// The service's answer types as this module uses them, named once so a change of the cloud
// client's result type touches one line.
template <typename T> using ServiceResult = cloud::ApiResult<T>;
using ServiceError = cloud::ApiError;

// The id as one percent-encoded path component.
[[nodiscard]] QString id_component(const QString& id);

struct OpenedProject {
    Project project;
    FileMap files;
};

// Reads a project document {project, files}: entries that are not objects or lack a path are
// dropped, a repeated path keeps the later record. Fails (none) when the document or its
// project entry is not an object. Pure; runs on any thread.
[[nodiscard]] std::optional<OpenedProject> decode_project(const Json& document);
[[nodiscard]] std::optional<OpenedProject> decode_project_text(const QByteArray& text);

// The stateless set of service calls over project records. Each completes through its
// callback unless context is given and destroyed first. UI thread only.
class Projects {
public:
    template <typename T> using Done = std::function<void(ServiceResult<T>)>;

    explicit Projects(cloud::Api& api)
        : m_api(api)
    {
    }

    // Latest change first; entries that are not objects are skipped.
    void list(QObject* context, Done<std::vector<Project>> done);
    void open(const QString& id, QObject* context, Done<OpenedProject> done);
    // Files are sent as {path, text} in the given order.
    void create(const QString& name, const QString& template_id,
        const std::vector<std::pair<QString, QString>>& files, QObject* context,
        Done<Project> done);
    void rename(const QString& id, const QString& name, QObject* context, Done<Project> done);
    void remove(const QString& id, QObject* context, Done<void> done);
    // The answer object: the project's updated fields.
    void save_files(const QString& id, const FileMap& files, const QStringList& deleted,
        QObject* context, Done<Json> done);

    // Reads a `projects` list answer; none when it is not a list.
    [[nodiscard]] static std::optional<std::vector<Project>> read_list(const Json& answer);

private:
    cloud::Api& m_api;
};

} // namespace zrv::project
