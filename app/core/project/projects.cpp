#include "app/core/project/projects.h"

#include "app/core/net/api.h"
#include "app/core/net/user.h"
#include "app/l10n/l10n.h"

#include <QUrl>

namespace zrv::project {

namespace {

ServiceError shape_error()
{
    return ServiceError { 0,
        app::t("服务器的回答看不懂"), std::nullopt };
}

} // namespace

QString id_component(const QString& id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

std::optional<OpenedProject> decode_project(const Json& document)
{
    if (!document.is_object()) return std::nullopt;
    auto project = document.find("project");
    if (project == document.end() || !project->is_object()) return std::nullopt;
    OpenedProject out { Project(*project), {} };
    auto files = document.find("files");
    if (files != document.end() && files->is_array()) {
        for (const Json& entry : *files) {
            if (!entry.is_object()) continue;
            const QString path = cloud::json_text(entry, "path");
            if (path.isEmpty()) continue;
            out.files[path] = FileData::from_json(entry);
        }
    }
    return out;
}

std::optional<OpenedProject> decode_project_text(const QByteArray& text)
{
    Json document = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (document.is_discarded()) return std::nullopt;
    return decode_project(document);
}

std::optional<std::vector<Project>> Projects::read_list(const Json& answer)
{
    if (!answer.is_object()) return std::nullopt;
    auto list = answer.find("projects");
    if (list == answer.end() || !list->is_array()) return std::nullopt;
    std::vector<Project> out;
    for (const Json& entry : *list)
        if (entry.is_object()) out.emplace_back(entry);
    sort_by_updated(out);
    return out;
}

void Projects::list(QObject* context, Done<std::vector<Project>> done)
{
    m_api.get(QStringLiteral("/api/projects"), context, [done](auto answer) {
        if (answer.is_error()) return done(answer.error());
        auto list = read_list(answer.value());
        if (!list) return done(shape_error());
        done(std::move(*list));
    });
}

void Projects::open(const QString& id, QObject* context, Done<OpenedProject> done)
{
    m_api.get(QStringLiteral("/api/projects/") + id_component(id), context, [done](auto answer) {
        if (answer.is_error()) return done(answer.error());
        auto opened = decode_project(answer.value());
        if (!opened) return done(shape_error());
        done(std::move(*opened));
    });
}

void Projects::create(const QString& name, const QString& template_id,
    const std::vector<std::pair<QString, QString>>& files, QObject* context, Done<Project> done)
{
    Json list = Json::array();
    for (const auto& [path, text] : files)
        list.push_back(Json { { "path", to_std(path) }, { "text", to_std(text) } });
    Json body { { "name", to_std(name) }, { "template", to_std(template_id) },
        { "files", std::move(list) } };
    m_api.post(QStringLiteral("/api/projects"), std::move(body), context, [done](auto answer) {
        if (answer.is_error()) return done(answer.error());
        if (!answer.value().is_object()) return done(shape_error());
        done(Project(answer.value()));
    });
}

void Projects::rename(const QString& id, const QString& name, QObject* context, Done<Project> done)
{
    m_api.patch(QStringLiteral("/api/projects/") + id_component(id), Json { { "name", to_std(name) } },
        context, [done](auto answer) {
            if (answer.is_error()) return done(answer.error());
            if (!answer.value().is_object()) return done(shape_error());
            done(Project(answer.value()));
        });
}

void Projects::remove(const QString& id, QObject* context, Done<void> done)
{
    m_api.del(QStringLiteral("/api/projects/") + id_component(id), context, [done](auto answer) {
        if (answer.is_error()) return done(answer.error());
        done(ServiceResult<void> {});
    });
}

void Projects::save_files(const QString& id, const FileMap& files, const QStringList& deleted,
    QObject* context, Done<Json> done)
{
    Json list = Json::array();
    for (const auto& [path, file] : files)
        list.push_back(file.to_json(path));
    Json removed = Json::array();
    for (const QString& path : deleted)
        removed.push_back(to_std(path));
    m_api.put(QStringLiteral("/api/projects/") + id_component(id) + QStringLiteral("/files"),
        Json { { "files", std::move(list) }, { "delete", std::move(removed) } }, context,
        [done](auto answer) {
            if (answer.is_error()) return done(answer.error());
            done(answer.value().is_object() ? answer.value() : Json::object());
        });
}

} // namespace zrv::project
