#pragma once

#include "app/core/project/project.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zrv::project {

class ProjectWorkspace;

// One matching line of a project search.
struct SearchHit {
    QString path;
    // From 1.
    int line { 0 };
    // Where the match starts in the line, in UTF-16 units from 0.
    int col { 0 };
    // The line around the match: up to 40 characters before it and 80 after, trimmed, with
    // "…" in front when the line's start is cut off.
    QString text;

    bool operator==(const SearchHit&) const = default;
};

inline constexpr int kMaxSearchHits = 300;
inline constexpr qint64 kMaxUploadBytes = 10 * 1024 * 1024;

// Every line of the project's text files that holds the query, compared without regard to
// case on the line itself (so a match never lands outside the line), one hit per line at the
// first occurrence, files in path order, at most 300 hits. An empty query finds nothing. Safe
// on any thread for a map nobody changes meanwhile; `cancelled`, asked between files, ends
// the search early with what it has.
[[nodiscard]] std::vector<SearchHit> search_files(
    const FileMap& files, const QString& query, const std::function<bool()>& cancelled = {});

// The content of an added file as text, or none when it is stored as bytes: a binary ending,
// a zero byte or bytes that are not UTF-8.
[[nodiscard]] std::optional<QString> as_text(const QString& name, const QByteArray& bytes);

// One file the user adds: its name as given, its size and its bytes. A file over the limit
// is refused by its size, so its bytes need never be read.
struct UploadItem {
    QString name;
    qint64 size { 0 };
    QByteArray bytes;

    [[nodiscard]] static UploadItem of(QString name, QByteArray bytes)
    {
        const qint64 size = bytes.size();
        return UploadItem { std::move(name), size, std::move(bytes) };
    }
};

struct UploadOutcome {
    int added { 0 };
    QStringList messages;
};

// Answers the overwrite question for a project path with yes or no.
using AskOverwrite = std::function<void(const QString& path, std::function<void(bool)> answer)>;

// Adds files to a folder of the project ("" for the top level): hidden and nameless files are
// skipped silently, files over 10 MiB with a message, existing paths only when ask answers
// yes. Binary content is stored as bytes, text as text (new files are not opened). Flushes the
// workspace when anything was added, then calls done. UI thread only; done runs once, also
// when the workspace goes away meanwhile (then with what was added so far).
void upload_files(ProjectWorkspace& workspace, const QString& folder, std::vector<UploadItem> files,
    AskOverwrite ask, std::function<void(UploadOutcome)> done);

} // namespace zrv::project
