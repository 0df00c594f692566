/*
 * Finds, fetches, unpacks and writes the plugins declared in a game's game.json.
 * declared_plugins() reads the declarations, and missing_plugins() narrows them to those whose
 * main script is absent. install_from_library() gets plugins from the service; for local sources,
 * read_plugin_source() turns a folder, package or script into PluginFiles, normalize_plugin()
 * tries to bring the main script to the top, and import_plugin() checks the names and writes the
 * files. find_in_devtools() lists local paths that may hold a plugin. The service functions report
 * through their done callback, which may run before they return.
 */
#include "app/core/preview/game_plugins.h"

#include "app/core/net/api.h"
#include "app/core/project/project_search.h"
#include "app/core/project/projects.h"
#include "app/core/project/workspace.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace zrv::preview {

namespace {

const QString kPluginRoot = QStringLiteral("__plugin__");
constexpr int kEntrySniffBytes = 200;

// Gives Undefined for text that does not parse, so callers need a single isObject() test to cover
// broken and unsuitable JSON alike.
QJsonValue decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) return QJsonValue(QJsonValue::Undefined);
    if (doc.isObject()) return doc.object();
    if (doc.isArray()) return doc.array();
    return QJsonValue(QJsonValue::Undefined);
}

// The text of a project file, none when it is missing or stored as bytes.
std::optional<QString> file_text(const project::Workspace& workspace, const QString& path)
{
    // An entry that is not binary but has no text loaded yields an empty string, which callers can
    // tell apart from a missing file.
    const auto it = workspace.files().find(path);
    if (it == workspace.files().end() || it->second.is_binary()) return std::nullopt;
    return it->second.text.value_or(QString());
}

// The main script named by a "plugin.json" ("./lib/main.js" → "lib/main"); "index" when it
// is missing, not an object or names no text.
QString main_of(const std::optional<QByteArray>& plugin_json)
{
    if (!plugin_json) return QStringLiteral("index");
    const QJsonValue doc = decode(*plugin_json);
    if (!doc.isObject()) return QStringLiteral("index");
    const QJsonValue main = doc.toObject().value(QStringLiteral("main"));
    if (!main.isString()) return QStringLiteral("index");
    QString name = main.toString();
    if (name.startsWith(QLatin1String("./"))) name = name.mid(2);
    if (name.endsWith(QLatin1String(".js"))) name.chop(3);
    return name;
}

// A folder counts as a plugin only if its main script exists: with main "./lib/a.js" in
// plugin.json it needs lib/a.js, and without a plugin.json it needs index.js.
bool dir_has_main(const project::Workspace& workspace, const QString& folder)
{
    const auto json = file_text(workspace, folder + QStringLiteral("/plugin.json"));
    const QString main = main_of(json ? std::optional<QByteArray>(json->toUtf8()) : std::nullopt);
    return workspace.has_file(folder + QLatin1Char('/') + main + QStringLiteral(".js"));
}

cloud::Json plugin_record(const GamePlugin& plugin)
{
    return cloud::Json { { "name", plugin.name.toStdString() },
        { "provider", plugin.provider.toStdString() },
        { "version", plugin.version.toStdString() } };
}

// The project id is percent-encoded so that a slash or other special character in it stays within
// one path segment.
QString plugins_route(const project::ProjectWorkspace& workspace, const char* what)
{
    return QStringLiteral("/api/projects/")
        + QString::fromLatin1(QUrl::toPercentEncoding(workspace.project().id()))
        + QStringLiteral("/plugins/") + QLatin1String(what);
}

