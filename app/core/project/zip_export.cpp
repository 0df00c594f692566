/*
 * Packs a project's files into ZIP bytes in memory and saves them where the user picks. Packing
 * runs on a pool thread while the save dialog is asked for; each side stores its result in a
 * shared slot and calls the same closure, which writes the file once both slots are filled. The
 * libzip calls go through the table from zip_lib(), with the ownership of sources and archive
 * tracked by hand. Failures travel as empty optionals until the closure turns them into text.
 */
#include "app/core/project/zip_export.h"

#include "app/core/metrics/metrics.h"
#include "app/core/project/file_pickers.h"
#include "app/core/project/project_paths.h"
#include "app/core/project/zip_lib.h"
#include "app/l10n/l10n.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThreadPool>

#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace zrv::project {

// A whole run collapses to one dash, so "my app: v2" gives "my-app-v2.zip": the blank is one run,
// the colon with its blank another.
QString zip_name(const QString& project_name)
{
    static const QRegularExpression runs(QStringLiteral("[\\s\\\\/:*?\"<>|]+"));
    QString name = project_name;
    name.replace(runs, QStringLiteral("-"));
    return name + QStringLiteral(".zip");
}

std::optional<QByteArray> zip_files(FileMap files, QDateTime time)
{
    // libzip writes nothing for an archive without entries; an empty ZIP is the end record
    // alone.
    if (std::none_of(files.begin(), files.end(),
            [](const auto& entry) { return is_safe_path(entry.first); }))
        return QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    // Asked for only after the empty case, so an archive without entries needs no library at all.
    const ZipLib* lib = zip_lib();
    if (!lib) return std::nullopt;
    const ZipLib& z = *lib;
    zip_error_t error;
    z.zip_error_init(&error);
    zip_source_t* sink = z.zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!sink) return std::nullopt;
    // On success the archive takes over the reference to the sink; on failure it stays with the
    // caller, hence the free below.
    zip_t* archive = z.zip_open_from_source(sink, ZIP_TRUNCATE, &error);
    z.zip_error_fini(&error);
    if (!archive) {
        z.zip_source_free(sink);
        return std::nullopt;
    }
    // The archive is closed into the sink, which has to outlive it.
    z.zip_source_keep(sink);
    const time_t mtime = static_cast<time_t>(time.toSecsSinceEpoch());

    // libzip reads the entries' bytes at close time, so they stay alive until then.
    std::vector<QByteArray> contents;
    contents.reserve(files.size());
    bool ok = true;
    for (auto& [path, file] : files) {
        if (!is_safe_path(path)) continue;
        contents.push_back(file.data());
        const QByteArray& bytes = contents.back();
        // The last 0 tells libzip not to free the bytes, since the QByteArray in contents owns
        // them.
        zip_source_t* source = z.zip_source_buffer(
            archive, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
        if (!source) {
            ok = false;
            break;
        }
        // A successful add hands the source to the archive; only after a negative index must it be
        // freed here.
        const zip_int64_t index = z.zip_file_add(
            archive, path.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            z.zip_source_free(source);
            ok = false;
            break;
        }
        const auto entry = static_cast<zip_uint64_t>(index);
        z.zip_set_file_compression(archive, entry, ZIP_CM_DEFLATE, 0);
        // Unix keeps the file mode in the upper 16 bits: S_IFREG | 0644 is 0x81A4, stored as
        // 0x81A40000.
        z.zip_file_set_external_attributes(
            archive, entry, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(S_IFREG | 0644) << 16);
        z.zip_file_set_mtime(archive, entry, mtime, 0);
    }
    // A successful close frees the archive, but a failed or skipped one leaves it open, so it is
    // discarded. The free then drops the reference kept above.
    if (!ok || z.zip_close(archive) != 0) {
        z.zip_discard(archive);
        z.zip_source_free(sink);
        return std::nullopt;
    }

    QByteArray out;
    if (z.zip_source_open(sink) == 0) {
        zip_stat_t stat;
        z.zip_stat_init(&stat);
        if (z.zip_source_stat(sink, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
            out.resize(static_cast<qsizetype>(stat.size));
        zip_int64_t filled = 0;
        while (filled < out.size()) {
            const zip_int64_t got = z.zip_source_read(
                sink, out.data() + filled, static_cast<zip_uint64_t>(out.size() - filled));
            // One read may return fewer bytes than asked, so the loop goes on until the announced
            // size is reached; stopping early fails the export.
            if (got <= 0) break;
            filled += got;
        }
        z.zip_source_close(sink);
        if (filled != out.size()) ok = false;
    } else {
        ok = false;
    }
    z.zip_source_free(sink);
    if (!ok) return std::nullopt;
    return out;
}

void export_zip(const QString& project_name, FileMap files, FilePickers& pickers, QObject* context,
    std::function<void(ExportOutcome)> done)
{
    const qsizetype count = static_cast<qsizetype>(files.size());
    // The outer optional says whether the result has arrived, the inner one whether there is any:
    // an arrived but empty value means packing failed or, for the path, that the user cancelled.
    auto archive = std::make_shared<std::optional<std::optional<QByteArray>>>();
    auto chosen = std::make_shared<std::optional<std::optional<QString>>>();
    QPointer<QObject> guard(context);

    // Both the archive and the chosen path must be in before writing; whichever comes last
    // writes.
    auto finish = [archive, chosen, guard, done, count] {
        if (!archive->has_value() || !chosen->has_value() || !guard) return;
        const std::optional<QString>& path_choice = **chosen;
        // Cancelling is checked first, so a cancelled export reports no error even when packing
        // failed.
        if (!path_choice) return done(ExportOutcome {});
        if (!**archive) return done(ExportOutcome { std::nullopt, app::t("打包 ZIP 失败") });
        QString path = *path_choice;
        if (!path.toLower().endsWith(QStringLiteral(".zip"))) path += QStringLiteral(".zip");
        // Nothing replaces the target before commit(), so returning early leaves an existing file
        // there as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return done(ExportOutcome { std::nullopt, file.errorString() });
        const QByteArray& bytes = ***archive;
        if (file.write(bytes) != bytes.size() || !file.commit())
            return done(ExportOutcome { std::nullopt, file.errorString() });
        if (auto* metrics = metrics::Metrics::instance())
            metrics->track(QStringLiteral("export_zip"), Json { { "files", count } });
        done(ExportOutcome { path, std::nullopt });
    };

    QThreadPool::globalInstance()->start(
        [files = std::move(files), archive, guard, finish]() mutable {
            auto bytes = zip_files(std::move(files));
            // Queued, so the slot is filled and finish runs in the receiver's thread, not the
            // pool's. If the context is gone, the application receives the call and finish stops
            // at its guard.
            QMetaObject::invokeMethod(
                guard ? guard.data() : QCoreApplication::instance(),
                [archive, bytes = std::move(bytes), finish]() mutable {
                    archive->emplace(std::move(bytes));
                    finish();
                },
                Qt::QueuedConnection);
        });
    pickers.pick_save(zip_name(project_name), [chosen, finish](std::optional<QString> path) {
        chosen->emplace(std::move(path));
        finish();
    });
}

} // namespace zrv::project
