#pragma once

#include "engine/base/result.h"

#include <QLibrary>
#include <QString>

#include <string_view>

namespace zrv::runner {

// Opens a module of the runner, beside the executable first (an installed runner), then where
// the build put it, and finds its entry point. The module stays loaded for the rest of the run.
// `what` names the module in the errors ("录屏模块").
[[nodiscard]] Result<QFunctionPointer> open_module_entry(
    const QString& file_name, const QString& built_path, const char* entry, std::string_view what);

} // namespace zrv::runner
