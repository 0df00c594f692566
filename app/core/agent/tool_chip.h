#pragma once

#include "app/core/net/api_error.h"

#include <QString>

#include <optional>

namespace zrv::agent {

// The one-line chip text of a "tool" event of the chat stream (its name, args, paths and
// query): several lines make several chips, the empty text none. Translated except the
// command line.
[[nodiscard]] QString tool_chip(const cloud::Json& data);

// The chip of a tool known by name, or none. `args` is a JSON object or the JSON text of one,
// possibly cut off mid-way while it streams; `paths` a list or null.
[[nodiscard]] std::optional<QString> ui_chip(
    const QString& name, const cloud::Json& args, const cloud::Json& paths);

// The arguments a chip reads: a JSON object as it is; a JSON text decoded, or, when it is not
// whole JSON yet, its "key": "text" pairs as far as they came.
[[nodiscard]] cloud::Json chip_args(const cloud::Json& args);

// The first n user-perceived characters of a text: a cut never splits an emoji or a letter
// from its combining marks.
[[nodiscard]] QString cut_graphemes(const QString& text, int n);

} // namespace zrv::agent