// Strings come back without quotes and other values as their JSON text, so a version written as
// the number 3 reads as "3".
QString json_text(const cloud::Json& value)
{
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// Reads four bytes, most significant first: 00 00 01 02 gives 258. There is no bounds check, so
// the caller must make sure that at + 4 lies within the data. The unsigned pointer keeps bytes
// above 0x7F from being sign-extended.
quint32 be32(const QByteArray& bytes, qsizetype at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// The first segment of a path and whether the path has more than one.
std::pair<QString, bool> first_segment(const QString& path)
{
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    // "index.js" gives {"index.js", false} and "pkg/lib/a.js" gives {"pkg", true}, which lets
    // normalize_plugin() tell a file at the top from a folder.
    if (slash < 0) return { path, false };
    return { path.left(slash), true };
}

bool begins_compiled_module(const QByteArray& bytes)
{
    // Only the start is decoded, since bundles can be large. A character cut in half at the end
    // does no harm, because only the prefix after leading white space is compared.
    const QString head = QString::fromUtf8(bytes.left(kEntrySniffBytes));
    qsizetype i = 0;
    while (i < head.size() && head[i].isSpace())
        ++i;
    return QStringView(head).mid(i).startsWith(QLatin1String("define(\"__plugin__/"));
}

} // namespace

// Provider "abc" with version "1.2.0" gives "__plugin__/abc/1.2.0". The parts are joined
// unchecked, so import_plugin() validates both before it writes there.
QString GamePlugin::dir() const
{
    return kPluginRoot + QLatin1Char('/') + provider + QLatin1Char('/') + version;
}

// Keeps paths unique: a known path gets the new bytes and keeps its position, a new one goes to
// the end. When a package lists a name twice, the later content therefore wins.
void PluginFiles::set(const QString& path, QByteArray bytes)
{
    for (auto& entry : m_entries)
        if (entry.first == path) {
            entry.second = std::move(bytes);
            return;
        }
    m_entries.emplace_back(path, std::move(bytes));
}

void PluginFiles::remove(const QString& path)
{
    std::erase_if(m_entries, [&](const auto& entry) { return entry.first == path; });
}

// The pointer stays valid only until the entries change; copy the bytes before calling set() or
// remove().
const QByteArray* PluginFiles::find(const QString& path) const
{
    for (const auto& entry : m_entries)
        if (entry.first == path) return &entry.second;
    return nullptr;
}

QStringList PluginFiles::paths() const
{
    QStringList out;
    for (const auto& entry : m_entries)
        out << entry.first;
    return out;
}

std::vector<GamePlugin> declared_plugins(const project::Workspace& workspace)
{
    const std::string text = file_text(workspace, QStringLiteral("game.json"))
                                 .value_or(QStringLiteral("{}"))
                                 .toStdString();
    // Ordered: plugins come in the order the file declares them.
    const cloud::Json doc = cloud::Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return {};
    const auto plugins = doc.find("plugins");
    if (plugins == doc.end() || !plugins->is_object()) return {};
    std::vector<GamePlugin> out;
    for (const auto& [key, value] : plugins->items()) {
        if (!value.is_object()) continue;
        GamePlugin plugin;
        plugin.name = QString::fromStdString(key);
        // A lambda may not capture a structured binding under clang 14: name the entry.
        const auto& entry = value;
        const auto text_of = [&](const char* member) {
            // An absent member becomes an empty string. The plugin is still listed, and
            // missing_plugins() later passes over it if provider or version is empty.
            const auto it = entry.find(member);
            return it == entry.end() ? QString() : json_text(*it);
        };
        plugin.provider = text_of("provider");
        plugin.version = text_of("version");
        // Stays unset unless it is a string, which has_plugin() takes to mean that only the
        // standard folder should be searched.
        const auto path = value.find("path");
        if (path != value.end() && path->is_string())
            plugin.path = QString::fromStdString(path->get<std::string>());
        out.push_back(std::move(plugin));
    }
    return out;
}

// Looks first at the declared path, as a script or as a folder, and then at the standard folder.
// For "./plugins/a/" the prefix and the last slash are removed, and "plugins/a" must hold its main
// script.
bool has_plugin(const project::Workspace& workspace, const GamePlugin& plugin)
{
    if (plugin.path) {
        QString path = *plugin.path;
        if (path.startsWith(QLatin1String("./")))
            path = path.mid(2);
        else if (path.startsWith(QLatin1Char('/')))
            path = path.mid(1);
        // A path of "./" or "/" has nothing left at this point, so only the standard folder is
        // tried.
        if (!path.isEmpty()) {
            if (path.endsWith(QLatin1String(".js")) && workspace.has_file(path)) return true;
            if (path.endsWith(QLatin1Char('/'))) path.chop(1);
            if (dir_has_main(workspace, path)) return true;
        }
    }
    return dir_has_main(workspace, plugin.dir());
}

std::vector<GamePlugin> missing_plugins(const project::Workspace& workspace)
{
    std::vector<GamePlugin> out;
    // The returned vector lives until the loop ends, so its elements can be moved out. Entries
    // without provider or version are skipped because they give no usable folder or request.
    for (GamePlugin& plugin : declared_plugins(workspace))
        if (!plugin.provider.isEmpty() && !plugin.version.isEmpty()
            && !has_plugin(workspace, plugin))
            out.push_back(std::move(plugin));
    return out;
}

// Accepts one folder name made of ASCII letters, digits, "_", "." and "-". "1.0.3" passes; "a/b",
// "." and ".." do not, as they would change the depth of the target path.
bool plugin_name_part_ok(const QString& part)
{
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
    return std::all_of(part.begin(), part.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'_' || c == u'.' || c == u'-';
    });
}

