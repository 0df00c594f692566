#pragma once

#include <memory>

#include "engine/base/result.h"
#include "engine/js/forward.h"

namespace zrv::js {

struct StorageTable;

// The extension natives the framework's base and storage APIs use: random bytes, and the keys
// and total size of the storage table. Registered by the bridge with the runtime lock held.
namespace bridge_ext {

Result<void> register_natives(JsRuntime& runtime, std::shared_ptr<StorageTable> storage);

} // namespace bridge_ext

} // namespace zrv::js
