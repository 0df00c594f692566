#pragma once

#include <QString>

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

} // namespace zrv::agent
