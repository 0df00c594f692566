#pragma once

#include "app/core/project/project_import.h"
#include "app/core/project/project_paths.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace zrv::project::fuzz {

// The fuzz entries of the importer and the path check. Each returns whether the promises of
// its reader held; the libFuzzer targets trap when one did not, the replay test expects true.
// Shared by the targets and the replay test.

inline QByteArray bytes_of(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// An archive: every name read is a safe project path and no entry is over the limit.
inline bool read_zip_input(const uint8_t* data, size_t size)
{
    const auto read = read_zip_bytes(bytes_of(data, size));
    if (!read.is_ok()) return !read.error().message.isEmpty();
    for (const auto& [path, bytes] : read.value().files) {
        if (!is_safe_path(path) || bytes.size() > kMaxImportFileBytes) return false;
    }
    const ImportPlan plan = plan_import(QStringLiteral("fuzz"), read.value());
    return plan.files.size() <= read.value().files.size();
}

// Lines of "path<TAB>content": the root's files are a subset of the input, without the prefix.
inline bool app_root_input(const uint8_t* data, size_t size)
{
    RawFiles raw;
    for (const QByteArray& line : bytes_of(data, size).split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        const QString path = QString::fromUtf8(tab < 0 ? line : line.left(tab));
        if (path.isEmpty()) continue;
        raw.put(path, tab < 0 ? QByteArray() : line.mid(tab + 1));
    }
    const AppRoot root = find_app_root(raw);
    for (const auto& [path, bytes] : app_root(raw)) {
        if (path.isEmpty() || !raw.contains(root.prefix + path)) return false;
    }
    const ImportPlan plan = plan_import(QString::fromUtf8(bytes_of(data, std::min<size_t>(size, 64))), raw);
    return plan.name.toUcs4().size() <= 40 && !plan.name.isEmpty();
}

// A typed path: an accepted one has no empty, "." or ".." segment, no leading "/" and no
// backslash, and accepting is stable.
inline bool check_path_input(const uint8_t* data, size_t size)
{
    const QString typed = QString::fromUtf8(bytes_of(data, size));
    const auto checked = check_path(typed);
    if (!checked || checked->isEmpty()) return true;
    if (checked->startsWith(u'/') || checked->contains(u'\\')) return false;
    for (const QStringView segment : QStringView(*checked).split(u'/'))
        if (segment.isEmpty() || segment == u"." || segment == u"..") return false;
    return check_path(*checked) == checked;
}

} // namespace zrv::project::fuzz
