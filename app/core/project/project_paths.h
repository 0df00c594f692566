#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace zrv::project {

// Project paths are relative, "/"-separated, with no leading "/" and no empty, "." or ".."
// segment. These helpers are pure and may be called from any thread.

// The part after the last "/" (the whole path without one).
[[nodiscard]] QString base_name(const QString& path);
// The part before the last "/"; empty at the top level.
[[nodiscard]] QString dir_of(const QString& path);
// The lower-cased extension of the base name; empty when its only dot is the first character.
[[nodiscard]] QString ext_of(const QString& path);
[[nodiscard]] bool is_image_path(const QString& path);
// Whether the name ends in one of the known text endings (".gitignore" included).
[[nodiscard]] bool is_text_path(const QString& path);

// Validates a typed path or a path about to be written: trimmed; empty input gives the empty
// text; none for a leading "/", a backslash, or an empty, "." or ".." segment.
[[nodiscard]] std::optional<QString> check_path(const QString& typed);
// check_path that also refuses the empty text and NUL characters: the test every path from
// the service, an archive or the disk cache passes before it names a file on disk.
[[nodiscard]] bool is_safe_path(const QString& path);

// A service id as one folder or file name: the id itself when it is 1 to 64 characters of
// ASCII letters, digits, "_" and "-", else the 40 hex digits of its SHA-1.
[[nodiscard]] QString safe_segment(const QString& id);

// The first 16 lowercase hex digits of the SHA-1 of the bytes: the hash the service's
// manifest and the disk cache share.
[[nodiscard]] QString content_hash(const QByteArray& bytes);

// One node of the explorer tree built from the flat paths.
struct TreeNode {
    QString name;
    QString path;
    bool is_dir { false };
    std::vector<std::unique_ptr<TreeNode>> children;

    [[nodiscard]] QString display() const { return is_dir ? name + u'/' : name; }
};

// The explorer tree of sorted paths: folders first, then names compared lower-cased;
// ".gitkeep" files stand only for their folders.
[[nodiscard]] std::unique_ptr<TreeNode> build_tree(const QStringList& sorted_paths);

} // namespace zrv::project
