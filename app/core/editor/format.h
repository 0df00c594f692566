#pragma once

#include "engine/base/result.h"

#include <QString>
#include <QStringList>

#include <string>

namespace zrv::editor {

// The built-in formatters: pure functions from a file's whole text to a new whole text, with
// two spaces per indent level, line feeds only and one final line feed. Only the JSON
// formatter fails. Any thread.

// A JSON text that does not parse: the 1-based line of the fault and the reader's message.
struct FormatError {
    int line { 1 };
    QString message;

    // "JSON line <n>: <message>".
    [[nodiscard]] QString text() const;
};

// True for the extensions the built-in formatters take: json, wxss, css, wxml, js, wxs.
[[nodiscard]] bool can_format(const QString& path);

// Formats by the path's extension (compared in lower case); other files come back unchanged.
[[nodiscard]] Result<QString, FormatError> format_code(const QString& path, const QString& text);

[[nodiscard]] Result<QString, FormatError> format_json(const QString& text);
[[nodiscard]] QString format_css(const QString& text);
[[nodiscard]] QString format_js(const QString& text);
[[nodiscard]] QString format_wxml(const QString& text);

// The formatters' white space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF (which
// QString::trimmed keeps).
[[nodiscard]] inline bool is_format_space(QChar ch)
{
    const char16_t c = ch.unicode();
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    if (c < 0x85) return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028
        || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}
[[nodiscard]] QString trim_text(QStringView text);
[[nodiscard]] QString trim_right(QStringView text);

// The last step of the line-based formatters: drops trailing blank lines, joins with line
// feeds and ends with one; nothing left gives the empty text.
[[nodiscard]] QString finish_lines(QStringList lines);

// The number text of the JSON formatter: integers as they are, other values in the shortest
// digits that read back the same, ".0" on whole values, exponents below 1e-6 and from 1e21
// ("1e-7", "1e+21").
[[nodiscard]] std::string json_number_text(double value);

// The JSON reader's description of a fault without its position prefix.
[[nodiscard]] std::string json_reader_message(std::string what);

// Line feeds unified: every CR LF pair becomes LF (with any carriage returns before it, and
// those at the very end go too); a lone CR inside a line stays.
[[nodiscard]] QString unify_line_feeds(const QString& text);

} // namespace zrv::editor
