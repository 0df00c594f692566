/*
 * Fills a language's command template for one file and runs it as a formatter. The text goes into
 * a scratch copy beside the file, the placeholders are filled from that copy's path, and the
 * command is expected to edit the copy in place. When the shell reports back, the copy is read
 * again and compared with the text that went in; a changed result is written to the file and
 * handed to the caller. A list of busy files, shared with the pending callbacks, keeps a second
 * run for the same file from starting.
 */
#include "app/core/editor/language_commands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <array>
#include <utility>

namespace zrv::editor {

namespace {

bool bare_char(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
        || u == u'_' || u == u'.' || u == u'/' || u == u':' || u == u'-';
}

QString in_single_quotes(const QString& value)
{
    // A single-quoted shell string has no escape character, so each quote closes the string, adds
    // an escaped quote and opens it again: it's becomes it'\''s. The outer quotes come from
    // shell_quote or from the template.
    QString out = value;
    out.replace(u'\'', QStringLiteral("'\\''"));
    return out;
}

QString in_double_quotes(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        if (c == u'\\' || c == u'"' || c == u'$' || c == u'`') out += u'\\';
        out += c;
    }
    return out;
}

// Where a spot of the template lies for the shell.
enum class Quoting { Bare, Single, Double };

} // namespace

QString shell_quote(const QString& text)
{
    // Empty text starts as not bare and comes out as '', so the shell still sees an argument.
    bool bare = !text.isEmpty();
    for (QChar c : text) {
        if (!bare_char(c)) {
            bare = false;
            break;
        }
    }
    if (bare) return text;
    return u'\'' + in_single_quotes(text) + u'\'';
}

QString fill_command(const QString& command, const QString& file, const QString& workspace)
{
    const qsizetype slash = file.lastIndexOf(u'/');
    const QString dir = slash >= 0 ? file.left(slash) : workspace;
    const QString name = slash >= 0 ? file.mid(slash + 1) : file;
    const qsizetype dot = name.lastIndexOf(u'.');
    // The leading dot of a hidden file does not start a suffix: "a.test.js" gives "a.test", while
    // ".env" stays ".env".
    const QString stem = dot > 0 ? name.left(dot) : name;
    const std::array<std::pair<QString, const QString*>, 5> values { {
        { QStringLiteral("${file}"), &file },
        { QStringLiteral("${dir}"), &dir },
        { QStringLiteral("${name}"), &name },
        { QStringLiteral("${stem}"), &stem },
        { QStringLiteral("${workspace}"), &workspace },
    } };

    QString out;
    out.reserve(command.size() + file.size() * 2);
    Quoting quoting = Quoting::Bare;
    qsizetype i = 0;
    // One pass over the template: filled values go straight to out and are not scanned again, so a
    // file name that contains ${dir} stays literal. The quoting state follows the template's own
    // quotes, not those inside values.
    while (i < command.size()) {
        const QChar c = command.at(i);
        if (c == u'$') {
            const QStringView rest = QStringView(command).sliced(i);
            const QString* value = nullptr;
            qsizetype length = 0;
            for (const auto& [key, v] : values) {
                if (rest.startsWith(key)) {
                    value = v;
                    length = key.size();
                    break;
                }
            }
            if (value) {
                switch (quoting) {
                case Quoting::Bare:
                    out += shell_quote(*value);
                    break;
                case Quoting::Single:
                    out += in_single_quotes(*value);
                    break;
                case Quoting::Double:
                    out += in_double_quotes(*value);
                    break;
                }
                i += length;
                continue;
            }
        }
        out += c;
        ++i;
        switch (quoting) {
        case Quoting::Bare:
            // The escaped character is copied together with its backslash, so \" opens no string
            // here and \${file} is not filled.
            if (c == u'\\' && i < command.size()) {
                out += command.at(i++);
            } else if (c == u'\'') {
                quoting = Quoting::Single;
            } else if (c == u'"') {
                quoting = Quoting::Double;
            }
            break;
        // Backslash is an ordinary character inside single quotes, so just the next quote ends the
        // string.
        case Quoting::Single:
            if (c == u'\'') quoting = Quoting::Bare;
            break;
        case Quoting::Double:
            if (c == u'\\' && i < command.size()) {
                out += command.at(i++);
            } else if (c == u'"') {
                quoting = Quoting::Bare;
            }
            break;
        }
    }
    return out;
}

