/*
 * Looks for a module file in two places, loads the first that opens and returns its entry
 * function.
 */
#include "runner/module_entry.h"

#include <QCoreApplication>

#include <fmt/format.h>

namespace zrv::runner {

Result<QFunctionPointer> open_module_entry(
    const QString& file_name, const QString& built_path, const char* entry, std::string_view what)
{
    const QStringList candidates {
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + file_name,
        built_path,
    };
    QString errors;
    for (const QString& path : candidates) {
        // Destroying a QLibrary does not unload it, so the returned pointer outlives this local.
        QLibrary library(path);
        if (!library.load()) {
            errors += library.errorString() + QLatin1Char('\n');
            continue;
        }
        // A file that loads without the entry ends the search; the next candidate is not tried.
        QFunctionPointer found = library.resolve(entry);
        if (!found)
            return Error::make(
                ErrorKind::NotFound, fmt::format("{}缺少入口：{}", what, path.toStdString()));
        return found;
    }
    return Error::make(
        ErrorKind::NotFound, fmt::format("{}加载不了：{}", what, errors.trimmed().toStdString()));
}

} // namespace zrv::runner
