#pragma once

namespace zrv::app {

struct VirtualFiles;

} // namespace zrv::app