QString failure_reason(
    const FormatOutcome& outcome, const QString& command, const QString& timeout_note)
{
    QString why = outcome.reason;
    if (outcome.timeout) why += timeout_note;
    why = why.trimmed();
    if (why.size() > 300) why = why.left(300) + QChar(0x2026);
    return why.isEmpty() ? command : why;
}

namespace {

bool write_text(const QString& path, const QString& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = text.toUtf8();
    // QSaveFile replaces the target on commit; after a short write it is destroyed uncommitted and
    // the old contents stay. The count is in UTF-8 bytes, not characters.
    return file.write(bytes) == bytes.size() && file.commit();
}

std::optional<QString> read_text(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    QStringDecoder decode(QStringDecoder::Utf8);
    QString text = decode(file.readAll());
    if (decode.hasError()) {
        *error = QStringLiteral("不是 UTF-8 文本");
        return std::nullopt;
    }
    return text;
}

} // namespace

FormatRunner::FormatRunner(ShellRunner shell, int timeout_ms)
    : m_shell(std::move(shell))
    , m_timeout_ms(timeout_ms)
    , m_busy(std::make_shared<QStringList>())
{
}

bool FormatRunner::busy(const QString& file) const
{
    return m_busy->contains(file);
}

void FormatRunner::run(const QString& command, const QString& folder, const QString& file,
    const QString& text, std::function<void(FormatOutcome, QString)> done)
{
    // This and the other early exits before the shell call run done before run returns, with an
    // empty filled command.
    if (busy(file)) {
        done(FormatOutcome { FormatOutcome::Kind::Busy, {}, -1, {}, false }, {});
        return;
    }
    const QFileInfo info(file);
    const auto fail = [&](const QString& why) {
        done(FormatOutcome { FormatOutcome::Kind::Failed, {}, -1, why, false }, {});
    };
    if (!QDir().mkpath(info.absolutePath())) {
        fail(QStringLiteral("建不了文件夹：") + info.absolutePath());
        return;
    }
    // Shared because std::function needs a copyable callback and QTemporaryDir cannot be copied.
    // The folder is also deleted when the last reference goes.
    auto scratch = std::make_shared<QTemporaryDir>(
        info.absolutePath() + QStringLiteral("/.tobrin-fmt-XXXXXX"));
    if (!scratch->isValid()) {
        fail(scratch->errorString());
        return;
    }
    const QString copy = scratch->filePath(info.fileName());
    if (!write_text(copy, text)) {
        fail(QStringLiteral("写不了临时文件：") + copy);
        return;
    }
    // For /w/a.js the command sees a path such as /w/.tobrin-fmt-Ab12Cd/a.js: ${name} and ${stem}
    // match the real file, while ${file} and ${dir} point into the scratch folder.
    const QString filled = fill_command(command, copy, folder);
    // Marked before the shell starts, so a callback that comes at once finds the entry to remove.
    // The callback holds its own reference to the list and does not need this runner to be alive
    // still.
    m_busy->append(file);
    auto busy = m_busy;
    m_shell(filled, folder, m_timeout_ms,
        [busy, scratch, copy, file, text, filled, done = std::move(done)](ShellEnd end) {
            // Cleared before done is called, so done may start the next run for this file.
            busy->removeOne(file);
            const auto finish = [&](const FormatOutcome& outcome) {
                scratch->remove();
                done(outcome, filled);
            };
            FormatOutcome outcome;
            if (end.error || end.code != 0) {
                outcome.kind = FormatOutcome::Kind::Failed;
                outcome.code = end.error ? -1 : end.code;
                outcome.reason = end.error.value_or(QString()) + end.err;
                outcome.timeout = end.timeout;
                finish(outcome);
                return;
            }
            QString error;
            const std::optional<QString> result = read_text(copy, &error);
            if (!result) {
                outcome.kind = FormatOutcome::Kind::ReadFailed;
                outcome.reason = error;
                finish(outcome);
                return;
            }
            // The copy's contents decide: a command that prints its result and leaves the copy
            // alone ends as Unchanged.
            if (*result == text) {
                outcome.kind = FormatOutcome::Kind::Unchanged;
                finish(outcome);
                return;
            }
            // The copy keeps the formatted file, as a later sync would write it anyway.
            write_text(file, *result);
            outcome.kind = FormatOutcome::Kind::Changed;
            outcome.text = *result;
            finish(outcome);
        });
}

} // namespace zrv::editor
