#pragma once

namespace zrv::runtime {

// Process-wide settings the engine makes when it is created.

// Ignores SIGXFSZ: a write past the file-size limit (RLIMIT_FSIZE) then fails with EFBIG, which
// the storage save reports while keeping the old file, instead of ending the whole process that
// the IDE and the engine share. Idempotent; any thread.
void ignore_file_size_signal();

} // namespace zrv::runtime