bool plugin_relative_path_ok(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) return false;
    for (QChar c : path)
        if (c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
    // split() keeps empty parts, so "a//b" and "a/" are refused along with "a/../b". A name such
    // as "a..b" passes, because only whole segments are compared.
    for (const QString& segment : path.split(QLatin1Char('/')))
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    return true;
}

// Asks the service to install the plugins, then opens the project from the service to copy their
// files into the workspace. On success done receives the names the service reported as installed;
// with an empty list or no service it is called before this function returns.
void install_from_library(project::ProjectWorkspace& workspace,
    const std::vector<GamePlugin>& plugins, QObject* context,
    std::function<void(Result<QStringList>)> done)
{
    if (plugins.empty()) return done(QStringList());
    cloud::Api* api = workspace.api();
    if (!api) return done(Error::make(ErrorKind::Network, "no service"));
    cloud::Json list = cloud::Json::array();
    for (const GamePlugin& plugin : plugins)
        list.push_back(plugin_record(plugin));
    // The replies arrive later, when the workspace may be gone. The guarded pointer turns null in
    // that case, and each callback tests it before use.
    QPointer<project::ProjectWorkspace> ws(&workspace);
    std::vector<GamePlugin> asked = plugins;
    api->post(plugins_route(workspace, "install"), cloud::Json { { "plugins", list } }, context,
        [ws, asked, context, done](cloud::ApiResult<cloud::Json> answer) {
            if (answer.is_error())
                return done(Error::make(ErrorKind::Network, answer.error().message.toStdString()));
            QStringList names;
            const cloud::Json& reply = answer.value();
            if (reply.is_object()) {
                const auto it = reply.find("installed");
                if (it != reply.end() && it->is_array())
                    for (const auto& entry : *it)
                        if (entry.is_object())
                            names << json_text(entry.value("name", cloud::Json("")));
            }
            // With nothing installed, or no workspace left to update, there is nothing to copy;
            // the names are still reported as a success.
            if (names.isEmpty() || !ws || !ws->api()) return done(names);
            // Only the installed plugins' folders are taken from the service: edits not yet
            // saved elsewhere in the project stay as they are.
            QStringList dirs;
            // The closing slash makes the prefix match whole folder names, so version "1.0" does
            // not also pick up files of "1.0.1".
            for (const GamePlugin& plugin : asked)
                if (names.contains(plugin.name)) dirs << plugin.dir() + QLatin1Char('/');
            project::Projects(*ws->api())
                .open(ws->project().id(), context,
                    [ws, dirs, names, done](project::ServiceResult<project::OpenedProject> r) {
                        if (r.is_error())
                            return done(
                                Error::make(ErrorKind::Network, r.error().message.toStdString()));
                        if (!ws) return done(names);
                        project::FileMap changed;
                        for (const auto& [path, data] : r.value().files) {
                            const QString& file = path;
                            if (std::any_of(dirs.begin(), dirs.end(),
                                    [&](const QString& d) { return file.startsWith(d); }))
                                changed.emplace(path, data);
                        }
                        ws->apply_server(ws->project(), changed, {});
                        done(names);
                    });
        });
}

