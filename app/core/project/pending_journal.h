#pragma once

#include "app/core/project/project.h"

#include "engine/base/result.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace zrv::project {

// The unsaved edits of one project on disk, so that a killed IDE or a session trimmed after
// a failed save loses nothing: "<folder>/<project id>.json", written whole through a
// temporary and a rename, readable by the owner only. UI thread only.
class PendingJournal {
public:
    struct Edit {
        QString path;
        FileData file;
        // The hash of the service's content the edit started from; empty for a new file.
        QString base;
    };
    struct Contents {
        std::vector<Edit> edited;
        QStringList deleted;

        [[nodiscard]] bool empty() const { return edited.empty() && deleted.isEmpty(); }
    };

    // None when the project id is not usable as one file name.
    [[nodiscard]] static std::unique_ptr<PendingJournal> create(
        const QString& folder, const QString& project_id);

    [[nodiscard]] const QString& path() const { return m_path; }
    // Replaces the journal; empty contents remove it.
    [[nodiscard]] Result<void> write(const Contents& contents) const;
    // None when there is no journal; entries with unusable paths are dropped.
    [[nodiscard]] std::optional<Contents> read() const;
    void remove() const;

    // The journal text itself, for tests and for reading on any thread.
    [[nodiscard]] static QByteArray encode(const Contents& contents);
    [[nodiscard]] static std::optional<Contents> decode(const QByteArray& text);

private:
    explicit PendingJournal(QString path)
        : m_path(std::move(path))
    {
    }

    QString m_path;
};

} // namespace zrv::project
