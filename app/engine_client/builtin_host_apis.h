#pragma once

#include "app/engine_client/mini_records.h"

#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace zrv::toolkit {
struct MethodAnswer;
}

namespace zrv::client {

// Calls one native method on the engine channel and hands back its answer.
using NativeInvoker = std::function<void(const QString& method, const QVariantMap& args,
    std::function<void(const toolkit::MethodAnswer&)> on_answer)>;

using HostApiReply = std::function<void(Result<QVariantMap, MiniHostApiError>)>;

// The host APIs the client answers itself: pickers, saving to the album and opening
// documents, each through a native method of the engine channel. Stateless; UI thread.
class MiniBuiltinHostApis {
public:
    // In the order the client advertises them.
    [[nodiscard]] static const QStringList& names();

    // Answers one call. Local paths are taken from the call's `files` map; other absolute
    // paths (also "file://" ones) only when they lie inside `engine_data_dir` or the call's
    // tempDir, since the program's own paths must not reach arbitrary files of the user.
    static void handle(
        const MiniHostCall&, const QString& engine_data_dir, const NativeInvoker&, HostApiReply);
};

} // namespace zrv::client