// The result has three forms: no value when there is no service, the request failed or the reply
// is not an object; an empty string when the reply has no status; otherwise the status as text.
void contribute_plugin(project::ProjectWorkspace& workspace, const GamePlugin& plugin,
    QObject* context, std::function<void(std::optional<QString>)> done)
{
    cloud::Api* api = workspace.api();
    if (!api) return done(std::nullopt);
    api->post(plugins_route(workspace, "contribute"), plugin_record(plugin), context,
        [done](cloud::ApiResult<cloud::Json> answer) {
            if (answer.is_error() || !answer.value().is_object()) return done(std::nullopt);
            const auto it = answer.value().find("status");
            if (it == answer.value().end() || it->is_null()) return done(QString());
            done(json_text(*it));
        });
}

// Accepts a folder, a package or a single script, and gives nothing for any other kind of file or
// one that cannot be opened. Folders and packages go through normalize_plugin(); a single script
// already gets its final name here.
std::optional<PluginFiles> read_plugin_source(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        PluginFiles files;
        const QDir root(path);
        QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
            QDirIterator::Subdirectories);
        QStringList found;
        while (it.hasNext())
            found << root.relativeFilePath(it.next());
        // Sorting makes the result independent of the order the file system lists files in, which
        // matters because normalize_plugin() looks at the first entry and lets the last matching
        // script win.
        found.sort();
        for (const QString& relative : found) {
            const QString key = QString(relative).replace(QLatin1Char('\\'), QLatin1Char('/'));
            const QStringList segments = key.split(QLatin1Char('/'));
            // One segment starting with a dot excludes the file, so the contents of a folder like
            // ".git" are left out as well.
            if (std::any_of(segments.begin(), segments.end(),
                    [](const QString& s) { return s.startsWith(QLatin1Char('.')); }))
                continue;
            QFile file(root.filePath(relative));
            // A file that cannot be opened is left out and the rest of the folder is still read.
            if (!file.open(QIODevice::ReadOnly)) continue;
            files.set(key, file.readAll());
        }
        if (files.empty()) return std::nullopt;
        return normalize_plugin(std::move(files));
    }
    if (!info.exists()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    const QString name = info.fileName();
    // A package is recognised by its extension or its first byte, so one saved under another name
    // is still unpacked. This test comes before the ".js" one and takes precedence.
    if (name.endsWith(QLatin1String(".wxapkg"), Qt::CaseInsensitive)
        || (!bytes.isEmpty() && static_cast<unsigned char>(bytes[0]) == 0xBE)) {
        auto files = unpack_wxapkg(bytes);
        if (!files) return std::nullopt;
        return normalize_plugin(std::move(*files));
    }
    if (name.endsWith(QLatin1String(".js"), Qt::CaseInsensitive)) {
        PluginFiles files;
        // The script is stored as index.js whatever it was called, since main_of() falls back to
        // "index" without a plugin.json.
        files.set(QStringLiteral("index.js"), bytes);
        return files;
    }
    return std::nullopt;
}

