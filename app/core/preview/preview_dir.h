#pragma once

#include "app/core/project/project.h"
#include "app/core/project/workspace.h"

#include "engine/base/result.h"

#include <QSet>
#include <QString>

#include <map>

namespace zrv::preview {

// The file in a preview folder that records what was written there: path -> content hash.
inline constexpr char kManifestName[] = ".tobrin-written.json";

// The folder every project's preview folder lives in: "<application data>/preview".
[[nodiscard]] QString preview_root();

// The preview folder of a project under root. The project id names it when it is 1 to 64
// letters, digits, "_" or "-"; any other id (the empty one included) would let the service
// pick what is written and deleted, so the 40 hex digits of the SHA-1 of the project's own
// folder path stand in for it.
[[nodiscard]] QString preview_folder(
    const QString& root, const QString& project_id, const QString& project_folder);

// The manifest of a preview folder; empty when missing, unreadable or not an object. Entries
// whose path could leave the folder are dropped.
[[nodiscard]] std::map<QString, QString> read_manifest(const QString& folder);

// Brings a preview folder up to date and answers the number of files written. A file is
// written only when the manifest records another hash for it or it is missing; deleted paths
// the manifest knows are removed. A full write into a folder without a manifest clears the
// folder first. Only relative paths without "..", empty segments, "\" or NUL are written or
// deleted, never through a link that leads out of the folder, and links are removed rather
// than followed. Blocking: runs on a worker.
[[nodiscard]] Result<int> write_preview_dir(
    const QString& folder, const project::FileMap& files, const QSet<QString>& deleted, bool full);

// The workspace's preview writer on write_preview_dir: runs on the thread pool and answers
// on the UI thread. Paths the manifest knows and the project no longer has are deleted.
[[nodiscard]] project::PreviewWriter preview_dir_writer();

} // namespace zrv::preview
