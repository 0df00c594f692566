#pragma once

#include "app/core/project/project.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace zrv::project {

class FilePickers;

// The outcome of an export: the written path, or the failure's text; neither when the user
// cancelled the save dialog.
struct ExportOutcome {
    std::optional<QString> path;
    std::optional<QString> error;
};

// The suggested file name: runs of blanks and \ / : * ? " < > | become one "-", then ".zip".
[[nodiscard]] QString zip_name(const QString& project_name);

// A ZIP archive with one deflated entry per file in map order (UTF-8 names, mode 644, the
// given time). Takes its input by value: run it off the UI thread. Entries whose path fails
// the path check are left out.
[[nodiscard]] std::optional<QByteArray> zip_files(
    FileMap files, QDateTime time = QDateTime::currentDateTime());

// Packs the files off the UI thread, asks where to save, writes through a temporary file and
// a rename. Never fails: failures come back as their text.
void export_zip(const QString& project_name, FileMap files, FilePickers& pickers, QObject* context,
    std::function<void(ExportOutcome)> done);

} // namespace zrv::project
