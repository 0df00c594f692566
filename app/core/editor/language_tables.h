#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zrv::editor {

// The highlighting language of a file: one of highlight_modes(). The UI picks the lexer.
struct Language {
    QString id;
    bool operator==(const Language&) const = default;
};

// The 38 highlighting language ids, in their fixed order.
[[nodiscard]] const QStringList& highlight_modes();

// These read the extension languages (ext::Languages) first and fall back to the built-in
// tables; names and extensions are compared lower-cased. UI thread only (the registry is).
[[nodiscard]] std::optional<Language> language_of(const QString& path);
[[nodiscard]] std::optional<Language> builtin_language(const QString& path);
// The display name of the file's language, "纯文本" translated when nothing names it.
[[nodiscard]] QString language_name(const QString& path);
// The extension language's tab size when above 0, else the editor preference.
[[nodiscard]] int tab_size_of(const QString& path);

}
