#pragma once

#include <QString>

#include <optional>

namespace zrv::editor {

// How well a typed query names a project path: lower is better, none when it does not match
// at all. A hit in the file name beats a hit elsewhere in the path, and a hit anywhere beats
// the query's letters merely appearing in order. Positions and lengths count UTF-16 units.
// Pure; any thread.
[[nodiscard]] std::optional<int> fuzzy_score(const QString& query, const QString& path);

}
