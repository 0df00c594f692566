#include "app/core/preview/preview_dir.h"

#include "app/core/project/project_paths.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <filesystem>

namespace zrv::preview {

namespace fs = std::filesystem;

namespace {

constexpr char kManifestTemp[] = ".tobrin-written.json.tmp";

fs::path native(const QString& path)
{
    return fs::path(path.toStdString());
}

bool is_link(const QString& path)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(native(path), ec));
}

// Walks the folders of a project path below the preview folder, making the missing ones when
// asked. Fails on a folder that is a link or not a folder, so nothing is ever written or
// deleted outside the preview folder through a link planted inside it.
bool walk_parents(const QString& folder, const QString& path, bool make)
{
    const qsizetype cut = path.lastIndexOf(u'/');
    if (cut < 0) return true;
    QString at = folder;
    for (const QString& segment : path.left(cut).split(u'/')) {
        at += u'/' + segment;
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(native(at), ec);
        if (fs::is_symlink(status)) return false;
        if (fs::is_directory(status)) continue;
        if (!make || fs::exists(status) || !fs::create_directory(native(at), ec) || ec)
            return false;
    }
    return true;
}

// A project path the writer may touch: safe, and not one of the manifest's own files.
bool writable_path(const QString& path)
{
    return project::is_safe_path(path) && path != QLatin1String(kManifestName)
        && path != QLatin1String(kManifestTemp);
}

Result<void> write_manifest(const QString& folder, const std::map<QString, QString>& manifest)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto& [path, hash] : manifest)
        json[path.toStdString()] = hash.toStdString();
    const QString temp = folder + u'/' + QLatin1String(kManifestTemp);
    // A leftover temporary (or a link planted in its place) goes first, so the open below
    // makes a new file and never writes through a link.
    std::error_code ec;
    fs::remove(native(temp), ec);
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return Error::make(
            ErrorKind::Io, "cannot write the manifest: " + out.errorString().toStdString());
    const std::string text = json.dump();
    const bool written = out.write(text.data(), qint64(text.size())) == qint64(text.size());
    out.close();
    if (!written) return Error::make(ErrorKind::Io, "cannot write the manifest");
    fs::rename(native(temp), native(folder + u'/' + QLatin1String(kManifestName)), ec);
    if (ec) return Error::make(ErrorKind::Io, "cannot replace the manifest: " + ec.message());
    return {};
}

} // namespace

QString preview_root()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/preview");
}

QString preview_folder(
    const QString& root, const QString& project_id, const QString& project_folder)
{
    // Checked by hand: a pattern's "$" would also take an id ending in a line break.
    const bool valid = !project_id.isEmpty() && project_id.size() <= 64
        && std::all_of(project_id.begin(), project_id.end(), [](QChar c) {
               return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')
                   || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
           });
    if (valid) return root + u'/' + project_id;
    const QByteArray digest
        = QCryptographicHash::hash(project_folder.toUtf8(), QCryptographicHash::Sha1).toHex();
    return root + u'/' + QString::fromLatin1(digest);
}

std::map<QString, QString> read_manifest(const QString& folder)
{
    std::map<QString, QString> out;
    QFile in(folder + u'/' + QLatin1String(kManifestName));
    if (!in.open(QIODevice::ReadOnly)) return out;
    const auto json = nlohmann::json::parse(in.readAll().toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return out;
    for (const auto& [key, value] : json.items()) {
        const QString path = QString::fromStdString(key);
        if (!writable_path(path) || !value.is_string()) continue;
        out.emplace(path, QString::fromStdString(value.get<std::string>()));
    }
    return out;
}

Result<int> write_preview_dir(
    const QString& folder, const project::FileMap& files, const QSet<QString>& deleted, bool full)
{
    // Read what was written before; a full write into a folder that has no record starts
    // from an empty folder, so files of an earlier run cannot linger.
    std::map<QString, QString> manifest = read_manifest(folder);
    std::error_code ec;
    if (full && manifest.empty() && (QFileInfo::exists(folder) || is_link(folder))) {
        // remove_all removes a link itself and never descends through one.
        fs::remove_all(native(folder), ec);
        if (ec)
            return Error::make(
                ErrorKind::Io, "cannot clear " + folder.toStdString() + ": " + ec.message());
    }
    if (is_link(folder))
        return Error::make(ErrorKind::Io, "the preview folder is a link: " + folder.toStdString());
    if (!QDir().mkpath(folder))
        return Error::make(ErrorKind::Io, "cannot make " + folder.toStdString());

    // Write the files whose content changed or went missing.
    int count = 0;
    for (const auto& [path, file] : files) {
        if (!writable_path(path)) continue;
        const QByteArray bytes = file.data();
        const QString hash = project::content_hash(bytes);
        const QString full_path = folder + u'/' + path;
        const QFileInfo info(full_path);
        auto known = manifest.find(path);
        if (known != manifest.end() && known->second == hash && info.isFile() && !info.isSymLink())
            continue;
        // A path under a link or under a file is left out rather than failing the rest.
        if (!walk_parents(folder, path, true)) continue;
        // QSaveFile writes to the target of a link, so a link in the file's place goes first.
        if (info.isSymLink()) fs::remove(native(full_path), ec);
        QSaveFile out(full_path);
        if (!out.open(QIODevice::WriteOnly))
            return Error::make(ErrorKind::Io, out.errorString().toStdString());
        out.write(bytes);
        if (!out.commit()) return Error::make(ErrorKind::Io, out.errorString().toStdString());
        manifest[path] = hash;
        ++count;
    }

    // Remove the deleted files this folder holds.
    for (auto it = manifest.begin(); it != manifest.end();) {
        if (!deleted.contains(it->first)) {
            ++it;
            continue;
        }
        const QString full_path = folder + u'/' + it->first;
        // remove deletes a link itself, never what it points at.
        if (walk_parents(folder, it->first, false)) fs::remove(native(full_path), ec);
        it = manifest.erase(it);
    }

    if (auto written = write_manifest(folder, manifest); written.is_error())
        return written.release_error();
    return count;
}

project::PreviewWriter preview_dir_writer()
{
    return [](const QString& folder, project::FileMap changed, QSet<QString> present, bool full,
               std::function<void(Result<int>)> done) {
        QFuture<Result<int>> future = QtConcurrent::run(
            [folder, changed = std::move(changed), present = std::move(present), full] {
                QSet<QString> deleted;
                for (const auto& entry : read_manifest(folder)) {
                    if (!present.contains(entry.first)) deleted.insert(entry.first);
                }
                return write_preview_dir(folder, changed, deleted, full);
            });
        future.then(QCoreApplication::instance(),
            [done = std::move(done)](Result<int> result) { done(std::move(result)); });
    };
}

} // namespace zrv::preview
