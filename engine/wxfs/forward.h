#pragma once

namespace zrv::wxfs {

struct TempFile;

} // namespace zrv::wxfs
