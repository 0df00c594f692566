#pragma once

#include <QString>

namespace zrv::runner {

// Where an older, sandboxed install (a Flatpak) kept the same settings file.
[[nodiscard]] QString old_sandbox_store_path();

struct MigrationResult {
    bool ran = false; // false when the flag said it had run before
    int copied = 0;
};

// Copies, once per user, the preference keys of the old sandboxed settings file that the
// current store lacks; keys outside the preference group and keys that already exist are
// left alone. The flag is set whatever the old file held (missing, unreadable or read).
MigrationResult migrate_sandbox_prefs(const QString& old_store_path, const QString& store_path);

} // namespace zrv::runner