// Reads the fixed 18-byte header, with the entry count at byte 14, and then the index. Each index
// entry holds a name length, the name, an offset and a length; the offset counts from the start of
// the package. Any inconsistency rejects the package, so a partial file set is never returned.
std::optional<PluginFiles> unpack_wxapkg(const QByteArray& bytes)
{
    constexpr qsizetype kIndexStart = 18;
    if (bytes.size() < kIndexStart || static_cast<unsigned char>(bytes[0]) != 0xBE
        || static_cast<unsigned char>(bytes[13]) != 0xED)
        return std::nullopt;
    const quint32 count = be32(bytes, 14);
    // 64-bit arithmetic throughout: offsets and lengths from the package never wrap.
    const qint64 size = bytes.size();
    qint64 at = kIndexStart;
    PluginFiles files;
    for (quint32 i = 0; i < count; ++i) {
        // The remaining size is compared before each read, which keeps be32() within the data. It
        // also ends the loop early when the count claims more entries than the index can hold.
        if (size - at < 4) return std::nullopt;
        const qint64 name_length = be32(bytes, at);
        at += 4;
        // The 8 covers the offset and length after the name: a 9-byte name such as "/index.js"
        // needs 17 more bytes here.
        if (size - at < name_length + 8) return std::nullopt;
        QString name = QString::fromUtf8(bytes.mid(at, name_length));
        at += name_length;
        const qint64 offset = be32(bytes, at);
        const qint64 length = be32(bytes, at + 4);
        at += 8;
        if (offset + length > size) return std::nullopt;
        // Leading slashes have to go before the check below, which refuses absolute paths:
        // "/index.js" is stored as "index.js".
        while (name.startsWith(QLatin1Char('/')))
            name.remove(0, 1);
        // A name that could leave the plugin's folder rejects the whole package.
        if (!plugin_relative_path_ok(name)) return std::nullopt;
        files.set(name, bytes.mid(offset, length));
    }
    return files;
}

bool plugin_has_main(const PluginFiles& files)
{
    const QByteArray* json = files.find(QStringLiteral("plugin.json"));
    const QString main = main_of(json ? std::optional<QByteArray>(*json) : std::nullopt);
    return files.contains(main + QStringLiteral(".js"));
}

// Works in two steps, each only while the main script is not found: first it peels off folders
// that wrap all the files, then it picks a script to serve as index.js. If no script stands out,
// the files are returned as they are after the first step.
PluginFiles normalize_plugin(PluginFiles files)
{
    // Turns "pkg/plugin.json" and "pkg/lib/a.js" into "plugin.json" and "lib/a.js". Each pass
    // shortens every path by one segment, so the loop ends; it stops as soon as a file lies at the
    // top or the first segments differ.
    while (!files.empty() && !plugin_has_main(files)) {
        const auto [first, nested] = first_segment(files.entries().front().first);
        const auto& top = first;
        const bool shared = nested
            && std::all_of(files.entries().begin(), files.entries().end(), [&](const auto& e) {
                   const auto [segment, more] = first_segment(e.first);
                   return more && segment == top;
               });
        if (!shared) break;
        PluginFiles unwrapped;
        for (const auto& [path, bytes] : files.entries())
            unwrapped.set(path.mid(first.size() + 1), bytes);
        files = std::move(unwrapped);
    }
    if (plugin_has_main(files)) return files;
    std::optional<QString> entry;
    int scripts = 0;
    QString lone;
    for (const auto& [path, bytes] : files.entries()) {
        if (!path.endsWith(QLatin1String(".js"))) continue;
        ++scripts;
        lone = path;
        // A script that starts as a compiled plugin module is preferred, the last one if there are
        // several. Failing that, a script is chosen only when it is the only one, so the code does
        // not pick among unrelated files.
        if (begins_compiled_module(bytes)) entry = path;
    }
    if (!entry && scripts == 1) entry = lone;
    if (entry && *entry != QLatin1String("index.js")) {
        // The bytes are copied out first because find() points into the entries that remove() is
        // about to change.
        QByteArray bytes = *files.find(*entry);
        files.remove(*entry);
        files.remove(QStringLiteral("index.js"));
        files.set(QStringLiteral("index.js"), std::move(bytes));
    }
    return files;
}

