#pragma once

// Installs the file system as the bridge's file service: each app's bridge then registers
// __native_fs, __native_fs_raw and the media natives bound to its owner and to the roots of
// the moment, and closes the owner's descriptors when it goes. A service installed before
// (by a host or a test) is kept. Idempotent; any thread.
namespace zrv::wxfs {

void install_file_service();

} // namespace zrv::wxfs
