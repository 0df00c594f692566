#pragma once

#include "app/core/project/project.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace zrv::project {

// Limits of one import. Entries over kMaxImportFileBytes are counted and left out; the
// totals end the import with a message naming the limit.
inline constexpr qint64 kMaxImportFileBytes = 10 * 1024 * 1024;
inline constexpr qint64 kMaxImportTotalBytes = qint64(1) << 30;
inline constexpr int kMaxImportEntries = 50'000;
inline constexpr qint64 kMaxTextBytes = 512 * 1024;

// Everything read from a folder or an archive: relative "/"-separated paths to bytes, in the
// order they were read (a repeated path keeps its first place and its last content).
struct RawFiles {
    std::vector<std::pair<QString, QByteArray>> files;
    // Left out for being over 10 MiB.
    int skipped { 0 };
    // Left out for being unsafe: names that would leave the project ("..", absolute or
    // drive-letter paths) and links, devices, pipes.
    int refused { 0 };

    void put(const QString& path, QByteArray bytes);
    [[nodiscard]] bool contains(const QString& path) const { return m_index.contains(path); }
    [[nodiscard]] qint64 total_bytes() const { return m_total; }

private:
    QHash<QString, size_t> m_index;
    qint64 m_total { 0 };
};

// An import that ended: cancelled by the user, or with a message to show as it comes (the
// service's status when the service refused, else 0).
struct ImportError {
    QString message;
    bool cancelled { false };
    int status { 0 };

    [[nodiscard]] static ImportError cancel() { return ImportError { {}, true, 0 }; }
};

template <typename T> class [[nodiscard]] ImportResult {
public:
    ImportResult(T value)
        : m_value(std::move(value))
    {
    }
    ImportResult(ImportError error)
        : m_value(std::move(error))
    {
    }
    [[nodiscard]] bool is_ok() const { return m_value.index() == 0; }
    [[nodiscard]] const T& value() const { return std::get<0>(m_value); }
    [[nodiscard]] T& value() { return std::get<0>(m_value); }
    [[nodiscard]] const ImportError& error() const { return std::get<1>(m_value); }

private:
    std::variant<T, ImportError> m_value;
};

// What was chosen from the input, ready to upload.
struct ImportPlan {
    QString name;
    FileMap files;
    QString note;

    [[nodiscard]] qint64 bytes() const;
    [[nodiscard]] bool is_game() const;
};

using Cancelled = std::function<bool()>;
using Progress = std::function<void(const QString& stage, double fraction)>;

// Whether the import leaves out this path (tool folders, source maps, OS litter).
[[nodiscard]] bool import_skips(const QString& path);

// Reads a folder without following links; links, pipes and devices are never opened. Blocks:
// run it off the UI thread. cancelled and progress are called on the calling thread.
[[nodiscard]] ImportResult<RawFiles> read_folder(
    const QString& path, const Cancelled& cancelled, const Progress& progress);
// Reads a ZIP archive from its file, entry by entry. Blocks: run it off the UI thread.
[[nodiscard]] ImportResult<RawFiles> read_zip(const QString& path);
// The same over archive bytes already in memory (fuzzing, tests).
[[nodiscard]] ImportResult<RawFiles> read_zip_bytes(const QByteArray& bytes);

// The package root found in the input and why project.config.json files were passed over.
struct AppRoot {
    QString prefix;
    QStringList notes;
};
[[nodiscard]] AppRoot find_app_root(const RawFiles& raw);
// The entries under the package root with the root removed, in input order.
[[nodiscard]] std::vector<std::pair<QString, QByteArray>> app_root(const RawFiles& raw);

[[nodiscard]] ImportPlan plan_import(const QString& name, const RawFiles& raw);

// The import name of a picked folder or ZIP file.
[[nodiscard]] QString import_name_of_folder(const QString& path);
[[nodiscard]] QString import_name_of_zip(const QString& file_name);

// The plan's files in upload batches of about 1.5 MiB of encoded JSON, app.json or
// game.json first; always at least one batch.
[[nodiscard]] std::vector<std::vector<QString>> import_batches(const FileMap& files);

// The wait before retry k (0-based) for a random factor in [0.8, 1.2).
[[nodiscard]] int retry_delay_ms(int attempt, double random);
// Whether a service failure with this status is worth another attempt.
[[nodiscard]] bool retryable_status(int status);
// "zem-" and 20 random lower-case letters and digits from a secure generator.
[[nodiscard]] QString import_origin();

} // namespace zrv::project
