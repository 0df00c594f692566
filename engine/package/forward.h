#pragma once

namespace zrv::package {

struct VirtualFiles;

} // namespace zrv::package
