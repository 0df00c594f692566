/*
 * Fetches the recorder module's factory function through open_module_entry() and calls it; a load
 * failure goes straight back to the caller.
 */
#include "runner/recorder_backend.h"

#include "runner/module_entry.h"

namespace zrv::runner {

Result<std::unique_ptr<RecorderBackend>> load_recorder_backend()
{
    QFunctionPointer entry = ZRV_TRY(open_module_entry(QStringLiteral("libtobrin-recorder.so"),
        QStringLiteral(TOBRIN_RECORDER_MODULE_PATH), "tobrin_recorder_create", "录屏模块"));
    using Create = RecorderBackend* (*)();
    // The factory hands over a raw pointer, owned by the caller from here.
    return std::unique_ptr<RecorderBackend>(reinterpret_cast<Create>(entry)());
}

} // namespace zrv::runner
