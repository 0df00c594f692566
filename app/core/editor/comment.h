#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zrv::editor {

// A comment syntax: the closing mark is empty for a line comment.
struct CommentSyntax {
    QString open;
    QString close;
    bool operator==(const CommentSyntax&) const = default;
};

enum class CommentKind { Line, Block };

// The comment marks for a file: the extension language's, then well-known file names, then
// the extension. None for files without comments (JSON, plain text). UI thread only.
[[nodiscard]] std::optional<CommentSyntax> comment_of(const QString& path, CommentKind kind);

// Comments every non-blank line, or, when every non-blank line already carries the marks,
// removes them. Blank lines stay as they are; transformed lines keep their indent and lose
// trailing white space. Pure.
[[nodiscard]] QStringList toggle_comment(const QStringList& lines, const CommentSyntax& syntax);

}
