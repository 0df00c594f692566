#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace zrv::app {

// Where the IDE's settings file lives and how to open a handle on it. Prefs, L10n and the
// metrics each open their own handle on the same file; QSettings keeps them coherent within
// the process. Keys given to these helpers are the short preference keys ("theme",
// "ed:tab"); the group prefix is added here. UI thread only.
class PrefStore {
public:
    // The settings file: $XDG_CONFIG_HOME/tobrin/tobrin-ide.ini (INI format).
    [[nodiscard]] static QString default_path();

    // The file every later open() uses; empty restores the default. Tests and the runner's
    // --prefs option point it elsewhere.
    static void set_path(const QString& path);
    [[nodiscard]] static QString path();

    // A handle on the settings file (path() unless one is given), inside the preference group.
    [[nodiscard]] static std::unique_ptr<QSettings> open(const QString& file = {});

    // A handle on the settings file at its top level, for keys outside the preference group
    // such as the migration flag.
    [[nodiscard]] static std::unique_ptr<QSettings> open_top_level(const QString& file = {});
};

} // namespace zrv::app
