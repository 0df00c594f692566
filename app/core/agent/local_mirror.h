#pragma once

#include "engine/base/result.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace zrv::agent {

// The folder name a project gets when none is stored: the project's name made safe for a
// file name, "-", and the id cut to 6 characters.
[[nodiscard]] QString mirror_name(const QString& project_name, const QString& project_id);

// Where a stored or derived name lies: an absolute path stays as it is, anything else goes
// under "<home>/TobrinIDE/".
[[nodiscard]] QString mirror_dir_of(const QString& name, const QString& home);

// The project's local folder without creating it: the stored "mirror:<id>" name, else the
// derived one, under HOME (the documents folder when HOME is unset). None while the local
// tools are off ("ai:local").
[[nodiscard]] std::optional<QString> mirror_path(
    const QString& project_id, const QString& project_name);

// What a project's local folder is named after.
struct MirrorProject {
    QString id;
    QString name;
};

// A path a local tool is given, made absolute and normalised, and whether it lies inside the
// project's folder.
struct ResolvedPath {
    QString path;
    bool inside { false };
};

// The project's local copy on disk: its folder and the paths local tools are handed. Several
// mirrors of one project share the folder, each with its own sync record. UI thread only.
class LocalMirror {
public:
    // `project` is asked each time the folder is worked out (the name may change until the
    // folder is first made).
    explicit LocalMirror(std::function<MirrorProject()> project);

    // The folder: the stored "mirror:<id>" name, else the derived one, under HOME. With
    // create, the name is stored (so the folder keeps it through renames) and the folder is
    // made with its parents; an error when that fails. A changed stored name moves the copy
    // and forgets the sync record.
    [[nodiscard]] Result<QString> dir(bool create = true);

    // A path made absolute: "" and "." are the folder, a leading "~" is HOME, a relative path
    // lies under the folder; "." and ".." segments are applied. Makes the folder.
    [[nodiscard]] Result<ResolvedPath> resolve(const QString& path);

    // The text last written to or read from the folder for each text file.
    [[nodiscard]] std::map<QString, QString>& synced() { return m_synced; }

private:
    std::function<MirrorProject()> m_project;
    std::optional<QString> m_dir_cache;
    std::optional<QString> m_name_cache;
    std::map<QString, QString> m_synced;
};

// A path with "." segments dropped and ".." segments applied, as in a file address; never
// climbs above "/".
[[nodiscard]] QString normalise_path(const QString& path);

} // namespace zrv::agent
