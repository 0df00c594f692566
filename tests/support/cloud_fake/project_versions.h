#pragma once

#include "tests/support/cloud_fake/project_store.h"

#include <QDateTime>

namespace zrv::cloud_test {

// The service's version history and share links of one fake project. Each version keeps,
// for every path it touched, the file before and after it (none: the file did not exist).
// The working copy's changes are the project's files against `base`, the state the last
// version left. Test thread only.
struct FakeHistory {
    using Snapshot = std::optional<FakeProjectStore::File>;
    struct Version {
        qint64 seq { 0 };
        QString source;
        QString message;
        QDateTime at;
        std::map<QString, std::pair<Snapshot, Snapshot>> files;
    };

    std::vector<Version> versions; // oldest first
    std::map<QString, FakeProjectStore::File> base;
    qint64 next_seq { 1 };
    // Share objects as the service answers them, oldest first; tests may edit them (views,
    // the expired flag, the expiry time).
    std::vector<Json> shares;
    int next_share { 1 };

    // Records the files' current state against `base` as a version of the source, and makes
    // it the new base; returns the version's number.
    qint64 record(FakeProjectStore::Project& project, const QString& source, const QString& message,
        const std::optional<QStringList>& only = std::nullopt);
};

// Answers the history and share routes under /api/projects/<id>/: versions, status, diffs,
// commit, revert and shares. None for other tails.
std::optional<FakeResponse> handle_history(
    FakeProjectStore::Project& project, const FakeRequest& request, const QString& tail);

// A file's diff object: texts for text files, `bin` for byte files, `big` (no texts) when
// either side passes 1 MiB.
[[nodiscard]] Json fake_file_diff(
    const FakeHistory::Snapshot& before, const FakeHistory::Snapshot& after);

} // namespace zrv::cloud_test