Result<int> import_plugin(
    project::ProjectWorkspace& workspace, const GamePlugin& plugin, const PluginFiles& files)
{
    if (!plugin_name_part_ok(plugin.provider) || !plugin_name_part_ok(plugin.version))
        return Error::make(ErrorKind::InvalidArgument,
            "插件的 provider 或 version 不能当目录名：" + plugin.provider.toStdString() + " "
                + plugin.version.toStdString());
    // All paths are checked before the first write, so one bad name leaves the workspace
    // untouched.
    for (const auto& [path, bytes] : files.entries())
        if (!plugin_relative_path_ok(path))
            return Error::make(
                ErrorKind::InvalidArgument, "插件里的文件名不安全：" + path.toStdString());
    const QString dir = plugin.dir();
    int written = 0;
    for (const auto& [path, bytes] : files.entries()) {
        const QString target = dir + QLatin1Char('/') + path;
        // Content that converts to text is stored as text and the rest as raw bytes. When create()
        // returns false, set_text() writes the text to that path instead.
        const auto text = project::as_text(target, bytes);
        if (!text) {
            workspace.put_bytes(target, bytes);
        } else if (!workspace.create(target, false, *text)) {
            workspace.set_text(target, *text);
        }
        ++written;
    }
    // The callback ignores its argument, so the returned count is the number of files put into the
    // workspace and says nothing about the outcome of the flush.
    if (written > 0) workspace.flush([](bool) {});
    return written;
}

// Builds the possible settings folders from the environment and returns the plugin caches that
// exist in their profile subfolders. The list is empty when none is found.
QStringList devtools_cache_dirs()
{
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) home = qEnvironmentVariable("USERPROFILE");
    const QString tool = QStringLiteral("微信开发者工具");
    QStringList roots;
    roots << home + QStringLiteral("/Library/Application Support/") + tool;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG variables take precedence, with ~/.config and ~/.local/share as the defaults when
    // they are unset or empty. Without a home folder either, that root is left out.
    if (config.isEmpty() && !home.isEmpty()) config = home + QStringLiteral("/.config");
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() && !home.isEmpty()) data = home + QStringLiteral("/.local/share");
    if (!config.isEmpty()) roots << config + QLatin1Char('/') + tool;
    if (!data.isEmpty()) roots << data + QLatin1Char('/') + tool;
    // Both XDG variables may name the same folder, which would otherwise list each cache twice.
    roots.removeDuplicates();
    QStringList out;
    for (const QString& root : roots) {
        const QDir dir(root);
        if (!dir.exists()) continue;
        // Profiles reached through links count too.
        for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString cache
                = dir.filePath(sub) + QStringLiteral("/WeappCache/WeappPluginCache");
            if (QFileInfo(cache).isDir()) out << cache;
        }
    }
    return out;
}

// Lists the files and folders whose path inside a cache contains the provider, with those that
// also contain the version first. These are candidates matched by name; their content is not
// examined.
QStringList find_in_devtools(const GamePlugin& plugin)
{
    QStringList taken;
    for (const QString& cache : devtools_cache_dirs()) {
        const QDir root(cache);
        // Folders come before their contents: a folder taken covers what lies below it.
        QStringList entries;
        QDirIterator it(cache,
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
            QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << it.next();
        // A folder's path is a prefix of the paths below it, so plain string order puts it ahead
        // of them, as the test below relies on.
        entries.sort();
        for (const QString& full : entries) {
            // Matching the relative path keeps a provider string that happens to occur in the
            // cache's own location from selecting everything.
            if (!root.relativeFilePath(full).contains(plugin.provider)) continue;
            // The added slash limits this to real descendants: taking "/c/p1" covers "/c/p1/a.js"
            // but not "/c/p10".
            const bool below = std::any_of(taken.begin(), taken.end(),
                [&](const QString& t) { return full.startsWith(t + QLatin1Char('/')); });
            if (!below) taken << full;
        }
    }
    // With "/c/p_1.0" and "/c/p_2.0" found and version "2.0" wanted, the second moves to the
    // front. Other versions stay in the list, and the order within each group is kept.
    std::stable_partition(taken.begin(), taken.end(),
        [&](const QString& path) { return path.contains(plugin.version); });
    return taken;
}

} // namespace zrv::preview
