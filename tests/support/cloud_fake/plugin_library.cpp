/*
 * Keeps plugin files by provider and version, with paths relative to the plugin's own directory.
 * Installing adds the directory prefix and writes the files through the project store as one
 * recorded version; contributing finds the files by that prefix and strips it again. Both routes
 * first look the project up for the calling user.
 */
#include "tests/support/cloud_fake/plugin_library.h"

#include "tests/support/cloud_fake/fake_json.h"

#include <QRegularExpression>

namespace zrv::cloud_test {

namespace {

// The closing slash keeps versions apart when used as a prefix: "1.0/" does not match files below
// "1.0.1/".
QString dir_of(const QString& provider, const QString& version)
{
    return QStringLiteral("__plugin__/") + provider + QLatin1Char('/') + version + QLatin1Char('/');
}

} // namespace

// Replaces the whole file set when the pair is already known.
void FakePluginLibrary::add(const QString& provider, const QString& version, Files files)
{
    m_plugins[{ provider, version }] = std::move(files);
}

bool FakePluginLibrary::has(const QString& provider, const QString& version) const
{
    return m_plugins.contains({ provider, version });
}

std::optional<FakeResponse> FakePluginLibrary::handle(
    const FakeRequest& request, const QString& user_id, FakeProjectStore& projects)
{
    static const QRegularExpression route(
        QStringLiteral("^/api/projects/([^/]+)/plugins/(install|contribute)$"));
    const auto match = route.match(request.path);
    if (!match.hasMatch() || request.method != "POST") return std::nullopt;
    // Decoded after the match, so an escaped slash in the id cannot change which route is seen.
    const QString id = QUrl::fromPercentEncoding(match.captured(1).toUtf8());
    FakeProjectStore::Project* project = projects.find(user_id, id);
    if (!project) return FakeResponse::json({ { "error", "项目不存在" } }, 404);
    const Json body = request.json();

    if (match.captured(2) == QLatin1String("install")) {
        const auto list = body.is_object() ? body.find("plugins") : body.end();
        if (!body.is_object() || list == body.end() || !list->is_array())
            return FakeResponse::json({ { "error", "格式不对" } }, 400);
        Json installed = Json::array();
        // Collects the files of all wanted plugins, so one request makes at most one project
        // version.
        std::map<QString, std::optional<FakeProjectStore::File>> changes;
        for (const Json& wanted : *list) {
            const QString provider = text_of(wanted, "provider");
            const QString version = text_of(wanted, "version");
            const auto known = m_plugins.find({ provider, version });
            // An unknown plugin is skipped without an error; the caller notices by its absence
            // from "installed".
            if (known == m_plugins.end()) continue;
            for (const auto& [path, file] : known->second)
                changes[dir_of(provider, version) + path] = file;
            installed.push_back({ { "name", text_of(wanted, "name").toStdString() },
                { "provider", provider.toStdString() }, { "version", version.toStdString() } });
        }
        // When nothing known was asked for, the project gets no empty version and its timestamp
        // stays.
        if (!changes.empty())
            projects.record_version(user_id, id, QStringLiteral("plugin"),
                QStringLiteral("装上平台插件库的插件"), changes);
        return FakeResponse::json({ { "installed", installed } });
    }

    // text_of() gives an empty string for a body that is not an object, so the check below covers
    // malformed bodies too.
    const QString provider = text_of(body, "provider");
    const QString version = text_of(body, "version");
    if (provider.isEmpty() || version.isEmpty())
        return FakeResponse::json({ { "error", "格式不对" } }, 400);
    const QString prefix = dir_of(provider, version);
    Files files;
    for (const auto& [path, file] : project->files)
        if (path.startsWith(prefix)) files[path.mid(prefix.size())] = file;
    if (files.empty()) return FakeResponse::json({ { "error", "项目里没有这个插件" } }, 404);
    // Stored whatever the review status, so has() and install see the plugin even while the answer
    // says "pending". A repeated contribution replaces the files but adds another entry to the
    // list of contributions.
    m_plugins[{ provider, version }] = std::move(files);
    m_contributed.emplace_back(provider, version);
    return FakeResponse::json({ { "status", m_approve ? "approved" : "pending" } });
}

} // namespace zrv::cloud_test
