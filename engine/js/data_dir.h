#pragma once

// The data folder moved to engine/base/data_dir.h; these names keep older callers building.
#include "engine/base/data_dir.h"

namespace zrv::js {
using zrv::data_dir;
using zrv::host_data_dir;
using zrv::set_data_dir;
} // namespace zrv::js
