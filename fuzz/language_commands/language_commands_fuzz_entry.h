#pragma once

#include "app/core/editor/language_commands.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zrv::editor::fuzz {

// Splits a command into words the way a POSIX shell does for plain words: quotes removed,
// backslashes applied. None when a word would be expanded or run (an unquoted or
// double-quoted "$" or backquote) or a quote is left open. Shared by the fuzz target and its
// replay test.
inline std::optional<QStringList> shell_words(const QString& command)
{
    QStringList words;
    QString word;
    bool in_word = false;
    enum { Bare, Single, Double } state = Bare;
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command.at(i);
        switch (state) {
        case Bare:
            if (c == u' ' || c == u'\t' || c == u'\n') {
                if (in_word) words << word;
                word.clear();
                in_word = false;
            } else if (c == u'\\') {
                if (++i >= command.size()) return std::nullopt;
                if (command.at(i) != u'\n') word += command.at(i);
                in_word = true;
            } else if (c == u'\'') {
                state = Single;
                in_word = true;
            } else if (c == u'"') {
                state = Double;
                in_word = true;
            } else if (c == u'$' || c == u'`' || QStringLiteral(";&|<>()").contains(c)) {
                return std::nullopt;
            } else {
                word += c;
                in_word = true;
            }
            break;
        case Single:
            if (c == u'\'')
                state = Bare;
            else
                word += c;
            break;
        case Double:
            if (c == u'"') {
                state = Bare;
            } else if (c == u'\\') {
                if (++i >= command.size()) return std::nullopt;
                const QChar next = command.at(i);
                if (next == u'$' || next == u'`' || next == u'"' || next == u'\\') {
                    word += next;
                } else if (next != u'\n') {
                    word += u'\\';
                    word += next;
                }
            } else if (c == u'$' || c == u'`') {
                return std::nullopt;
            } else {
                word += c;
            }
            break;
        }
    }
    if (state != Bare) return std::nullopt;
    if (in_word) words << word;
    return words;
}

// The input is a file path and a workspace folder split at the first NUL. Each of the three
// ways of writing the placeholder gives the shell exactly the value as one word; the raw input
// used as a template is filled without harm.
inline bool fill_command_input(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype nul = bytes.indexOf('\0');
    QString file = QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
    const QString workspace = nul < 0 ? QString() : QString::fromUtf8(bytes.mid(nul + 1));
    // A NUL cannot reach a shell argument.
    file.remove(QChar(0));
    const QStringList wanted { QStringLiteral("run"), file };
    for (const QString& written : { QStringLiteral("run ${file}"),
             QStringLiteral("run \"${file}\""), QStringLiteral("run '${file}'") }) {
        if (shell_words(fill_command(written, file, workspace)) != wanted) return false;
    }
    if (shell_words(shell_quote(workspace)) != QStringList { workspace }) return false;
    (void)fill_command(QString::fromUtf8(bytes), file, workspace);
    return true;
}

} // namespace zrv::editor::fuzz
