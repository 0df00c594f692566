#pragma once

// Identity of this build and of the preference store shared by the shell's services.
namespace zrv::app {

inline constexpr char kVersion[] = "1.0.1";
inline constexpr int kBuildNumber = 3;
inline constexpr char kPlatformKey[] = "ide-linux";

// Every preference of the IDE program lives under this group of the settings file; the
// runner's one-time migration copies only keys that begin with it.
inline constexpr char kPrefsKeyPrefix[] = "prefs/";

// Set in the settings file (outside the prefs group) once the old sandboxed store has been
// migrated.
inline constexpr char kMigratedFlagKey[] = "tobrin.migrated.sandbox";

} // namespace zrv::app
