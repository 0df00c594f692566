#pragma once

#include "engine/base/result.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zrv::project {
class ProjectWorkspace;
class Workspace;
}

namespace zrv::preview {

// A plugin a mini game's "game.json" names: the member key, the provider's AppID, the
// version and an optional path of its code in the project. Plain value; any thread.
struct GamePlugin {
    QString name;
    QString provider;
    QString version;
    std::optional<QString> path;

    // "__plugin__/<provider>/<version>": where an imported plugin's code lives.
    [[nodiscard]] QString dir() const;
    bool operator==(const GamePlugin&) const = default;
};

// A plugin's files: relative paths ("/"-separated) and their bytes, in insertion order; a
// path set again keeps its place.
class PluginFiles {
public:
    void set(const QString& path, QByteArray bytes);
    void remove(const QString& path);
    [[nodiscard]] const QByteArray* find(const QString& path) const;
    [[nodiscard]] bool contains(const QString& path) const { return find(path) != nullptr; }
    [[nodiscard]] bool empty() const { return m_entries.empty(); }
    [[nodiscard]] std::size_t size() const { return m_entries.size(); }
    [[nodiscard]] const std::vector<std::pair<QString, QByteArray>>& entries() const
    {
        return m_entries;
    }
    [[nodiscard]] QStringList paths() const;

private:
    std::vector<std::pair<QString, QByteArray>> m_entries;
};

// What the project declares and holds. A broken "game.json" or "plugin.json" never fails: it
// means no plugins, or the main script "index".
[[nodiscard]] std::vector<GamePlugin> declared_plugins(const project::Workspace& workspace);
[[nodiscard]] bool has_plugin(const project::Workspace& workspace, const GamePlugin& plugin);
// Declared plugins with a provider and a version that the project lacks, in declaration order.
[[nodiscard]] std::vector<GamePlugin> missing_plugins(const project::Workspace& workspace);

// Whether a provider AppID or a version may name a folder: letters, digits, "_", "." and "-",
// and neither "." nor "..".
[[nodiscard]] bool plugin_name_part_ok(const QString& part);
// Whether a relative path may be written below a plugin's folder: no empty, "." or ".."
// segment, no "\", NUL or other control characters, not absolute.
[[nodiscard]] bool plugin_relative_path_ok(const QString& path);

// The platform's plugin library on the cloud service. `done` runs on the UI thread unless
// `context` is gone first.
//
// Asks the library to install the plugins into the project; answers the names it installed
// (after taking the installed plugins' files from the service into the workspace), or the
// request's failure. An empty list answers at once without a request.
void install_from_library(project::ProjectWorkspace& workspace,
    const std::vector<GamePlugin>& plugins, QObject* context,
    std::function<void(Result<QStringList>)> done);
// Offers an imported plugin to the library; answers the review status ("approved",
// "pending", ...; "" when the reply names none), or none when the request fails.
void contribute_plugin(project::ProjectWorkspace& workspace, const GamePlugin& plugin,
    QObject* context, std::function<void(std::optional<QString>)> done);

// Reading plugin code from outside the project (any thread).
//
// A folder (symbolic links not followed, files below a segment starting with "." skipped),
// a ".wxapkg" package or a single ".js" file; none when nothing usable is there.
[[nodiscard]] std::optional<PluginFiles> read_plugin_source(const QString& path);
// The files of a ".wxapkg" package; none when it is not one, is cut short anywhere, or names
// a file with a path that could leave the plugin's folder.
[[nodiscard]] std::optional<PluginFiles> unpack_wxapkg(const QByteArray& bytes);
// Unwraps wrapping folders and, without a main, moves a compiled plugin module (or a lone
// script) to "index.js".
[[nodiscard]] PluginFiles normalize_plugin(PluginFiles files);
[[nodiscard]] bool plugin_has_main(const PluginFiles& files);

// Writes the files below the plugin's folder in the workspace (text files as text, others as
// bytes) and saves; answers the number of files. Refuses, writing nothing, when the provider,
// the version or any path could leave that folder.
[[nodiscard]] Result<int> import_plugin(
    project::ProjectWorkspace& workspace, const GamePlugin& plugin, const PluginFiles& files);

// The plugin caches of WeChat DevTools on this machine: "<data>/<profile>/WeappCache/
// WeappPluginCache" for the tool's data folder "微信开发者工具" under
// "$HOME/Library/Application Support" and under the XDG config and data homes.
[[nodiscard]] QStringList devtools_cache_dirs();
// Files and folders in those caches whose path names the plugin's provider (not below a
// folder already taken); those naming its version first.
[[nodiscard]] QStringList find_in_devtools(const GamePlugin& plugin);

} // namespace zrv::preview
