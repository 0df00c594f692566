#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zrv::preview {

// One line of the preview's console. Plain value; any thread.
struct ConsoleLine {
    // "error", "warn", "info", "log" or "debug".
    QString level;
    QString text;
    std::optional<QString> stack;
    QDateTime time { QDateTime::currentDateTime() };
    // For a line the IDE writes itself with values filled in: makes `text` again in the
    // language chosen now, for views that follow a change of language. Empty for output.
    std::function<QString()> retext;
};

// A line the engine printed: a leading level tag such as "[WARN] " picks the level ("log"
// without one); an error whose text breaks after its first character keeps the rest as its
// stack.
[[nodiscard]] ConsoleLine parse_engine_line(const QString& text);

// The texts of a console drain answer: a JSON list of texts (other elements in their JSON
// form); anything else gives none.
[[nodiscard]] QStringList parse_drain(const QString& text);

} // namespace zrv::preview
