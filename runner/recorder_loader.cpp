#include "runner/recorder_backend.h"

#include <QCoreApplication>
#include <QLibrary>

#include <fmt/format.h>

namespace zrv::runner {

Result<std::unique_ptr<RecorderBackend>> load_recorder_backend()
{
    // Beside the executable first (an installed runner), then where the build put it.
    const QStringList candidates {
        QCoreApplication::applicationDirPath() + QStringLiteral("/libtobrin-recorder.so"),
        QStringLiteral(TOBRIN_RECORDER_MODULE_PATH),
    };
    QString errors;
    for (const QString& path : candidates) {
        QLibrary library(path);
        if (!library.load()) {
            errors += library.errorString() + QLatin1Char('\n');
            continue;
        }
        // The module stays loaded for the rest of the run.
        using Create = RecorderBackend* (*)();
        auto create = reinterpret_cast<Create>(library.resolve("tobrin_recorder_create"));
        if (!create)
            return Error::make(ErrorKind::NotFound, "录屏模块缺少入口：" + path.toStdString());
        return std::unique_ptr<RecorderBackend>(create());
    }
    return Error::make(
        ErrorKind::NotFound, fmt::format("录屏模块加载不了：{}", errors.trimmed().toStdString()));
}

} // namespace zrv::runner
